// Sound to spectrogram pictures and back.
//
// Picture convention: column x is analysis frame x (frames 2N samples long, N apart); row y is
// frequency bin N - 1 - y, so bin 0 is the bottom row; pixels are grey. A pixel is read back
// as the grey value ColorToGrey, white giving 255/256.
#pragma once

#include "Bitmap.h"
#include "Block.h"
#include "Progress.h"
#include "SoundFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

// (0.299 red + 0.587 green + 0.114 blue) / 256, in double precision.
inline double ColorToGrey(int red, int green, int blue) {
    return red * 0.00116796875 + green * 0.00229296875 + blue * 0.0004453125;
}

// ColorToGrey of every grey (v, v, v), to the bit.
class GreyValues {
public:
    GreyValues() {
        for (int v = 0; v < 256; ++v) m_grey[v] = ColorToGrey(v, v, v);
    }
    double operator[](std::uint8_t v) const { return m_grey[v]; }

private:
    double m_grey[256];
};

// How a source's pictures were drawn from its samples, so that any of its columns can be drawn
// again to the pixel: each channel's highest level as the analysis found it (exactly: decibels
// of the power in log scale, an amplitude in linear), and the range and scale of the greys.
struct SourceDrawing {
    bool bKnown = false; // false for a source made elsewhere: its columns can not be drawn again
    double highest[2] = {0.0, 0.0};
    double dRangeDb = 0.0;
    bool bLog = true;
};

// The sound a content's pictures were made from, kept beside them: its samples (the channels
// the pictures show, interleaved, at the resolution they were read at) and a fingerprint of
// every column of the pictures as they were made. A column is unchanged while its pixels give
// its fingerprint.
//
// A source whose own kind holds 16-bit values keeps them as 16-bit values (2 bytes a sample); a
// deeper one keeps the floats at the 16-bit scale it was read as (4 bytes a sample): exactly a
// 24-bit or float file's values, a 32-bit integer or double file's rounded to 24 significant
// bits, a lossy file's decoded values.
struct SoundSource {
    std::unique_ptr<std::int16_t[]> pSamples; // null: none, deep, or kept in sSpillFile
    std::vector<float> deep;                  // a deep source's samples while in memory
    bool bDeep = false;                       // the samples are floats (in deep or in sSpillFile)
    SoundFileKind ownKind = SoundFileKind::Wav16; // the kind of file that holds them as read
    std::string sSpillFile;
    std::uint64_t iSpillHash = 0; // of the bytes written to sSpillFile
    // A hash of each kSpillBlockValues values written there, for a stretch read on its own.
    std::vector<std::uint64_t> spillBlockHashes;
    static constexpr std::size_t kSpillBlockValues = 1 << 16;
    int iFrames = 0;
    int iChannels = 0; // 1 or 2: picture a, and b
    int N = 0;         // the pictures' block: frames of 2N samples, N apart
    int iSampleRate = 0;
    std::vector<std::uint64_t> columnsA, columnsB;
    SourceDrawing drawing;
    // A stretch cut out of a longer source (KeptPieces): its column 0 is the whole's column
    // iFirstColumn and its channel 0 the whole's channel iFirstChannel, as `drawing` knows them.
    int iFirstColumn = 0;
    int iFirstChannel = 0;

    bool HasSamples() const { return pSamples || !deep.empty() || !sSpillFile.empty(); }
    // The iFrames x iChannels samples into pOut, of the form bDeep says (false for the other
    // one), from memory or from the file they were spilled to; false, with what is wrong in
    // *pProblem ("can not be read", or the file's content is not the samples written), when
    // that file no longer holds them. The file is never read through a link.
    bool ReadSamples(std::int16_t* pOut, std::string* pProblem = nullptr) const;
    bool ReadSamples(float* pOut, std::string* pProblem = nullptr) const;
    // Moves the samples into the file as they lie in memory (written whole, or not at all;
    // whatever had the name, a link included, is replaced, never written through) and lets
    // their memory go; false, the samples still in memory, when the file can not be written.
    // With pCancelled, the user may cancel between pieces: false, *pCancelled set, no file.
    bool Spill(const std::string& sFile, bool* pCancelled = nullptr);
    // Frames [iFrom, iTo) of the 16-bit samples (iChannels interleaved) into pOut, from memory
    // or the file they were spilled to (whose size must be the samples'; never read through a
    // link; each block read checked against its hash made at the spill); false, nothing
    // promised of pOut, for a deep source, a range beyond the samples or a file that can not be
    // read or no longer holds the samples written.
    bool ReadFrames(std::int64_t iFrom, std::int64_t iTo, std::int16_t* pOut) const;
};

// A fingerprint of every column of the picture (64 bits of its pixels' colours). Both throw
// std::bad_alloc where memory runs out.
std::vector<std::uint64_t> ColumnFingerprints(const Bitmap& picture);
// Those of columns [iFrom, iTo) alone (held to the picture), each as the whole picture's.
std::vector<std::uint64_t> ColumnFingerprints(const Bitmap& picture, int iFrom, int iTo);
// The greys (N values, bin 0 first) that SoundToImages gave column x of channel c, drawn again
// from the column's frame: its 2N samples from pFrame on, every iStride-th, as the source holds
// them. Equal to the picture's pixels wherever the column is as it was made.
template <class Sample>
void DrawColumnAgain(const SourceDrawing& drawing, int c, int x, int N, const Sample* pFrame,
                     std::ptrdiff_t iStride, std::uint8_t* pGreys);

// Whether the source is that of pictures of this block and channel count: the widths its
// fingerprints were taken of, and samples for every frame.
bool SourceFitsPictures(const SoundSource& source, const Bitmap* pImageA, const Bitmap* pImageB,
                        bool stereo, int N);
// Which columns no longer give the fingerprints (all of those beyond them).
std::vector<bool> ChangedColumns(const Bitmap& picture, const std::vector<std::uint64_t>& prints);

// The spectrogram of a WAV file: image a for the first channel used, image b for the second
// when both channels of a stereo file are used. frameSize is the frame length 2N (a power of
// two); rangeDb the level range mapped onto 0..255 in log scale. iChannels and iSampleRate are
// handed back by the WAV reader (untouched when the file cannot be read). A channel whose
// analysis the user cancels is still drawn at full width, the frames not analysed black.
// Messages: the reader's, name + ": Not enough data: <n> samples only.", name + ": Empty data!",
// "Not enough memory!". An image is changed only when its channel is complete.
// With pSource, a complete conversion also hands over the samples the pictures were made from
// and the pictures' fingerprints. With pCancelled, a cancel ends the whole conversion instead:
// *pCancelled becomes true and neither image nor the source is touched.
void SoundToImages(const std::string& sFileName, Bitmap* pImageA, Bitmap* pImageB, int& iChannels,
                   int& iSampleRate, double rangeDb, int frameSize, bool logScale,
                   Progress* pProgress, SoundSource* pSource = nullptr, bool* pCancelled = nullptr);

// Column x of the image into the block: element i from the pixel at (x, R - 1 - i), R being
// the smaller of the image's height and the block's size; the other elements 0.0. A column
// beyond the image's width reads as black.
void ReadImageColumn(Block& column, const Bitmap& image, int x);

// Column x of the picture as the amplitudes its analysis measured (N = the block's size values,
// bin i from the pixel at (x, R - 1 - i) as ReadImageColumn reads it). Log scale: a grey g is
// the level (min(256 g + 1/2, 255) - 255) x range / 255 dB, the middle of the step the analysis
// truncated to g, as the amplitude 10^(dB / 20); black is silence. Linear scale: the grey.
void ReadColumnAmplitudes(Block& column, const Bitmap& image, int x, bool logScale, double rangeDb);

// How a sound is made from pictures: the simple phase model, rebuilt phases, or the loaded
// sound kept wherever the pictures are as it made them.
enum class PhaseModel { Simple, Rebuilt, Kept };

// Where the content of the pictures' pixels lay in the pictures as they were made from the
// source (the edits that moved material, followed back), for the kept sound to start moved
// material from the phases of where it came from.
class PixelOrigins {
public:
    virtual ~PixelOrigins() = default;
    // Pixel (x, y) of picture c (0: a, 1: b): where its content lay in that picture as made,
    // in its pixel coordinates (real where the edit blended neighbours); false where that is
    // not known (material from nowhere in it). Any number of threads may ask at once.
    virtual bool Origin(int c, int x, int y, double& qx, double& qy) const = 0;
};

// What the edits in place since the pictures were made from the source (erases, gains, fades)
// did to the source's values under their pixels: a factor for each pixel of their regions, 0
// where erased, whatever grey the pixel shows (a pixel white before and after a gain is
// gained; one black before and after an erase is erased). The kept sound reads the edit from
// here where it is known, rather than from the greys.
class PixelGains {
public:
    virtual ~PixelGains() = default;
    // Pixel (x, y) of picture c (0: a, 1: b): into dFactor the factor the edits gave the
    // source's value there (their product); false where no edit's region holds it. Any number
    // of threads may ask at once.
    virtual bool Gain(int c, int x, int y, double& dFactor) const = 0;
    // Whether some edit's region holds a pixel of column x of picture c.
    virtual bool Touches(int c, int x) const = 0;
};

// Edits' regions as spans of rows of a column, each with its factor.
class RegionGains : public PixelGains {
public:
    // Rows [y0, y1) of column x of picture c edited by dFactor.
    void Add(int c, int x, int y0, int y1, double dFactor);
    bool Gain(int c, int x, int y, double& dFactor) const override;
    bool Touches(int c, int x) const override;

private:
    struct Span {
        int y0, y1;
        double dFactor;
    };
    std::map<int, std::vector<Span>> m_columns[2];
};

// What a sound is made of. Image b is read only in stereo; its columns beyond its width read
// as black. The sound is as long as image a is wide, N = iBlockSize samples a column.
struct SoundRequest {
    const Bitmap* pImageA = nullptr;
    const Bitmap* pImageB = nullptr;
    bool stereo = false;
    double rangeDb = 60.0;
    int iBlockSize = 0;
    bool logScale = true;
    PhaseModel phase = PhaseModel::Simple;
    const SoundSource* pSource = nullptr; // the kept sound's source
    // Simple: the first channel's start phases (DrawSimplePhases); null: drawn afresh.
    const std::vector<double>* pSimplePhases = nullptr;
    // Kept: each channel's scale from the picture's amplitudes to the source's (KeptScale);
    // null: fitted on the request's own pictures and source. Given when the request is a piece of a
    // longer sound, so that the piece is made at the whole sound's scale.
    const double* pKeptScales = nullptr;
    // Simple and rebuilt: told each channel's peak before normalising (2 values; 0: silent).
    double* pPeaks = nullptr;
    Progress* pProgress = nullptr; // null: none shown
    bool* pCancelled = nullptr;    // told whether the user cancelled
    // A cancel ends the whole sound (the caller throws it away), not just the channel it came in.
    bool bCancelEndsAll = false;
    // With the source: where moved material came from; null, no pixel's origin is known.
    const PixelOrigins* pOrigins = nullptr;
    // With the source: what the edits in place did where known; null, read from the greys.
    const PixelGains* pGains = nullptr;
};

// The sound of the pictures, channels interleaved, its length (into iFrames) N x width of
// image a frames, or with a source kept the source's own length.
// - Simple: every column a frame of N bins with random start phases (the unseeded rand()) and
//   odd bins turned by 180 degrees from column to column, Hann-windowed and overlap-added N
//   samples apart. The second channel goes on from the first one's phases.
// - Rebuilt: the pictures' amplitudes as ReadColumnAmplitudes decodes them, with phases rebuilt
//   from them: phase-gradient integration, refined by fast Griffin-Lim. The same input always
//   gives the same sound, whatever the number of threads.
// - Kept: the source's length, every sample whose frames are all unchanged columns the
//   source's own (those past the last frame of the pictures too); each run of changed columns
//   is made anew by fast Griffin-Lim between frames of the source held fixed on either side
//   (its phases at the run's borders), crossing over during one hop at each border. In a
//   changed column every pixel still the grey the source was drawn with holds the source's
//   complex value through the rounds; a changed pixel that shows the gain most of the
//   column's changed pixels share starts from the source's phase, at the source's magnitude
//   times that gain; black pixels (and a column black throughout) are silent; the others
//   start from phases carried on from the frame before, at the picture's amplitudes fitted
//   to the source's level, but for material that request.pOrigins says an edit moved there:
//   it starts from the source's phase where it came from, moved whole from one pixel at the
//   source's magnitude there (MovedPhases.h). Made in place over the source's samples, never
//   normalised, even with every column changed. Without a source that fits (another block,
//   channel count or width), or when its spilled samples can no longer be read (said in a
//   notice), the rebuilt sound.
// Simple and rebuilt channels are normalised each to a peak of 32767. A channel the user
// cancels keeps its full length, the columns not reached silent (kept: the source's), and
// *pCancelled tells that a cancel came; with request.bCancelEndsAll the channels after it are
// then not made at all (the caller throws such a sound away). Null, iFrames untouched, after "Not
// enough memory!", or after a message when the sound's frames would not fit an int or, for the
// channels, a WAV file.
std::unique_ptr<std::int16_t[]> MakeSound(const SoundRequest& request, int& iFrames);
// The same sound at the source's resolution: a kept sound of a deep source comes as floats at
// the 16-bit scale (sound.bDeep; the source's own values where it is kept, the stretches made
// anew unrounded), every other as the 16-bit samples above (the 16-bit overload gives a deep
// one rounded). False, sound untouched, where the overload above gives null.
bool MakeSound(const SoundRequest& request, SoundSamples& sound);

// Making the simple sound a stretch at a time, as a player needs it. With the same start phases,
// a stretch's values are bit for bit those of the whole sound before its normalising, and
// NormalisedSample with the whole sound's peak gives its very samples.
//
// N start phases of whole degrees (rand() % 360 each), as the simple sound draws them.
std::vector<double> DrawSimplePhases(int N);
// The start phases of channel c (0 or 1) in a sound of W columns whose first channel starts
// from `first`: the second goes on from the first one's last column.
std::vector<double> SimpleChannelPhases(const std::vector<double>& first, int c, int W);
// Samples [t0, t1) of a channel of the simple sound of `image` (N a column, as wide as iColumns)
// from the start phases `start`, before normalising, into pOut (t1 - t0 values). Runs on the
// worker pool; throws std::bad_alloc where memory runs out.
void SimpleStretch(const Bitmap& image, int iColumns, int N, bool bLog, double dRange,
                   const std::vector<double>& start, std::int64_t t0, std::int64_t t1,
                   double* pOut);
// The largest magnitude of the samples of those columns (each N samples from column x N on) of
// the channel SimpleStretch makes: the peak of the whole channel when every column is listed.
// The bar's maximum becomes iColumns, its position the share of the columns measured.
double SimplePeakOfColumns(const Bitmap& image, int iColumns, int N, bool bLog, double dRange,
                           const std::vector<double>& start, const std::vector<int>& columns,
                           Progress* pProgress);
// The kept sound (MakeSound with a source, 16-bit) a stretch at a time: bit for bit the whole
// kept sound's samples. The source is read where the pictures are unchanged; around each group
// of changed columns, the kept sound of a stretch of the pictures and the source wide enough to
// hold all that the group's making reaches, at the whole sound's scale, made when first needed
// and kept. The pictures and the source must stay as they are while it is used.
class KeptPieces {
public:
    // Null where the kept sound is not made this way: no source that fits, a deep one, a
    // channel with no column unchanged; throws std::bad_alloc where memory runs out.
    static std::unique_ptr<KeptPieces> Of(const SoundRequest& request);
    std::int64_t Frames() const { return m_iFrames; }
    int Channels() const { return m_iChannels; }
    // Frames [t0, t1) into pOut, channels interleaved; false where the source can not be read
    // or memory runs out.
    bool Make(std::int64_t t0, std::int64_t t1, std::int16_t* pOut);

private:
    struct Group {
        int c;                             // the channel
        int x0, x1;                        // the columns of the stretch made
        int iFirst, iLast;                 // its first and last changed columns
        std::vector<std::int16_t> samples; // its kept sound from frame x0 N on; empty: not yet
    };
    bool MakeGroup(Group& group);
    std::int64_t GroupEnd(const Group& group) const; // past its last frame kept: x1 N, or the end
    const Bitmap& Image(int c) const;
    const std::vector<std::uint64_t>& Prints(int c) const;
    // Whether column x of channel c changed: its stretch of columns fingerprinted when first
    // asked (ChangedAlone: the column alone).
    bool Changed(int c, int x);
    bool ChangedAlone(int c, int x);
    bool Touched(int c, int x) const;
    int FarthestChanged(int c, int x, int x0, int x1);
    // The groups that reach into columns [x0, x1), found as they are first needed.
    void FindGroups(int x0, int x1);

    SoundRequest m_request;
    const SoundSource* m_pSource = nullptr;
    int m_N = 0, m_iChannels = 0, m_W = 0;
    std::int64_t m_iFrames = 0;
    double m_scales[2] = {0, 0};
    std::vector<std::vector<std::int8_t>> m_changed; // by channel and column; -1: not yet known
    std::vector<Group> m_groups;
};

// The rebuilt sound a stretch at a time: samples of a channel before normalising, bit for bit
// those of the whole rebuilt sound's channel (a long one is made of sections, each on its own,
// that a stretch makes when it first needs them and keeps while it goes on). The picture must
// stay as it is while it is used; sections are made on the worker pool; throws std::bad_alloc
// where memory runs out.
class RebuiltStretches {
public:
    RebuiltStretches(const Bitmap& image, int iColumns, int N, bool bLog, double dRange);
    ~RebuiltStretches();
    // Samples [t0, t1) into pOut; false for a stretch beyond the sound's N x iColumns samples.
    bool Make(std::int64_t t0, std::int64_t t1, double* pOut);

private:
    const std::vector<double>* Section(int s);

    const Bitmap& m_image;
    int m_W, m_N;
    bool m_bLog;
    double m_dRange;
    std::map<int, std::vector<double>> m_sections;
};

// A value of a channel whose peak is dPeak as the normalised sound holds it: scaled to a peak of
// 32767 and truncated; held to the 16-bit range where a value exceeds the peak given.
std::int16_t NormalisedSample(double dValue, double dPeak);

} // namespace tessaly

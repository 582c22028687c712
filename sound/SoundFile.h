// Sound files of every kind: the WAV reader of Wav.h first, for the 8- and 16-bit PCM files it
// decodes (one or two channels), and libsndfile for everything else it knows (WAV of every
// depth, float and double, extensible, RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus, MP3).
//
// Samples reach the analysis at the scale of a 16-bit sample whatever the depth: a 24-bit value
// v as v / 256, a float x as x * 32768, with the bits below the 16-bit step kept (as floats,
// whose 24-bit mantissa holds a 24-bit or float sample exactly; 32-bit integer and double
// samples are rounded to it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// Name endings (lower case, with the dot) of the sound files Load offers and takes.
const std::vector<std::string>& SoundFileEndings();
bool IsSoundFileName(const std::string& sFileName);

// What a sound file is, as wavinfo tells it. iFrames is what the file holds as far as its
// header and size tell: a PCM file's count is cut to its bytes; a compressed file's claim is
// taken as it stands (the decoder stops where the data does).
struct SoundFileInfo {
    std::string sFormat; // "WAV", "WAV (extensible)", "FLAC", "Ogg Vorbis", "MP3", ...
    std::string sDepth;  // "16-bit", "24-bit", "32-bit float", "lossy", ...
    int iChannels = 0;
    int iSampleRate = 0;
    long long iFrames = 0;   // -1: not told (a FLAC stream header may leave its length out)
    bool bWavReader = false; // read by the WAV reader; then the two fields below hold
    int iDataOffset = 0;     // the file offset of the first sample byte
    int iDataSize = 0;       // the data size in bytes
};

// The file's description, taken from the reader LoadSound would use; false, with the message
// LoadSound would show for it in sMessage ("Can not load " + name + ": " + libsndfile's reason,
// or the WAV reader's name + ": Strange kind of data!"), for a file neither reads. Shows
// nothing.
bool ReadSoundFileInfo(const std::string& sFileName, SoundFileInfo& info, std::string& sMessage);

// The kinds of file the sound is written as.
enum class SoundFileKind { Wav16, Wav24, WavFloat, Flac16, Flac24 };

// Whether the kind holds more than 16-bit values: its samples are kept as floats.
inline bool IsDeepKind(SoundFileKind kind) {
    return kind != SoundFileKind::Wav16 && kind != SoundFileKind::Flac16;
}

// The samples of the channels used, interleaved: 16-bit values from the WAV reader (p16), or
// floats at the 16-bit scale (deep) from libsndfile.
struct SoundSamples {
    std::unique_ptr<std::int16_t[]> p16;
    std::vector<float> deep;
    bool bDeep = false;
    int iFrames = 0;
    int iChannels = 0; // used: 1 or 2
    // The kind of file that holds these samples as they were read: FLAC stays FLAC, every
    // other container is WAV, of the depth that holds each value exactly (16 bits for 8- and
    // 16-bit PCM, u-law, A-law and ADPCM; 24 for 24-bit PCM; float for 32-bit integers, float,
    // double and the lossy codecs, whose decoded values may pass full scale).
    SoundFileKind ownKind = SoundFileKind::Wav16;

    // Sample i (frame * channels + channel) at the 16-bit scale.
    double operator[](std::size_t i) const { return bDeep ? deep[i] : p16[i]; }
    // The samples as 16-bit values, the deep ones rounded and held to -32768 .. 32767; null
    // when memory runs out.
    std::unique_ptr<std::int16_t[]> Rounded16() const;
};

// The longest sound read: frames beyond it would overflow the analysis's counts.
constexpr long long kMostSoundFrames = 1LL << 30;
// The longest sound the reader takes: kMostSoundFrames, unless a test has held it lower (so that
// the bound on the decode buffer shows on a sound of a few hundred thousand frames); 0 or less
// puts kMostSoundFrames back.
long long MostSoundFrames();
void SetMostSoundFramesForTests(long long iFrames);

// Reads the samples of the channels used, as LoadWavSamples does (the channel question for a
// file of two or more channels, ChannelChoice kept; iChannels handed back once it is known,
// iSampleRate with the samples). A file of more than two channels is asked about with its
// count: Left is its first channel, Right its second, Stereo both. False after telling the user:
// the WAV reader's messages for the files it reads; "Can not load " + name + ": " + reason for
// a file neither reader reads; RateRefusal's text; name + ": the sound is too long"; "Not
// enough memory!". A file that claims more frames than it holds gives what it holds.
bool LoadSound(const std::string& sFileName, SoundSamples& sound, int& iChannels, int& iSampleRate);

// Whether a sound is saved under the name: it ends in .wav or .flac, in any case.
bool IsSoundSaveName(const std::string& sFileName);

// The kind for a name's ending (.flac in any case is FLAC, every other name WAV) and a depth
// ("16", "24" or "float"); nullopt, with the reason, for a depth the kind does not hold.
std::optional<SoundFileKind> SoundFileKindFor(const std::string& sFileName,
                                              const std::string& sDepth, std::string& sReason);

// How many samples the kind can not hold, which a write holds to its full scale: deep values
// past full scale in a 16- or 24-bit kind (a float WAV holds them all, and every kind holds
// 16-bit samples).
long long ClippedSamples(const SoundSamples& sound, SoundFileKind kind);

// Writes 16-bit samples as the kind (a 24-bit sample is v * 256, a float v / 32768), atomically
// as every write: the earlier file stays when anything fails. Messages as SaveWav's; 16-bit WAV
// is SaveWav itself.
bool SaveSound(const std::string& sFileName, SoundFileKind kind, const std::int16_t* pSamples,
               int iFrames, int iChannels, int iSampleRate);
// The same for samples of either form. Deep ones are written at their own resolution: a 24-bit
// sample as round(x * 256), a float as x / 32768 (exactly the values a 24-bit or float file
// was read as), a 16-bit one as round(x); each held to the kind's range.
bool SaveSound(const std::string& sFileName, SoundFileKind kind, const SoundSamples& sound,
               int iSampleRate);

} // namespace tessaly

// Sound from pictures that keeps the loaded sound wherever its picture is unchanged. Columns
// whose pixels still give the fingerprint they had when the sound was analysed take the
// source's samples; runs of changed columns are made anew by Griffin-Lim iterations between
// frames of the source held fixed on either side, so that the new stretch starts and ends in
// the source's own phases; one hop either side of a run crosses over from the source to the
// new stretch (the two agree there but for rounding). Inside a changed column the source's
// frame is drawn again as the Load drew it, and every pixel still that grey holds the
// source's complex value through the rounds; a gain keeps the source's values times the
// gain; only new material is rebuilt.
#include "Spectrogram.h"

#include "Cancel.h"
#include "FftPlan.h"
#include "Memory.h"
#include "Messages.h"
#include "MovedPhases.h"
#include "Parallel.h"
#include "Stft.h"
#include "Synthesis.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

constexpr int kFixedFrames = 4; // source frames held on either side of a run
// Unchanged columns beside a run made with it: they stay the source's, but beside new material
// (then they are made anew from the picture's amplitudes, so that the new stretch has a frame
// either side to turn from the source's content to the edit's).
constexpr int kTurnFrames = 1;
// A changed column turns its unchanged neighbours when more than 1 / kTurningShare of its bins
// are carried (material that is not the source's where it stands).
constexpr int kTurningShare = 16;
constexpr int kChunkColumns = 512; // a long run is made this many columns at a time
constexpr int kChunkMargin = 8;    // beyond a chunk, free frames that the next chunk remakes
constexpr int kScaleColumns = 64;  // columns that tell the picture's scale
// A made value this close to the sample it replaces (in 16-bit steps, 2^-12 of a 24-bit
// file's step) leaves it as it is.
constexpr double kSameSample = 1e-6;

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    return h;
}

// The samples are read and hashed this many values at a time, a piece to a worker; each piece
// is hashed in blocks of SoundSource::kSpillBlockValues, the hashes a stretch read alone is
// checked by.
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kBlock = SoundSource::kSpillBlockValues;
static_assert(kPiece % kBlock == 0);

// A 64-bit hash of n values' bytes as they lie in memory, eight bytes at a time.
template <class Sample> std::uint64_t PieceHash(const Sample* p, std::size_t n) {
    const char* pBytes = reinterpret_cast<const char*>(p);
    const std::size_t iBytes = n * sizeof(Sample);
    std::uint64_t h = 0x6a09e667f3bcc908ull ^ iBytes;
    std::size_t i = 0;
    for (; i + 8 <= iBytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, pBytes + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
    }
    for (; i < iBytes; ++i) h = (h ^ static_cast<unsigned char>(pBytes[i])) * 0x100000001b3ull;
    return Mix(h);
}

// The hashes of values [i0, i1) (i0 a whole block), one a block, into pHashes.
template <class Sample>
void BlockHashes(const Sample* p, std::size_t i0, std::size_t i1, std::uint64_t* pHashes) {
    for (std::size_t b = i0; b < i1; b += kBlock)
        pHashes[b / kBlock] = PieceHash(p + (b - i0), std::min(i1, b + kBlock) - b);
}

// The blocks' hashes joined in their order.
std::uint64_t JoinedHash(const std::vector<std::uint64_t>& hashes) {
    std::uint64_t h = hashes.size();
    for (const std::uint64_t piece : hashes) h = Mix(h ^ piece) + 0x94d049bb133111ebull;
    return h;
}

bool ReadAt(int fd, char* p, std::size_t iLeft, off_t at) {
    while (iLeft > 0) {
        const ssize_t iGot = ::pread(fd, p, iLeft, at);
        if (iGot < 0 && errno == EINTR) continue;
        if (iGot <= 0) return false;
        p += iGot;
        at += iGot;
        iLeft -= static_cast<std::size_t>(iGot);
    }
    return true;
}

bool WriteAll(int fd, const char* p, std::size_t iLeft) {
    while (iLeft > 0) {
        const ssize_t iDone = ::write(fd, p, iLeft);
        if (iDone < 0 && errno == EINTR) continue;
        if (iDone <= 0) return false;
        p += iDone;
        iLeft -= static_cast<std::size_t>(iDone);
    }
    return true;
}

// A run of columns [a, b) made anew: changed columns and kTurnFrames either side.
struct Run {
    int a, b;
};

std::vector<Run> ChangedRuns(const std::vector<bool>& changedIn) {
    std::vector<Run> runs;
    const int W = static_cast<int>(changedIn.size());
    std::vector<bool> changed(changedIn);
    for (int x = 0; x < W; ++x)
        if (changedIn[x])
            for (int d = -kTurnFrames; d <= kTurnFrames; ++d)
                if (x + d >= 0 && x + d < W) changed[x + d] = true;
    for (int x = 0; x < W;) {
        if (!changed[x]) {
            ++x;
            continue;
        }
        int b = x;
        while (b < W && changed[b]) ++b;
        // Each run by itself, even close to the one before: its frames on the left are then
        // held to that run's result, and the unchanged columns between stay the source's.
        runs.push_back({x, b});
        x = b;
    }
    return runs;
}

// Where the loudest peak near each bin lies, in bins (parabolic on the log magnitudes): a
// sinusoid at bin position p turns its phase by pi p from one frame to the next, N apart.
std::vector<double> PeakPositions(const double* pMagnitude, int N) {
    std::vector<double> logs(N + 1), positions(N + 1);
    for (int k = 0; k <= N; ++k) logs[k] = std::log(pMagnitude[k] + 1e-300);
    std::vector<double> peaks; // bin positions of local maxima, ascending
    for (int k = 1; k < N; ++k)
        if (logs[k] >= logs[k - 1] && logs[k] > logs[k + 1]) {
            const double d = logs[k - 1] - 2 * logs[k] + logs[k + 1];
            const double offset = d < 0 ? 0.5 * (logs[k - 1] - logs[k + 1]) / d : 0.0;
            peaks.push_back(k + std::clamp(offset, -0.5, 0.5));
        }
    std::size_t i = 0;
    for (int k = 0; k <= N; ++k) {
        while (i + 1 < peaks.size() && std::abs(peaks[i + 1] - k) < std::abs(peaks[i] - k)) ++i;
        positions[k] = peaks.empty() ? k : peaks[i];
    }
    return positions;
}

// Where a made value goes: a 16-bit sample rounded and held to its range; a deep one as it is,
// at the 16-bit scale (held to what a float holds).
void Put(std::int16_t& sample, double d) {
    sample = static_cast<std::int16_t>(std::clamp(std::round(d), -32768.0, 32767.0));
}
void Put(float& sample, double d) {
    constexpr double kMost = std::numeric_limits<float>::max();
    sample = static_cast<float>(std::clamp(d, -kMost, kMost));
}

// How a bin of a column made anew starts the rounds.
struct BinStart {
    enum Kind : std::uint8_t {
        kHeld,    // the source's complex value, fixed through every round
        kGained,  // the source's complex value times the column's gain, fixed likewise
        kSilent,  // black: nothing
        kPhase,   // free, from dPhase, projected on the picture's level (material whose
                  // source is known elsewhere)
        kCarried, // free, its phase carried on from the frame before (the rebuilt way)
    };
    Kind kind = kCarried;
    double dPhase = 0.0;
    double dFactor = -1.0; // kGained: the factor an edit's region gives; below 0, the column's
};

// What a column made anew is drawn from: the source's frame there (packed), the greys it was
// drawn with, the picture's greys now and which pixels are still the drawn grey (all three
// empty when the source's drawing is not known), and the gain in grey steps that most of its
// changed pixels share, when most do.
struct SourceColumn {
    std::vector<double> spectrum;
    std::vector<std::uint8_t> greys, now, same;
    bool bChanged = false;
    bool bTurning = false;    // unchanged, beside a changed column with carried bins: made anew
    bool bBlack = false;      // every pixel black now
    bool bGained = false;     // most changed pixels show one gain, iGain
    bool bLitChanged = false; // changed pixels lit then and now, that FindGain weighs
    // Gained, and every pixel lit then (below white) changed: a gain over the whole column,
    // whose black pixels (left black by a gain) are taken to have had it too.
    bool bWholeGain = false;
    int iGain = 0;

    PackedBins Bins() const { return PackedBins(const_cast<double*>(spectrum.data()), N()); }
    int N() const { return static_cast<int>(spectrum.size() / 2); }
};

// The gain a changed pixel shows, as a key shared by the pixels of one gain: in log scale its
// shift in grey steps, in linear scale its ratio in tenths of a decibel.
int GainKey(int g0, int g1, bool bLog) {
    if (bLog) return g1 - g0;
    return static_cast<int>(std::lround(200.0 * std::log10(static_cast<double>(g1) / g0)));
}

// Whether most changed pixels of the column, of those lit both then and now, share one gain
// (a gain or a fade over the column's share of a region, rather than material moved in).
void FindGain(SourceColumn& column, bool bLog) {
    std::vector<int> keys;
    bool bEveryLitChanged = true;
    for (std::size_t k = 0; k < column.greys.size(); ++k) {
        const int g0 = column.greys[k], g1 = column.now[k];
        if (!column.same[k] && g0 > 0 && g1 > 0 && g1 < 255) keys.push_back(GainKey(g0, g1, bLog));
        if (column.same[k] && g0 > 0 && g0 < 255) bEveryLitChanged = false;
    }
    column.bLitChanged = !keys.empty();
    if (keys.empty()) return;
    std::sort(keys.begin(), keys.end());
    int iMost = 0, iKey = 0;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        if (static_cast<int>(j - i) > iMost) {
            iMost = static_cast<int>(j - i);
            iKey = keys[i];
        }
        i = j;
    }
    column.bGained = 2 * iMost >= static_cast<int>(keys.size());
    column.bWholeGain = column.bGained && bEveryLitChanged;
    column.iGain = iKey;
}

// The factor from the picture's amplitudes to the source's magnitudes, fitted (least squares)
// on columns spread over the source (at most kScaleColumns of them), as it drew them: drawn
// again, every column counts, changed or not; bins 0 and 1 hold the mean the analysis took
// away. A source whose drawing is not known fits on the unchanged columns of the picture (all
// of them, when none is). frameOf(x) gives channel c's frame of column x as the source holds
// it (2N samples, every iChannels-th). The one fit of the kept sound: a piece of it is made at
// the scale the whole sound fits.
template <class FrameOf>
double FitScale(const SoundSource& source, int c, const Bitmap& image,
                const std::vector<bool>& changed, bool bLog, double dRange, const Stft& stft,
                FrameOf frameOf) {
    const int N = source.N;
    const bool bDrawn = source.drawing.bKnown;
    const int iSourceFrames = (source.iFrames - N) / N;
    const int iColumns = std::min(static_cast<int>(changed.size()), iSourceFrames);
    std::vector<int> columns;
    for (int x = 0; x < iColumns; ++x)
        if (bDrawn || !changed[x]) columns.push_back(x);
    if (columns.empty())
        for (int x = 0; x < iColumns; ++x) columns.push_back(x);
    double amplitudeOf[256];
    {
        Bitmap greys(1, 256);
        for (int g = 0; g < 256; ++g) greys.SetPixel(0, 255 - g, Grey(g));
        Block column(256);
        ReadColumnAmplitudes(column, greys, 0, bLog, dRange);
        for (int g = 0; g < 256; ++g) amplitudeOf[g] = column[g];
    }
    const std::size_t iStep = std::max<std::size_t>(1, columns.size() / kScaleColumns);
    double dCross = 0, dSquares = 0;
    std::vector<double> spectrum(2 * N);
    std::vector<std::uint8_t> greys(N);
    Block column(N);
    for (std::size_t i = 0; i < columns.size(); i += iStep) {
        const int x = columns[i];
        const auto* pFrame = frameOf(x);
        stft.Analyse(pFrame, source.iChannels, spectrum.data());
        const PackedBins bins(spectrum.data(), N);
        if (bDrawn) {
            DrawColumnAgain(source.drawing, source.iFirstChannel + c, source.iFirstColumn + x, N,
                            pFrame, source.iChannels, greys.data());
            for (int k = 0; k < N; ++k) column[k] = amplitudeOf[greys[k]];
        } else {
            ReadColumnAmplitudes(column, image, x, bLog, dRange);
        }
        for (int k = 2; k < N; ++k) {
            dCross += bins.Magnitude(k) * column[k];
            dSquares += column[k] * column[k];
        }
    }
    const double dScale = dSquares > 0 ? dCross / dSquares : 0.0;
    return std::isfinite(dScale) ? dScale : 0.0;
}

// One channel: the source's samples (stride C, 16-bit values or deep floats), the picture and
// which columns changed.
template <class Sample> class ChannelKeeper {
public:
    ChannelKeeper(const SoundSource& source, int c, const Bitmap& image,
                  const std::vector<bool>& changed, bool bLog, double dRange, const FftPlan& plan)
        : m_source(source), m_c(c), m_image(image), m_changed(changed), m_bLog(bLog),
          m_dRange(dRange), m_stft(source.N, plan), m_engine(m_stft), m_N(source.N),
          m_iSourceFrames((source.iFrames - source.N) / source.N) {}

    const double* pGivenScale = nullptr; // the scale of the whole sound a piece is of
    const PixelGains* pGains = nullptr;  // what the edits in place did, where known

    // Remakes the changed runs of channel c in the sound (the source's channels interleaved,
    // holding the whole source; L frames are the result); true when the user cancelled: the
    // runs not made yet keep the source's samples. Material moved from where pOrigins says
    // starts from the phases there.
    bool Run(Sample* pSound, std::size_t L, Progress& progress, const PixelOrigins* pOrigins) {
        Sample* pChannel = pSound + m_c;
        m_pChannel = pChannel;
        if (pOrigins) // before any run is made over the source
            m_pMoved = std::make_unique<MovedPhases>(*pOrigins, m_c, m_stft, m_changed, pSound,
                                                     m_source.iChannels,
                                                     std::min<std::size_t>(L, m_source.iFrames));
        m_dScale = pGivenScale ? *pGivenScale : Scale(); // given: a piece of a longer sound
        const std::vector<tessaly::Run> runs = ChangedRuns(m_changed);
        KeepFirstHops(runs, pChannel);
        m_iChunk = 0;
        for (const tessaly::Run& run : runs)
            for (int a = run.a; a < run.b; a += kChunkColumns) {
                const int e = std::min(run.b, a + kChunkColumns);
                MakeChunk(a, e, run.b, pChannel, L);
                for (int x = a; x < e; ++x) progress.StepIt();
                if (Cancel()) return true;
            }
        return false;
    }

private:
    bool Drawn() const { return m_source.drawing.bKnown; }

    // The picture's amplitudes of column x at the source's scale (N + 1 values, bin N silent).
    std::vector<double> Target(int x) const {
        Block column(m_N);
        ReadColumnAmplitudes(column, m_image, x, m_bLog, m_dRange);
        std::vector<double> m(m_N + 1, 0.0);
        for (int k = 0; k < m_N; ++k) {
            m[k] = m_dScale * column[k];
            if (!std::isfinite(m[k])) m[k] = 0; // a range beyond reason overflows
        }
        return m;
    }

    double Scale() const {
        return FitScale(m_source, m_c, m_image, m_changed, m_bLog, m_dRange, m_stft, [&](int x) {
            return m_pChannel + static_cast<std::size_t>(x) * m_N * m_source.iChannels;
        });
    }

    // The first hop of every chunk as the source has it: the chunk before (or the run before)
    // writes into it before the chunk reads the source's frame there.
    void KeepFirstHops(const std::vector<tessaly::Run>& runs, const Sample* pChannel) {
        const int N = m_N, C = m_source.iChannels;
        m_firstHops.clear();
        for (const tessaly::Run& run : runs)
            for (int a = run.a; a < run.b; a += kChunkColumns)
                for (int i = 0; i < N; ++i)
                    m_firstHops.push_back(pChannel[(static_cast<std::size_t>(a) * N + i) * C]);
    }

    // Columns [a, iFreeEnd) as the source has them: their frames' samples (N more), the frame
    // analysed, its greys drawn again, the picture's greys now.
    std::vector<SourceColumn> SourceColumns(int a, int iFreeEnd, const Sample* pChannel) const {
        const int N = m_N, C = m_source.iChannels;
        std::vector<Sample> samples(static_cast<std::size_t>(iFreeEnd - a + 1) * N);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = i < static_cast<std::size_t>(N)
                             ? m_firstHops[static_cast<std::size_t>(m_iChunk) * N + i]
                             : pChannel[(static_cast<std::size_t>(a) * N + i) * C];
        std::vector<SourceColumn> columns(iFreeEnd - a);
        const ConstPixelRows rows = m_image.Rows();
        for (int x = a; x < iFreeEnd; ++x) {
            SourceColumn& column = columns[x - a];
            const Sample* pFrame = samples.data() + static_cast<std::size_t>(x - a) * N;
            column.spectrum.resize(2 * N);
            m_stft.Analyse(pFrame, 1, column.spectrum.data());
            column.bChanged = x < static_cast<int>(m_changed.size()) && m_changed[x];
            column.bBlack = true;
            column.now.resize(N);
            for (int k = 0; k < N; ++k) {
                column.now[k] = rows.Row(N - 1 - k)[x];
                column.bBlack = column.bBlack && column.now[k] == 0;
            }
            if (!Drawn() || !column.bChanged) continue;
            column.greys.resize(N);
            column.same.resize(N);
            DrawColumnAgain(m_source.drawing, m_source.iFirstChannel + m_c,
                            m_source.iFirstColumn + x, N, pFrame, 1, column.greys.data());
            for (int k = 0; k < N; ++k) column.same[k] = rows.Row(N - 1 - k)[x] == column.greys[k];
            FindGain(column, m_bLog);
        }
        return columns;
    }

    // A changed column whose changed pixels were all black then or are black now (a quiet
    // moment in a band given a gain) shows no gain of its own: it takes the nearest one of
    // the columns around it that does.
    static void LendGains(std::vector<SourceColumn>& columns) {
        const int n = static_cast<int>(columns.size());
        for (int i = 0; i < n; ++i) {
            SourceColumn& column = columns[i];
            if (!column.bChanged || column.bLitChanged || column.greys.empty()) continue;
            for (int d = 1; d < n && !column.bGained; ++d)
                for (const int j : {i - d, i + d})
                    if (j >= 0 && j < n && columns[j].bGained && !column.bGained) {
                        column.bGained = true;
                        column.iGain = columns[j].iGain;
                    }
        }
    }

    // How bin k (0 .. N) of free column x starts the rounds: the one place where that is
    // chosen. An unchanged column is the source's throughout (but where it turns to material
    // made anew beside it). In a changed one a pixel that an edit's region known holds is the
    // source's value times the edit's factor (silent where erased), whatever its grey shows;
    // elsewhere the greys tell: a pixel the source drew so is held to the
    // source's value; a changed pixel that shows the column's gain is held to the source's
    // value times that gain (the source's phase, its magnitude as exact as the gain: free in
    // the rounds, such bins drift from the source's phases by 3 to 8 dB of convergence to the
    // edit); any other black pixel is silent, and so is a column black throughout; the rest
    // (material moved in, or painted) is new: moved in from a place known (Moved), it starts
    // from the source's phase there, else it is carried on from the frame before. Bin N, which
    // no pixel shows, goes with bin N - 1.
    BinStart StartPhaseOf(const SourceColumn& column, int x, int k) const {
        if (!column.bChanged) return {column.bTurning ? BinStart::kCarried : BinStart::kHeld};
        // An edit's region known: the source's value times its factor, whatever the grey.
        if (double dFactor = 0;
            pGains && pGains->Gain(m_c, x, m_N - 1 - std::min(k, m_N - 1), dFactor)) {
            if (dFactor == 0.0) return {BinStart::kSilent};
            return {BinStart::kGained, 0.0, dFactor};
        }
        if (column.bBlack) return {BinStart::kSilent};
        BinStart moved;
        if (column.greys.empty()) return Moved(x, k, moved) ? moved : BinStart{};
        const int b = std::min(k, m_N - 1);
        const int g0 = column.greys[b], g1 = column.now[b];
        // Material moved in is not this place's, even where its grey is (a steady tone moved
        // along itself) or black (below the range where it came from): it comes before the
        // held, the gained and the silent.
        if (Moved(x, k, moved)) return moved;
        if (column.same[b] && g0 == 0 && column.bWholeGain) return {BinStart::kGained};
        if (column.same[b]) return {BinStart::kHeld};
        if (column.bGained && ShowsGain(column, g0, g1)) return {BinStart::kGained};
        return {g1 == 0 ? BinStart::kSilent : BinStart::kCarried};
    }

    // Whether bin k of column x holds material moved in from where pOrigins knows: it then
    // starts from the source's phase there (MovedPhases). Other new material (painted, or moved
    // from nowhere known) is carried on from the frame before.
    bool Moved(int x, int k, BinStart& start) const {
        if (!m_pMoved || !m_pMoved->StartPhase(x, k, start.dPhase)) return false;
        start.kind = BinStart::kPhase;
        return true;
    }

    // Whether a changed pixel of greys g0 then and g1 now shows the column's gain: at the
    // gain's key, or held at white or at black by it, or (log scale) lifted from below the
    // range to no more than the gain's steps.
    bool ShowsGain(const SourceColumn& column, int g0, int g1) const {
        const int d = column.iGain;
        if (g0 == 0) return m_bLog && g1 > 0 && g1 <= d;
        if (g1 == 0) return m_bLog && g0 + d <= 0;
        if (g1 == 255) return GainKey(g0, g1, m_bLog) <= d;
        return GainKey(g0, g1, m_bLog) == d;
    }

    // The gain of the column's key as a factor of the source's magnitudes.
    double GainFactor(const SourceColumn& column) const {
        const double dDb = m_bLog ? column.iGain * m_dRange / 255.0 : column.iGain / 10.0;
        return std::pow(10.0, dDb / 20.0);
    }

    // Columns [a, e) of the run [.., b) anew: free frames [a, e + margin) (up to b), held
    // between frames of pChannel as it stands on the left and of the source on the right (at
    // the run's end), each side up to kFixedFrames. In the free frames, the bins StartPhaseOf
    // holds stay the source's.
    void MakeChunk(int a, int e, int b, Sample* pChannel, std::size_t L) {
        const int N = m_N, C = m_source.iChannels;
        const int iFreeEnd = std::min(b, e + kChunkMargin);
        const bool bRightFixed = iFreeEnd == b;
        const int f0 = std::max(0, a - kFixedFrames);
        const int f1 = bRightFixed ? std::min(m_iSourceFrames, b + kFixedFrames) : iFreeEnd;
        const int F = f1 - f0;
        if (F <= 0 || iFreeEnd <= a) {
            ++m_iChunk;
            return;
        }
        std::vector<SourceColumn> columns = SourceColumns(a, iFreeEnd, pChannel);
        LendGains(columns);
        ++m_iChunk;
        m_engine.Reset({N, N}, F, a - f0, iFreeEnd - f0);
        const auto at = [&](int x) { return m_engine.Spectrum(x - f0); };
        // Left of the run the channel as made so far, right of it the source as yet.
        for (int x = f0; x < f1; ++x)
            if (x < a || x >= iFreeEnd)
                m_stft.Analyse(pChannel + static_cast<std::size_t>(x) * N * C, C, at(x));
        std::vector<std::vector<double>> targets(iFreeEnd - a);
        std::vector<std::vector<BinStart>> starts(iFreeEnd - a);
        std::vector<std::vector<std::uint8_t>> held(iFreeEnd - a);
        // The changed columns first: an unchanged one beside material made anew turns to it.
        for (int x = a; x < iFreeEnd; ++x)
            if (columns[x - a].bChanged)
                Decide(columns[x - a], x, targets[x - a], starts[x - a], held[x - a]);
        const auto carries = [&](int x) {
            if (x < a || x >= iFreeEnd || !columns[x - a].bChanged) return false;
            const auto iCarried =
                std::count_if(starts[x - a].begin(), starts[x - a].end(),
                              [](const BinStart& s) { return s.kind == BinStart::kCarried; });
            return iCarried * kTurningShare > N;
        };
        for (int x = a; x < iFreeEnd; ++x)
            if (!columns[x - a].bChanged) {
                columns[x - a].bTurning = carries(x - 1) || carries(x + 1);
                Decide(columns[x - a], x, targets[x - a], starts[x - a], held[x - a]);
            }
        StartPhases(a, iFreeEnd, f0, f1, at, columns, targets, starts);
        m_engine.Run(
            [&](int f) {
                const int i = f + f0 - a;
                return FrameTarget{targets[i].data(), false, columns[i].spectrum.data(),
                                   held[i].data()};
            },
            true);
        const int iEnd = bRightFixed ? iFreeEnd : e;
        // At the picture's ends no source frame is held beyond an unchanged column: the hop
        // only it covers stays the source's, and the crossing over moves into the hop beside.
        // There the column made anew is the source's but where it turns to new material.
        const auto endHop = [&](bool bEnd, int x) {
            if (!bEnd || m_changed[x]) return EndHop::kMade;
            return columns[x - a].bTurning ? EndHop::kSourceThenCross : EndHop::kSource;
        };
        Store(m_engine.Signal(), f0, f1, a, iEnd, bRightFixed, endHop(a == f0, a),
              endHop(bRightFixed && f1 <= iEnd, iEnd - 1), pChannel, L);
    }

    // Column x's bins: how each starts, which are held, and the levels the free ones are
    // projected on (the held ones' own, so that the peaks carried phases follow are seen).
    void Decide(SourceColumn& column, int x, std::vector<double>& target,
                std::vector<BinStart>& start, std::vector<std::uint8_t>& held) const {
        target = Target(x);
        start.resize(m_N + 1);
        held.assign(m_N + 1, 0);
        const PackedBins source = column.Bins();
        for (int k = 0; k <= m_N; ++k) {
            start[k] = StartPhaseOf(column, x, k);
            switch (start[k].kind) {
            case BinStart::kHeld:
                held[k] = 1;
                target[k] = source.Magnitude(k);
                break;
            case BinStart::kSilent:
                target[k] = 0.0;
                break;
            case BinStart::kGained: {
                held[k] = 1;
                const double dFactor =
                    start[k].dFactor >= 0 ? start[k].dFactor : GainFactor(column);
                double* p = column.spectrum.data();
                p[k] *= dFactor;
                if (k > 0 && k < m_N) p[m_N + k] *= dFactor;
                target[k] = source.Magnitude(k);
                break;
            }
            case BinStart::kPhase: // moved whole from one pixel: at the source's magnitude there
                if (m_pMoved) m_pMoved->WholeMagnitude(x, k, target[k]);
                break;
            case BinStart::kCarried:
                break;
            }
        }
    }

    // Phases for the free frames: each bin as StartPhaseOf says; a carried one from the frame
    // before (or, at the picture's start, back from the frame after), turning as the peak
    // nearest to it would.
    template <class At>
    void StartPhases(int a, int iFreeEnd, int f0, int f1, At at,
                     const std::vector<SourceColumn>& columns,
                     const std::vector<std::vector<double>>& targets,
                     const std::vector<std::vector<BinStart>>& starts) const {
        const int N = m_N;
        const bool bForward = a > f0;
        const bool bNothingFixed = !bForward && iFreeEnd >= f1; // carried phases: any
        const int iFirst = bForward ? a : iFreeEnd - 1, iLast = bForward ? iFreeEnd : a - 1;
        const int iStep = bForward ? 1 : -1;
        for (int x = iFirst; x != iLast; x += iStep) {
            const int i = x - a;
            const bool bFrom = !bNothingFixed && x - iStep >= f0 && x - iStep < f1;
            const PackedBins from(bFrom ? at(x - iStep) : at(x), N);
            const PackedBins source = columns[i].Bins();
            PackedBins bins(at(x), N);
            const std::vector<double> positions = PeakPositions(targets[i].data(), N);
            for (int k = 0; k <= N; ++k) {
                const BinStart& s = starts[i][k];
                const double dMagnitude = targets[i][k];
                if (s.kind == BinStart::kHeld || s.kind == BinStart::kGained)
                    bins.SetPolar(k, source.Magnitude(k), source.Phase(k));
                else if (s.kind == BinStart::kPhase) bins.SetPolar(k, dMagnitude, s.dPhase);
                else if (s.kind == BinStart::kSilent || !bFrom) bins.SetPolar(k, dMagnitude, 0.0);
                else bins.SetPolar(k, dMagnitude, from.Phase(k) + iStep * M_PI * positions[k]);
            }
        }
    }

    // What becomes of the hop at a stretch's end that only its end frame covers.
    enum class EndHop {
        kMade,           // the stretch made (an edited frame, or one beside held frames)
        kSource,         // the source's: the frame is the source's, held
        kSourceThenCross // the source's, crossing over to the stretch in the hop beside
    };

    // The new stretch into the channel: samples [a N, e N + N), crossing over from the channel
    // during the hop before and, at the run's end, back to the source during the hop after
    // (where the frames held from the source reach that far). At the picture's ends, where no
    // frame is held beyond, the end hops are as first and last say. Sample 0 of the picture
    // lies under no window: the made signal has nothing there, and beside an unchanged column 0
    // the source stays.
    void Store(const std::vector<double>& signal, int f0, int f1, int a, int e, bool bRightEnd,
               EndHop first, EndHop last, Sample* pChannel, std::size_t L) const {
        const int N = m_N, C = m_source.iChannels;
        const auto put = [&](std::size_t t, double w) {
            if (t >= L || (t == 0 && !m_changed[0])) return;
            const double v = signal[t - static_cast<std::size_t>(f0) * N];
            Sample& sample = pChannel[t * C];
            const double d = w * v + (1 - w) * sample;
            // Where frames held from the source give it back but for the synthesis's rounding
            // (1e-9 of a 16-bit step), the sample stays the source's to the bit.
            if (std::isfinite(d) && std::abs(d - sample) > kSameSample) Put(sample, d);
        };
        std::size_t t0 = static_cast<std::size_t>(a) * N;
        const std::size_t tEnd = static_cast<std::size_t>(e + 1) * N;
        std::size_t t1 = tEnd;
        const auto in = [&](std::size_t t) { // a hop crossing over from the channel
            for (int i = 0; i < N; ++i) put(t + i, (i + 0.5) / N);
        };
        const auto out = [&](std::size_t t) { // and back to it
            for (int i = 0; i < N; ++i) put(t + i, 1.0 - (i + 0.5) / N);
        };
        if (a > f0) in(t0 - N); // both agree there but for rounding
        if (first != EndHop::kMade) t0 += N;
        if (first == EndHop::kSourceThenCross) {
            in(t0);
            t0 += N;
        }
        if (last != EndHop::kMade) t1 -= N;
        if (last == EndHop::kSourceThenCross) {
            t1 -= N;
            out(t1);
        }
        for (std::size_t t = t0; t < t1; ++t) put(t, 1.0);
        if (bRightEnd && f1 > e) out(tEnd);
    }

    const SoundSource& m_source;
    int m_c;
    const Bitmap& m_image;
    const std::vector<bool>& m_changed;
    bool m_bLog;
    double m_dRange;
    Stft m_stft;
    GriffinLim m_engine;
    int m_N;
    int m_iSourceFrames; // whole frames the source holds
    double m_dScale = 0;
    const Sample* m_pChannel = nullptr;    // the sound being made, channel c
    std::vector<Sample> m_firstHops;       // KeepFirstHops's, chunk after chunk
    int m_iChunk = 0;                      // the chunk being made, in that order
    std::unique_ptr<MovedPhases> m_pMoved; // null: no origins
};

} // namespace

bool KeptScale(const SoundSource& source, int c, const Bitmap& image,
               const std::vector<bool>& changed, bool bLog, double dRange, double& dScale) {
    const int N = source.N;
    const FftPlan* pPlan = FftPlan::ForSize(2 * N);
    if (!pPlan || source.bDeep) return false;
    const Stft stft(N, *pPlan);
    const int C = source.iChannels;
    std::vector<std::int16_t> frame(static_cast<std::size_t>(2) * N * C);
    bool bRead = true;
    dScale = FitScale(source, c, image, changed, bLog, dRange, stft, [&](int x) {
        const std::int64_t t = static_cast<std::int64_t>(x) * N;
        bRead = source.ReadFrames(t, t + 2 * N, frame.data()) && bRead;
        return static_cast<const std::int16_t*>(frame.data() + c);
    });
    return bRead;
}

bool SourceFitsPictures(const SoundSource& source, const Bitmap* pImageA, const Bitmap* pImageB,
                        bool stereo, int N) {
    if (!source.HasSamples() || source.N != N || source.iChannels != (stereo ? 2 : 1) || !pImageA)
        return false;
    if (static_cast<std::size_t>(pImageA->Width()) != source.columnsA.size() ||
        pImageA->Height() != N)
        return false;
    if (stereo &&
        (!pImageB || static_cast<std::size_t>(pImageB->Width()) != source.columnsB.size() ||
         pImageB->Height() != N || pImageB->Width() != pImageA->Width()))
        return false;
    return static_cast<long long>(pImageA->Width() + 1) * N <= source.iFrames;
}

// Two 32-bit lanes per column, row after row, so that the columns side by side go through the
// vector units together: one multiplies after an exclusive or, the other multiplies and adds;
// the pair is mixed into 64 bits at the end.
std::vector<std::uint64_t> ColumnFingerprints(const Bitmap& picture) {
    return ColumnFingerprints(picture, 0, picture.Width());
}

std::vector<std::uint64_t> ColumnFingerprints(const Bitmap& picture, int iFrom, int iTo) {
    iFrom = std::clamp(iFrom, 0, picture.Width());
    const int w = std::clamp(iTo, iFrom, picture.Width()) - iFrom, h = picture.Height();
    std::vector<std::uint64_t> prints(w);
    const ConstPixelRows rows = picture.Rows();
    constexpr int kColumnsAtATime = 512;
    ParallelForOrThrow(0, (w + kColumnsAtATime - 1) / kColumnsAtATime, [&](int i, int) {
        const int x0 = i * kColumnsAtATime, n = std::min(w, x0 + kColumnsAtATime) - x0;
        std::uint32_t lo[kColumnsAtATime], hi[kColumnsAtATime];
        std::fill_n(lo, n, 0x811c9dc5u ^ static_cast<std::uint32_t>(h));
        std::fill_n(hi, n, 0x2545f491u);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* pRow = rows.Row(y) + iFrom + x0;
            for (int k = 0; k < n; ++k) {
                const std::uint32_t p = pRow[k] * 0x010101u; // as the grey's red, green and blue
                lo[k] = (lo[k] ^ p) * 0x9e3779b1u;
                hi[k] = hi[k] * 0x85ebca77u + p;
            }
        }
        for (int k = 0; k < n; ++k)
            prints[x0 + k] = Mix((static_cast<std::uint64_t>(hi[k]) << 32) | lo[k]);
    });
    return prints;
}

namespace {

// The samples in memory, of the form Sample; null for the other form.
template <class Sample> const Sample* SamplesInMemory(const SoundSource& source);
template <> const std::int16_t* SamplesInMemory(const SoundSource& source) {
    return source.pSamples.get();
}
template <> const float* SamplesInMemory(const SoundSource& source) {
    return source.deep.empty() ? nullptr : source.deep.data();
}

// In pieces on the workers: the fresh memory of a long sound is faulted in by all of them,
// and the pieces read back are hashed where they are read. The pieces allocate nothing, so the
// workers cannot run out of memory here. The file is the samples' bytes as they lay in memory.
template <class Sample>
bool ReadSourceSamples(const SoundSource& source, Sample* pOut, std::string* pProblem) {
    const std::size_t n = static_cast<std::size_t>(source.iFrames) * source.iChannels;
    const int iPieces = static_cast<int>((n + kPiece - 1) / kPiece);
    std::string sIgnored;
    std::string& sProblem = pProblem ? *pProblem : sIgnored;
    sProblem = "can not be read";
    if (source.bDeep != std::is_same_v<Sample, float>) return false;
    if (const Sample* pSamples = SamplesInMemory<Sample>(source)) {
        ParallelFor(0, iPieces, [&](int i, int) {
            const std::size_t i0 = i * kPiece, i1 = std::min(n, i0 + kPiece);
            std::copy(pSamples + i0, pSamples + i1, pOut + i0);
        });
        sProblem.clear();
        return true;
    }
    // Not blocking: a FIFO put in the file's place must not hold the window up.
    const int fd =
        ::open(source.sSpillFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool bWhole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                  static_cast<std::size_t>(info.st_size) == n * sizeof(Sample);
    std::atomic<bool> bRead{bWhole};
    std::vector<std::uint64_t> hashes((n + kBlock - 1) / kBlock);
    if (bWhole)
        ParallelFor(0, iPieces, [&](int i, int) {
            const std::size_t i0 = i * kPiece, i1 = std::min(n, i0 + kPiece);
            char* p = reinterpret_cast<char*>(pOut + i0);
            std::size_t iLeft = (i1 - i0) * sizeof(Sample);
            off_t at = static_cast<off_t>(i0 * sizeof(Sample));
            while (iLeft > 0) {
                const ssize_t iGot = ::pread(fd, p, iLeft, at);
                if (iGot <= 0) {
                    if (iGot < 0 && errno == EINTR) continue;
                    bRead = false;
                    return;
                }
                p += iGot;
                at += iGot;
                iLeft -= static_cast<std::size_t>(iGot);
            }
            BlockHashes(pOut + i0, i0, i1, hashes.data());
        });
    ::close(fd);
    if (!bRead) return false;
    if (JoinedHash(hashes) != source.iSpillHash) {
        sProblem = "is not what was loaded (the file has changed since)";
        return false;
    }
    sProblem.clear();
    return true;
}

// Written in pieces of 4 MB; with pCancelled, the user is asked between them whether to stop
// (a sound of an hour is over a gigabyte), and a cancel leaves no file.
bool WriteAllAskingCancel(int fd, const char* p, std::size_t iLeft, bool* pCancelled) {
    constexpr std::size_t kWritePiece = 4u << 20;
    while (iLeft > 0) {
        const std::size_t iPiece = std::min(iLeft, kWritePiece);
        if (!WriteAll(fd, p, iPiece)) return false;
        p += iPiece;
        iLeft -= iPiece;
        if (pCancelled && Cancel()) {
            *pCancelled = true;
            return false;
        }
    }
    return true;
}

// The name is unlinked first and made afresh, so that a link planted there is not followed.
// The hash is of the bytes written; false, nothing changed, when they are not all written.
template <class Sample>
bool WriteSpillFile(const Sample* pSamples, std::size_t n, const std::string& sFile,
                    std::uint64_t& iHash, std::vector<std::uint64_t>& blockHashes,
                    bool* pCancelled) {
    const int iPieces = static_cast<int>((n + kPiece - 1) / kPiece);
    std::vector<std::uint64_t> hashes((n + kBlock - 1) / kBlock);
    ParallelFor(0, iPieces, [&](int i, int) {
        const std::size_t i0 = i * kPiece, i1 = std::min(n, i0 + kPiece);
        BlockHashes(pSamples + i0, i0, i1, hashes.data());
    });
    ::unlink(sFile.c_str());
    const int fd =
        ::open(sFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool bWritten = WriteAllAskingCancel(fd, reinterpret_cast<const char*>(pSamples),
                                               n * sizeof(Sample), pCancelled);
    if (::close(fd) != 0 || !bWritten) {
        ::unlink(sFile.c_str());
        return false;
    }
    iHash = JoinedHash(hashes);
    blockHashes = std::move(hashes);
    return true;
}

} // namespace

// From the file, the whole blocks around the frames are read and checked against their hashes
// (a stretch changed in place at the same size is refused, as a whole read refuses it), then
// the frames asked for are handed out.
bool SoundSource::ReadFrames(std::int64_t iFrom, std::int64_t iTo, std::int16_t* pOut) const {
    if (bDeep || iFrom < 0 || iTo < iFrom || iTo > iFrames) return false;
    const std::size_t i0 = static_cast<std::size_t>(iFrom) * iChannels;
    const std::size_t n = static_cast<std::size_t>(iTo - iFrom) * iChannels;
    if (pSamples) {
        std::copy_n(pSamples.get() + i0, n, pOut);
        return true;
    }
    if (sSpillFile.empty()) return false;
    const std::size_t iValues = static_cast<std::size_t>(iFrames) * iChannels;
    const std::size_t b0 = i0 / kBlock, b1 = (i0 + n + kBlock - 1) / kBlock;
    if (b1 > spillBlockHashes.size()) return false;
    // Not blocking: a FIFO put in the file's place must not hold the player up.
    const int fd = ::open(sSpillFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const std::size_t iFirst = b0 * kBlock, iEnd = std::min(iValues, b1 * kBlock);
    std::vector<std::int16_t> blocks;
    bool bRead = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                 static_cast<std::size_t>(info.st_size) == iValues * sizeof(std::int16_t);
    if (bRead) {
        blocks.resize(iEnd - iFirst);
        bRead =
            ReadAt(fd, reinterpret_cast<char*>(blocks.data()), blocks.size() * sizeof(std::int16_t),
                   static_cast<off_t>(iFirst * sizeof(std::int16_t)));
    }
    ::close(fd);
    for (std::size_t b = b0; bRead && b < b1; ++b) {
        const std::size_t iAt = b * kBlock - iFirst;
        bRead = PieceHash(blocks.data() + iAt, std::min(kBlock, blocks.size() - iAt)) ==
                spillBlockHashes[b];
    }
    if (bRead) std::copy_n(blocks.data() + (i0 - iFirst), n, pOut);
    return bRead;
}

bool SoundSource::ReadSamples(std::int16_t* pOut, std::string* pProblem) const {
    return ReadSourceSamples(*this, pOut, pProblem);
}

bool SoundSource::ReadSamples(float* pOut, std::string* pProblem) const {
    return ReadSourceSamples(*this, pOut, pProblem);
}

bool SoundSource::Spill(const std::string& sFile, bool* pCancelled) {
    const std::size_t n = static_cast<std::size_t>(iFrames) * iChannels;
    std::uint64_t iHash = 0;
    std::vector<std::uint64_t> blocks;
    if (pCancelled) *pCancelled = false;
    if (bDeep ? deep.empty() || !WriteSpillFile(deep.data(), n, sFile, iHash, blocks, pCancelled)
              : !pSamples || !WriteSpillFile(pSamples.get(), n, sFile, iHash, blocks, pCancelled))
        return false;
    spillBlockHashes = std::move(blocks);
    sSpillFile = sFile;
    iSpillHash = iHash;
    pSamples.reset();
    std::vector<float>().swap(deep);
    return true;
}

std::vector<bool> ChangedColumns(const Bitmap& picture, const std::vector<std::uint64_t>& prints) {
    const std::vector<std::uint64_t> now = ColumnFingerprints(picture);
    std::vector<bool> changed(now.size(), true);
    for (std::size_t x = 0; x < now.size() && x < prints.size(); ++x)
        changed[x] = now[x] != prints[x];
    return changed;
}

// Which columns of each picture changed (all of them, it may be); none when the source does
// not fit the pictures.
std::vector<std::vector<bool>> ChangedColumnsOfRequest(const SoundRequest& request) {
    const SoundSource* pSource = request.pSource;
    if (!pSource || !SourceFitsPictures(*pSource, request.pImageA, request.pImageB, request.stereo,
                                        request.iBlockSize))
        return {};
    std::vector<std::vector<bool>> changed;
    for (int c = 0; c < (request.stereo ? 2 : 1); ++c) {
        changed.push_back(ChangedColumns(c == 0 ? *request.pImageA : *request.pImageB,
                                         c == 0 ? pSource->columnsA : pSource->columnsB));
        // An edit that left its pixels' greys (an erase of black, a gain of white) is an edit.
        for (std::size_t x = 0; x < changed[c].size() && request.pGains; ++x)
            if (request.pGains->Touches(c, static_cast<int>(x))) changed[c][x] = true;
    }
    return changed;
}

bool KeptSound(const SoundRequest& request, SoundSamples& sound) {
    const int N = request.iBlockSize;
    std::vector<std::vector<bool>> changed;
    try {
        changed = ChangedColumnsOfRequest(request);
    } catch (const std::bad_alloc&) {
        ShowError("Not enough memory!");
        return false;
    }
    const FftPlan* pPlan = changed.empty() ? nullptr : FftPlan::ForSize(2 * N);
    if (!pPlan) { // the source does not fit
        SoundRequest rebuilt = request;
        rebuilt.phase = PhaseModel::Rebuilt;
        return MakeSound(rebuilt, sound);
    }
    const SoundSource& source = *request.pSource;
    ChannelWork work;
    // A chunk's engine and targets; for each of its columns the source's frame and spectrum,
    // greys, how each bin starts and which are held; and what each worker holds for a column:
    // its target, peaks and synthesis, about 8N values.
    const int F = kChunkColumns + kChunkMargin + 2 * kFixedFrames;
    const std::size_t iColumn = (N + 1) * (sizeof(double) + sizeof(BinStart) + 1) +
                                2 * static_cast<std::size_t>(N) * sizeof(double) + 3 * N +
                                N * (source.bDeep ? sizeof(float) : sizeof(std::int16_t));
    work.iWorkingBytes = GriffinLim::BytesFor({N, N}, F, true) + F * iColumn +
                         Workers() * 8 * static_cast<std::size_t>(N) * sizeof(double);
    work.pInPlace = &source;
    work.keepChannel = [&](int c, const Bitmap& image, SoundSamples& made, std::size_t L,
                           Progress& progress) {
        const double* pScale = request.pKeptScales ? request.pKeptScales + c : nullptr;
        if (made.bDeep) {
            ChannelKeeper<float> keeper(source, c, image, changed[c], request.logScale,
                                        request.rangeDb, *pPlan);
            keeper.pGivenScale = pScale;
            keeper.pGains = request.pGains;
            return keeper.Run(made.deep.data(), L, progress, request.pOrigins);
        }
        ChannelKeeper<std::int16_t> keeper(source, c, image, changed[c], request.logScale,
                                           request.rangeDb, *pPlan);
        keeper.pGivenScale = pScale;
        keeper.pGains = request.pGains;
        return keeper.Run(made.p16.get(), L, progress, request.pOrigins);
    };
    return SoundOfChannels(request, work, sound);
}

} // namespace tessaly

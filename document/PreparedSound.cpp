/*
 * Turns a document's pictures into 16-bit sound, either whole in memory or as a stream made piece
 * by piece while it plays. PrepareStream picks the route and settles length and level, then
 * OpenStream builds the functions that fill the player's buffers, so preparing must come first.
 * The routes share start phases, known levels and the rate and block members, and whole sounds
 * pass their measured peaks on to streams through KeepLevel. Known levels are matched by settings
 * and not by picture content, so a change to the pictures has to go through Release before
 * anything is prepared again.
 */
#include "PreparedSound.h"
#include "MemoryRefusal.h"

#include "Messages.h"
#include "Synthesis.h"
#include "Wav.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tessaly {
namespace {

// The columns whose frames tell a stream's level: every one of a picture up to
// kExactPeakColumns wide, else kPeakRuns runs of kPeakRunColumns spread evenly from the first
// to the last.
constexpr int kPeakRuns = 256, kPeakRunColumns = 8;
// Up to the exact limit the result is 0 to W - 1, so a peak taken over it is the true peak. Above
// it the list always has 2048 entries, which bounds the measuring time however wide the picture
// is.
std::vector<int> PeakColumns(int W) {
    std::vector<int> columns;
    if (W <= PreparedSound::kExactPeakColumns) {
        for (int x = 0; x < W; ++x) columns.push_back(x);
        return columns;
    }
    for (int i = 0; i < kPeakRuns; ++i) {
        // Dividing by kPeakRuns - 1 puts the last run flush with the right edge: for W = 4096, run
        // 1 starts at 4088 / 255 = 16 and run 255 at 4088, ending on column 4095. Just above the
        // limit the runs start at least 8 apart, so no column is listed twice. The product is
        // taken in 64 bits because i * W can pass the int range for very wide pictures.
        const int x0 = static_cast<int>(static_cast<std::int64_t>(i) * (W - kPeakRunColumns) /
                                        (kPeakRuns - 1));
        for (int x = x0; x < x0 + kPeakRunColumns; ++x) columns.push_back(x);
    }
    return columns;
}

// A stream's piece: about 0.7 s at 44.1 kHz, whole columns.
constexpr std::int64_t kPieceFrames = 32768;

} // namespace

// The range is compared exactly, without a tolerance: a slightly different range means measuring
// again, not playing at a nearly right level. The pictures are not part of the test.
bool TKnownLevel::Fits(const TSoundSettings& other) const {
    return bKnown && other.iBlock == settings.iBlock && other.dRange == settings.dRange &&
           other.bLog == settings.bLog && other.iRate == settings.iRate;
}

void TKnownLevel::Keep(const TSoundSettings& made, const std::array<double, 2>& madePeaks) {
    peaks = madePeaks;
    settings = made;
    bKnown = true;
}

// Releases even when the model is the one already set, so a call that changes nothing still ends
// playback and drops the prepared sound.
void PreparedSound::SetPhaseModel(PhaseModel model) {
    m_phase = model;
    Release();
}

void PreparedSound::SetKeepOriginal(bool bKeep) {
    m_bKeepOriginal = bKeep;
    Release();
}

void PreparedSound::Release() {
    // Must stay first: a stream of the whole sound reads m_pSound through a bare pointer, so
    // playback has to end while that memory is still there.
    if (fnBeforeSoundGoes) fnBeforeSoundGoes();
    m_pSound.reset();
    m_stream = StreamKind::None;
    m_bStreamExact = false;
    // The levels hold for the pictures they were measured from, and nothing in them records which
    // pictures those were; forgetting them here is what keeps Fits from accepting a stale one.
    m_simpleLevel.bKnown = m_rebuiltLevel.bKnown = false;
    m_simplePhases.clear();
    m_streamPhases.clear();
    m_pKeptPieces.reset();
    m_iStreamFrames = 0;
}

// The simple sound's start phases for block N: those drawn for the sound now, else new ones,
// kept until the sound goes (a level known goes with the phases it was made of).
const std::vector<double>& PreparedSound::SimplePhases(int N) {
    // The length of the vector stands for the block it was drawn for. The reference returned
    // points at the member, so it holds the same phases only until a call with another N or a
    // Release.
    if (static_cast<int>(m_simplePhases.size()) != N) {
        m_simplePhases = DrawSimplePhases(N);
        m_simpleLevel.bKnown = false;
    }
    return m_simplePhases;
}

// A whole sound made by these settings tells a stream made by the same its very level (a
// simple one only from the start phases the stream has).
void PreparedSound::KeepLevel(const TSoundSettings& settings, const std::array<double, 2>& peaks) {
    if (m_bKeepOriginal) return; // a kept sound's level is the source's
    TKnownLevel& level = m_phase == PhaseModel::Simple ? m_simpleLevel : m_rebuiltLevel;
    level.Keep(settings, peaks);
    const StreamKind made =
        m_phase == PhaseModel::Simple ? StreamKind::Simple : StreamKind::Rebuilt;
    // A stream prepared with a measured or estimated level gets the exact one here, which the next
    // OpenStream uses; one already open plays on with the peaks it copied. The phases are compared
    // by value because a Save with another block may have redrawn m_simplePhases since the stream
    // took its copy.
    if (m_stream == made && level.Fits(m_streamSettings) &&
        (made == StreamKind::Rebuilt || m_streamPhases == m_simplePhases)) {
        m_streamPeaks = peaks;
        m_bStreamExact = true;
    }
}

bool PreparedSound::PrepareSound(const TSoundSettings& settings, Progress* pProgress) {
    // The settings are not compared: a sound already held answers for any request, so one with
    // other settings needs a Release first.
    if (m_pSound) return true;
    int iFrames = settings.iBlock;
    bool bCancelled = false;
    std::array<double, 2> peaks{};
    // Made into locals, and moved to the members after the check below, so that a refusal or a
    // cancel leaves the sound members as they were.
    std::unique_ptr<std::int16_t[]> pSound = RefusedWhereMemoryRunsOut([&] {
        SoundRequest request = RequestOf(settings, pProgress, &bCancelled);
        request.pPeaks = peaks.data();
        return MakeSound(request, iFrames);
    });
    if (!pSound || bCancelled) return false; // Escape: nothing played, nothing kept
    KeepLevel(settings, peaks);
    m_pSound = std::move(pSound);
    m_iSoundFrames = iFrames;
    m_iSoundRate = settings.iRate;
    m_iSoundBlock = settings.iBlock;
    return true;
}

bool PreparedSound::MakeWhole(const TSoundSettings& settings, Progress* pProgress,
                              SoundSamples& sound) {
    bool bCancelled = false;
    std::array<double, 2> peaks{};
    // Neither m_pSound nor the stream's samples are touched, so a Save can run beside a prepared
    // stream. It still goes through RequestOf, which may redraw the simple phases when the block
    // differs.
    const bool bMade = RefusedWhereMemoryRunsOut([&] {
        SoundRequest request = RequestOf(settings, pProgress, &bCancelled);
        request.pPeaks = peaks.data();
        return MakeSound(request, sound);
    });
    if (!bMade || bCancelled) return false;
    KeepLevel(settings, peaks);
    return true;
}

void PreparedSound::StreamMadeWith(const TSoundSettings& settings, std::int64_t iFrames) {
    // Rate and block go to the members the whole sound uses too, so SoundRate and SoundBlock
    // answer for a stream that has no whole sound behind it.
    m_iStreamFrames = iFrames;
    m_iSoundRate = settings.iRate;
    m_iSoundBlock = settings.iBlock;
}

// Material a warp moved starts from where it came from only in the whole kept sound: the
// pieces are made from stretches of the pictures.
bool PreparedSound::PrepareKeptPieces(const TSoundSettings& settings, Progress* pProgress) {
    const SoundSource& source = *m_content.pSource;
    // False here is no error, it sends PrepareStream on to the other routes. Testing the block
    // before RequestOf is called also keeps its notice about a differing block from showing here
    // and then again when PrepareSound asks for the same request.
    if (!m_bKeepOriginal || !source.HasSamples() || source.N != settings.iBlock ||
        m_content.pWarps->AnyOrigins())
        return false;
    bool bCancelled = false;
    m_pKeptPieces = RefusedWhereMemoryRunsOut([&] {
        return std::shared_ptr<KeptPieces>(
            KeptPieces::Of(RequestOf(settings, pProgress, &bCancelled)));
    });
    if (!m_pKeptPieces) return false;
    StreamMadeWith(settings, m_pKeptPieces->Frames());
    return true;
}

bool PreparedSound::MeasureRebuilt(bool bLoaded, const TSoundSettings& settings,
                                   Progress* pProgress, std::array<double, 2>& peaks) const {
    const int N = settings.iBlock;
    const int W = Picture(0).Width();
    const int C = StreamChannels();
    const std::size_t L = static_cast<std::size_t>(N) * W;
    return RefusedWhereMemoryRunsOut([&] {
        // Sections of 1048576 values, 8 MB of doubles, keep the memory bounded: 1024 rows by 2048
        // columns give 2097152 samples, made in two sections into the same buffer. A shorter sound
        // gets a buffer of just its own length.
        constexpr std::int64_t kAtATime = 1 << 20;
        std::vector<double> values(static_cast<std::size_t>(
            std::min<std::int64_t>(kAtATime, static_cast<std::int64_t>(L))));
        if (pProgress) pProgress->SetMax(C);
        for (int c = 0; c < C; ++c) {
            RebuiltStretches stretches(bLoaded ? Loaded(c) : Picture(c), W, N, settings.bLog,
                                       settings.dRange);
            // The peak grows from whatever the caller passed in peaks, so that must start at zero;
            // the values themselves are overwritten by the next section.
            for (std::int64_t t = 0; t < static_cast<std::int64_t>(L); t += kAtATime) {
                const std::int64_t t1 = std::min<std::int64_t>(L, t + kAtATime);
                stretches.Make(t, t1, values.data());
                for (std::int64_t i = 0; i < t1 - t; ++i)
                    peaks[c] = std::max(peaks[c], std::abs(values[i]));
            }
            if (pProgress) pProgress->StepIt();
        }
        if (pProgress) pProgress->SetPosition(0);
        return true;
    });
}

// The rebuilt stream's level: the whole sound's when known; else, for a picture of at most
// kExactPeakColumns, each channel made once to measure it; else none (0): the stream takes it
// from the first stretch it makes, louder frames after it held to the 16-bit range. The sound
// as loaded, for the bypass, at its own level measured so too.
bool PreparedSound::PrepareRebuiltStream(const TSoundSettings& settings, Progress* pProgress) {
    const int N = settings.iBlock;
    const int W = Picture(0).Width();
    const std::size_t L = static_cast<std::size_t>(N) * W;
    if (N <= 0 || !SoundLengthFits(L, StreamChannels())) return false;
    // Cleared before anything can fail. For a wide picture without a known level these zeros stay,
    // and OpenStream reads 0 as a level still to be found.
    m_streamPeaks = {0.0, 0.0};
    m_bStreamExact = false;
    if (m_rebuiltLevel.Fits(settings)) {
        m_streamPeaks = m_rebuiltLevel.peaks;
        m_bStreamExact = true;
    } else if (W <= kExactPeakColumns) {
        std::array<double, 2> peaks{};
        if (!MeasureRebuilt(false, settings, pProgress, peaks)) return false;
        m_streamPeaks = peaks;
        m_bStreamExact = true;
        // Kept at once, so that if measuring the loaded pictures fails below, the next try with
        // the same settings need not measure this again.
        m_rebuiltLevel.Keep(settings, peaks);
    }
    // MeasureRebuilt raises these in place, so the level of an earlier bypass must not remain in
    // them. A wide picture leaves them 0, and the bypass then finds its level while playing.
    m_bypassPeaks = {0.0, 0.0};
    if (HasLoadedPictures() && W <= kExactPeakColumns &&
        !MeasureRebuilt(true, settings, pProgress, m_bypassPeaks))
        return false;
    StreamMadeWith(settings, static_cast<std::int64_t>(L));
    return true;
}

// The simple stream's level: the whole sound's of the same start phases when known, else
// measured over PeakColumns (exact up to kExactPeakColumns).
bool PreparedSound::PrepareSimpleStream(const TSoundSettings& settings, Progress* pProgress) {
    const int N = settings.iBlock;
    const int W = Picture(0).Width();
    const std::size_t L = static_cast<std::size_t>(N) * W;
    if (N <= 0 || !SoundLengthFits(L, StreamChannels())) return false;
    // A copy, so that a Save with another block, which redraws m_simplePhases, can not change the
    // phases of a stream already prepared. It also has to come before the level is looked up:
    // going from block 512 to 1024 and back draws new phases for 512, and SimplePhases then drops
    // the level that belonged to the old ones.
    m_streamPhases = SimplePhases(N);
    if (m_simpleLevel.Fits(settings)) {
        m_streamPeaks = m_simpleLevel.peaks;
        m_bStreamExact = true;
    } else {
        std::array<double, 2> peaks{};
        const bool bMeasured = RefusedWhereMemoryRunsOut([&] {
            for (int c = 0; c < StreamChannels(); ++c)
                peaks[c] = SimplePeakOfColumns(Picture(c), W, N, settings.bLog, settings.dRange,
                                               SimpleChannelPhases(m_streamPhases, c, W),
                                               PeakColumns(W), pProgress);
            return true;
        });
        if (!bMeasured) return false;
        m_streamPeaks = peaks;
        m_bStreamExact = W <= kExactPeakColumns;
        // A level from a spread of columns may lie below the true peak, so it serves this stream
        // but is not kept as a known one.
        if (m_bStreamExact) m_simpleLevel.Keep(settings, peaks);
    }
    // The sound as loaded at its own level, measured the same way from the same phases.
    if (HasLoadedPictures()) {
        // Unlike the rebuilt bypass, this one gets a level for wide pictures too, since
        // PeakColumns limits the work. It runs without a progress display.
        std::array<double, 2> peaks{};
        const bool bMeasured = RefusedWhereMemoryRunsOut([&] {
            for (int c = 0; c < StreamChannels(); ++c)
                peaks[c] = SimplePeakOfColumns(Loaded(c), W, N, settings.bLog, settings.dRange,
                                               SimpleChannelPhases(m_streamPhases, c, W),
                                               PeakColumns(W), nullptr);
            return true;
        });
        if (!bMeasured) return false;
        m_bypassPeaks = peaks;
    }
    StreamMadeWith(settings, static_cast<std::int64_t>(L));
    return true;
}

bool PreparedSound::PrepareStream(const TSoundSettings& settings, Progress* pProgress) {
    // As with the whole sound, a prepared stream stands whatever settings are passed, until
    // Release.
    if (m_stream != StreamKind::None) return true;
    StreamKind kind = StreamKind::KeptPieces;
    if (!PrepareKeptPieces(settings, pProgress)) {
        // With the original kept, a sound that can not be made in pieces skips both streamed
        // routes and is made whole, since those two know nothing of the source's samples.
        if (m_phase == PhaseModel::Rebuilt && !m_bKeepOriginal) {
            if (!PrepareRebuiltStream(settings, pProgress)) return false;
            kind = StreamKind::Rebuilt;
        } else if (m_phase != PhaseModel::Simple || m_bKeepOriginal) {
            if (!PrepareSound(settings, pProgress)) return false;
            m_iStreamFrames = m_iSoundFrames;
            kind = StreamKind::Whole;
        } else {
            if (!PrepareSimpleStream(settings, pProgress)) return false;
            kind = StreamKind::Simple;
        }
    }
    m_streamSettings = settings;
    // Set last: after any failure above the kind is still None, so HasStream stays false and
    // OpenStream gives null.
    m_stream = kind;
    return true;
}

std::unique_ptr<PlayStream> PreparedSound::OpenStream(std::int64_t iFrom, std::int64_t iTo,
                                                      bool bLoop, PlayStream::Shape shape) const {
    if (m_stream == StreamKind::None) return nullptr;
    const std::int64_t iLength = m_iStreamFrames;
    // For a sound of 1000 frames, iTo = -1 or 5000 becomes 1000. An iFrom of 1200 is brought to
    // 1000 as well, which leaves an empty stretch and so null.
    if (iTo < 0 || iTo > iLength) iTo = iLength;
    iFrom = std::clamp<std::int64_t>(iFrom, 0, iLength);
    if (iTo <= iFrom) return nullptr;
    const int C = StreamChannels();
    const int N = m_streamSettings.iBlock;
    const TSoundSettings settings = m_streamSettings;
    // Rounds the piece up to whole blocks: N = 512 gives 64 blocks, 32768 frames; N = 1000 gives
    // 33 blocks, 33000 frames; N = 40000 gives one block.
    const std::int64_t iPiece = std::max<std::int64_t>(N, (kPieceFrames + N - 1) / N * N);
    // The rebuilt and the simple sound of a pair of pictures (the pictures shown, or for the
    // bypass those loaded), at a level.
    const auto rebuiltOf = [&](const Bitmap& a, const Bitmap& b,
                               const std::array<double, 2>& levels) -> PlayStream::MakeFrames {
        const int W = a.Width();
        // Shared pointers keep the stretches alive inside the returned function after OpenStream
        // has ended. The second stays null for a mono sound, where the loops stop at C = 1.
        std::array<std::shared_ptr<RebuiltStretches>, 2> stretches;
        for (int c = 0; c < C; ++c)
            stretches[c] = std::make_shared<RebuiltStretches>(c == 0 ? a : b, W, N, settings.bLog,
                                                              settings.dRange);
        return [=, peaks = levels, values = std::vector<double>()](std::int64_t t0, std::int64_t t1,
                                                                   std::int16_t* pOut) mutable {
            values.resize(static_cast<std::size_t>(t1 - t0));
            for (int c = 0; c < C; ++c) {
                if (!stretches[c]->Make(t0, t1, values.data())) return false;
                // Each opened stream has its own copy of peaks, and a level once found stays for
                // that stream. A silent first stretch leaves 0, so the next one is tried. If the
                // first sounding stretch peaks at 0.5, a later 0.8 comes to 1.6 times full scale
                // and is held to the range. Opening at another place may therefore give another
                // level.
                if (peaks[c] == 0.0) // not known: the level of the first stretch that sounds
                    for (const double v : values) peaks[c] = std::max(peaks[c], std::abs(v));
                // Channels are interleaved: in stereo, frame 3 goes to pOut[6] and pOut[7].
                for (std::size_t i = 0; i < values.size(); ++i)
                    pOut[i * C + c] = NormalisedSample(values[i], peaks[c]);
            }
            return true;
        };
    };
    const auto simpleOf = [&](const Bitmap* pA, const Bitmap* pB,
                              const std::array<double, 2>& peaks) -> PlayStream::MakeFrames {
        const int W = pA->Width();
        std::array<std::vector<double>, 2> phases;
        for (int c = 0; c < C; ++c) phases[c] = SimpleChannelPhases(m_streamPhases, c, W);
        // The function keeps pointers and reads the pixels at the time a piece is made, so the
        // pictures must not change while such a stream plays. Phases and peaks are copied and do
        // not depend on this object afterwards.
        const Bitmap* pImages[2] = {pA, pB};
        return [=, values = std::vector<double>()](std::int64_t t0, std::int64_t t1,
                                                   std::int16_t* pOut) mutable {
            values.resize(static_cast<std::size_t>(t1 - t0));
            for (int c = 0; c < C; ++c) {
                SimpleStretch(*pImages[c], W, N, settings.bLog, settings.dRange, phases[c], t0, t1,
                              values.data());
                for (std::size_t i = 0; i < values.size(); ++i)
                    pOut[i * C + c] = NormalisedSample(values[i], peaks[c]);
            }
            return true;
        };
    };
    PlayStream::MakeFrames make, original;
    const bool bLoadedPictures = HasLoadedPictures();
    switch (m_stream) {
    case StreamKind::KeptPieces:
        // Captures the shared pointer, not this object, so the pieces outlast a Release for as
        // long as the stream holds them.
        make = [pKept = m_pKeptPieces](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            return pKept->Make(t0, t1, pOut);
        };
        break;
    case StreamKind::Rebuilt:
        make = rebuiltOf(Picture(0), Picture(1), m_streamPeaks);
        if (bLoadedPictures) original = rebuiltOf(Loaded(0), Loaded(1), m_bypassPeaks);
        break;
    case StreamKind::Whole: {
        const std::int16_t* pSound = m_pSound.get(); // lives until the stream has stopped
        // Positions are in frames and the array in samples, hence the factor C: in stereo, frame
        // 100 starts at sample 200.
        make = [pSound, C](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            std::copy(pSound + t0 * C, pSound + t1 * C, pOut);
            return true;
        };
        break;
    }
    case StreamKind::Simple:
        make = simpleOf(m_content.pA, m_content.pB, m_streamPeaks);
        if (bLoadedPictures)
            original = simpleOf(m_content.pLoadedA, m_content.pLoadedB, m_bypassPeaks);
        break;
    case StreamKind::None:
        return nullptr;
    }
    // Kept: the source's own samples (the stream ends before the source goes).
    const SoundSource* pSource = m_content.pSource;
    // The source is copied straight into the player's buffer, so it must be 16-bit, have the same
    // channel count and reach at least as far as the stream. Where one of these fails, original
    // stays empty and the stream has no bypass.
    if (ChangedSinceLoad() && m_bKeepOriginal &&
        (m_stream == StreamKind::KeptPieces || m_stream == StreamKind::Whole) &&
        pSource->HasSamples() && !pSource->bDeep && pSource->iChannels == C &&
        pSource->iFrames >= iLength) {
        original = [pSource](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            return pSource->ReadFrames(t0, t1, pOut);
        };
    }
    shape.bypass = std::move(original);
    shape.iSoundFrames = iLength;
    return std::make_unique<PlayStream>(std::move(make), C, iFrom, iTo, bLoop, iPiece, shape);
}

bool PreparedSound::HasLoadedPictures() const {
    const auto sameSize = [](const Bitmap& a, const Bitmap& b) {
        return a.Width() == b.Width() && a.Height() == b.Height();
    };
    // Equal sizes give the loaded sound the same number of frames, so one position means the same
    // place in both. The second picture counts only in stereo.
    return ChangedSinceLoad() && !Loaded(0).IsEmpty() && sameSize(Loaded(0), Picture(0)) &&
           (!Stereo() || sameSize(Loaded(1), Picture(1)));
}

// A picture changed in place, or replaced, holds other pixels than those it shared.
bool PreparedSound::ChangedSinceLoad() const {
    const auto same = [](const Bitmap& a, const Bitmap& b) {
        // Comparing keys costs the same for a picture of any size, but equal pixels held in
        // separate images count as different.
        return a.Image().cacheKey() == b.Image().cacheKey();
    };
    return !same(Picture(0), Loaded(0)) || (Stereo() && !same(Picture(1), Loaded(1)));
}

std::int64_t PreparedSound::ClippedByEdits(const TSoundSettings& settings) {
    const int N = settings.iBlock;
    const SoundSource& source = *m_content.pSource;
    // -1 stands for "can not tell" and is distinct from 0, which says the edits drove nothing to
    // full scale.
    if (!m_bKeepOriginal || !source.HasSamples() || source.bDeep || source.N != N ||
        m_content.pWarps->AnyOrigins())
        return -1;
    const int C = StreamChannels();
    const int W = Picture(0).Width();
    std::int64_t iClipped = 0;
    const bool bCounted = RefusedWhereMemoryRunsOut([&] {
        bool bCancelled = false;
        // A separate KeptPieces, so counting does not use the one a prepared stream may be playing
        // from.
        std::unique_ptr<KeptPieces> pKept =
            KeptPieces::Of(RequestOf(settings, nullptr, &bCancelled));
        if (!pKept || pKept->Channels() != C) return false;
        // The columns changed in either channel: a changed column's frame and the next one
        // either side are made anew, the samples farther off are the source's.
        std::vector<char> changed(static_cast<std::size_t>(W), 0);
        // Both channels mark the same flags, and the or keeps a mark of the first when the second
        // is unchanged. A column beyond the stored fingerprints counts as changed, and that test
        // comes first so that made[x] is not read out of range.
        for (int c = 0; c < C; ++c) {
            const std::vector<std::uint64_t>& made = c == 0 ? source.columnsA : source.columnsB;
            const std::vector<std::uint64_t> now = ColumnFingerprints(Picture(c));
            for (int x = 0; x < W; ++x)
                changed[x] |= static_cast<std::size_t>(x) >= made.size() || made[x] != now[x];
        }
        const std::int64_t iFrames = pKept->Frames();
        std::vector<std::int16_t> kept, sourced;
        for (int x = 0; x < W;) {
            if (!changed[x]) {
                ++x;
                continue;
            }
            // Neighbouring changed columns are taken as one run, so that their overlapping
            // surroundings are made once.
            int x1 = x;
            while (x1 + 1 < W && changed[x1 + 1]) ++x1;
            // Takes in two columns before the run and three after it: with N = 512 and columns 10
            // to 12 changed, frames 4096 to 8192, that is columns 8 to 15. At the ends of the
            // sound the stretch is cut to the frames there are.
            const std::int64_t t0 = std::max<std::int64_t>(std::int64_t(x - 2) * N, 0);
            const std::int64_t t1 = std::min<std::int64_t>(std::int64_t(x1 + 4) * N, iFrames);
            kept.resize(static_cast<std::size_t>(t1 - t0) * C);
            sourced.resize(kept.size());
            if (!pKept->Make(t0, t1, kept.data()) || !source.ReadFrames(t0, t1, sourced.data()))
                return false;
            const auto full = [](std::int16_t v) { return v == 32767 || v == -32768; };
            // A source sample of 30000 that became 32767 counts; one that was already 32767 does
            // not, as the edits did not cause it.
            for (std::size_t i = 0; i < kept.size(); ++i)
                iClipped += full(kept[i]) && !full(sourced[i]);
            x = x1 + 1;
        }
        return true;
    });
    // A count broken off part way is dropped, since it would look like a complete but smaller one.
    return bCounted ? iClipped : -1;
}

SoundRequest PreparedSound::RequestOf(const TSoundSettings& settings, Progress* pProgress,
                                      bool* pCancelled) {
    // The request borrows: it points at the pictures, at m_simplePhases and at the origins and
    // gains held here. Use it before the next call of RequestOf or Release, either of which may
    // replace or empty what it points at.
    const int N = settings.iBlock;
    SoundRequest request{.pImageA = m_content.pA,
                         .pImageB = m_content.pB,
                         .stereo = Stereo(),
                         .rangeDb = settings.dRange,
                         .iBlockSize = N,
                         .logScale = settings.bLog,
                         .phase = m_phase,
                         .pSimplePhases =
                             m_phase == PhaseModel::Simple ? &SimplePhases(N) : nullptr,
                         .pProgress = pProgress,
                         .pCancelled = pCancelled,
                         .bCancelEndsAll = true};
    if (m_bKeepOriginal) {
        const SoundSource& source = *m_content.pSource;
        // A sound loaded, but its pictures read with another block: say why nothing of it stays.
        if (source.HasSamples() && source.N != N)
            ShowNotice(
                "The pictures were made with block size " + std::to_string(source.N) + ": with " +
                std::to_string(N) +
                " the loaded sound can not be kept, and the sound has rebuilt phases throughout.");
        // Replaces the phase model set above, so m_phase does not decide the request's phase while
        // the original is kept. A differing block brings the notice but no refusal: the request
        // still goes out as a kept one.
        request.phase = PhaseModel::Kept;
        request.pSource = &source;
        // The members own what the request points at, and assigning them frees the origins and
        // gains of the request before.
        m_pOrigins = m_content.pWarps->Origins();
        request.pOrigins = m_pOrigins.get();
        m_pGains = m_content.pWarps->Gains(Stereo());
        request.pGains = m_pGains.get();
    }
    return request;
}

} // namespace tessaly

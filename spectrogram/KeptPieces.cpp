// The kept sound a stretch at a time. Its making is local: the source's samples stand wherever
// the pictures are unchanged, and a run of changed columns is made from the columns around it
// (a few source frames held on either side, a hop of crossing over) and from the scale fitted on
// the whole picture. So the sound of a stretch of the pictures and the source that holds a group
// of runs with kReach unchanged columns either side is, over those columns, the whole kept
// sound's, given the whole sound's scale.
#include "Spectrogram.h"

#include "FftPlan.h"
#include "Stft.h"
#include "Synthesis.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// Columns beyond a run's changed columns that its making reads or writes, with room to spare:
// the turning frame, the source frames held fixed and the hop crossed over on either side.
constexpr int kReach = 16;

// A stretch of the picture's columns [x0, x1), all rows.
Bitmap Columns(const Bitmap& picture, int x0, int x1) {
    Bitmap part;
    part.SetImage(picture.Image().copy(x0, 0, x1 - x0, picture.Height()));
    return part;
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

} // namespace

bool SoundSource::ReadFrames(std::int64_t iFrom, std::int64_t iTo, std::int16_t* pOut) const {
    if (bDeep || iFrom < 0 || iTo < iFrom || iTo > iFrames) return false;
    const std::size_t i0 = static_cast<std::size_t>(iFrom) * iChannels;
    const std::size_t n = static_cast<std::size_t>(iTo - iFrom) * iChannels;
    if (pSamples) {
        std::copy_n(pSamples.get() + i0, n, pOut);
        return true;
    }
    if (sSpillFile.empty()) return false;
    // Not blocking: a FIFO put in the file's place must not hold the player up.
    const int fd = ::open(sSpillFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const std::size_t iBytes = static_cast<std::size_t>(iFrames) * iChannels * sizeof(std::int16_t);
    const bool bRead = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       static_cast<std::size_t>(info.st_size) == iBytes &&
                       ReadAt(fd, reinterpret_cast<char*>(pOut), n * sizeof(std::int16_t),
                              static_cast<off_t>(i0 * sizeof(std::int16_t)));
    ::close(fd);
    return bRead;
}

std::unique_ptr<KeptPieces> KeptPieces::Of(const SoundRequest& request) {
    const SoundSource* pSource = request.pSource;
    const int N = request.iBlockSize;
    if (!pSource || pSource->bDeep ||
        !SourceFitsPictures(*pSource, request.pImageA, request.pImageB, request.stereo, N))
        return nullptr;
    const FftPlan* pPlan = FftPlan::ForSize(2 * N);
    if (!pPlan) return nullptr;
    auto pPieces = std::unique_ptr<KeptPieces>(new KeptPieces);
    KeptPieces& pieces = *pPieces;
    pieces.m_request = request;
    pieces.m_request.pProgress = nullptr;
    pieces.m_request.pCancelled = nullptr;
    pieces.m_request.pOrigins = nullptr; // a group's picture is a stretch: not their columns
    pieces.m_pSource = pSource;
    pieces.m_N = N;
    pieces.m_iChannels = request.stereo ? 2 : 1;
    const int W = request.pImageA->Width();
    pieces.m_iFrames = static_cast<std::int64_t>(N) * W; // as long as the pictures, as the whole
    const int iSourceFrames = (pSource->iFrames - N) / N;
    const Stft stft(N, *pPlan);
    const int C = pieces.m_iChannels;
    std::vector<std::int16_t> frame(static_cast<std::size_t>(2) * N * C);
    for (int c = 0; c < C; ++c) {
        const Bitmap& image = c == 0 ? *request.pImageA : *request.pImageB;
        pieces.m_changed.push_back(
            ChangedColumns(image, c == 0 ? pSource->columnsA : pSource->columnsB));
        const std::vector<bool>& changed = pieces.m_changed.back();
        if (std::find(changed.begin(), changed.end(), false) == changed.end()) return nullptr;
        bool bRead = true;
        pieces.m_scales[c] =
            KeptScale(changed, iSourceFrames, image, request.logScale, request.rangeDb, N,
                      [&](int x, double* pSpectrum) {
                          const std::int64_t t = static_cast<std::int64_t>(x) * N;
                          bRead = pSource->ReadFrames(t, t + 2 * N, frame.data()) && bRead;
                          stft.Analyse(frame.data() + c, C, pSpectrum);
                      });
        if (!bRead) return nullptr;
        // Changed columns closer than 2 kReach make one group: their runs may lean on each
        // other, and the stretch made for one would reach into the next.
        for (int x = 0; x < W; ++x) {
            if (!changed[x]) continue;
            if (!pieces.m_groups.empty() && pieces.m_groups.back().c == c &&
                x - kReach < pieces.m_groups.back().x1 + kReach) {
                pieces.m_groups.back().x1 = std::min(W, x + 1 + kReach);
                continue;
            }
            pieces.m_groups.push_back(
                {c, std::max(0, x - kReach), std::min(W, x + 1 + kReach), {}});
        }
    }
    return pPieces;
}

// The group's columns and the source under them (to the source's end at the pictures' end, so
// that the source frames held beyond the last run are those of the whole), as a mono request of
// its own at the whole sound's scale.
bool KeptPieces::MakeGroup(Group& group) {
    const int N = m_N, C = m_iChannels, c = group.c;
    const SoundSource& whole = *m_pSource;
    const int W = m_request.pImageA->Width();
    const std::int64_t t0 = static_cast<std::int64_t>(group.x0) * N;
    const std::int64_t t1 =
        group.x1 == W ? whole.iFrames : static_cast<std::int64_t>(group.x1 + 1) * N;
    std::vector<std::int16_t> interleaved(static_cast<std::size_t>(t1 - t0) * C);
    if (!whole.ReadFrames(t0, t1, interleaved.data())) return false;
    SoundSource part;
    part.iFrames = static_cast<int>(t1 - t0);
    part.iChannels = 1;
    part.N = N;
    part.iSampleRate = whole.iSampleRate;
    part.ownKind = whole.ownKind;
    part.pSamples = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(part.iFrames));
    for (int i = 0; i < part.iFrames; ++i)
        part.pSamples[i] = interleaved[static_cast<std::size_t>(i) * C + c];
    const std::vector<std::uint64_t>& prints = c == 0 ? whole.columnsA : whole.columnsB;
    part.columnsA.assign(prints.begin() + group.x0, prints.begin() + group.x1);
    const Bitmap picture =
        Columns(c == 0 ? *m_request.pImageA : *m_request.pImageB, group.x0, group.x1);
    SoundRequest request = m_request;
    request.pImageA = &picture;
    request.pImageB = nullptr;
    request.stereo = false;
    request.pSource = &part;
    request.pKeptScales = &m_scales[c];
    SoundSamples sound;
    if (!KeptSound(request, sound) || sound.bDeep || !sound.p16) return false;
    const std::size_t iFrames = static_cast<std::size_t>(group.x1 - group.x0) * N;
    group.samples.assign(sound.p16.get(), sound.p16.get() + iFrames);
    return true;
}

bool KeptPieces::Make(std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
    const int N = m_N, C = m_iChannels;
    if (t0 < 0 || t1 > m_iFrames || t1 < t0) return false;
    if (!m_pSource->ReadFrames(t0, t1, pOut)) return false;
    for (Group& group : m_groups) {
        const std::int64_t g0 = static_cast<std::int64_t>(group.x0) * N;
        const std::int64_t g1 = static_cast<std::int64_t>(group.x1) * N;
        if (g1 <= t0 || g0 >= t1) continue;
        if (group.samples.empty() && !MakeGroup(group)) return false;
        for (std::int64_t t = std::max(t0, g0); t < std::min(t1, g1); ++t)
            pOut[(t - t0) * C + group.c] = group.samples[static_cast<std::size_t>(t - g0)];
    }
    return true;
}

} // namespace tessaly

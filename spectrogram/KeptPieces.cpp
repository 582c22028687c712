// The kept sound a stretch at a time. Its making is local: the source's samples stand wherever
// the pictures are unchanged, and a run of changed columns is made from the columns around it
// (a turning column, a few source frames held on either side, a hop of crossing over) and from
// the scale fitted on the whole source. So the sound of a stretch of the pictures and the source
// that holds a group of runs with kReach unchanged columns either side is, over those columns,
// the whole kept sound's, given the whole sound's scale and the stretch's place in the whole
// (the source's columns are drawn again as the whole's).
#include "Spectrogram.h"

#include "FftPlan.h"
#include "Stft.h"
#include "Synthesis.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// Columns beyond a group's changed columns that its making reads or writes, with room to spare.
// A run is its changed columns and one turning column either side; it is held between four
// frames on either side, and crosses over during a hop beyond its ends: it reads frames
// 5 columns left of its first changed one and samples to 7 columns right of its last one, and
// writes from 2 columns left to 3 right. Long runs are made in chunks that all lie inside the
// run. Groups kReach >= 5 apart neither read nor write what the other one makes.
constexpr int kReach = 16;
constexpr int kSpreadColumns = 64;  // columns looked at first, spread over a picture
constexpr int kLookedAtOnce = 1024; // columns fingerprinted together where a stretch needs one

// A stretch of the picture's columns [x0, x1), all rows.
Bitmap Columns(const Bitmap& picture, int x0, int x1) {
    Bitmap part;
    part.SetImage(picture.Image().copy(x0, 0, x1 - x0, picture.Height()));
    return part;
}

// The whole's gains as a group's mono stretch from column x0 of channel c asks them.
class StretchGains : public PixelGains {
public:
    StretchGains(const PixelGains& whole, int c, int x0) : m_whole(whole), m_c(c), m_x0(x0) {}
    bool Gain(int, int x, int y, double& dFactor) const override {
        return m_whole.Gain(m_c, x + m_x0, y, dFactor);
    }
    bool Touches(int, int x) const override { return m_whole.Touches(m_c, x + m_x0); }

private:
    const PixelGains& m_whole;
    int m_c, m_x0;
};

} // namespace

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
    pieces.m_W = W;
    pieces.m_iFrames = pSource->iFrames; // as long as the source, as the whole
    const int C = pieces.m_iChannels;
    pieces.m_changed.assign(C, std::vector<std::int8_t>(W, -1));
    for (int c = 0; c < C; ++c) {
        // Columns are looked at where a stretch needs them, but for a source drawn elsewhere
        // (its scale fits on the unchanged columns) and a channel whose columns spread over it
        // all changed (a gain over all of it, it may be): there every column is looked at first,
        // and with none unchanged the kept sound is not made in pieces.
        bool bAll = !pSource->drawing.bKnown;
        if (!bAll) {
            bool bUnchanged = false;
            for (int i = 0; i < kSpreadColumns && !bUnchanged; ++i)
                bUnchanged =
                    !pieces.ChangedAlone(c, static_cast<int>(std::int64_t(i) * W / kSpreadColumns));
            bAll = !bUnchanged;
        }
        std::vector<bool> changed(W, false);
        if (bAll) {
            for (int x = 0; x < W; ++x) changed[x] = pieces.Changed(c, x);
            if (std::find(changed.begin(), changed.end(), false) == changed.end()) return nullptr;
        }
        const Bitmap& image = c == 0 ? *request.pImageA : *request.pImageB;
        if (!KeptScale(*pSource, c, image, changed, request.logScale, request.rangeDb,
                       pieces.m_scales[c]))
            return nullptr;
    }
    return pPieces;
}

const Bitmap& KeptPieces::Image(int c) const {
    return c == 0 ? *m_request.pImageA : *m_request.pImageB;
}

const std::vector<std::uint64_t>& KeptPieces::Prints(int c) const {
    return c == 0 ? m_pSource->columnsA : m_pSource->columnsB;
}

// An edit whose region is known changed its columns, whatever greys it left.
bool KeptPieces::Touched(int c, int x) const {
    return m_request.pGains && m_request.pGains->Touches(c, x);
}

bool KeptPieces::ChangedAlone(int c, int x) {
    std::int8_t& known = m_changed[c][x];
    if (known < 0)
        known = ColumnFingerprints(Image(c), x, x + 1)[0] != Prints(c)[x] || Touched(c, x);
    return known > 0;
}

bool KeptPieces::Changed(int c, int x) {
    if (m_changed[c][x] < 0) {
        const int a = x / kLookedAtOnce * kLookedAtOnce, b = std::min(m_W, a + kLookedAtOnce);
        const std::vector<std::uint64_t> prints = ColumnFingerprints(Image(c), a, b);
        for (int i = a; i < b; ++i)
            m_changed[c][i] = prints[i - a] != Prints(c)[i] || Touched(c, i);
    }
    return m_changed[c][x] > 0;
}

// The farthest changed column of [x0, x1) from x (x0 > x: to the right, else to the left).
int KeptPieces::FarthestChanged(int c, int x, int x0, int x1) {
    x0 = std::max(0, x0);
    x1 = std::min(m_W, x1);
    if (x0 > x) {
        for (int i = x1 - 1; i >= x0; --i)
            if (Changed(c, i)) return i;
    } else {
        for (int i = x0; i < x1; ++i)
            if (Changed(c, i)) return i;
    }
    return -1;
}

// A group is a changed column with every changed one closer than 2 kReach to another of the
// group, and kReach columns either side: their runs may lean on each other, and the stretch
// made for one would reach into the next. Any group that reaches into [x0, x1) has a changed
// column within kReach of it.
void KeptPieces::FindGroups(int x0, int x1) {
    for (int c = 0; c < m_iChannels; ++c)
        for (int x = std::max(0, x0 - kReach); x < std::min(m_W, x1 + kReach); ++x) {
            if (!Changed(c, x)) continue;
            const auto known = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) {
                return g.c == c && g.iFirst <= x && x <= g.iLast;
            });
            if (known != m_groups.end()) {
                x = known->iLast;
                continue;
            }
            int iFirst = x, iLast = x;
            for (int p; (p = FarthestChanged(c, iFirst, iFirst - 2 * kReach, iFirst)) >= 0;)
                iFirst = p;
            for (int p; (p = FarthestChanged(c, iLast, iLast + 1, iLast + 1 + 2 * kReach)) >= 0;)
                iLast = p;
            m_groups.push_back({c,
                                std::max(0, iFirst - kReach),
                                std::min(m_W, iLast + 1 + kReach),
                                iFirst,
                                iLast,
                                {}});
            x = iLast;
        }
}

std::int64_t KeptPieces::GroupEnd(const Group& group) const {
    return group.x1 == m_request.pImageA->Width() ? m_iFrames
                                                  : static_cast<std::int64_t>(group.x1) * m_N;
}

// The group's columns and the source under them (to the source's end at the pictures' end, so
// that the source frames held beyond the last run and the tail a run there reaches are those of
// the whole), as a mono request of its own at the whole sound's scale, its columns and channel
// drawn again as the whole source's.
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
    part.drawing = whole.drawing;
    part.iFirstColumn = whole.iFirstColumn + group.x0;
    part.iFirstChannel = whole.iFirstChannel + c;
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
    std::optional<StretchGains> gains;
    if (m_request.pGains) request.pGains = &gains.emplace(*m_request.pGains, c, group.x0);
    SoundSamples sound;
    if (!KeptSound(request, sound)) return false;
    const std::unique_ptr<std::int16_t[]> p16 = sound.Rounded16(); // as the whole is played
    const std::size_t iFrames = static_cast<std::size_t>(GroupEnd(group) - t0);
    if (!p16 || static_cast<std::size_t>(sound.iFrames) < iFrames) return false;
    group.samples.assign(p16.get(), p16.get() + iFrames);
    return true;
}

bool KeptPieces::Make(std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
    const int N = m_N, C = m_iChannels;
    if (t0 < 0 || t1 > m_iFrames || t1 < t0) return false;
    if (!m_pSource->ReadFrames(t0, t1, pOut)) return false;
    FindGroups(static_cast<int>(std::min<std::int64_t>(m_W, t0 / N)),
               static_cast<int>(std::min<std::int64_t>(m_W, (t1 + N - 1) / N)));
    for (Group& group : m_groups) {
        const std::int64_t g0 = static_cast<std::int64_t>(group.x0) * N;
        const std::int64_t g1 = GroupEnd(group);
        if (g1 <= t0 || g0 >= t1) continue;
        if (group.samples.empty() && !MakeGroup(group)) return false;
        for (std::int64_t t = std::max(t0, g0); t < std::min(t1, g1); ++t)
            pOut[(t - t0) * C + group.c] = group.samples[static_cast<std::size_t>(t - g0)];
    }
    return true;
}

} // namespace tessaly

#include "MovedPhases.h"

#include "Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessaly {
namespace {

// What the analysed frames of origins may hold at most before they are all let go (a long
// edit moves on): 256 frames at block 1024, 16 at 16384.
constexpr std::size_t kKeptBytes = std::size_t{6} << 20;

// v in (-pi, pi].
double Wrapped(double v) { return v - 2 * M_PI * std::floor((v + M_PI) / (2 * M_PI)); }

// The pixel nearest to a point, as the warp rounds: one half added, toward zero; -1 for
// points beyond any picture.
int NearestOf(double v) { return v > -1.0 && v < 1e9 ? static_cast<int>(v + 0.5) : -1; }

} // namespace

template <class Sample>
MovedPhases::MovedPhases(const PixelOrigins& origins, int c, const Stft& stft,
                         const std::vector<bool>& changed, const Sample* pSamples, int C,
                         std::size_t iFrames)
    : m_origins(origins), m_c(c), m_stft(stft), m_N(stft.N()) {
    const int N = m_N;
    if (iFrames < static_cast<std::size_t>(N)) return;
    m_iSourceFrames =
        static_cast<int>(std::min<std::size_t>((iFrames - N) / N, std::numeric_limits<int>::max()));
    // The frames the moved material came from, and one after each for the partials' turn.
    int iLow = std::numeric_limits<int>::max(), iHigh = -1;
    for (int x = 0; x < static_cast<int>(changed.size()); ++x) {
        if (!changed[x]) continue;
        for (int y = 0; y < N; ++y) {
            Origin o;
            if (!OriginOf(x, y, o)) continue;
            iLow = std::min(iLow, o.x0);
            iHigh = std::max(iHigh, o.x0);
        }
    }
    if (iHigh < 0) return;
    const std::size_t t0 = static_cast<std::size_t>(iLow) * N;
    const std::size_t t1 = std::min(iFrames, (static_cast<std::size_t>(iHigh) + 3) * N);
    if (!MemoryAvailableFor((t1 - t0) * sizeof(float))) return;
    m_iFirst = iLow;
    m_span.resize(t1 - t0);
    for (std::size_t t = t0; t < t1; ++t) m_span[t - t0] = static_cast<float>(pSamples[t * C + c]);
}

template MovedPhases::MovedPhases(const PixelOrigins&, int, const Stft&, const std::vector<bool>&,
                                  const std::int16_t*, int, std::size_t);
template MovedPhases::MovedPhases(const PixelOrigins&, int, const Stft&, const std::vector<bool>&,
                                  const float*, int, std::size_t);

// Where (x, y)'s material lay and the pixel nearest to it, when that is elsewhere and within
// the source's whole frames.
bool MovedPhases::OriginOf(int x, int y, Origin& o) const {
    if (!m_origins.Origin(m_c, x, y, o.qx, o.qy)) return false;
    o.x0 = NearestOf(o.qx);
    o.y0 = NearestOf(o.qy);
    if (o.x0 == x && o.y0 == y) return false;
    return o.x0 >= 0 && o.x0 < m_iSourceFrames && o.y0 >= 0 && o.y0 < m_N;
}

const MovedPhases::Frame* MovedPhases::Analysed(int x0) const {
    const auto it = m_frames.find(x0);
    if (it != m_frames.end()) return &it->second;
    const int N = m_N;
    const std::size_t iAt = static_cast<std::size_t>(x0 - m_iFirst) * N;
    if (x0 < m_iFirst || iAt + 2 * N > m_span.size()) return nullptr;
    if (m_frames.size() * 3 * (N + 1) * sizeof(double) >= kKeptBytes) m_frames.clear();
    Frame& frame = m_frames[x0];
    frame.phase.resize(N + 1);
    frame.position.resize(N + 1);
    frame.magnitude.resize(N + 1);
    std::vector<double> now(2 * N), next(2 * N);
    m_stft.Analyse(m_span.data() + iAt, 1, now.data());
    const bool bNext = iAt + 3 * N <= m_span.size();
    if (bNext) m_stft.Analyse(m_span.data() + iAt + N, 1, next.data());
    const PackedBins binsNow(now.data(), N), binsNext(next.data(), N);
    for (int k = 0; k <= N; ++k) {
        frame.phase[k] = binsNow.Phase(k);
        frame.magnitude[k] = binsNow.Magnitude(k);
        // A partial near bin k turns by pi k a frame and by pi times its offset from k more.
        frame.position[k] =
            bNext ? k + Wrapped(binsNext.Phase(k) - frame.phase[k] - M_PI * k) / M_PI : k;
    }
    return &frame;
}

// The frames' phases are each measured from the frame's own start, so material moved by whole
// columns keeps its phases as they are: only the part of a column between the origin and the
// frame read there turns it (pi p a column), and a move across bins turns it pi dk a frame.
bool MovedPhases::StartPhase(int x, int k, double& dPhase) const {
    if (m_span.empty() || k < 0 || k >= m_N) return false;
    Origin o;
    if (!OriginOf(x, m_N - 1 - k, o)) return false;
    const Frame* pFrame = Analysed(o.x0);
    if (!pFrame) return false;
    const int k0 = m_N - 1 - o.y0;
    dPhase = pFrame->phase[k0] + M_PI * pFrame->position[k0] * (o.qx - o.x0) + M_PI * (k - k0) * x;
    return true;
}

bool MovedPhases::WholeMagnitude(int x, int k, double& dMagnitude) const {
    if (m_span.empty() || k < 0 || k >= m_N) return false;
    Origin o;
    if (!OriginOf(x, m_N - 1 - k, o) || o.qx != o.x0 || o.qy != o.y0) return false;
    const Frame* pFrame = Analysed(o.x0);
    if (!pFrame) return false;
    dMagnitude = pFrame->magnitude[m_N - 1 - o.y0];
    return true;
}

} // namespace tessaly

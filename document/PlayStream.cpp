#include "PlayStream.h"

#include "Cancel.h"
#include "Messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tessaly {
namespace {

// Pieces' worth of frames made ahead of the player: one being played, the next ready, one more
// in the making. Counted in frames, so that a short looped stretch (pieces of its length) has
// as much ahead as a long one.
constexpr std::int64_t kPiecesAhead = 3;

// The weight of the sound faded in at frame k of a join of n frames: a raised cosine from
// nearly 0 to nearly 1, the two weights always summing to 1 (a steady sound keeps its level).
double JoinWeight(std::int64_t k, std::int64_t n) {
    return 0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(k) + 0.5) / static_cast<double>(n));
}

} // namespace

PlayStream::PlayStream(MakeFrames make, int iChannels, std::int64_t iFrom, std::int64_t iTo,
                       bool bLoop, std::int64_t iPieceFrames, const Shape& shape)
    : m_sound{std::move(make), {}}, m_iChannels(std::max(iChannels, 1)),
      m_iFrom(std::max<std::int64_t>(iFrom, 0)), m_iTo(std::max(iTo, m_iFrom)), m_bLoop(bLoop),
      m_iPieceFrames(std::max<std::int64_t>(iPieceFrames, 1)), m_iLeadIn(m_iFrom) {
    if (m_iTo <= m_iFrom) {
        m_bDone = true;
        return;
    }
    m_bypass.make = shape.bypass;
    m_dSwitchStep = 1.0 / static_cast<double>(std::max<std::int64_t>(shape.iSwitchFrames, 1));
    if (m_bLoop) {
        if (shape.iLeadIn >= 0) m_iLeadIn = std::min(shape.iLeadIn, m_iFrom);
        m_iJoin = std::min(std::max<std::int64_t>(shape.iJoinFrames, 0), (m_iTo - m_iFrom) / 2);
        if (m_iJoin > 0) MakeJoin(shape.iSoundFrames);
    }
    m_thread = std::thread([this] { Produce(); });
}

// The frames before the stretch lead into its first frame as the sound has them: the end of
// each pass fades into them. Where the sound holds fewer before the stretch than after it, the
// frames after its last frame follow on from it instead: each later pass's start fades in from
// them.
void PlayStream::MakeJoin(std::int64_t iSoundFrames) {
    const std::int64_t iAfter = std::max<std::int64_t>(iSoundFrames - m_iTo, 0);
    m_bJoinBefore = m_iFrom >= std::min(m_iJoin, iAfter);
    m_iJoin = std::min(m_iJoin, m_bJoinBefore ? m_iFrom : iAfter);
    if (m_iJoin <= 0) return;
    if (!MakeJoinOf(m_sound) || (m_bypass.make && !MakeJoinOf(m_bypass))) {
        m_iJoin = 0; // the loop wraps as it is
        m_sound.join.clear();
        m_bypass.join.clear();
    }
}

bool PlayStream::MakeJoinOf(Sound& sound) {
    const std::int64_t t0 = m_bJoinBefore ? m_iFrom - m_iJoin : m_iTo;
    try {
        sound.join.resize(static_cast<std::size_t>(m_iJoin) * m_iChannels);
        return sound.make(t0, t0 + m_iJoin, sound.join.data());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PlayStream::MakePiece(Sound& sound, std::int64_t t0, std::int64_t t1, int iPass,
                           std::int16_t* pOut) {
    if (!sound.make(t0, t1, pOut)) return false;
    if (m_iJoin <= 0) return true;
    // The frames of the join within [t0, t1): the pass's last ones, or a later pass's first.
    const std::int64_t j0 = m_bJoinBefore ? m_iTo - m_iJoin : m_iFrom;
    if (!m_bJoinBefore && iPass == 0) return true;
    const std::int64_t iFirst = std::max(t0, j0), iLast = std::min(t1, j0 + m_iJoin);
    for (std::int64_t t = iFirst; t < iLast; ++t) {
        const std::int64_t k = t - j0;
        // Before: the pass's end fades out, the lead into its start in. After: the frames that
        // follow its end fade out, the pass's start in.
        const double w = JoinWeight(k, m_iJoin);
        for (int c = 0; c < m_iChannels; ++c) {
            std::int16_t& v = pOut[(t - t0) * m_iChannels + c];
            const double dJoin = sound.join[static_cast<std::size_t>(k) * m_iChannels + c];
            const double dMixed = m_bJoinBefore ? (1 - w) * v + w * dJoin : (1 - w) * dJoin + w * v;
            v = static_cast<std::int16_t>(std::clamp(std::lround(dMixed), -32768L, 32767L));
        }
    }
    return true;
}

PlayStream::~PlayStream() {
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cvTaken.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Pieces go from the stretch's start to its end (looping, round again), the last of a pass cut
// at the stretch's end, so that a pass's frames follow the last one's with nothing between.
void PlayStream::Produce() {
    NeverCancelOnThisThread();
    MessagesToStderrOnThisThread();
    std::int64_t iAt = m_iLeadIn;
    int iPass = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cvTaken.wait(
                lock, [this] { return m_bStop || ReadyFrames() < kPiecesAhead * m_iPieceFrames; });
            if (m_bStop) break;
        }
        const std::int64_t iEnd = std::min(m_iTo, iAt + m_iPieceFrames);
        std::vector<std::int16_t> piece, bypassPiece;
        bool bMade = false;
        try {
            piece.resize(static_cast<std::size_t>(iEnd - iAt) * m_iChannels);
            bMade = MakePiece(m_sound, iAt, iEnd, iPass, piece.data());
            // Where the other sound can not be made, its piece is this one: the switch is silent.
            if (bMade && m_bypass.make) {
                bypassPiece.resize(piece.size());
                if (!MakePiece(m_bypass, iAt, iEnd, iPass, bypassPiece.data())) bypassPiece = piece;
            }
        } catch (const std::bad_alloc&) {
            bMade = false;
        }
        std::lock_guard lock(m_mutex);
        if (!bMade) {
            m_bFailed = true;
            break;
        }
        m_pieces.push_back(std::move(piece));
        if (m_bypass.make) m_bypassPieces.push_back(std::move(bypassPiece));
        m_cvMade.notify_all();
        iAt = iEnd;
        if (iAt < m_iTo) continue;
        if (!m_bLoop) break;
        iAt = m_iFrom;
        iPass = std::min(iPass + 1, 1);
    }
    std::lock_guard lock(m_mutex);
    m_bDone = true;
    m_cvMade.notify_all();
}

std::int64_t PlayStream::ReadyFrames() const {
    std::size_t iValues = 0;
    for (const std::vector<std::int16_t>& piece : m_pieces) iValues += piece.size();
    return static_cast<std::int64_t>((iValues - m_iTakenOfFront) / m_iChannels);
}

std::int64_t PlayStream::Read(std::int16_t* pOut, std::int64_t iFrames) {
    std::int64_t iGiven = 0;
    {
        std::lock_guard lock(m_mutex);
        while (iGiven < iFrames && !m_pieces.empty()) {
            const std::vector<std::int16_t>& front = m_pieces.front();
            const std::size_t iLeft = front.size() - m_iTakenOfFront;
            const std::size_t iWanted = static_cast<std::size_t>(iFrames - iGiven) * m_iChannels;
            const std::size_t iTake = std::min(iLeft, iWanted);
            std::int16_t* pTo = pOut + iGiven * m_iChannels;
            std::memcpy(pTo, front.data() + m_iTakenOfFront, iTake * sizeof(std::int16_t));
            if (!m_bypassPieces.empty())
                MixBypass(pTo, m_bypassPieces.front().data() + m_iTakenOfFront, iTake,
                          m_iHanded + iGiven);
            iGiven += static_cast<std::int64_t>(iTake / m_iChannels);
            m_iTakenOfFront += iTake;
            if (m_iTakenOfFront == front.size()) {
                m_pieces.pop_front();
                if (!m_bypassPieces.empty()) m_bypassPieces.pop_front();
                m_iTakenOfFront = 0;
            }
        }
        if (iGiven == 0 && iFrames > 0 && !m_bDone) ++m_iShortfalls;
        m_iHanded += iGiven;
    }
    m_cvTaken.notify_all();
    return iGiven;
}

// The values handed out, the bypass's sound crossed over to (or back from) at its share:
// exactly the one sound or the other outside a switch.
void PlayStream::MixBypass(std::int16_t* pTo, const std::int16_t* pBypass, std::size_t iValues,
                           std::int64_t iFirstFrame) {
    const double dTarget = m_bBypass ? 1.0 : 0.0;
    if (m_bSwitchPending && iValues > 0) {
        m_iSwitchedAt = iFirstFrame;
        m_bSwitchPending = false;
    }
    for (std::size_t i = 0; i < iValues; i += static_cast<std::size_t>(m_iChannels)) {
        if (m_dBypassShare != dTarget)
            m_dBypassShare = dTarget > m_dBypassShare
                                 ? std::min(1.0, m_dBypassShare + m_dSwitchStep)
                                 : std::max(0.0, m_dBypassShare - m_dSwitchStep);
        if (m_dBypassShare == 0.0) continue;
        for (int c = 0; c < m_iChannels; ++c) {
            std::int16_t& v = pTo[i + static_cast<std::size_t>(c)];
            if (m_dBypassShare == 1.0) {
                v = pBypass[i + static_cast<std::size_t>(c)];
            } else {
                const double w = 0.5 - 0.5 * std::cos(M_PI * m_dBypassShare);
                v = static_cast<std::int16_t>(
                    std::lround((1 - w) * v + w * pBypass[i + static_cast<std::size_t>(c)]));
            }
        }
    }
}

bool PlayStream::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_bFailed;
}

bool PlayStream::Ended() const {
    std::lock_guard lock(m_mutex);
    return m_bDone && m_pieces.empty();
}

int PlayStream::Shortfalls() const {
    std::lock_guard lock(m_mutex);
    return m_iShortfalls;
}

std::int64_t PlayStream::Ready() const {
    std::lock_guard lock(m_mutex);
    return ReadyFrames();
}

void PlayStream::WaitForFrames(std::int64_t iFrames) const {
    std::unique_lock lock(m_mutex);
    m_cvMade.wait(lock, [&] { return m_bDone || ReadyFrames() >= iFrames; });
}

std::int64_t PlayStream::FrameOf(std::int64_t iHanded) const {
    const std::int64_t iLength = m_iTo - m_iFrom;
    if (iLength <= 0) return m_iFrom;
    iHanded = std::max<std::int64_t>(iHanded, 0);
    if (iHanded < m_iFrom - m_iLeadIn) return m_iLeadIn + iHanded;
    iHanded -= m_iFrom - m_iLeadIn;
    if (m_bLoop) return m_iFrom + iHanded % iLength;
    return m_iFrom + std::min(iHanded, iLength);
}

} // namespace tessaly

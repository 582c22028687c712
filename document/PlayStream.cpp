#include "PlayStream.h"

#include "Cancel.h"
#include "Messages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessaly {
namespace {

// Pieces' worth of frames made ahead of the player: one being played, the next ready, one more
// in the making. Counted in frames, so that a short looped stretch (pieces of its length) has
// as much ahead as a long one.
constexpr std::int64_t kPiecesAhead = 3;

} // namespace

PlayStream::PlayStream(MakeFrames make, int iChannels, std::int64_t iFrom, std::int64_t iTo,
                       bool bLoop, std::int64_t iPieceFrames)
    : m_make(std::move(make)), m_iChannels(std::max(iChannels, 1)),
      m_iFrom(std::max<std::int64_t>(iFrom, 0)), m_iTo(std::max(iTo, m_iFrom)), m_bLoop(bLoop),
      m_iPieceFrames(std::max<std::int64_t>(iPieceFrames, 1)) {
    if (m_iTo <= m_iFrom) {
        m_bDone = true;
        return;
    }
    m_thread = std::thread([this] { Produce(); });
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
    std::int64_t iAt = m_iFrom;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_cvTaken.wait(
                lock, [this] { return m_bStop || ReadyFrames() < kPiecesAhead * m_iPieceFrames; });
            if (m_bStop) break;
        }
        const std::int64_t iEnd = std::min(m_iTo, iAt + m_iPieceFrames);
        std::vector<std::int16_t> piece;
        bool bMade = false;
        try {
            piece.resize(static_cast<std::size_t>(iEnd - iAt) * m_iChannels);
            bMade = m_make(iAt, iEnd, piece.data());
        } catch (const std::bad_alloc&) {
            bMade = false;
        }
        std::lock_guard lock(m_mutex);
        if (!bMade) break;
        m_pieces.push_back(std::move(piece));
        m_cvMade.notify_all();
        iAt = iEnd;
        if (iAt < m_iTo) continue;
        if (!m_bLoop) break;
        iAt = m_iFrom;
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
            std::memcpy(pOut + iGiven * m_iChannels, front.data() + m_iTakenOfFront,
                        iTake * sizeof(std::int16_t));
            iGiven += static_cast<std::int64_t>(iTake / m_iChannels);
            m_iTakenOfFront += iTake;
            if (m_iTakenOfFront == front.size()) {
                m_pieces.pop_front();
                m_iTakenOfFront = 0;
            }
        }
        if (iGiven == 0 && iFrames > 0 && !m_bDone) ++m_iShortfalls;
    }
    m_cvTaken.notify_all();
    return iGiven;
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
    if (m_bLoop) return m_iFrom + iHanded % iLength;
    return m_iFrom + std::min(iHanded, iLength);
}

} // namespace tessaly

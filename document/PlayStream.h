// PlayStream: a stretch of a sound made a piece at a time, just ahead of a player that takes its
// frames as the sound server needs them. A thread of its own makes the pieces in order (each on
// the worker pool) while fewer than a few pieces wait; the player takes what is made, never
// waiting. Looping, the stretch starts again at its first frame right after its last one (or,
// with a join, its last frames fade into those that lead into its first).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly {

// How a looped stretch begins and joins.
struct TStreamShape {
    // The first pass begins here, at or before the stretch's first frame: the frames up to
    // it are played once, as a lead-in (-1: at the stretch's first frame).
    std::int64_t iLeadIn = -1;
    // Frames over which each pass's end fades into the frames just before the stretch's
    // first (or, where the sound has none before it, each later pass's start fades in from
    // the frames just after its last), so that the wrap has no step; at most half the
    // stretch and what the sound holds on that side. 0: the stretch wraps as it is.
    std::int64_t iJoinFrames = 0;
    // The sound's frames, for the material around the stretch (-1: none past its end).
    std::int64_t iSoundFrames = -1;
    // Another sound of the same frames (the sound as loaded), made beside it piece by piece
    // and begun and joined alike, for the bypass to switch to; none when empty.
    std::function<bool(std::int64_t iFrom, std::int64_t iTo, std::int16_t* pOut)> bypass;
    // Frames over which a switch between the two crosses over.
    std::int64_t iSwitchFrames = 256;
};

class PlayStream {
public:
    // Frames [iFrom, iTo) of the sound, channels interleaved, into pOut; false where they can not
    // be made (memory): the stream ends there. Called on the stream's thread only.
    using MakeFrames =
        std::function<bool(std::int64_t iFrom, std::int64_t iTo, std::int16_t* pOut)>;

    using Shape = TStreamShape;

    // The stretch [iFrom, iTo) of a sound of iChannels, made iPieceFrames at a time (at least 1);
    // an empty stretch hands out nothing.
    PlayStream(MakeFrames make, int iChannels, std::int64_t iFrom, std::int64_t iTo, bool bLoop,
               std::int64_t iPieceFrames, const Shape& shape = {});
    // Stops the thread and waits for the piece it is making.
    ~PlayStream();
    PlayStream(const PlayStream&) = delete;
    PlayStream& operator=(const PlayStream&) = delete;

    // Up to iFrames frames into pOut, as many as are made by now; 0 when none is (at the end, or
    // the stream has fallen behind: a shortfall, counted).
    std::int64_t Read(std::int16_t* pOut, std::int64_t iFrames);
    // Every frame handed out (never while looping, unless making failed).
    bool Ended() const;
    // Whether a piece could not be made (memory, or kept samples no longer those loaded): the
    // stream ended there, short of its stretch.
    bool Failed() const;
    // The times a Read found nothing made before the end.
    int Shortfalls() const;
    // Waits until at least iFrames are made (or the stream ended); for callers that must know
    // the sound has begun.
    void WaitForFrames(std::int64_t iFrames) const;
    // The frames made and not yet handed out.
    std::int64_t Ready() const;

    int Channels() const { return m_iChannels; }
    std::int64_t From() const { return m_iFrom; }
    std::int64_t To() const { return m_iTo; }
    bool Loops() const { return m_bLoop; }
    // Whether there is a sound to switch to; which one is handed out from the next Read on
    // (the other sound, crossed over to during iSwitchFrames at the first frame it hands).
    // Called on the thread that reads.
    bool HasBypass() const { return static_cast<bool>(m_bypass.make); }
    // bAtOnce: no crossing over (for a stream that has handed out nothing yet).
    void SetBypass(bool bBypass, bool bAtOnce = false) {
        const bool bBefore = m_bBypass;
        m_bBypass = bBypass && HasBypass();
        if (bAtOnce) m_dBypassShare = m_bBypass ? 1.0 : 0.0;
        else if (m_bBypass != bBefore) m_bSwitchPending = true;
    }
    // The frame handed out (counted from the first, 0) at which the last switch began to cross
    // over; -1 before any.
    std::int64_t SwitchedAt() const { return m_iSwitchedAt; }
    bool Bypassed() const { return m_bBypass; }
    // The frames over which a pass's end joins the next pass (0: none).
    std::int64_t JoinFrames() const { return m_iJoin; }
    // How many frames all passes hand out, -1 without end (a loop).
    std::int64_t TotalFrames() const { return m_bLoop ? -1 : m_iTo - m_iFrom; }
    // The sound's frame that the iHanded-th frame handed out (from 0) is.
    std::int64_t FrameOf(std::int64_t iHanded) const;

private:
    void Produce();
    struct Sound {
        MakeFrames make;
        std::vector<std::int16_t> join; // the join's material, made once
    };
    // The join's material: the frames before the stretch's first or after its last.
    void MakeJoin(std::int64_t iSoundFrames);
    bool MakeJoinOf(Sound& sound);
    // Frames [t0, t1) of the given pass (0 the first), the join laid over them.
    bool MakePiece(Sound& sound, std::int64_t t0, std::int64_t t1, int iPass, std::int16_t* pOut);
    void MixBypass(std::int16_t* pTo, const std::int16_t* pBypass, std::size_t iValues,
                   std::int64_t iFirstFrame);
    std::int64_t ReadyFrames() const; // with the lock held

    Sound m_sound, m_bypass;
    int m_iChannels;
    std::int64_t m_iFrom, m_iTo;
    bool m_bLoop;
    std::int64_t m_iPieceFrames;
    std::int64_t m_iLeadIn; // the first pass's first frame
    std::int64_t m_iJoin = 0;
    bool m_bJoinBefore = true; // the join's material lies before the stretch (else after)
    // The share of the bypass's sound in what is handed out, on its way to 1 or 0.
    bool m_bBypass = false;
    double m_dBypassShare = 0.0;
    double m_dSwitchStep = 1.0 / 256;
    bool m_bSwitchPending = false;
    std::int64_t m_iSwitchedAt = -1;
    std::int64_t m_iHanded = 0; // frames handed out so far

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvMade;             // a piece is ready, or the making ended
    std::condition_variable m_cvTaken;                    // room for another piece, or a stop
    std::deque<std::vector<std::int16_t>> m_pieces;       // made, not yet handed out
    std::deque<std::vector<std::int16_t>> m_bypassPieces; // the same frames of the other sound
    std::size_t m_iTakenOfFront = 0;                      // values of the front piece handed out
    bool m_bDone = false;                                 // no more pieces will come
    bool m_bFailed = false;                               // a piece could not be made
    bool m_bStop = false;
    int m_iShortfalls = 0;
    std::thread m_thread;
};

} // namespace tessaly

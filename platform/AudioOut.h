// AudioOut: one playback at a time of interleaved signed 16-bit frames on the desktop's sound
// server through Qt Multimedia: a caller's whole buffer, read in place (it must stay allocated
// and unchanged until Stop() has returned or the end notice has come), or a stream whose frames
// are pulled as the server needs them.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "LevelMeter.h"

#include <cstdint>
#include <functional>
#include <memory>

class QAudioSink;

namespace tessaly {

class AudioOut : public QObject {
    Q_OBJECT
public:
    static AudioOut& Instance();
    ~AudioOut() override;

    // True when playback is on (also, without restarting, when it already was). onDone runs on
    // the calling (GUI) thread once the whole sound has been played out, not when stopped.
    bool Start(const std::int16_t* pSamples, int iFrames, int iChannels, int iSampleRate,
               std::function<void()> onDone);
    // Up to iMax frames into the buffer, those that are ready, never waiting: 0 when none is yet
    // (the server then plays on what it holds), negative when the stream has ended before all
    // its frames came (the sound ends there). Runs on the GUI thread.
    using PullFrames = std::function<qint64(std::int16_t* pTo, qint64 iMax)>;
    // A stream of iFrames frames in all (-1: no end; it plays until stopped), pulled; the rest as
    // Start. iBufferUs: how much the server may be handed ahead of what it plays (0: Qt's own
    // choice, about 150 ms here); less makes a change in what is pulled heard sooner, at the
    // risk of a gap when the GUI thread is held up for longer than that.
    bool StartStream(PullFrames pull, qint64 iFrames, int iChannels, int iSampleRate,
                     std::function<void()> onDone, qint64 iBufferUs = 0);
    // Halts at once and releases the device; nothing when not playing.
    void Stop();
    bool IsPlaying() const { return m_pSink != nullptr; }
    int Rate() const { return m_iRate; }
    // How far into the sound the listener is now, in microseconds, from the server's reports of
    // its progress, moved on at the sound's pace between them (never past what the server has
    // been handed). Negative when nothing plays.
    qint64 HeardUs() const;
    // The frames handed to the server so far.
    qint64 HandedFrames() const { return m_iHandedFrames; }
    // The levels of the frames handed over the iWindowFrames up to the one heard now; nothing
    // known (no channels) while nothing plays.
    TLevels HeardLevels(qint64 iWindowFrames) const;

private:
    AudioOut();
    void OnStateChanged();
    void CheckPlayedOut();
    void Release();
    void HandOver(const std::int16_t* pFrames, qint64 iFrames) {
        m_meter.Feed(pFrames, iFrames);
        m_iHandedFrames += iFrames;
    }
    void EndAt(qint64 iFrames);
    friend class PulledSource;

    // Owns the sound's source as its child; never deleted directly (see Release).
    QAudioSink* m_pSink = nullptr;
    QTimer m_endTimer;
    qint64 m_iDurationUs = 0; // of the whole sound; the largest value without an end
    int m_iRate = 0;
    qint64 m_iHandedFrames = 0;
    TLevelMeter m_meter; // of the frames handed
    // Past this the server is taken to have stalled: its last report stands.
    static constexpr qint64 kLongestReportGapUs = 500000;
    mutable qint64 m_iReportedUs = -1; // the last progress reported, and since when
    mutable QElapsedTimer m_sinceReport;
    std::function<void()> m_onDone;
};

} // namespace tessaly

// AudioOut: one playback at a time of a caller's interleaved signed 16-bit buffer, on the
// desktop's sound server through Qt Multimedia. The buffer is read in place, not copied: it
// must stay allocated and unchanged until Stop() has returned or the end notice has come.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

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
    // Halts at once and releases the device; nothing when not playing.
    void Stop();
    bool IsPlaying() const { return m_pSink != nullptr; }
    // How far into the sound the listener is now, in microseconds, from the server's reports of
    // its progress. Negative when nothing plays.
    qint64 HeardUs() const;

private:
    AudioOut();
    void OnStateChanged();
    void CheckPlayedOut();
    void Release();

    // Owns the sound's source as its child; never deleted directly (see Release).
    QAudioSink* m_pSink = nullptr;
    QTimer m_endTimer;
    qint64 m_iDurationUs = 0;
    static constexpr qint64 kLongestReportGapUs = 25000;
    mutable qint64 m_iReportedUs = -1; // the last progress reported, and since when
    mutable QElapsedTimer m_sinceReport;
    std::function<void()> m_onDone;
};

} // namespace tessaly

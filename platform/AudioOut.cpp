#include "AudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace tessaly {

// The frames pulled from the player, then silence for as long as the sink reads: it never comes
// to an end. Qt's PulseAudio sink, on an underrun at the end of its source, asks the server to
// drain and passes it a pointer to itself; the answer comes on the server's thread, which then
// emits the sink's stateChanged, even when the sink has been stopped and deleted by then (the
// answer may be on its way when the stream is disconnected). Without an end there is no such
// request: the played-out end is found from the server's progress instead. A pull that has
// nothing ready yet gives nothing, and the sink asks again on its next turn.
class PulledSource : public QIODevice {
public:
    PulledSource(AudioOut::PullFrames pull, qint64 iFrames, int iChannels, QObject* pParent)
        : QIODevice(pParent), m_pull(std::move(pull)), m_iFrames(iFrames),
          m_iFrameBytes(2 * iChannels) {}
    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    // The sound's own size: the sink lowers its prebuffering to it, so that a short sound
    // starts without waiting for a buffer's worth.
    qint64 size() const override {
        return m_iFrames < 0 ? std::numeric_limits<qint64>::max() / 2 : m_iFrames * m_iFrameBytes;
    }

protected:
    qint64 readData(char* pTo, qint64 iMax) override {
        const qint64 iRoom = iMax / m_iFrameBytes;
        const qint64 iWanted = m_iFrames < 0 ? iRoom : std::min(iRoom, m_iFrames - m_iPulled);
        if (iWanted > 0) {
            const qint64 iGot = m_pull(reinterpret_cast<std::int16_t*>(pTo), iWanted);
            if (iGot >= 0) {
                const qint64 iTaken = std::min(iGot, iWanted);
                m_iPulled += iTaken;
                AudioOut::Instance().HandOver(reinterpret_cast<const std::int16_t*>(pTo), iTaken);
                return iTaken * m_iFrameBytes;
            }
            m_iFrames = m_iPulled; // the stream ended early: what was pulled is the sound
            AudioOut::Instance().EndAt(m_iPulled);
        }
        std::memset(pTo, 0, static_cast<std::size_t>(iMax)); // the end: silence
        return iMax;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioOut::PullFrames m_pull;
    qint64 m_iFrames; // -1: no end
    qint64 m_iFrameBytes;
    qint64 m_iPulled = 0;
};

AudioOut& AudioOut::Instance() {
    static AudioOut* s_pInstance = new AudioOut; // lives to the end; Qt's audio must not be torn
    return *s_pInstance;                         // down after the application object has gone
}

AudioOut::AudioOut() {
    m_endTimer.setInterval(10);
    connect(&m_endTimer, &QTimer::timeout, this, &AudioOut::CheckPlayedOut);
}

AudioOut::~AudioOut() { Release(); }

bool AudioOut::Start(const std::int16_t* pSamples, int iFrames, int iChannels, int iSampleRate,
                     std::function<void()> onDone) {
    if (IsPlaying()) return true;
    if (!pSamples || iFrames <= 0 || iChannels < 1) return false;
    qint64 iAt = 0;
    PullFrames pull = [pSamples, iFrames, iChannels, iAt](std::int16_t* pTo, qint64 iMax) mutable {
        const qint64 iTake = std::min<qint64>(iMax, iFrames - iAt);
        std::memcpy(pTo, pSamples + iAt * iChannels,
                    static_cast<std::size_t>(iTake * iChannels) * sizeof(std::int16_t));
        iAt += iTake;
        return iTake;
    };
    return StartStream(std::move(pull), iFrames, iChannels, iSampleRate, std::move(onDone));
}

bool AudioOut::StartStream(PullFrames pull, qint64 iFrames, int iChannels, int iSampleRate,
                           std::function<void()> onDone, qint64 iBufferUs) {
    if (IsPlaying()) return true;
    if (!pull || iFrames == 0 || iFrames < -1 || iChannels < 1 || iSampleRate <= 0) return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false; // no sound server, or no output on it
    QAudioFormat format;
    format.setSampleRate(iSampleRate);
    format.setChannelCount(iChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return false;

    m_pSink = new QAudioSink(device, format);
    if (iBufferUs > 0) m_pSink->setBufferSize(format.bytesForDuration(iBufferUs));
    auto* pSource = new PulledSource(std::move(pull), iFrames, iChannels, m_pSink);
    pSource->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_iDurationUs = iFrames < 0 ? std::numeric_limits<qint64>::max()
                                : static_cast<qint64>(iFrames) * 1000000 / iSampleRate;
    m_iRate = iSampleRate;
    m_iHandedFrames = 0;
    m_meter.Start(iChannels);
    m_iReportedUs = -1;
    m_sinceReport.invalidate();
    m_onDone = std::move(onDone);
    // Queued: the sink reports from inside its own calls (start, stop), where it must not be
    // let go, and from the server's thread.
    connect(m_pSink, &QAudioSink::stateChanged, this, &AudioOut::OnStateChanged,
            Qt::QueuedConnection);
    m_pSink->start(pSource);
    // A start that fails leaves the sink stopped with an error and says nothing more.
    if (m_pSink->state() == QAudio::StoppedState && m_pSink->error() != QAudio::NoError) {
        Release();
        return false;
    }
    m_endTimer.start();
    return true;
}

void AudioOut::Stop() { Release(); }

void AudioOut::EndAt(qint64 iFrames) {
    if (m_iRate > 0) m_iDurationUs = iFrames * 1000000 / m_iRate;
}

// The server reports its progress in steps of 10 to 20 ms, and later under load; between two
// reports the sound goes on at its own pace, so the time since the last one is added. What
// holds it back is what the server has been handed (it can not play more), not the time a
// report usually takes to come: only a server silent for half a second is taken as stalled.
qint64 AudioOut::HeardUs() const {
    if (!m_pSink) return -1;
    const qint64 iProcessedUs = m_pSink->processedUSecs();
    if (iProcessedUs != m_iReportedUs || !m_sinceReport.isValid()) {
        m_iReportedUs = iProcessedUs;
        m_sinceReport.start();
    }
    const qint64 iSinceUs =
        std::min<qint64>(m_sinceReport.nsecsElapsed() / 1000, kLongestReportGapUs);
    const qint64 iHandedUs = m_iRate > 0 ? m_iHandedFrames * 1000000 / m_iRate : 0;
    const qint64 iHeardUs = iProcessedUs + (iProcessedUs > 0 ? iSinceUs : 0);
    return std::clamp<qint64>(std::min(iHeardUs, std::max(iHandedUs, iProcessedUs)), 0,
                              m_iDurationUs);
}

TLevels AudioOut::HeardLevels(qint64 iWindowFrames) const {
    const qint64 iHeardUs = HeardUs();
    if (iHeardUs < 0) return TLevels();
    return m_meter.Levels(iHeardUs * m_iRate / 1000000, iWindowFrames);
}

// Everything is taken out of the members before the sink goes: deleting one of Qt's sinks runs
// the event loop, where the next playback may start. stop() closes the stream and silences
// every report from the server's thread; the sink itself goes from the event loop, never from
// inside one of its own calls or signals, and takes its source with it.
void AudioOut::Release() {
    m_endTimer.stop();
    m_onDone = nullptr;
    QAudioSink* pSink = std::exchange(m_pSink, nullptr);
    if (!pSink) return;
    disconnect(pSink, nullptr, this, nullptr);
    pSink->stop();
    pSink->deleteLater();
}

// Only a sink stopped with an error says something here: the server went away, and what was
// played is all there will be. (Idle with an underrun only means the GUI thread was busy.)
void AudioOut::OnStateChanged() {
    if (m_pSink && m_pSink->state() == QAudio::StoppedState && m_pSink->error() != QAudio::NoError)
        CheckPlayedOut();
}

// The end is when the processed time reaches the sound's duration; the silence that follows is
// cut off there with the stream.
void AudioOut::CheckPlayedOut() {
    if (!m_pSink) return;
    const bool bBroken = m_pSink->state() == QAudio::StoppedState;
    if (m_pSink->processedUSecs() < m_iDurationUs && !bBroken) return;
    std::function<void()> onDone = std::move(m_onDone);
    Release();
    if (onDone) onDone();
}

} // namespace tessaly

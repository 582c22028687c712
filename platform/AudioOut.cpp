#include "AudioOut.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

namespace tessaly {

AudioOut& AudioOut::Instance() {
    static AudioOut* s_pInstance = new AudioOut; // lives to the end; Qt's audio must not be torn
    return *s_pInstance;                         // down after the application object has gone
}

AudioOut::~AudioOut() { Release(); }

bool AudioOut::Start(const std::int16_t* pSamples, int iFrames, int iChannels, int iSampleRate,
                     std::function<void()> onDone) {
    if (IsPlaying()) return true;
    if (!pSamples || iFrames <= 0 || iChannels < 1 || iSampleRate <= 0) return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false; // no sound server, or no output on it
    QAudioFormat format;
    format.setSampleRate(iSampleRate);
    format.setChannelCount(iChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return false;

    const qint64 iBytes = static_cast<qint64>(iFrames) * iChannels * 2;
    m_pBuffer = std::make_unique<QBuffer>();
    m_pBuffer->setData(QByteArray::fromRawData(reinterpret_cast<const char*>(pSamples), iBytes));
    m_pBuffer->open(QIODevice::ReadOnly);
    m_pSink = std::make_unique<QAudioSink>(device, format);
    m_iDurationUs = static_cast<qint64>(iFrames) * 1000000 / iSampleRate;
    m_iReportedUs = -1;
    m_sinceReport.invalidate();
    m_onDone = std::move(onDone);
    connect(m_pSink.get(), &QAudioSink::stateChanged, this, &AudioOut::OnStateChanged);
    m_pSink->start(m_pBuffer.get());
    // A start that fails leaves the sink stopped with an error and says nothing more.
    if (m_pSink->state() == QAudio::StoppedState && m_pSink->error() != QAudio::NoError) {
        Release();
        return false;
    }
    return true;
}

void AudioOut::Stop() { Release(); }

// The server reports its progress in steps of 10 to 20 ms; between two reports the sound goes
// on at its own pace, so the time since the last one is added (up to a step's length).
qint64 AudioOut::HeardUs() const {
    if (!m_pSink) return -1;
    const qint64 iProcessedUs = m_pSink->processedUSecs();
    if (iProcessedUs != m_iReportedUs || !m_sinceReport.isValid()) {
        m_iReportedUs = iProcessedUs;
        m_sinceReport.start();
    }
    const qint64 iSinceUs = std::min<qint64>(m_sinceReport.nsecsElapsed() / 1000, kLongestReportGapUs);
    return std::clamp<qint64>(iProcessedUs + (iProcessedUs > 0 ? iSinceUs : 0), 0, m_iDurationUs);
}

void AudioOut::Release() {
    if (m_pEndTimer) {
        m_pEndTimer->stop();
        m_pEndTimer->deleteLater();
        m_pEndTimer = nullptr;
    }
    if (m_pSink) {
        disconnect(m_pSink.get(), nullptr, this, nullptr);
        m_pSink->stop();
        m_pSink.reset();
    }
    m_pBuffer.reset();
    m_onDone = nullptr;
}

// Idle without an error: the whole buffer has been handed to the server, which plays it out
// over the next hundred milliseconds or so. (Idle with an underrun only means the GUI thread
// was busy.) The end is when the processed time reaches the sound's duration.
void AudioOut::OnStateChanged() {
    if (!m_pSink) return;
    const QAudio::State state = m_pSink->state();
    if (state == QAudio::IdleState && m_pSink->error() == QAudio::NoError && !m_pEndTimer) {
        m_pEndTimer = new QTimer(this);
        connect(m_pEndTimer, &QTimer::timeout, this, &AudioOut::CheckPlayedOut);
        m_pEndTimer->start(10);
        CheckPlayedOut();
    } else if (state == QAudio::StoppedState && m_pSink->error() != QAudio::NoError) {
        CheckPlayedOut(); // the server went away: what was played is all there will be
    }
}

void AudioOut::CheckPlayedOut() {
    if (!m_pSink) return;
    const bool bBroken = m_pSink->state() == QAudio::StoppedState;
    if (m_pSink->processedUSecs() < m_iDurationUs && !bBroken) return;
    std::function<void()> onDone = std::move(m_onDone);
    Release();
    if (onDone) onDone();
}

} // namespace tessaly

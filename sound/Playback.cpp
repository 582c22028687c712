/*
 * Passes playback requests to the one AudioOut instance, which holds all the state, and converts
 * between the callers' seconds and milliseconds and its frames and microseconds.
 */
#include "Playback.h"

#include "AudioOut.h"

namespace tessaly {

bool StartPlayback(std::function<void()> onDone, const std::int16_t* pSamples, int iFrames,
                   int iChannels, int iSampleRate) {
    return AudioOut::Instance().Start(pSamples, iFrames, iChannels, iSampleRate, std::move(onDone));
}

bool StartStreamPlayback(std::function<void()> onDone, PullFrames pull, std::int64_t iFrames,
                         int iChannels, int iSampleRate, int iBufferMs) {
    // An empty std::function would throw when called for frames, so it is refused before the
    // output is touched.
    if (!pull) return false;
    return AudioOut::Instance().StartStream(
        [pull = std::move(pull)](std::int16_t* pTo, qint64 iMax) { return pull(pTo, iMax); },
        iFrames, iChannels, iSampleRate, std::move(onDone), qint64{iBufferMs} * 1000);
}

void StopPlayback() { AudioOut::Instance().Stop(); }

bool IsPlaying() { return AudioOut::Instance().IsPlaying(); }

TLevels HeardLevels(double dWindowSeconds) {
    AudioOut& out = AudioOut::Instance();
    if (!out.IsPlaying()) return TLevels();
    // Seconds become whole frames, cut toward zero: 0.05 s at 44100 Hz is 2205.
    return out.HeardLevels(static_cast<qint64>(dWindowSeconds * out.Rate()));
}

double HeardSeconds() {
    // Any negative position becomes exactly -1.0; 1500000 becomes 1.5.
    const qint64 iUs = AudioOut::Instance().HeardUs();
    return iUs < 0 ? -1.0 : iUs / 1e6;
}

} // namespace tessaly

// Playback of a sound: one at a time for the whole process. The samples are the caller's,
// interleaved signed 16-bit values, read in place: they must stay allocated and unchanged
// until StopPlayback() has returned or the end notice has come.
#pragma once

#include "LevelMeter.h"

#include <cstdint>
#include <functional>

namespace tessaly {

// True when playback is on (and, without restarting, when it already was). onDone is the end
// notice: it runs on the GUI thread when the whole sound has been heard, never after a stop.
// No failure is shown to the user.
bool StartPlayback(std::function<void()> onDone, const std::int16_t* pSamples, int iFrames,
                   int iChannels, int iSampleRate);

// Frames pulled as the server needs them: up to iMax into pTo, those ready, never waiting (0
// when none is yet, negative when the stream ended early: the sound ends there). iFrames in all, -1
// without end (until stopped). Otherwise as above.
using PullFrames = std::function<std::int64_t(std::int16_t* pTo, std::int64_t iMax)>;
// iBufferMs: how far ahead of what is heard the server may be handed frames (0: the usual,
// about 150 ms; 60 ms gives a change in what is pulled heard within 20 to 50 ms).
bool StartStreamPlayback(std::function<void()> onDone, PullFrames pull, std::int64_t iFrames,
                         int iChannels, int iSampleRate, int iBufferMs = 0);

// Halts at once and releases the device; nothing when nothing plays.
void StopPlayback();

bool IsPlaying();

// Seconds into the sound playing that the listener hears now; negative when nothing plays.
double HeardSeconds();

// The levels of the samples handed to the server over the dWindowSeconds up to what is heard
// now; none known (no channels) while nothing plays.
TLevels HeardLevels(double dWindowSeconds);

} // namespace tessaly

// What both ways of making sound from pictures share: the channel-by-channel frame around
// the synthesis of one channel.
#pragma once

#include "Bitmap.h"
#include "Progress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tessaly {

// A bar for callers that show no progress.
class NoProgress : public Progress {};

// Makes channel c (0, or 1 in stereo) from its picture into pChannel (N x W values, N the block
// size, W the width of picture a); true when the user cancelled.
using ChannelMaker =
    std::function<bool(int c, const Bitmap& image, double* pChannel, Progress& progress)>;

// The most frames of iChannels a WAV file holds (its sizes are 32-bit).
std::size_t MostWavFrames(int iChannels);

// Whether a sound of L frames can be made: they fit an int, and a WAV file, so that a sound
// too long to be saved is said to be so before any memory is counted for it. Else says why.
bool SoundLengthFits(std::size_t L, int iChannels);

// The sound of picture a (and b, in stereo) as ImagesToSound describes it: the length checked
// (SoundLengthFits), the channel and the sound checked to fit in memory with iWorkingBytes more
// beside them (else "Not enough memory!"), each channel made by makeChannel and normalised to a
// peak of 32767; *pCancelled tells whether a channel was cut short, iBlockSize receives the
// frames made. Null after a message; a std::bad_alloc out of makeChannel is "Not enough
// memory!" too.
std::unique_ptr<std::int16_t[]> MakeSound(const Bitmap* pImageA, const Bitmap* pImageB,
                                          Progress* pProgress, bool stereo, int& iBlockSize,
                                          bool* pCancelled, std::size_t iWorkingBytes,
                                          const ChannelMaker& makeChannel);

} // namespace tessaly

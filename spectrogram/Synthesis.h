// What the three ways of making sound from pictures share: the frame around the synthesis of
// the channels, and the paths MakeSound chooses among.
#pragma once

#include "Spectrogram.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

// A bar for callers that show no progress.
class NoProgress : public Progress {};

// The most frames of iChannels a WAV file holds (its sizes are 32-bit).
std::size_t MostWavFrames(int iChannels);

// Whether a sound of L frames can be made: they fit an int, and a WAV file, so that a sound
// too long to be saved is said to be so before any memory is counted for it. Else says why.
bool SoundLengthFits(std::size_t L, int iChannels);

// How a path makes its channels within SoundOfChannels. Either each channel c (0, or 1 in
// stereo) into a buffer of L = N x W values, normalised afterwards (makeChannel), or already
// normalised at every C-th place of the sound from c on, its peak into dPeak (makeNormalised:
// no buffer of the channel's values), or, with
// pInPlace, channel c changed inside the sound, which holds the source's samples as read, in
// the source's form (16-bit values in sound.p16, or floats in sound.deep: keepChannel). Both
// return true when the user cancelled.
struct ChannelWork {
    std::size_t iWorkingBytes = 0; // beside the channel and the sound
    std::function<bool(int c, const Bitmap& image, double* pChannel, Progress& progress)>
        makeChannel;
    std::function<bool(int c, const Bitmap& image, std::int16_t* pSound, int C, double& dPeak,
                       Progress& progress)>
        makeNormalised;
    const SoundSource* pInPlace = nullptr;
    std::function<bool(int c, const Bitmap& image, SoundSamples& sound, std::size_t L,
                       Progress& progress)>
        keepChannel;
};

// The sound as MakeSound describes it: the length checked (SoundLengthFits), the channel and
// the sound checked to fit in memory with the work's bytes beside them (else "Not enough
// memory!"), each channel made, the cancel told, iFrames set. In place, the sound is the
// whole source (a frame or more beyond the pictures' end: L its frames), and a source whose
// samples can not be read back gives, after a notice, the rebuilt sound. Null after a message; a
// std::bad_alloc out of the work is "Not enough memory!" too.
std::unique_ptr<std::int16_t[]> SoundOfChannels(const SoundRequest& request, int& iFrames,
                                                const ChannelWork& work);
// The same in the source's form: in place over a deep source, its floats.
bool SoundOfChannels(const SoundRequest& request, const ChannelWork& work, SoundSamples& sound);

// The three paths, as MakeSound describes them.
std::unique_ptr<std::int16_t[]> SimpleSound(const SoundRequest& request, int& iFrames);
std::unique_ptr<std::int16_t[]> RebuiltSound(const SoundRequest& request, int& iFrames);
bool KeptSound(const SoundRequest& request, SoundSamples& sound);

// The scale from the picture's amplitudes to the source's magnitudes of channel c that the kept
// sound of this source, picture and changed columns is made at, into dScale; false for a deep
// source or one whose samples can not be read.
bool KeptScale(const SoundSource& source, int c, const Bitmap& image,
               const std::vector<bool>& changed, bool bLog, double dRange, double& dScale);

} // namespace tessaly

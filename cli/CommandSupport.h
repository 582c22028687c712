// What the commands of tessaly-cli share: the pictures and sounds they read and write, the
// progress on the terminal, and what they tell of the sound they kept.
#pragma once

#include "Bitmap.h"
#include "CommandLine.h"
#include "Progress.h"
#include "SoundFile.h"
#include "Spectrogram.h"

#include <memory>
#include <string>
#include <vector>

namespace tessaly::cli {

// Progress on stderr only where somebody watches it.
std::unique_ptr<Progress> MakeProgress();

// Each false after a message naming the file.
bool SavePicture(const Bitmap& picture, const std::string& sName);
// Both pictures of a stereo sound, or neither: a failure leaves both earlier files.
bool SavePair(const Bitmap& a, const std::string& sNameA, const Bitmap& b,
              const std::string& sNameB);
bool LoadPicture(Bitmap& picture, const std::string& sName);
// False, after "Can not write OUT: it is the same file as IN", when an output names the file
// an input names (through a link too): the command would write over what it reads, and a
// sound's picture (or a picture's sound) is no edit of it.
bool OutputsApartFromInputs(const std::vector<std::string>& inputs,
                            const std::vector<std::string>& outputs);
// False, after saying so, for a stereo pair of pictures of unequal widths.
bool SameWidths(const Bitmap& a, const std::string& sNameA, const Bitmap& b,
                const std::string& sNameB);

// The sound analysed with the settings (the channel question answered before): its pictures,
// its channels used and rate, and its samples kept in source with the fingerprints of its
// columns. False after a message.
bool AnalyseSound(const std::string& sName, const Settings& settings, Bitmap& a, Bitmap& b,
                  int& iChannels, int& iRate, SoundSource& source, const CliMessages& messages);

// The sound of the pictures as the settings read them, by the phase model; PhaseModel::Kept
// keeps the source's samples wherever the pictures are still its own (img2wav --original and
// the edit of a sound; with pGains, an edit of it read from its region rather than from the
// greys). False after a message or a cancel.
bool MakeSoundOfPictures(const Bitmap& a, const Bitmap& b, bool bStereo, const Settings& settings,
                         PhaseModel phase, const SoundSource& source, SoundSamples& sound,
                         const PixelGains* pGains = nullptr);

// The sound written as the kind, and then how many of its samples clipped (past full scale in
// a 16- or 24-bit file) printed; with bNoClip, a sound that would clip is refused before
// anything is written. False after a message.
bool SaveSoundTellingClips(const std::string& sName, SoundFileKind kind, const SoundSamples& sound,
                           int iRate, bool bNoClip);

// The kind an original's kept samples are written back as by the output's ending: the
// original's depth (24 bits for a float original written as FLAC, which holds no floats).
SoundFileKind KindKeeping(SoundFileKind original, const std::string& sOutput);

// Which channels of a file of more than two were used: the answer's, said, never a silent mix.
void TellChannelsOfMany(const std::string& sName, int iUsed);
// How much of the original stands in the sound written.
void TellWhatWasKept(const SoundSource& source, const Bitmap& a, const Bitmap& b, bool bStereo,
                     int N, const PixelGains* pGains = nullptr);

} // namespace tessaly::cli

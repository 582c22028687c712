// WAV files: reading 8-bit unsigned and 16-bit signed PCM into 16-bit samples, writing 16-bit PCM.
//
// The reader does not walk the RIFF chunk list: it looks for the tags "fmt " and "data" in the
// first 8000 bytes of the file. Sample buffers hold frames x channels-used values, interleaved
// (first channel, second channel) when both channels of a stereo file are used.
#pragma once

#include "FileWrite.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly {

// The format record as it stands in the file (little-endian, 18 bytes; only the first 16 are
// used).
struct WavFormat {
    std::uint16_t wFormatTag = 0; // not looked at
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0; // not used: the frame size is computed
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

// How many of the file's first bytes are searched for the tags.
constexpr int kWavSearchBytes = 8000;

// Sample rates the program reads, plays and writes; others are refused with RateRefusal's text.
constexpr long long kMinSampleRate = 1;
constexpr long long kMaxSampleRate = 768000;
inline bool SampleRateInRange(long long iRate) {
    return iRate >= kMinSampleRate && iRate <= kMaxSampleRate;
}
std::string RateRefusal(long long iRate);

// The last answer to the channel question: 0 Left, 1 Stereo (at start-up), 2 Right.
extern int ChannelChoice;

// Asks which channel of the two-channel file to use. *pChannel holds the previous answer on
// entry (to be offered as the default) and the new answer on return; left unchanged, it stands.
// kNoChannel on return: the user cancelled, and the file is not read (nothing said); the
// previous answer stays the one to offer next.
constexpr int kNoChannel = -1;
using ChooseChannelFn = std::function<void(const std::string& sFileName, int* pChannel)>;

// Installs the question (the window's dialog, a command-line option, a test's script) and
// returns the previous one. Without one, the previous answer stands.
ChooseChannelFn SetChooseChannel(ChooseChannelFn fnChoose);
void ChooseChannel(const std::string& sFileName, int* pChannel);

// The question for a file of more than two channels, told how many it has (Left is the first,
// Right the second, Stereo both). Without it, such a file is asked the two-channel question.
using ChooseChannelOfFn =
    std::function<void(const std::string& sFileName, int iChannels, int* pChannel)>;
ChooseChannelOfFn SetChooseChannelOf(ChooseChannelOfFn fnChoose);
void ChooseChannelOf(const std::string& sFileName, int iChannels, int* pChannel);

// The header: the format record and the data offset (the file offset of the first sample
// byte). The data size in bytes, or 0 when the file cannot be opened or holds no header this
// reader can use: a tag missing from the first kWavSearchBytes bytes, the size field cut short,
// a format record shorter than 16 bytes, or a size of 2^31 bytes or more. A size promising more
// than the file holds is cut to what it holds, rounded up to a whole frame: only the last,
// partial frame is made up.
int ReadWavHeader(const std::string& sFileName, WavFormat& format, int& iDataOffset);

// Sample iIndex of one frame as a signed 16-bit value: 8-bit samples are unsigned, (b - 128) *
// 256; 16-bit samples are little-endian; any other width gives 0.
std::int16_t DecodeSample(const unsigned char* pFrame, int iBytesPerSample, int iIndex);

// Reads the samples. A two-channel file asks ChooseChannel first (cancelled: null, nothing
// said). iChannels receives the
// channels used (1 or 2) as soon as the header is read; iFrames and iSampleRate only with a
// buffer. Null after telling the user: "Can not load " + name, name + ": Strange kind of
// data!", RateRefusal's text, or "Not enough memory!". A frame the file holds only part of is
// zeros.
std::unique_ptr<std::int16_t[]> LoadWavSamples(const std::string& sFileName, int& iFrames,
                                               int& iChannels, int& iSampleRate);

// Writes a 16-bit PCM file with the canonical 44-byte header. The file appears only when it
// is complete: a file that cannot be created gives "Can not create " + name, a write that
// fails part-way "Can not write " + name, each followed by ": " and the reason, and in both
// cases the name keeps what it held. A rate outside the range (RateRefusal) and a sound too
// long for the header's 32-bit sizes are refused before anything is written.
bool SaveWav(const std::string& sFileName, const std::int16_t* pSamples, int iFrames, int iChannels,
             int iSampleRate);

// The write every sound file's save ends in: atomic (the name keeps what it held when anything
// fails), a failure told as "Can not create " + name when not even the file beside it could be
// made, else "Can not write " + name, each followed by ": " and the reason.
// A cancel between the pieces of the write (as WriteAskingCancel asks) fails it without a word:
// the user asked for it, and the name keeps what it held.
bool WriteSoundFile(const std::string& sFileName, const ContentWriter& write);

// The bytes on the device in pieces of 1 MB, the user asked after each whether to cancel (a
// sound of an hour is hundreds of megabytes); false when the device fails or the user cancels.
bool WriteAskingCancel(QIODevice& device, const char* pBytes, qint64 iBytes);

} // namespace tessaly

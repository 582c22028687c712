#include "Wav.h"

#include "Cancel.h"
#include "FileName.h"
#include "FileWrite.h"
#include "Memory.h"
#include "Messages.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace tessaly {

int ChannelChoice = 1;

namespace {

ChooseChannelFn s_fnChooseChannel;
ChooseChannelOfFn s_fnChooseChannelOf;

constexpr int kFormatRecordBytes = 18;
constexpr int kFormatBytesUsed = 16; // cbSize is never looked at

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// First offset 0 .. iCount - 5 at which the tag stands, or -1.
int FindTag(const unsigned char* pBytes, int iCount, const char* pTag) {
    for (int i = 0; i <= iCount - 5; ++i)
        if (std::memcmp(pBytes + i, pTag, 4) == 0) return i;
    return -1;
}

WavFormat FormatFromRecord(const unsigned char* p) {
    WavFormat f;
    f.wFormatTag = U16(p);
    f.nChannels = U16(p + 2);
    f.nSamplesPerSec = U32(p + 4);
    f.nAvgBytesPerSec = U32(p + 8);
    f.nBlockAlign = U16(p + 12);
    f.wBitsPerSample = U16(p + 14);
    f.cbSize = U16(p + 16);
    return f;
}

// The header's tags and their places in the file's first bytes.
struct HeaderPlaces {
    int iFormat = -1; // offset of the format record
    int iData = -1;   // offset of the first sample byte
    int iDataSize = 0;
};

// Finds both tags; false when one is missing, the size field is cut short or the size is
// 2^31 bytes or more (negative as a signed 32-bit number).
bool FindHeaderPlaces(const unsigned char* pBytes, int iCount, HeaderPlaces& places) {
    const int iFmt = FindTag(pBytes, iCount, "fmt ");
    const int iData = FindTag(pBytes, iCount, "data");
    if (iFmt < 0 || iData < 0 || iData + 8 > iCount) return false;
    const std::uint32_t iSize = U32(pBytes + iData + 4);
    if (iSize > 0x7fffffffu) return false;
    places = {iFmt + 8, iData + 8, static_cast<int>(iSize)};
    return true;
}

} // namespace

std::string RateRefusal(long long iRate) {
    return "A sample rate of " + std::to_string(iRate) + " Hz can not be used: rates go from " +
           std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz.";
}

ChooseChannelFn SetChooseChannel(ChooseChannelFn fnChoose) {
    ChooseChannelFn fnPrevious = std::move(s_fnChooseChannel);
    s_fnChooseChannel = std::move(fnChoose);
    return fnPrevious;
}

void ChooseChannel(const std::string& sFileName, int* pChannel) {
    if (s_fnChooseChannel) s_fnChooseChannel(sFileName, pChannel);
}

ChooseChannelOfFn SetChooseChannelOf(ChooseChannelOfFn fnChoose) {
    ChooseChannelOfFn fnPrevious = std::move(s_fnChooseChannelOf);
    s_fnChooseChannelOf = std::move(fnChoose);
    return fnPrevious;
}

void ChooseChannelOf(const std::string& sFileName, int iChannels, int* pChannel) {
    if (iChannels > 2 && s_fnChooseChannelOf) s_fnChooseChannelOf(sFileName, iChannels, pChannel);
    else ChooseChannel(sFileName, pChannel);
}

int ReadWavHeader(const std::string& sFileName, WavFormat& format, int& iDataOffset) {
    QFile file;
    if (!OpenToRead(file, NameFromBytes(sFileName))) return 0;
    unsigned char bytes[kWavSearchBytes];
    const int iCount = static_cast<int>(file.read(reinterpret_cast<char*>(bytes), sizeof bytes));
    HeaderPlaces places;
    if (iCount <= 0 || !FindHeaderPlaces(bytes, iCount, places)) return 0;
    // The format record is read from the file: it may run past the bytes searched.
    unsigned char record[kFormatRecordBytes] = {};
    if (!file.seek(places.iFormat)) return 0;
    const qint64 iRecord = file.read(reinterpret_cast<char*>(record), sizeof record);
    if (iRecord < kFormatBytesUsed) return 0;
    format = FormatFromRecord(record);
    iDataOffset = places.iData;
    // A header may promise far more than the file holds (a recording cut short, or a hostile
    // file): the size is what the file holds, its last partial frame made whole.
    const qint64 iHeld = std::max<qint64>(0, file.size() - places.iData);
    const qint64 iFrameBytes = qint64(format.nChannels) * (format.wBitsPerSample / 8);
    qint64 iSize = places.iDataSize;
    if (iSize > iHeld)
        iSize = std::min(
            iSize, iFrameBytes > 0 ? (iHeld + iFrameBytes - 1) / iFrameBytes * iFrameBytes : iHeld);
    return static_cast<int>(iSize);
}

std::int16_t DecodeSample(const unsigned char* pFrame, int iBytesPerSample, int iIndex) {
    if (iBytesPerSample == 1) return static_cast<std::int16_t>((pFrame[iIndex] - 128) * 256);
    if (iBytesPerSample == 2) return static_cast<std::int16_t>(U16(pFrame + 2 * iIndex));
    return 0;
}

namespace {

// Decodes iCount frames of one piece; the sample width is a template argument so that each
// width gets a loop of its own.
template <int B>
void DecodeFrames(const unsigned char* pPiece, int iCount, int iFrameBytes, int iChannelsUsed,
                  int iChannelIndex, std::int16_t* pOut) {
    for (int k = 0; k < iCount; ++k) {
        const unsigned char* pFrame = pPiece + static_cast<std::size_t>(k) * iFrameBytes;
        if (iChannelsUsed == 2) {
            pOut[2 * k] = DecodeSample(pFrame, B, 0);
            pOut[2 * k + 1] = DecodeSample(pFrame, B, 1);
        } else {
            pOut[k] = DecodeSample(pFrame, B, iChannelIndex);
        }
    }
}

// Reads up to iFrames frames of iFrameBytes from the file's current position, in large pieces,
// and decodes the channels used. Frames the file does not hold become zeros.
void ReadFrames(QFile& file, int iFrames, int iFrameBytes, int iBytesPerSample, int iChannelsUsed,
                int iChannelIndex, std::int16_t* pSamples) {
    // 16-bit samples of every channel on a little-endian machine are the buffer's own layout.
    if (std::endian::native == std::endian::little && iBytesPerSample == 2 &&
        iFrameBytes == 2 * iChannelsUsed) {
        const qint64 iBytes = static_cast<qint64>(iFrames) * iFrameBytes;
        const qint64 iRead =
            std::max<qint64>(file.read(reinterpret_cast<char*>(pSamples), iBytes), 0);
        const qint64 iWhole = iRead / iFrameBytes * iFrameBytes; // an incomplete frame is dropped
        std::memset(reinterpret_cast<char*>(pSamples) + iWhole, 0,
                    static_cast<std::size_t>(iBytes - iWhole));
        return;
    }
    constexpr int kPieceFrames = 65536;
    std::vector<unsigned char> piece(static_cast<std::size_t>(kPieceFrames) * iFrameBytes);
    for (int iDone = 0; iDone < iFrames;) {
        const int iWanted = std::min(kPieceFrames, iFrames - iDone);
        const qint64 iRead =
            file.read(reinterpret_cast<char*>(piece.data()), qint64(iWanted) * iFrameBytes);
        const int iWhole = iRead > 0 ? static_cast<int>(iRead / iFrameBytes) : 0;
        std::int16_t* pOut = pSamples + static_cast<std::size_t>(iDone) * iChannelsUsed;
        if (iBytesPerSample == 2)
            DecodeFrames<2>(piece.data(), iWhole, iFrameBytes, iChannelsUsed, iChannelIndex, pOut);
        else if (iBytesPerSample == 1)
            DecodeFrames<1>(piece.data(), iWhole, iFrameBytes, iChannelsUsed, iChannelIndex, pOut);
        else // other widths decode as silence
            std::fill_n(pOut, static_cast<std::size_t>(iWhole) * iChannelsUsed, std::int16_t(0));
        iDone += iWhole;
        if (iWhole < iWanted) { // the file ends before the data size says
            std::fill(pSamples + static_cast<std::size_t>(iDone) * iChannelsUsed,
                      pSamples + static_cast<std::size_t>(iFrames) * iChannelsUsed,
                      std::int16_t(0));
            return;
        }
    }
}

} // namespace

std::unique_ptr<std::int16_t[]> LoadWavSamples(const std::string& sFileName, int& iFrames,
                                               int& iChannels, int& iSampleRate) {
    WavFormat format;
    int iDataOffset = 0;
    const int iDataSize = ReadWavHeader(sFileName, format, iDataOffset);
    if (iDataSize == 0) {
        if (!sFileName.empty()) ShowError("Can not load " + sFileName);
        return nullptr;
    }

    if (!SampleRateInRange(format.nSamplesPerSec)) { // refused before any question is asked
        ShowError(RateRefusal(format.nSamplesPerSec), true);
        return nullptr;
    }

    int iChannelsUsed = 1, iChannelIndex = 0;
    if (format.nChannels == 2) {
        int iChoice = ChannelChoice;
        ChooseChannel(sFileName, &iChoice);
        if (iChoice == kNoChannel) return nullptr; // cancelled by the user: nothing to say
        ChannelChoice = iChoice;
        iChannelsUsed = (ChannelChoice == 1) ? 2 : 1;
        iChannelIndex = (ChannelChoice == 2) ? 1 : 0;
    } else {
        ChannelChoice = 0; // a one-channel file makes Left the next default
    }
    iChannels = iChannelsUsed;

    const int iBytesPerSample = format.wBitsPerSample / 8;
    const int iFrameBytes = format.nChannels * iBytesPerSample;
    if (iFrameBytes > 4 || iFrameBytes == 0) {
        ShowError(sFileName + ": Strange kind of data!", true);
        return nullptr;
    }

    const int iFrameCount = iDataSize / iFrameBytes;
    const std::size_t iValues = static_cast<std::size_t>(iFrameCount) * iChannelsUsed;
    std::unique_ptr<std::int16_t[]> pSamples;
    if (MemoryAvailableFor(iValues * sizeof(std::int16_t)))
        pSamples.reset(new (std::nothrow) std::int16_t[std::max<std::size_t>(iValues, 1)]);
    if (!pSamples) {
        ShowError("Not enough memory!");
        return nullptr;
    }

    QFile file;
    if (OpenToRead(file, NameFromBytes(sFileName)) && file.seek(iDataOffset))
        ReadFrames(file, iFrameCount, iFrameBytes, iBytesPerSample, iChannelsUsed, iChannelIndex,
                   pSamples.get());
    else // gone since the header was read: the frames it promised are silence
        std::fill_n(pSamples.get(), iValues, std::int16_t(0));
    iFrames = iFrameCount;
    iSampleRate = static_cast<int>(format.nSamplesPerSec);
    return pSamples;
}

namespace {

// The bytes of the samples, a piece at a time, little-endian.
// Set when the user cancelled a write between its pieces.
thread_local bool t_bWriteCancelled = false;

bool CancelledNow() {
    if (!Cancel()) return false;
    t_bWriteCancelled = true;
    return true;
}

// The user is asked every 32 pieces (1 MB).
bool WriteSamples(QIODevice& file, const std::int16_t* pSamples, std::size_t iValues) {
    constexpr std::size_t kPieceValues = 16384;
    constexpr std::size_t kPiecesBetweenAsks = 32;
    std::vector<unsigned char> piece(kPieceValues * 2);
    for (std::size_t i = 0; i < iValues; i += kPieceValues) {
        const std::size_t n = std::min(kPieceValues, iValues - i);
        for (std::size_t k = 0; k < n; ++k)
            PutU16(piece.data() + 2 * k, static_cast<std::uint16_t>(pSamples[i + k]));
        const qint64 iBytes = static_cast<qint64>(2 * n);
        if (file.write(reinterpret_cast<const char*>(piece.data()), iBytes) != iBytes) return false;
        if ((i / kPieceValues) % kPiecesBetweenAsks == 0 && CancelledNow()) return false;
    }
    return true;
}

} // namespace

bool SaveWav(const std::string& sFileName, const std::int16_t* pSamples, int iFrames, int iChannels,
             int iSampleRate) {
    if (!SampleRateInRange(iSampleRate)) {
        ShowError(RateRefusal(iSampleRate));
        return false;
    }
    const std::uint64_t iBlockAlign = static_cast<std::uint64_t>(std::max(iChannels, 0)) * 2;
    const std::uint64_t iDataSize = static_cast<std::uint64_t>(std::max(iFrames, 0)) * iBlockAlign;
    if (iDataSize + 36 > 0xffffffffu) { // the RIFF size would wrap
        ShowError(CanNotWrite(sFileName, "the sound is too long for a WAV file"));
        return false;
    }
    if (iBlockAlign == 0 || iBlockAlign > 0xffffu || iSampleRate * iBlockAlign > 0xffffffffu) {
        ShowError(CanNotWrite(sFileName, "a WAV header can not hold " + std::to_string(iChannels) +
                                             " channels at this rate"));
        return false;
    }
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0,   0,   0,   0, 'W', 'A', 'V',
                                'E', 'f', 'm', 't', ' ', 16,  0,   0, 0,   1,   0,
                                0,   0,   0,   0,   0,   0,   0,   0, 0,   0,   0,
                                0,   16,  0,   'd', 'a', 't', 'a', 0, 0,   0,   0};
    PutU32(header + 4, static_cast<std::uint32_t>(iDataSize + 36));
    PutU16(header + 22, static_cast<std::uint32_t>(iChannels));
    PutU32(header + 24, static_cast<std::uint32_t>(iSampleRate));
    PutU32(header + 28, static_cast<std::uint32_t>(iSampleRate * iBlockAlign));
    PutU16(header + 32, static_cast<std::uint32_t>(iBlockAlign));
    PutU32(header + 40, static_cast<std::uint32_t>(iDataSize));

    return WriteSoundFile(sFileName, [&](QIODevice& file, QString&) {
        return file.write(reinterpret_cast<const char*>(header), sizeof header) == sizeof header &&
               WriteSamples(file, pSamples, static_cast<std::size_t>(iDataSize / 2));
    });
}

bool WriteSoundFile(const std::string& sFileName, const ContentWriter& write) {
    QString sReason;
    bool bCreated = false;
    t_bWriteCancelled = false;
    if (WriteFileAtomically(NameFromBytes(sFileName), write, &sReason, &bCreated)) return true;
    if (t_bWriteCancelled) return false;
    ShowError((bCreated ? "Can not write " : "Can not create ") + sFileName + ": " +
              sReason.toStdString());
    return false;
}

bool WriteAskingCancel(QIODevice& device, const char* pBytes, qint64 iBytes) {
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 i = 0; i < iBytes; i += kPiece) {
        const qint64 n = std::min(kPiece, iBytes - i);
        if (device.write(pBytes + i, n) != n || CancelledNow()) return false;
    }
    return true;
}

} // namespace tessaly

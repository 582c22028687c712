#include "SoundFile.h"

#include "Cancel.h"
#include "FileName.h"
#include "FileWrite.h"
#include "Memory.h"
#include "Messages.h"
#include "Parallel.h"
#include "Wav.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

namespace tessaly {
namespace {

constexpr std::uint16_t kWavePcm = 1;
constexpr std::uint16_t kWaveExtensible = 0xfffe;

// The WAV reader keeps the files it decodes right: 8- or 16-bit PCM of one or two channels. It
// would read 24-bit mono as silence, A-law bytes as unsigned samples and only the first of
// three or four 8-bit channels; those go to libsndfile.
bool WavReaderDecodes(const WavFormat& format) {
    return (format.wFormatTag == kWavePcm || format.wFormatTag == kWaveExtensible) &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           (format.nChannels == 1 || format.nChannels == 2);
}

// Whether the name ends in sEnding (lower case), whatever the case of its ASCII letters.
bool EndsWithInAnyCase(const std::string& sName, const std::string& sEnding) {
    if (sName.size() < sEnding.size()) return false;
    return std::equal(
        sEnding.begin(), sEnding.end(), sName.end() - sEnding.size(),
        [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

// An open libsndfile handle over a file opened as every read is (OpenToRead: a FIFO never
// holds the open); closed with its file.
class SndFile {
public:
    bool Open(const std::string& sFileName, std::string& sReason) {
        QString sError;
        if (!OpenToRead(m_file, NameFromBytes(sFileName), &sError)) {
            sReason = sError.toStdString();
            return false;
        }
        m_pHandle = sf_open_fd(m_file.handle(), SFM_READ, &m_info, SF_FALSE);
        if (!m_pHandle) sReason = sf_strerror(nullptr);
        return m_pHandle != nullptr;
    }
    ~SndFile() {
        if (m_pHandle) sf_close(m_pHandle);
    }
    SNDFILE* Handle() const { return m_pHandle; }
    const SF_INFO& Info() const { return m_info; }
    long long FileSize() const { return m_file.size(); }

private:
    QFile m_file;
    SNDFILE* m_pHandle = nullptr;
    SF_INFO m_info{};
};

std::string FormatName(int iFormat) {
    switch (iFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
        return "WAV";
    case SF_FORMAT_WAVEX:
        return "WAV (extensible)";
    case SF_FORMAT_RF64:
        return "RF64";
    case SF_FORMAT_W64:
        return "W64";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_CAF:
        return "CAF";
    case SF_FORMAT_AU:
        return "AU";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_OGG:
        return (iFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Ogg Opus" : "Ogg Vorbis";
    case SF_FORMAT_MPEG:
        return "MP3";
    default:
        break;
    }
    SF_FORMAT_INFO info{};
    info.format = iFormat & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "unknown";
}

// Bytes per sample of an uncompressed coding, 0 for a compressed one.
int PcmBytes(int iFormat) {
    switch (iFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool IsCompressedContainer(int iFormat) {
    const int iMajor = iFormat & SF_FORMAT_TYPEMASK;
    return iMajor == SF_FORMAT_FLAC || iMajor == SF_FORMAT_OGG || iMajor == SF_FORMAT_MPEG;
}

std::string DepthName(int iFormat) {
    switch (iFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return "8-bit";
    case SF_FORMAT_PCM_16:
        return "16-bit";
    case SF_FORMAT_PCM_24:
        return "24-bit";
    case SF_FORMAT_PCM_32:
        return "32-bit";
    case SF_FORMAT_FLOAT:
        return "32-bit float";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    case SF_FORMAT_ULAW:
        return "8-bit u-law";
    case SF_FORMAT_ALAW:
        return "8-bit A-law";
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return "lossy";
    default:
        return "compressed";
    }
}

// The frames the file can hold: an uncompressed file's claim is cut to its bytes (the
// container's header is not subtracted: a frame or two too many only means a shorter read);
// a compressed file's claim stands, the decoder stopping where the data does.
long long FramesHeld(const SF_INFO& info, long long iFileSize) {
    const long long iClaim = std::max<long long>(info.frames, 0);
    const int iBytes = IsCompressedContainer(info.format) ? 0 : PcmBytes(info.format);
    if (iBytes == 0 || info.channels <= 0) return iClaim;
    return std::min(iClaim, iFileSize / (static_cast<long long>(iBytes) * info.channels));
}

SoundFileInfo InfoOf(const SF_INFO& info, long long iFileSize) {
    SoundFileInfo r;
    r.sFormat = FormatName(info.format);
    r.sDepth = DepthName(info.format);
    r.iChannels = info.channels;
    r.iSampleRate = info.samplerate;
    // libsndfile's count for a stream that does not say its length.
    r.iFrames = info.frames == SF_COUNT_MAX ? -1 : FramesHeld(info, iFileSize);
    return r;
}

SoundFileInfo InfoOf(const WavFormat& format, int iDataOffset, int iDataSize) {
    SoundFileInfo r;
    r.sFormat = format.wFormatTag == kWaveExtensible ? "WAV (extensible)" : "WAV";
    r.sDepth = std::to_string(format.wBitsPerSample) + "-bit";
    r.iChannels = format.nChannels;
    r.iSampleRate = static_cast<int>(std::min<std::uint32_t>(format.nSamplesPerSec, 0x7fffffff));
    r.iFrames = iDataSize / (format.nChannels * (format.wBitsPerSample / 8));
    r.bWavReader = true;
    r.iDataOffset = iDataOffset;
    r.iDataSize = iDataSize;
    return r;
}

// The kind holding every value of the coding exactly, as SoundSamples::ownKind says.
SoundFileKind OwnKindOf(int iFormat) {
    const bool bFlac = (iFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    switch (iFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        return bFlac ? SoundFileKind::Flac24 : SoundFileKind::Wav24;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
    case SF_FORMAT_ALAC_16:
        return bFlac ? SoundFileKind::Flac16 : SoundFileKind::Wav16;
    default: // 32-bit integers, float, double, the lossy codecs and whatever else comes
        return SoundFileKind::WavFloat;
    }
}

// Which channels of a file of iFileChannels are used, after the question for two or more.
struct ChannelsUsed {
    int iCount = 1; // 0: the user cancelled the question
    int iFirst = 0; // the only one, or the first of the pair
};

ChannelsUsed AskChannels(const std::string& sFileName, int iFileChannels) {
    if (iFileChannels < 2) {
        ChannelChoice = 0; // a one-channel file makes Left the next default, as WAV's do
        return {};
    }
    int iChoice = ChannelChoice;
    ChooseChannelOf(sFileName, iFileChannels, &iChoice);
    if (iChoice == kNoChannel) return {0, 0};
    ChannelChoice = iChoice;
    if (ChannelChoice == 1) return {2, 0};
    return {1, ChannelChoice == 2 ? 1 : 0};
}

// Room in the buffer for iMore values more, growing it by doubling but never past iMost (the
// values of the longest sound read: a claim beyond it is refused before it is made room for);
// false where memory runs out.
bool MakeRoom(std::vector<float>& values, std::size_t iMore, std::size_t iMost) {
    const std::size_t iNeeded = values.size() + iMore;
    if (iNeeded <= values.capacity()) return true;
    const std::size_t iCapacity = std::max(iNeeded, std::min(2 * values.capacity(), iMost));
    if (!MemoryAvailableFor(iCapacity * sizeof(float))) return false;
    try {
        values.reserve(iCapacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// At the 16-bit scale; a value that is no number (a float file may hold any bits) is silence.
float ToSixteenBitScale(float x) {
    const float v = x * 32768.0f;
    return std::isfinite(v) ? v : 0.0f;
}

enum class ReadResult { Done, NoMemory, TooLong, Cancelled };

long long MostFramesHeldForTests = 0; // 0: kMostSoundFrames

std::string TooLong(const std::string& sFileName) {
    return sFileName + ": the sound is too long (more than " + std::to_string(MostSoundFrames()) +
           " frames)";
}

// The frames room is made for before reading: an uncompressed file's count as its bytes allow;
// for a compressed one its claim, but never more than a generous 16 frames a byte (MP3 at
// 128 kbit/s holds under 3, Opus at 6 kbit/s 64 at most; the buffer grows for such files).
long long FramesToMakeRoomFor(const SndFile& file) {
    const long long iHeld = FramesHeld(file.Info(), file.FileSize());
    const long long iRoom =
        IsCompressedContainer(file.Info().format) || PcmBytes(file.Info().format) == 0
            ? std::min(iHeld, 16 * file.FileSize() + 65536)
            : iHeld;
    return std::min(iRoom + 1, MostSoundFrames());
}

// Reads every frame the decoder gives, in pieces, keeping the channels used. The room made
// first follows the file's size (never a hostile claim), then the buffer grows.
ReadResult ReadFrames(const SndFile& file, ChannelsUsed used, std::vector<float>& out,
                      int& iFrames) {
    const int C = file.Info().channels;
    const long long iMostFrames = MostSoundFrames();
    const std::size_t iMost = static_cast<std::size_t>(iMostFrames) * used.iCount;
    const long long iFirstRoom = FramesToMakeRoomFor(file) * used.iCount;
    if (!MakeRoom(out, static_cast<std::size_t>(iFirstRoom), iMost)) return ReadResult::NoMemory;
    const int iPieceFrames = std::max(1, 262144 / C);
    std::vector<float> piece(static_cast<std::size_t>(iPieceFrames) * C);
    long long iDone = 0;
    for (;;) {
        // A long decode (an hour of FLAC or MP3 takes seconds) stops when the user cancels.
        if (Cancel()) return ReadResult::Cancelled;
        const sf_count_t iRead = sf_readf_float(file.Handle(), piece.data(), iPieceFrames);
        if (iRead <= 0) break;
        if (iDone + iRead > iMostFrames) return ReadResult::TooLong;
        if (!MakeRoom(out, static_cast<std::size_t>(iRead) * used.iCount, iMost))
            return ReadResult::NoMemory;
        for (sf_count_t k = 0; k < iRead; ++k)
            for (int c = 0; c < used.iCount; ++c)
                out.push_back(
                    ToSixteenBitScale(piece[static_cast<std::size_t>(k) * C + used.iFirst + c]));
        iDone += iRead;
    }
    iFrames = static_cast<int>(iDone);
    return ReadResult::Done;
}

bool LoadWithSndfile(const SndFile& file, const std::string& sFileName, SoundSamples& sound,
                     int& iChannels, int& iSampleRate) {
    const SF_INFO& info = file.Info();
    if (!SampleRateInRange(info.samplerate)) { // refused before any question is asked
        ShowError(RateRefusal(info.samplerate), true);
        return false;
    }
    const ChannelsUsed used = AskChannels(sFileName, info.channels);
    if (used.iCount == 0) return false; // cancelled by the user: nothing to say
    iChannels = used.iCount;
    std::vector<float> values;
    int iFrames = 0;
    const ReadResult result = ReadFrames(file, used, values, iFrames);
    if (result == ReadResult::Cancelled) return false;
    if (result != ReadResult::Done) {
        ShowError(result == ReadResult::NoMemory ? std::string("Not enough memory!")
                                                 : TooLong(sFileName));
        return false;
    }
    sound.p16.reset();
    sound.deep = std::move(values);
    sound.bDeep = true;
    sound.iFrames = iFrames;
    sound.iChannels = used.iCount;
    sound.ownKind = OwnKindOf(info.format);
    iSampleRate = info.samplerate;
    return true;
}

bool LoadWithWavReader(const std::string& sFileName, SoundSamples& sound, int& iChannels,
                       int& iSampleRate) {
    int iFrames = 0;
    std::unique_ptr<std::int16_t[]> p = LoadWavSamples(sFileName, iFrames, iChannels, iSampleRate);
    if (!p) return false;
    sound.deep.clear();
    sound.bDeep = false;
    sound.p16 = std::move(p);
    sound.iFrames = iFrames;
    sound.iChannels = iChannels;
    sound.ownKind = SoundFileKind::Wav16;
    return true;
}

// A file made in memory through libsndfile's virtual I/O: the writers seek back to fill in
// their headers, which the part file of an atomic write does not do.
struct MemoryFile {
    std::vector<char> bytes;
    sf_count_t iPos = 0;
    bool bFailed = false;

    static MemoryFile& Of(void* p) { return *static_cast<MemoryFile*>(p); }
    static sf_count_t Length(void* p) { return static_cast<sf_count_t>(Of(p).bytes.size()); }
    static sf_count_t Seek(sf_count_t iOffset, int iWhence, void* p) {
        MemoryFile& f = Of(p);
        const sf_count_t iBase = iWhence == SEEK_CUR ? f.iPos : iWhence == SEEK_END ? Length(p) : 0;
        if (iBase + iOffset < 0) return -1;
        f.iPos = iBase + iOffset;
        return f.iPos;
    }
    static sf_count_t Read(void* pOut, sf_count_t iCount, void* p) {
        MemoryFile& f = Of(p);
        const sf_count_t n = std::clamp<sf_count_t>(Length(p) - f.iPos, 0, iCount);
        std::copy_n(f.bytes.data() + f.iPos, n, static_cast<char*>(pOut));
        f.iPos += n;
        return n;
    }
    static sf_count_t Write(const void* pIn, sf_count_t iCount, void* p) {
        MemoryFile& f = Of(p);
        try {
            if (f.iPos + iCount > Length(p))
                f.bytes.resize(static_cast<std::size_t>(f.iPos + iCount));
        } catch (const std::bad_alloc&) {
            f.bFailed = true;
            return 0;
        }
        std::copy_n(static_cast<const char*>(pIn), iCount, f.bytes.data() + f.iPos);
        f.iPos += iCount;
        return iCount;
    }
    static sf_count_t Tell(void* p) { return Of(p).iPos; }
};

int SndfileFormatOf(SoundFileKind kind) {
    switch (kind) {
    case SoundFileKind::Wav24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case SoundFileKind::WavFloat:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case SoundFileKind::Flac16:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFileKind::Flac24:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    default:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
}

// A value held to [lo, hi], rounded; a value that is no number is 0.
double Held(double d, double lo, double hi) {
    return d == d ? std::clamp(std::round(d), lo, hi) : 0.0;
}

// A sample as the 32-bit int whose top bits libsndfile keeps (24 of them in a 24-bit file, 16
// in a 16-bit one): a 16-bit value v is v * 65536; a deep value x is round(x * 256) in 24 bits,
// round(x) in 16.
int AsInt(std::int16_t v, bool) { return v * 65536; }
int AsInt(float x, bool b24) {
    if (b24) return static_cast<int>(Held(x * 256.0, -8388608.0, 8388607.0)) * 256;
    return static_cast<int>(Held(x, -32768.0, 32767.0)) * 65536;
}
// A float file is written from floats, v / 32768, each exact: libsndfile would write ints into
// it unscaled.
float AsFloat(std::int16_t v) { return v / 32768.0f; }
float AsFloat(float x) { return x / 32768.0f; }

// The whole file's bytes, or the reason it can not be made; the user is asked every 16 pieces
// whether to cancel (bCancelled then set, the bytes made so far dropped).
template <class Sample>
bool EncodeSound(SoundFileKind kind, const Sample* pSamples, int iFrames, int iChannels,
                 int iSampleRate, MemoryFile& out, std::string& sReason, bool& bCancelled) {
    SF_VIRTUAL_IO io{&MemoryFile::Length, &MemoryFile::Seek, &MemoryFile::Read, &MemoryFile::Write,
                     &MemoryFile::Tell};
    SF_INFO info{};
    info.samplerate = iSampleRate;
    info.channels = iChannels;
    info.format = SndfileFormatOf(kind);
    SNDFILE* pFile = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    if (!pFile) {
        sReason = sf_strerror(nullptr);
        return false;
    }
    constexpr int kPieceFrames = 16384;
    const bool bFloat = kind == SoundFileKind::WavFloat;
    const bool b24 = kind == SoundFileKind::Wav24 || kind == SoundFileKind::Flac24;
    std::vector<int> ints(bFloat ? 0 : static_cast<std::size_t>(kPieceFrames) * iChannels);
    std::vector<float> floats(bFloat ? static_cast<std::size_t>(kPieceFrames) * iChannels : 0);
    bool bWritten = true;
    for (int i = 0; i < iFrames && bWritten && !bCancelled; i += kPieceFrames) {
        if ((i / kPieceFrames) % 16 == 15 && Cancel()) bCancelled = true;
        const int n = std::min(kPieceFrames, iFrames - i);
        const Sample* pIn = pSamples + static_cast<std::size_t>(i) * iChannels;
        const std::size_t iValues = static_cast<std::size_t>(n) * iChannels;
        if (bFloat) {
            for (std::size_t k = 0; k < iValues; ++k) floats[k] = AsFloat(pIn[k]);
            bWritten = sf_writef_float(pFile, floats.data(), n) == n;
        } else {
            for (std::size_t k = 0; k < iValues; ++k) ints[k] = AsInt(pIn[k], b24);
            bWritten = sf_writef_int(pFile, ints.data(), n) == n;
        }
    }
    if (!bWritten) sReason = sf_strerror(pFile);
    if (sf_close(pFile) != 0 && bWritten) {
        bWritten = false;
        sReason = "the encoder could not finish the file";
    }
    if (out.bFailed) sReason = "not enough memory";
    return bWritten && !out.bFailed && !bCancelled;
}

// Encoded whole in memory, then written atomically.
template <class Sample>
bool WriteSound(const std::string& sFileName, SoundFileKind kind, const Sample* pSamples,
                int iFrames, int iChannels, int iSampleRate) {
    if (!SampleRateInRange(iSampleRate)) {
        ShowError(RateRefusal(iSampleRate));
        return false;
    }
    // The encoded file is held whole before it is written: at most 4 bytes a sample.
    const std::size_t iBytes =
        static_cast<std::size_t>(std::max(iFrames, 0)) * std::max(iChannels, 0) * 4;
    if (!MemoryAvailableFor(iBytes + 65536)) {
        ShowError("Not enough memory!");
        return false;
    }
    MemoryFile encoded;
    std::string sReason;
    bool bCancelled = false;
    if (!EncodeSound(kind, pSamples, std::max(iFrames, 0), iChannels, iSampleRate, encoded, sReason,
                     bCancelled)) {
        if (!bCancelled) ShowError(CanNotWrite(sFileName, sReason));
        return false;
    }
    return WriteSoundFile(sFileName, [&](QIODevice& device, QString&) {
        return WriteAskingCancel(device, encoded.bytes.data(),
                                 static_cast<qint64>(encoded.bytes.size()));
    });
}

} // namespace

std::optional<SoundFileKind> SoundFileKindFor(const std::string& sFileName,
                                              const std::string& sDepth, std::string& sReason) {
    if (sDepth != "16" && sDepth != "24" && sDepth != "float") {
        sReason = "the depth is 16, 24 or float";
        return std::nullopt;
    }
    if (EndsWithInAnyCase(sFileName, ".flac")) {
        if (sDepth == "float") {
            sReason = "FLAC holds 16 or 24 bits, not floats";
            return std::nullopt;
        }
        return sDepth == "16" ? SoundFileKind::Flac16 : SoundFileKind::Flac24;
    }
    return sDepth == "16"   ? SoundFileKind::Wav16
           : sDepth == "24" ? SoundFileKind::Wav24
                            : SoundFileKind::WavFloat;
}

bool SaveSound(const std::string& sFileName, SoundFileKind kind, const std::int16_t* pSamples,
               int iFrames, int iChannels, int iSampleRate) {
    if (kind == SoundFileKind::Wav16)
        return SaveWav(sFileName, pSamples, iFrames, iChannels, iSampleRate);
    return WriteSound(sFileName, kind, pSamples, iFrames, iChannels, iSampleRate);
}

bool SaveSound(const std::string& sFileName, SoundFileKind kind, const SoundSamples& sound,
               int iSampleRate) {
    if (!sound.bDeep)
        return SaveSound(sFileName, kind, sound.p16.get(), sound.iFrames, sound.iChannels,
                         iSampleRate);
    if (kind != SoundFileKind::Wav16)
        return WriteSound(sFileName, kind, sound.deep.data(), sound.iFrames, sound.iChannels,
                          iSampleRate);
    // 16-bit WAV is SaveWav's, from the values rounded.
    const std::unique_ptr<std::int16_t[]> p16 = sound.Rounded16();
    if (!p16) {
        ShowError("Not enough memory!");
        return false;
    }
    return SaveWav(sFileName, p16.get(), sound.iFrames, sound.iChannels, iSampleRate);
}

long long ClippedSamples(const SoundSamples& sound, SoundFileKind kind) {
    if (!sound.bDeep || kind == SoundFileKind::WavFloat) return 0;
    // As AsInt rounds: 24 bits from x * 256, 16 from x.
    const bool b24 = IsDeepKind(kind);
    const double dScale = b24 ? 256.0 : 1.0, dTop = b24 ? 8388607.0 : 32767.0;
    long long iClipped = 0;
    const std::size_t n = static_cast<std::size_t>(sound.iFrames) * sound.iChannels;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::round(sound.deep[i] * dScale);
        iClipped += d > dTop || d < -dTop - 1.0;
    }
    return iClipped;
}

const std::vector<std::string>& SoundFileEndings() {
    static const std::vector<std::string> endings = {".wav",  ".flac", ".ogg", ".oga",
                                                     ".opus", ".mp3",  ".aif", ".aiff",
                                                     ".aifc", ".rf64", ".w64"};
    return endings;
}

bool IsSoundSaveName(const std::string& sFileName) {
    return EndsWithInAnyCase(sFileName, ".wav") || EndsWithInAnyCase(sFileName, ".flac");
}

bool IsSoundFileName(const std::string& sFileName) {
    for (const std::string& sEnding : SoundFileEndings())
        if (EndsWithInAnyCase(sFileName, sEnding)) return true;
    return false;
}

bool ReadSoundFileInfo(const std::string& sFileName, SoundFileInfo& info, std::string& sMessage) {
    WavFormat format;
    int iDataOffset = 0;
    const int iDataSize = ReadWavHeader(sFileName, format, iDataOffset);
    if (iDataSize > 0 && WavReaderDecodes(format)) {
        info = InfoOf(format, iDataOffset, iDataSize);
        return true;
    }
    SndFile file;
    std::string sReason;
    if (file.Open(sFileName, sReason)) {
        info = InfoOf(file.Info(), file.FileSize());
        return true;
    }
    // As LoadSound decides: a header the WAV reader found is its to read or refuse.
    const int iFrameBytes = format.nChannels * (format.wBitsPerSample / 8);
    if (iDataSize > 0 && iFrameBytes > 0 && iFrameBytes <= 4) {
        info = InfoOf(format, iDataOffset, iDataSize);
        return true;
    }
    sMessage = iDataSize > 0 ? sFileName + ": Strange kind of data!"
                             : "Can not load " + sFileName + ": " + sReason;
    return false;
}

long long MostSoundFrames() {
    return MostFramesHeldForTests > 0 ? std::min(MostFramesHeldForTests, kMostSoundFrames)
                                      : kMostSoundFrames;
}

void SetMostSoundFramesForTests(long long iFrames) { MostFramesHeldForTests = iFrames; }

bool LoadSound(const std::string& sFileName, SoundSamples& sound, int& iChannels,
               int& iSampleRate) {
    WavFormat format;
    int iDataOffset = 0;
    const int iDataSize = ReadWavHeader(sFileName, format, iDataOffset);
    if (iDataSize > 0 && WavReaderDecodes(format))
        return LoadWithWavReader(sFileName, sound, iChannels, iSampleRate);
    std::string sReason;
    SndFile file;
    if (file.Open(sFileName, sReason))
        return LoadWithSndfile(file, sFileName, sound, iChannels, iSampleRate);
    // A header the WAV reader found but libsndfile refuses: the WAV reader's own answer.
    if (iDataSize > 0 || sFileName.empty())
        return LoadWithWavReader(sFileName, sound, iChannels, iSampleRate);
    ShowError("Can not load " + sFileName + ": " + sReason);
    return false;
}

std::unique_ptr<std::int16_t[]> SoundSamples::Rounded16() const {
    const std::size_t n = static_cast<std::size_t>(iFrames) * iChannels;
    if (!MemoryAvailableFor(n * sizeof(std::int16_t))) return nullptr;
    std::unique_ptr<std::int16_t[]> p(new (std::nothrow) std::int16_t[std::max<std::size_t>(n, 1)]);
    if (!p) return nullptr;
    if (!bDeep) {
        std::copy_n(p16.get(), n, p.get());
        return p;
    }
    // In pieces on the workers: a long sound's fresh memory is faulted in by all of them.
    constexpr std::size_t kPiece = 1 << 20;
    const bool bDone = ParallelFor(0, static_cast<int>((n + kPiece - 1) / kPiece), [&](int i, int) {
        const std::size_t i0 = i * kPiece, i1 = std::min(n, i0 + kPiece);
        // Held's rounding (half away from zero) without branches, so that the compiler
        // vectorises it: held to the range first, a half added away from zero is exact in
        // double, and the conversion truncates.
        for (std::size_t k = i0; k < i1; ++k) {
            const float x = deep[k];
            double d = x == x ? x : 0.0;
            d = d < -32768.0 ? -32768.0 : d;
            d = d > 32767.0 ? 32767.0 : d;
            p[k] = static_cast<std::int16_t>(static_cast<int>(d + std::copysign(0.5, d)));
        }
    });
    if (!bDone) return nullptr;
    return p;
}

} // namespace tessaly

// The loader of every kind of sound file: which reader takes a file, the 16-bit scale of every
// depth, files of many channels, hostile sizes, and the writers of the deeper kinds.
#include "SoundFile.h"
#include "CoreSupport.h"
#include "Limits.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

using test::RecordedMessages;

struct Loaded {
    SoundSamples sound;
    bool bRead = false;
    int iChannels = -1, iRate = -1;
    std::vector<std::string> messages;

    std::vector<double> Values() const {
        std::vector<double> v;
        for (std::size_t i = 0; i < static_cast<std::size_t>(sound.iFrames) * sound.iChannels; ++i)
            v.push_back(sound[i]);
        return v;
    }
};

Loaded Load(const std::string& sName) {
    RecordedMessages messages;
    Loaded r;
    r.bRead = LoadSound(sName, r.sound, r.iChannels, r.iRate);
    r.messages = messages.Texts();
    return r;
}

// Answers the channel question with a fixed button; remembers the channel counts it was told
// (2 for the two-channel question).
class ScriptedChannels {
public:
    explicit ScriptedChannels(int iAnswer) {
        SetChooseChannel([this, iAnswer](const std::string&, int* pChannel) {
            told.push_back(2);
            *pChannel = iAnswer;
        });
        SetChooseChannelOf([this, iAnswer](const std::string&, int iChannels, int* pChannel) {
            told.push_back(iChannels);
            *pChannel = iAnswer;
        });
    }
    ~ScriptedChannels() {
        SetChooseChannel(nullptr);
        SetChooseChannelOf(nullptr);
    }
    std::vector<int> told;
};

class SoundFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        ChannelChoice = 1;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& sName) const { return (dir / sName).string(); }
    std::filesystem::path dir;
};

// Values below the 16-bit step reach the analysis as they are: a 24-bit v as v / 256, a float x
// as x * 32768; a float that is no number is silence.
TEST_F(SoundFileTest, DeepSamplesKeepTheirBitsBelowTheSixteenBitStep) {
    const struct {
        const char* sName;
        int iFormat;
        std::vector<double> written; // at the 16-bit scale
        std::vector<double> read;
    } cases[] = {
        {"24.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         {0.5, -1.25, 100.00390625, -32768},
         {0.5, -1.25, 100.00390625, -32768}},
        {"24.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         {0.5, -1.25, 3.75, 32767.99609375},
         {0.5, -1.25, 3.75, 32767.99609375}},
        {"float.wav",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         {0.125, -7.5, 40000, 1e-3},
         {0.125, -7.5, 40000, static_cast<float>(1e-3 / 32768) * 32768.0f}},
        {"nan.wav",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         {std::nan(""), std::numeric_limits<double>::infinity(), 2.5, 0},
         {0, 0, 2.5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        ASSERT_TRUE(test::WriteSound(Path(c.sName), c.iFormat, 1, 44100, c.written));
        const Loaded r = Load(Path(c.sName));
        ASSERT_TRUE(r.bRead) << r.messages.front();
        EXPECT_TRUE(r.sound.bDeep);
        EXPECT_EQ(r.Values(), c.read);
        EXPECT_EQ(r.iRate, 44100);
    }
}

// The WAV reader keeps the 8- and 16-bit PCM files of one or two channels; the files it would
// misread go to libsndfile.
TEST_F(SoundFileTest, TheWavReaderKeepsTheFilesItReadsRight) {
    test::WriteWav(Path("16.wav"), {}, {1, -2, 3});
    const Loaded r16 = Load(Path("16.wav"));
    ASSERT_TRUE(r16.bRead);
    EXPECT_FALSE(r16.sound.bDeep);
    EXPECT_EQ(r16.Values(), (std::vector<double>{1, -2, 3}));

    test::WavSpec mono24; // the WAV reader would give silence
    mono24.iBits = 24;
    test::WriteWav(Path("mono24.wav"), mono24, {256 * 5, -256 * 3 + 64});
    const Loaded r24 = Load(Path("mono24.wav"));
    ASSERT_TRUE(r24.bRead) << r24.messages.front();
    EXPECT_EQ(r24.Values(), (std::vector<double>{5, -2.75}));
}

// A file of more than two channels is asked about with its count; the answer's channels are
// the ones read: Left the first, Right the second, Stereo both. The answer is remembered.
TEST_F(SoundFileTest, ManyChannelsGiveTheChannelsTheQuestionNamed) {
    for (int iChannels : {4, 6}) {
        std::vector<double> samples;
        for (int t = 0; t < 3; ++t)
            for (int c = 0; c < iChannels; ++c) samples.push_back(100 * (c + 1) + t);
        const std::string sName = Path("many" + std::to_string(iChannels) + ".flac");
        ASSERT_TRUE(
            test::WriteSound(sName, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, iChannels, 8000, samples));
        const struct {
            int iAnswer;
            std::vector<double> read;
        } answers[] = {
            {0, {100, 101, 102}}, {1, {100, 200, 101, 201, 102, 202}}, {2, {200, 201, 202}}};
        for (const auto& a : answers) {
            SCOPED_TRACE(std::to_string(iChannels) + " channels, answer " +
                         std::to_string(a.iAnswer));
            ScriptedChannels channels(a.iAnswer);
            const Loaded r = Load(sName);
            ASSERT_TRUE(r.bRead);
            EXPECT_EQ(channels.told, std::vector<int>{iChannels});
            EXPECT_EQ(r.iChannels, a.iAnswer == 1 ? 2 : 1);
            EXPECT_EQ(r.Values(), a.read);
            EXPECT_EQ(ChannelChoice, a.iAnswer);
        }
    }
    // Without a question for many channels, the two-channel one is asked.
    SetChooseChannel([](const std::string&, int* pChannel) { *pChannel = 2; });
    const Loaded r = Load(Path("many4.flac"));
    SetChooseChannel(nullptr);
    EXPECT_EQ(r.Values(), (std::vector<double>{200, 201, 202}));

    test::WavSpec four; // four 8-bit channels: once read as the first without a word
    four.iChannels = 4;
    four.iBits = 8;
    test::WriteWav(Path("four8.wav"), four, {138, 148, 158, 168});
    ScriptedChannels channels(2);
    EXPECT_EQ(Load(Path("four8.wav")).Values(), std::vector<double>{20 * 256});
    EXPECT_EQ(channels.told, std::vector<int>{4});
}

// A file neither reader reads names itself and libsndfile's reason; the WAV reader's own
// refusals stand for the headers it finds.
TEST_F(SoundFileTest, FilesNeitherReaderReadsAreRefusedWithTheReason) {
    test::WriteFile(Path("junk.flac"), "not a sound at all");
    Loaded r = Load(Path("junk.flac"));
    EXPECT_FALSE(r.bRead);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], "Can not load " + Path("junk.flac") + ": Format not recognised.");

    test::WavSpec strange; // 24-bit stereo under a format tag that names no coding
    strange.iChannels = 2;
    strange.iBits = 24;
    std::string bytes = test::WavBytes(strange, {1, 2, 3, 4});
    bytes[20] = 0x34;
    test::WriteFile(Path("strange.wav"), bytes);
    ScriptedChannels channels(1);
    r = Load(Path("strange.wav"));
    EXPECT_FALSE(r.bRead);
    EXPECT_EQ(r.messages,
              std::vector<std::string>{Path("strange.wav") + ": Strange kind of data!"});
    SoundFileInfo info;
    std::string sMessage;
    EXPECT_FALSE(ReadSoundFileInfo(Path("strange.wav"), info, sMessage));
    EXPECT_EQ(sMessage, r.messages[0]);

    EXPECT_TRUE(Load("").messages.empty());
}

// Hostile sizes, each in a file of a kilobyte or so: an extensible WAV whose data chunk claims
// 4 GB, an RF64 claiming 2^40 frames, a FLAC claiming 2^36 - 1. Each gives what it holds.
std::vector<std::string> HostileFiles(const std::filesystem::path& dir) {
    const std::vector<double> sound = test::RealishSound(200, 1);
    std::vector<std::string> names;
    const auto write = [&](const char* sName, int iFormat) {
        names.push_back((dir / sName).string());
        test::WriteSound(names.back(), iFormat, 1, 44100, sound);
        return test::ReadFile(names.back());
    };
    const auto patch = [](std::string& bytes, std::size_t iAt, std::uint64_t v, int iBytes) {
        for (int i = 0; i < iBytes; ++i) bytes[iAt + i] = static_cast<char>(v >> (8 * i));
    };
    std::string wavex = write("claim.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);
    const std::size_t iData = wavex.find("data");
    patch(wavex, iData + 4, 0xfffffff0u, 4);
    test::WriteFile(names.back(), wavex);

    std::string rf64 = write("claim.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
    const std::size_t iDs64 = rf64.find("ds64");
    patch(rf64, iDs64 + 16, (1ULL << 40) * 3, 8); // data size
    patch(rf64, iDs64 + 24, 1ULL << 40, 8);       // sample count
    test::WriteFile(names.back(), rf64);

    std::string flac = write("claim.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // STREAMINFO: the total sample count is the low 36 bits of the 8 bytes at 18 (big-endian,
    // behind the rate, channels and depth)
    const std::size_t iInfo = 8;
    flac[iInfo + 13] = static_cast<char>((flac[iInfo + 13] & 0xf0) | 0x0f);
    for (int i = 14; i < 18; ++i) flac[iInfo + i] = '\xff';
    test::WriteFile(names.back(), flac);
    return names;
}

[[noreturn]] void LoadHostileUnderAMemoryLimit(const std::vector<std::string>& names) {
    if (!test::kAddressSanitizer) test::LimitAddressSpace(256u << 20);
    bool bAll = true;
    for (const std::string& sName : names) {
        const Loaded r = Load(sName);
        bAll = bAll && r.bRead && r.messages.empty() && r.sound.iFrames <= 1000;
    }
    _exit(bAll ? 0 : 1);
}

TEST_F(SoundFileTest, FilesClaimingFarMoreThanTheyHoldGiveWhatTheyHold) {
    const std::vector<std::string> names = HostileFiles(dir);
    for (const std::string& sName : names) {
        SCOPED_TRACE(sName);
        EXPECT_LT(std::filesystem::file_size(sName), 2000u);
        const Loaded r = Load(sName);
        ASSERT_TRUE(r.bRead) << r.messages.front();
        EXPECT_LE(r.sound.iFrames, 200);
        EXPECT_GE(r.sound.iFrames, 100);
        SoundFileInfo info;
        std::string sMessage;
        ASSERT_TRUE(ReadSoundFileInfo(sName, info, sMessage));
    }
    EXPECT_EXIT(LoadHostileUnderAMemoryLimit(names), testing::ExitedWithCode(0), "");
}

// A lossy file decodes at its own rate and to its own length, the codec's delay (MP3's encoder
// delay and padding, over 1000 samples, Opus's pre-skip of 312) taken off: its samples line up
// with the sound encoded, within a sample or two of the codec's filters' own phase.
TEST_F(SoundFileTest, LossyFilesDecodeAtTheirRateAndLengthInPlace) {
    const struct {
        const char* sName;
        int iFormat, iRate;
    } cases[] = {{"l.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
                 {"l.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050},
                 {"l.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000}};
    const int iFrames = 30000;
    std::vector<double> sound(iFrames);
    for (int t = 0; t < iFrames; ++t)
        sound[t] = std::round(9000 * std::sin(t * 0.031) +
                              6000 * std::sin(t * 0.0071 * (1 + t / 20000.0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        ASSERT_TRUE(test::WriteSound(Path(c.sName), c.iFormat, 1, c.iRate, sound));
        const Loaded r = Load(Path(c.sName));
        ASSERT_TRUE(r.bRead);
        EXPECT_EQ(r.iRate, c.iRate);
        EXPECT_EQ(r.sound.iFrames, iFrames);
        int iBestLag = 0;
        double dBest = -1e300;
        for (int iLag = -2000; iLag <= 2000; ++iLag) {
            double d = 0;
            for (int t = 5000; t < 25000; ++t)
                d += r.sound[static_cast<std::size_t>(t + iLag)] * sound[t];
            if (d > dBest) dBest = d, iBestLag = iLag;
        }
        EXPECT_LE(std::abs(iBestLag), 2); // the codec's own filters; its delays are hundreds
    }
}

// Every kind written reads back as the 16-bit samples it was given, and says what it is.
TEST_F(SoundFileTest, WrittenKindsReadBackAsTheirSamples) {
    const struct {
        const char* sName;
        const char* sDepth;
        const char* sFormat;
        const char* sDepthTold;
    } cases[] = {{"w24.wav", "24", "WAV", "24-bit"},
                 {"wf.wav", "float", "WAV", "32-bit float"},
                 {"f16.flac", "16", "FLAC", "16-bit"},
                 {"f24.FLAC", "24", "FLAC", "24-bit"},
                 {"w16.wav", "16", "WAV", "16-bit"}};
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 40000; ++i)
        samples.push_back(static_cast<std::int16_t>(i * 7919 % 65536 - 32768));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        std::string sReason;
        const std::optional<SoundFileKind> kind = SoundFileKindFor(c.sName, c.sDepth, sReason);
        ASSERT_TRUE(kind) << sReason;
        ASSERT_TRUE(SaveSound(Path(c.sName), *kind, samples.data(), 20000, 2, 48000));
        SoundFileInfo info;
        ASSERT_TRUE(ReadSoundFileInfo(Path(c.sName), info, sReason));
        EXPECT_EQ(info.sFormat, c.sFormat);
        EXPECT_EQ(info.sDepth, c.sDepthTold);
        EXPECT_EQ(info.iChannels, 2);
        EXPECT_EQ(info.iSampleRate, 48000);
        EXPECT_EQ(info.iFrames, 20000);
        ScriptedChannels channels(1);
        const Loaded r = Load(Path(c.sName));
        ASSERT_TRUE(r.bRead);
        EXPECT_EQ(r.Values(), std::vector<double>(samples.begin(), samples.end()));
    }
    std::string sReason;
    EXPECT_FALSE(SoundFileKindFor("x.flac", "float", sReason));
    EXPECT_EQ(sReason, "FLAC holds 16 or 24 bits, not floats");
    EXPECT_FALSE(SoundFileKindFor("x.wav", "32", sReason));
}

// In a child process allowed to write only 1000 bytes per file: a 24-bit or FLAC save of far
// more fails with its message and the earlier file stays. Exits 0 when it did.
[[noreturn]] void SaveUnderAFileSizeLimit(const std::string& sName, SoundFileKind kind) {
    test::LimitFileSize(1000);
    RecordedMessages messages;
    std::vector<std::int16_t> samples(20000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 31);
    const bool bSaved = SaveSound(sName, kind, samples.data(), 20000, 1, 44100);
    const bool bReported =
        messages.Texts() == std::vector<std::string>{"Can not write " + sName + ": File too large"};
    _exit(!bSaved && bReported ? 0 : 1);
}

TEST_F(SoundFileTest, FailedSavesLeaveTheEarlierFile) {
    for (const auto& [sFile, kind] : {std::pair{"kept.wav", SoundFileKind::Wav24},
                                      std::pair{"kept.flac", SoundFileKind::Flac16}}) {
        const std::string sName = Path(sFile);
        test::WriteFile(sName, "previous content");
        EXPECT_EXIT(SaveUnderAFileSizeLimit(sName, kind), testing::ExitedWithCode(0), "");
        EXPECT_EQ(test::ReadFile(sName), "previous content");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) // no partial file beside
        EXPECT_TRUE(entry.path().filename() == "kept.wav" ||
                    entry.path().filename() == "kept.flac");

    RecordedMessages messages;
    const std::int16_t sample[1] = {0};
    EXPECT_FALSE(SaveSound(Path("no-folder/out.flac"), SoundFileKind::Flac24, sample, 1, 1, 44100));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Can not create " + Path("no-folder/out.flac") +
                                       ": No such file or directory"});
}

// A one-channel file of every reader makes Left the next default of the channel question, as
// the WAV reader's own mono files do.
TEST_F(SoundFileTest, AMonoFileMakesLeftTheNextDefault) {
    const std::vector<double> tone(4096, 1200.0);
    const std::pair<const char*, int> kinds[] = {{"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                                 {"mono24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                                                 {"mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                                 {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}};
    for (const auto& [pFile, iFormat] : kinds) {
        ASSERT_TRUE(test::WriteSound(Path(pFile), iFormat, 1, 44100, tone)) << pFile;
        ChannelChoice = 2;
        const ScriptedChannels never(kNoChannel);
        const Loaded r = Load(Path(pFile));
        EXPECT_TRUE(r.bRead) << pFile;
        EXPECT_EQ(ChannelChoice, 0) << pFile;
    }
}

// The channel question cancelled: nothing read and nothing said, for the WAV reader's stereo
// files and libsndfile's files of many channels; the answer offered next stays the last one.
TEST_F(SoundFileTest, ACancelledChannelQuestionReadsNothing) {
    const std::vector<int> tone = test::Tone(4096, 1000, 8000);
    test::WavSpec stereo;
    stereo.iChannels = 2;
    test::WriteWav(Path("two.wav"), stereo, test::Interleave(tone, tone));
    ASSERT_TRUE(test::WriteSound(Path("six.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 44100,
                                 std::vector<double>(6 * 4096, 100.0)));
    for (const char* pFile : {"two.wav", "six.flac"}) {
        ChannelChoice = 2;
        const ScriptedChannels cancel(kNoChannel);
        const Loaded r = Load(Path(pFile));
        EXPECT_FALSE(r.bRead) << pFile;
        EXPECT_TRUE(r.messages.empty()) << pFile;
        EXPECT_EQ(ChannelChoice, 2) << pFile;
    }
}

// Holds the longest sound read to a few hundred thousand frames for one test.
class HeldSoundLength {
public:
    explicit HeldSoundLength(long long iFrames) { SetMostSoundFramesForTests(iFrames); }
    ~HeldSoundLength() { SetMostSoundFramesForTests(0); }
};

// A FLAC of constant subframes holds many frames in few bytes (a bomb claims 2^31 of them). With
// the longest sound held to 2^19 frames: a sound of exactly that length is read in a buffer no
// larger than it (doubling from the small first room would pass it), and one frame more or
// sixteen times more is refused as too long, never taken.
TEST_F(SoundFileTest, AFlacBombIsRefusedWithinTheLongestSoundsBuffer) {
    constexpr long long kMost = 1LL << 19;
    const HeldSoundLength held(kMost);
    EXPECT_EQ(MostSoundFrames(), kMost);
    const struct {
        const char* sName;
        int iChannels;
        long long iFrames;
        bool bTaken;
    } cases[] = {{"mono-most.flac", 1, kMost, true},
                 {"stereo-most.flac", 2, kMost, true},
                 {"mono-one-more.flac", 1, kMost + 1, false},
                 {"stereo-bomb.flac", 2, 16 * kMost, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        const std::string sName = Path(c.sName);
        ASSERT_TRUE(test::WriteSound(sName, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, c.iChannels, 44100,
                                     std::vector<double>(c.iFrames * c.iChannels, 100.0)));
        // far more than 16 frames a byte: the first room follows the size, not the claim
        EXPECT_LT(static_cast<long long>(std::filesystem::file_size(sName)), c.iFrames / 32);
        const ScriptedChannels stereo(1);
        const Loaded r = Load(sName);
        ASSERT_EQ(r.bRead, c.bTaken);
        if (c.bTaken) {
            EXPECT_TRUE(r.messages.empty());
            EXPECT_EQ(r.sound.iFrames, c.iFrames);
            EXPECT_EQ(r.sound.iChannels, c.iChannels);
            EXPECT_LE(r.sound.deep.capacity(), static_cast<std::size_t>(kMost * c.iChannels));
            EXPECT_EQ(r.sound[static_cast<std::size_t>(c.iFrames * c.iChannels - 1)], 100.0);
        } else {
            EXPECT_EQ(r.messages, std::vector<std::string>{sName + ": the sound is too long (more "
                                                                   "than 524288 frames)"});
        }
    }
}

// A FIFO whose writer stays silent is refused at once, as every name that is not a regular
// file, never waited on.
TEST_F(SoundFileTest, AFifoIsRefusedAtOnce) {
    const std::string sName = Path("pipe.wav");
    ASSERT_EQ(::mkfifo(sName.c_str(), 0600), 0);
    const int fdWriter = ::open(sName.c_str(), O_RDWR | O_NONBLOCK); // a writer that says nothing
    ASSERT_GE(fdWriter, 0);
    std::future<Loaded> loading = std::async(std::launch::async, [&] { return Load(sName); });
    const bool bAtOnce = loading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ::close(fdWriter); // a read that waits ends here
    const Loaded r = loading.get();
    EXPECT_TRUE(bAtOnce);
    EXPECT_FALSE(r.bRead);
    EXPECT_EQ(r.messages,
              std::vector<std::string>{"Can not load " + sName + ": it is not a regular file"});
}

} // namespace
} // namespace tessaly

/*
 * Tests reading and writing WAV files by building their bytes from a WavSpec, loading them and
 * comparing samples, counts and messages. A stereo load asks its channel question through a
 * callback that ScriptedChannel installs, and the answer ends up in the shared ChannelChoice,
 * which the fixture resets before each test. A ScriptedChannel or RecordedMessages must therefore
 * exist before the call it is to observe. Saving is checked by comparing bytes, by loading again,
 * and in a child process whose file size is limited.
 */
#include "Wav.h"
#include "CoreSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaly {
namespace {

using test::RecordedMessages;
using test::WavSpec;

// What one load handed back. The -1 defaults show which outputs a refused load never set.
struct Loaded {
    std::vector<int> samples;
    int iFrames = -1, iChannels = -1, iRate = -1;
    bool bNull = true;
};

Loaded Load(const std::string& sName) {
    Loaded r;
    std::unique_ptr<std::int16_t[]> p = LoadWavSamples(sName, r.iFrames, r.iChannels, r.iRate);
    r.bNull = !p;
    // The guard is needed: after a refusal both counts can still be -1, their product is 1, and
    // the loop would read through a null pointer.
    if (p)
        for (int i = 0; i < r.iFrames * r.iChannels; ++i) r.samples.push_back(p[i]);
    return r;
}

// Answers the channel question with a fixed button and remembers what it was offered.
class ScriptedChannel {
public:
    // The callback holds this object's address, so the object must stay alive and in place while
    // it is installed.
    explicit ScriptedChannel(int iAnswer) {
        SetChooseChannel([this, iAnswer](const std::string& sName, int* pChannel) {
            // On entry *pChannel carries the default answer, so it has to be recorded before it is
            // overwritten.
            offered.push_back(*pChannel);
            asked.push_back(sName);
            *pChannel = iAnswer;
        });
    }
    // Without this, a later stereo load would call into a destroyed object. It clears the callback
    // rather than restoring an earlier one, so two of these must not overlap.
    ~ScriptedChannel() { SetChooseChannel(nullptr); }
    std::vector<int> offered;
    std::vector<std::string> asked;
};

class WavTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        // Loads change this value, so a fixed start keeps the tests independent of their order.
        ChannelChoice = 1;
    }
    std::string Path(const std::string& sName) const { return (dir / sName).string(); }
    std::filesystem::path dir;
};

TEST_F(WavTest, SixteenBitMonoReadsAsIsAndMakesLeftTheNextDefault) {
    WavSpec spec;
    spec.iRate = 22050;
    test::WriteWav(Path("mono.wav"), spec, {0, 1, -1, 32767, -32768});
    ScriptedChannel channel(2);
    const Loaded r = Load(Path("mono.wav"));
    EXPECT_EQ(r.samples, (std::vector<int>{0, 1, -1, 32767, -32768}));
    EXPECT_EQ(r.iFrames, 5);
    EXPECT_EQ(r.iChannels, 1);
    EXPECT_EQ(r.iRate, 22050);
    EXPECT_TRUE(channel.asked.empty()); // one channel: no question
    // The fixture set 1, so the 0 comes from this load: a mono file counts as the answer Left.
    EXPECT_EQ(ChannelChoice, 0);
}

TEST_F(WavTest, EightBitSamplesAreCentredAndScaled) {
    WavSpec spec;
    spec.iBits = 8;
    test::WriteWav(Path("eight.wav"), spec, {0, 128, 255});
    // Each byte v becomes (v - 128) * 256, so 255 gives 127 * 256 = 32512 and full positive scale
    // is not reached.
    EXPECT_EQ(Load(Path("eight.wav")).samples, (std::vector<int>{-32768, 0, 32512}));
}

struct ChannelCase {
    // 0 takes the left channel, 1 both, 2 the right.
    int iAnswer;
    std::vector<int> expected;
    int iChannels;
};

class WavChannelTest : public WavTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(WavChannelTest, AnswerPicksTheChannelsAndIsRemembered) {
    WavSpec spec;
    spec.iChannels = 2;
    test::WriteWav(Path("stereo.wav"), spec, {1, 2, 3, 4, 5, 6});
    // This differs from the fixture's 1, so the offered value proves that the default is read from
    // ChannelChoice.
    ChannelChoice = 2; // the previous answer is offered as the default
    ScriptedChannel channel(GetParam().iAnswer);
    const Loaded r = Load(Path("stereo.wav"));
    EXPECT_EQ(channel.offered, std::vector<int>{2});
    EXPECT_EQ(channel.asked, std::vector<std::string>{Path("stereo.wav")});
    EXPECT_EQ(r.samples, GetParam().expected);
    EXPECT_EQ(r.iChannels, GetParam().iChannels);
    // Frames, not values: keeping both channels gives six samples but still three frames.
    EXPECT_EQ(r.iFrames, 3);
    EXPECT_EQ(ChannelChoice, GetParam().iAnswer);
}

INSTANTIATE_TEST_SUITE_P(Answers, WavChannelTest,
                         testing::Values(ChannelCase{0, {1, 3, 5}, 1},
                                         ChannelCase{1, {1, 2, 3, 4, 5, 6}, 2},
                                         ChannelCase{2, {2, 4, 6}, 1}));

TEST_F(WavTest, HeaderFoundBehindOtherChunksWhateverTheFormatChunkSize) {
    for (int iFmtSize : {16, 18, 40}) {
        SCOPED_TRACE(iFmtSize);
        WavSpec spec;
        spec.iFmtChunkSize = iFmtSize;
        // The explicit length 4 keeps the zero bytes of the size field, where a plain literal
        // would end at the first one. 0x0c is 12, the length of the text behind it.
        spec.sChunkBeforeFmt = std::string("LIST") + std::string("\x0c\0\0\0", 4) + "INFOISFTtess";
        test::WriteWav(Path("list.wav"), spec, {7, -7});
        WavFormat format;
        int iOffset = 0;
        // The return value is the size of the data in bytes: two 16-bit values make 4.
        EXPECT_EQ(ReadWavHeader(Path("list.wav"), format, iOffset), 4);
        EXPECT_EQ(format.nChannels, 1);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        // RIFF header, LIST chunk with its own 8-byte header, fmt header and body, then the data
        // header. With a 16-byte format chunk the samples start at 64.
        EXPECT_EQ(iOffset, 12 + 20 + 8 + iFmtSize + 8);
        EXPECT_EQ(Load(Path("list.wav")).samples, (std::vector<int>{7, -7}));
    }
}

// A header promising more than the file holds gives what the file holds; only a frame the file
// holds part of is made up, as zeros.
TEST_F(WavTest, ShortDataGivesWhatTheFileHoldsAndIncompleteFramesDrop) {
    WavSpec truncated;
    truncated.iDataSizeField = 10; // five values promised, two in the file
    test::WriteWav(Path("short.wav"), truncated, {9, 8});
    Loaded r = Load(Path("short.wav"));
    EXPECT_EQ(r.iFrames, 2);
    EXPECT_EQ(r.samples, (std::vector<int>{9, 8}));

    WavSpec partial = truncated; // two values and one byte of a third
    test::WriteFile(Path("partial.wav"), test::WavBytes(partial, {9, 8}) + "\x7f");
    r = Load(Path("partial.wav"));
    // The third frame is counted because the promised 10 bytes cover it, but its single byte 0x7f
    // is not used.
    EXPECT_EQ(r.samples, (std::vector<int>{9, 8, 0}));

    WavSpec huge; // 2 GB less a byte promised by a file of a few bytes
    huge.iDataSizeField = 0x7fffffff;
    test::WriteWav(Path("huge.wav"), huge, {1, 2, 3});
    WavFormat format;
    int iOffset = 0;
    // The size is cut to the 6 bytes present, so a caller can allocate from it without trusting
    // the header's claim.
    EXPECT_EQ(ReadWavHeader(Path("huge.wav"), format, iOffset), 6);
    EXPECT_EQ(Load(Path("huge.wav")).samples, (std::vector<int>{1, 2, 3}));

    WavSpec odd; // 5 bytes of 16-bit stereo: one whole frame
    odd.iChannels = 2;
    odd.iDataSizeField = 5;
    test::WriteWav(Path("odd.wav"), odd, {1, 2, 3});
    ScriptedChannel channel(1);
    // Here the size field itself ends inside the second frame: 5 / 4 gives one frame, and the rest
    // is dropped although the file holds part of it.
    EXPECT_EQ(Load(Path("odd.wav")).samples, (std::vector<int>{1, 2}));
}

TEST_F(WavTest, WideFramesAndOddWidths) {
    ScriptedChannel channel(1);
    WavSpec four; // 4 channels of 8 bits: frame size 4, first channel, no question
    four.iChannels = 4;
    four.iBits = 8;
    test::WriteWav(Path("four.wav"), four, {255, 1, 2, 3, 128, 1, 2, 3});
    // The first bytes of the two frames are 255 and 128, which scale to 32512 and 0.
    EXPECT_EQ(Load(Path("four.wav")).samples, (std::vector<int>{32512, 0}));
    EXPECT_TRUE(channel.asked.empty());

    WavSpec mono24; // frame size 3: accepted, decodes as silence
    mono24.iBits = 24;
    test::WriteWav(Path("mono24.wav"), mono24, {100000, -5});
    EXPECT_EQ(Load(Path("mono24.wav")).samples, (std::vector<int>{0, 0}));
}

TEST_F(WavTest, StereoOfTwentyFourBitsIsStrange) {
    WavSpec spec;
    spec.iChannels = 2;
    spec.iBits = 24;
    test::WriteWav(Path("s24.wav"), spec, {1, 2, 3, 4});
    ScriptedChannel channel(2);
    RecordedMessages messages;
    const Loaded r = Load(Path("s24.wav"));
    EXPECT_TRUE(r.bNull);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].sKind, "error-icon");
    EXPECT_EQ(messages.entries[0].sText, Path("s24.wav") + ": Strange kind of data!");
    // The channel question comes before the check of the frame size, so its answer is returned and
    // remembered even though the load fails.
    EXPECT_EQ(r.iChannels, 1); // handed back before the refusal
    EXPECT_EQ(r.iFrames, -1);
    EXPECT_EQ(ChannelChoice, 2);
}

struct RefusalCase {
    const char* sName;
    std::string bytes;
    std::string sMessage; // "" for the "Can not load " + name message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.sName; }

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    // If the text is not found, replace throws std::out_of_range, so a case can not silently go
    // untested with unchanged bytes.
    s.replace(s.find(from), from.size(), to);
    return s;
}

// Runs while the tests are being registered, before a fixture exists, so the cases carry bytes and
// no paths.
std::vector<RefusalCase> RefusalCases() {
    const std::string good = test::WavBytes({}, {1, 2, 3});
    WavSpec empty;
    WavSpec huge;
    // 2^31, one more than the largest size the reader accepts.
    huge.iDataSizeField = 0x80000000LL;
    WavSpec zeroWidth;
    // One channel of 4 bits makes 4 / 8 = 0 whole bytes per frame.
    zeroWidth.iBits = 4;
    const std::string noFmtTag = Replaced(good, "fmt ", "fmx ");
    // The first 36 bytes are the RIFF header and the format chunk; the data tag then has one of
    // its four size bytes.
    std::string sizeCut = good.substr(0, 36) + "data\x02"; // the size field runs past the end
    // "data" first, then "fmt " with only 6 bytes of its record before the file ends
    const std::string recordCut =
        good.substr(0, 12) + good.substr(36, 8) + "abcd" + good.substr(12, 8) + good.substr(20, 6);
    return {
        {"EmptyDataChunk", test::WavBytes(empty, {}), ""},
        {"NoFmtTag", noFmtTag, ""},
        {"NoDataTag", Replaced(good, "data", "dada"), ""},
        {"DataSizeCutShort", sizeCut, ""},
        {"FormatRecordCutShort", recordCut, ""},
        {"DataOf2GiBOrMore", test::WavBytes(huge, {1}), ""},
        {"EmptyFile", "", ""},
        {"FrameSizeZero", test::WavBytes(zeroWidth, {}) + std::string(4, '\0'),
         "Strange kind of data!"},
    };
}

class WavRefusalTest : public WavTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(WavRefusalTest, RefusedCleanlyWithItsMessage) {
    std::string bytes = GetParam().bytes;
    if (GetParam().sMessage == "Strange kind of data!") { // give the zero-width format a size
        // Built without samples, the file would be refused for its empty data chunk. A size of 4,
        // matching the four bytes appended to the case, lets it reach the frame size check.
        bytes = Replaced(bytes, std::string("data\0\0\0\0", 8), std::string("data\x04\0\0\0", 8));
    }
    test::WriteFile(Path("bad.wav"), bytes);
    RecordedMessages messages;
    const Loaded r = Load(Path("bad.wav"));
    EXPECT_TRUE(r.bNull);
    // iChannels is left unchecked, as a refusal may come after it was set.
    EXPECT_EQ(r.iFrames, -1);
    EXPECT_EQ(r.iRate, -1);
    const std::string sExpected = GetParam().sMessage.empty()
                                      ? "Can not load " + Path("bad.wav")
                                      : Path("bad.wav") + ": " + GetParam().sMessage;
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{sExpected});
}

INSTANTIATE_TEST_SUITE_P(Files, WavRefusalTest, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& i) {
                             // GoogleTest needs these names unique and made of letters, digits or
                             // underscores.
                             return i.param.sName;
                         });

TEST_F(WavTest, MissingFileIsRefusedAndAnEmptyNameSilently) {
    RecordedMessages messages;
    EXPECT_TRUE(Load(Path("missing.wav")).bNull);
    EXPECT_TRUE(Load("").bNull);
    // Two loads but one message: the empty name adds none.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can not load " + Path("missing.wav")});
}

TEST_F(WavTest, SavedHeaderIsTheCanonicalOne) {
    const std::int16_t samples[6] = {1, -1, 2, -2, 3, -3};
    ASSERT_TRUE(SaveWav(Path("out.wav"), samples, 3, 2, 22050));
    WavSpec stereo;
    stereo.iChannels = 2;
    stereo.iRate = 22050;
    std::string expected = test::WavBytes(stereo, {1, -1, 2, -2, 3, -3});
    EXPECT_EQ(test::ReadFile(Path("out.wav")), expected);
    // 44 bytes of header and six 16-bit samples.
    EXPECT_EQ(expected.size(), 56u);

    ASSERT_TRUE(SaveWav(Path("none.wav"), samples, 0, 1, 44100));
    const std::string none = test::ReadFile(Path("none.wav"));
    ASSERT_EQ(none.size(), 44u);
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36.
    EXPECT_EQ(none.substr(4, 4), std::string("\x24\0\0\0", 4)); // RIFF size 36
    EXPECT_EQ(none.substr(40, 4), std::string(4, '\0'));
}

TEST_F(WavTest, LongSoundRoundTripsThroughSeveralPieces) {
    std::vector<std::int16_t> samples(40000);
    // 37 is odd, so the wrapped values do not repeat within 65536 samples, and a piece lost,
    // doubled or swapped would show.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 37);
    ASSERT_TRUE(SaveWav(Path("long.wav"), samples.data(), 20000, 2, 48000));
    ScriptedChannel channel(1);
    const Loaded r = Load(Path("long.wav"));
    ASSERT_EQ(r.samples.size(), samples.size());
    // ASSERT stops at the first difference instead of reporting thousands.
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(r.samples[i], samples[i]) << i;
    EXPECT_EQ(r.iRate, 48000);
}

TEST_F(WavTest, FileThatCannotBeCreatedIsReported) {
    RecordedMessages messages;
    const std::int16_t samples[1] = {0};
    const std::string sName = Path("no-folder/out.wav");
    EXPECT_FALSE(SaveWav(sName, samples, 1, 1, 44100));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "Can not create " + sName + ": No such file or directory");
}

// In a child process allowed to write only 1000 bytes per file: saving a sound of 40000 bytes
// must fail with its message. Exits 0 when it did.
[[noreturn]] void SaveUnderAFileSizeLimit(const std::string& sName) {
    // By default this signal ends the process at the limit; ignored, the write fails with an error
    // that SaveWav can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    // The limit holds for the whole process and its hard part can not be raised again without
    // privilege, so this must not run in the test process itself.
    setrlimit(RLIMIT_FSIZE, &limit);
    RecordedMessages messages;
    std::vector<std::int16_t> samples(20000, 5);
    const bool bSaved = SaveWav(sName, samples.data(), 20000, 1, 44100);
    const bool bReported =
        messages.Texts() == std::vector<std::string>{"Can not write " + sName + ": File too large"};
    // The exit code carries the verdict because expectations failing in the child would not reach
    // the parent.
    _exit(!bSaved && bReported ? 0 : 1);
}

TEST_F(WavTest, WriteFailingPartWayLeavesThePreviousFile) {
    const std::string sName = Path("kept.wav");
    test::WriteFile(sName, "previous content");
    // Only the child gets the limit, so the parent can go on writing files.
    EXPECT_EXIT(SaveUnderAFileSizeLimit(sName), testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::ReadFile(sName), "previous content");
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "kept.wav"); // no partial file left beside it
}

// Rates outside 1 .. 768000 Hz are refused when read and when written; the writer never wraps
// a header field.
TEST_F(WavTest, RatesOutOfRangeAndSoundsTooLongAreRefused) {
    // One below the range, one above, and the largest field value, which would read as -1 if taken
    // as signed.
    for (long long iRate : {0LL, 768001LL, 0xffffffffLL}) {
        SCOPED_TRACE(iRate);
        WavSpec spec;
        spec.iRate = static_cast<int>(static_cast<std::uint32_t>(iRate));
        std::string bytes = test::WavBytes(spec, {1, 2});
        std::string rate;
        test::PutLe(rate, static_cast<std::uint64_t>(iRate), 4);
        // The rate sits at byte 24 of the file. It is patched in as 32 unsigned bits because the
        // spec's int can not hold 0xffffffff.
        bytes.replace(24, 4, rate);
        test::WriteFile(Path("rate.wav"), bytes);
        RecordedMessages messages;
        EXPECT_TRUE(Load(Path("rate.wav")).bNull);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{RateRefusal(iRate)});
        // The line above compares against the same function, so the number in its text is checked
        // separately.
        EXPECT_NE(RateRefusal(iRate).find(std::to_string(iRate) + " Hz"), std::string::npos);
    }
    const std::int16_t samples[2] = {1, 2};
    for (int iRate : {0, -5, 768001, 2147483647}) {
        RecordedMessages messages;
        EXPECT_FALSE(SaveWav(Path("r.wav"), samples, 1, 2, iRate));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{RateRefusal(iRate)});
    }
    // The refusal has to come before the file is created.
    EXPECT_FALSE(std::filesystem::exists(Path("r.wav")));
    ASSERT_TRUE(SaveWav(Path("top.wav"), samples, 1, 2, 768000));
    WavFormat format;
    int iOffset = 0;
    ReadWavHeader(Path("top.wav"), format, iOffset);
    // Two channels of 2 bytes make 4 bytes per frame, so the highest rate gives 3072000.
    EXPECT_EQ(format.nAvgBytesPerSec, 768000u * 4);

    RecordedMessages messages; // 2^31 - 1 stereo frames: 8 GB, more than the 32-bit sizes hold
    // The null pointer works only because the length is checked before a sample is read.
    EXPECT_FALSE(SaveWav(Path("long.wav"), nullptr, 2147483647, 2, 44100));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Can not write " + Path("long.wav") +
                                                         ": the sound is too long for a WAV file"});
    EXPECT_FALSE(std::filesystem::exists(Path("long.wav")));
    EXPECT_FALSE(SaveWav(Path("none.wav"), samples, 1, 0, 44100)); // no channels: no block align
    EXPECT_FALSE(std::filesystem::exists(Path("none.wav")));
}

// One channel of a stereo file is read on the frame-by-frame path; there, a last frame the file
// holds only part of is zeros, never what the memory held before. The heap is dirtied first so
// that a value left unwritten would show.
TEST_F(WavTest, PartialLastFrameOnTheFrameByFramePathIsZero) {
    {
        // The block ends before the load, so this memory is free for the loader to be given.
        std::vector<std::int16_t> dirty(4096, 0x5555);
        test::Consume(dirty);
    }
    WavSpec stereo;
    stereo.iChannels = 2;
    stereo.iDataSizeField = 40; // ten frames promised; two and half a frame held
    test::WriteFile(Path("part.wav"),
                    test::WavBytes(stereo, {1, 2, 3, 4}) + std::string("\x05\x00", 2));
    // Answer 1 is left out because it keeps whole frames and does not take this path.
    for (int iChoice : {0, 2}) {
        ScriptedChannel channel(iChoice);
        // For answer 0 the left value 5 is complete in the file, yet the result is 0: a frame held
        // in part is zeroed as a whole.
        EXPECT_EQ(Load(Path("part.wav")).samples,
                  (std::vector<int>{iChoice == 0 ? 1 : 2, iChoice == 0 ? 3 : 4, 0}));
    }
    WavSpec eight = stereo; // 8-bit stereo: one byte of a third frame
    eight.iBits = 8;
    test::WriteFile(Path("part8.wav"),
                    test::WavBytes(eight, {129, 130, 131, 132}) + std::string("\x85", 1));
    ScriptedChannel left(0);
    // (129 - 128) * 256 = 256 and (131 - 128) * 256 = 768; the lone byte 0x85 would give 1280 if
    // it were used.
    EXPECT_EQ(Load(Path("part8.wav")).samples, (std::vector<int>{256, 768, 0}));
}

} // namespace
} // namespace tessaly

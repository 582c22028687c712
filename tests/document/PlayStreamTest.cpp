// A stream of the document's sound against the whole sound the document prepares: for every way
// of making it, from a frame inside an edit to the end and as a loop over a stretch, the
// streamed samples are the whole sound's.
#include "CoreSupport.h"
#include "Document.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 65536; // two or more of a stream's pieces

struct StreamCase {
    const char* pName;
    PhaseModel phase;
    bool bKeep;
    int iBlock;
    int iTail = 0;           // frames beyond a whole number of blocks: the source's longer tail
    bool bNewColumn = false; // a column of a painted all through: its neighbours are made anew
};

void PrintTo(const StreamCase& streamCase, std::ostream* pOut) { *pOut << streamCase.pName; }

// A tone gliding through noise in each channel: every column of the pictures differs.
std::vector<int> Channel(unsigned iSeed, double dHz, int iFrames) {
    std::mt19937 random(iSeed);
    std::vector<int> samples(iFrames);
    for (int t = 0; t < iFrames; ++t)
        samples[t] = static_cast<int>(6000 * std::sin(dHz * t * (1 + t * 1e-5) / kRate) +
                                      static_cast<int>(random() % 4001) - 2000);
    return samples;
}

// Up to iFrames of the stream (all of it when it ends before), as they are made.
std::vector<std::int16_t> ReadStream(PlayStream& stream, std::int64_t iFrames) {
    const int C = stream.Channels();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(iFrames) * C);
    std::int64_t iGot = 0;
    while (iGot < iFrames) {
        stream.WaitForFrames(1);
        const std::int64_t n = stream.Read(samples.data() + iGot * C, iFrames - iGot);
        if (n == 0 && stream.Ended()) break;
        iGot += n;
    }
    samples.resize(static_cast<std::size_t>(iGot) * C);
    return samples;
}

class StreamJoinTest : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override {
        m_dir = test::TempDir();
        test::WavSpec format;
        format.iChannels = 2;
        const std::filesystem::path wav = m_dir / "sound.wav";
        const int iFrames = kFrames + GetParam().iTail;
        test::WriteWav(wav, format,
                       test::Interleave(Channel(1, 2900, iFrames), Channel(2, 5100, iFrames)));
        ChannelChoice = 1; // both channels, asked of no one
        SetChooseChannel(nullptr);
        m_pDocument = std::make_unique<Document>(QString::fromStdString(m_dir.string()));
        TLoadSettings load;
        load.iBlock = GetParam().iBlock;
        load.dRange = 60.0;
        ASSERT_TRUE(m_pDocument->Load(QString::fromStdString(wav.string()), load, nullptr));
        // Edits: a few columns in the middle of a, the last ones of b (the kept sound's runs).
        const int W = m_pDocument->PictureA()->Width();
        m_pDocument->PictureA()->FillRect(W / 2, 3, W / 2 + 3, 40, Grey(200));
        m_pDocument->PictureB()->FillRect(W - 3, 0, W, 20, Grey(90));
        if (GetParam().bNewColumn)
            for (int y = 0; y < GetParam().iBlock; ++y)
                m_pDocument->PictureA()->SetPixel(W / 2 - 12, y, Grey(y * 37 % 256));
        m_pDocument->SetPhaseModel(GetParam().phase);
        m_pDocument->SetKeepOriginal(GetParam().bKeep);
    }
    void TearDown() override {
        m_pDocument.reset();
        std::filesystem::remove_all(m_dir);
    }

    TSoundSettings Settings() const { return {GetParam().iBlock, 60.0, true, kRate}; }

    // The whole sound the document prepares for playing, once the stream has been prepared (so
    // that the stream's choices, the simple sound's start phases, come first).
    std::vector<std::int16_t> WholeSound() {
        EXPECT_TRUE(m_pDocument->PrepareSound(Settings(), nullptr));
        const int C = m_pDocument->StreamChannels();
        const std::int16_t* p = m_pDocument->Sound();
        return std::vector<std::int16_t>(
            p, p + static_cast<std::size_t>(m_pDocument->SoundFrames()) * C);
    }

    std::filesystem::path m_dir;
    std::unique_ptr<Document> m_pDocument;
};

TEST_P(StreamJoinTest, StreamedSamplesAreTheWholeSounds) {
    ASSERT_TRUE(m_pDocument->PrepareStream(Settings(), nullptr));
    EXPECT_TRUE(m_pDocument->StreamLevelExact());
    const int N = GetParam().iBlock, C = 2;
    const int W = m_pDocument->PictureA()->Width();
    const std::int64_t iFrom = static_cast<std::int64_t>(W / 2) * N - 777; // in the edit's reach
    std::unique_ptr<PlayStream> pStream = m_pDocument->OpenStream(iFrom, -1, false);
    ASSERT_TRUE(pStream);
    const std::vector<std::int16_t> streamed = ReadStream(*pStream, kFrames + GetParam().iTail);
    // A stretch over a piece's border, looped two and a half times.
    const std::int64_t iLoopFrom = 1000, iLoopTo = 40000;
    std::unique_ptr<PlayStream> pLoop = m_pDocument->OpenStream(iLoopFrom, iLoopTo, true);
    ASSERT_TRUE(pLoop);
    const std::int64_t iLoop = iLoopTo - iLoopFrom;
    const std::vector<std::int16_t> looped = ReadStream(*pLoop, iLoop * 5 / 2);
    pStream.reset();
    pLoop.reset();

    const std::vector<std::int16_t> whole = WholeSound();
    ASSERT_EQ(m_pDocument->StreamFrames(), m_pDocument->SoundFrames());
    ASSERT_EQ(streamed.size(), whole.size() - static_cast<std::size_t>(iFrom) * C);
    std::size_t iDiffering = 0;
    for (std::size_t i = 0; i < streamed.size(); ++i)
        iDiffering += streamed[i] != whole[static_cast<std::size_t>(iFrom) * C + i];
    EXPECT_EQ(iDiffering, 0u) << "of " << streamed.size();
    ASSERT_EQ(looped.size(), static_cast<std::size_t>(iLoop * 5 / 2) * C);
    iDiffering = 0;
    for (std::size_t i = 0; i < looped.size(); ++i)
        iDiffering += looped[i] != whole[static_cast<std::size_t>(iLoopFrom) * C + i % (iLoop * C)];
    EXPECT_EQ(iDiffering, 0u) << "of " << looped.size();
}

// The level of a stream made before the whole sound is the whole sound's, and a Save after it
// writes the sound that was streamed.
TEST_P(StreamJoinTest, SaveWritesWhatWasStreamed) {
    ASSERT_TRUE(m_pDocument->PrepareStream(Settings(), nullptr));
    std::unique_ptr<PlayStream> pStream = m_pDocument->OpenStream(0, -1, false);
    ASSERT_TRUE(pStream);
    const std::vector<std::int16_t> streamed =
        ReadStream(*pStream, kFrames + GetParam().iTail + GetParam().iBlock);
    pStream.reset();
    const std::filesystem::path saved = m_dir / "saved.wav";
    ASSERT_TRUE(m_pDocument->SaveSound(QString::fromStdString(saved.string()), SoundFileKind::Wav16,
                                       Settings(), nullptr));
    const std::string sFile = test::ReadFile(saved);
    ASSERT_EQ(sFile.size(), 44 + streamed.size() * 2);
    EXPECT_EQ(std::memcmp(sFile.data() + 44, streamed.data(), streamed.size() * 2), 0);
}

// A picture wider than the columns that tell a stream's level, loud in one column only: before
// a whole sound is made the stream plays louder than it (the loud frames held to the 16-bit
// range, never wrapped round), and once one is made, at its very level.
// - Simple: the loud column lies between two of the runs of columns measured.
// - Rebuilt: it lies past the first piece, whose level the stream plays at.
struct LevelCase {
    const char* sName;
    PhaseModel phase;
    int iLoud;       // the loud column
    int iFirstFrame; // the first frame checked for held and wrapped samples
};

class StreamLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(StreamLevelTest, IsTheWholeSoundsOnceKnownAndHeldToTheRangeBefore) {
    const LevelCase& level = GetParam();
    const std::filesystem::path dir = test::TempDir();
    constexpr int N = 32, W = 3000;
    Bitmap picture(W, N);
    picture.FillRect(0, 0, W, N, Grey(40));
    picture.FillRect(level.iLoud, 0, level.iLoud + 1, N, Grey(255));
    const std::filesystem::path bmp = dir / "picture.bmp";
    ASSERT_TRUE(picture.SaveBmp(QString::fromStdString(bmp.string())));
    {
        Document document(QString::fromStdString(dir.string()));
        ASSERT_TRUE(document.Load(QString::fromStdString(bmp.string()), TLoadSettings(), nullptr));
        document.SetPhaseModel(level.phase);
        const TSoundSettings settings{N, 60.0, true, kRate};
        ASSERT_TRUE(document.PrepareStream(settings, nullptr));
        EXPECT_FALSE(document.StreamLevelExact());
        std::unique_ptr<PlayStream> pStream = document.OpenStream(0, -1, false);
        ASSERT_TRUE(pStream);
        const std::vector<std::int16_t> before = ReadStream(*pStream, std::int64_t(N) * W);
        pStream.reset();
        ASSERT_TRUE(document.PrepareSound(settings, nullptr));
        const std::vector<std::int16_t> whole(document.Sound(),
                                              document.Sound() + document.SoundFrames());
        ASSERT_EQ(before.size(), whole.size());
        int iHeld = 0, iWrapped = 0;
        for (std::size_t t = std::size_t(level.iFirstFrame) * N;
             t < std::size_t(level.iLoud + 2) * N; ++t) {
            iHeld += before[t] == 32767 || before[t] == -32768;
            iWrapped += std::abs(whole[t]) > 100 && (before[t] < 0) != (whole[t] < 0);
        }
        EXPECT_GT(iHeld, 0);
        EXPECT_EQ(iWrapped, 0);

        EXPECT_TRUE(document.StreamLevelExact());
        pStream = document.OpenStream(0, -1, false);
        ASSERT_TRUE(pStream);
        EXPECT_TRUE(ReadStream(*pStream, std::int64_t(N) * W) == whole);
    }
    std::filesystem::remove_all(dir);
}

// Simple: 1005 .. 1008 lie between two measured runs. Rebuilt: the first piece is 1024 columns.
INSTANTIATE_TEST_SUITE_P(Methods, StreamLevelTest,
                         ::testing::Values(LevelCase{"Simple", PhaseModel::Simple, 1006, 1006},
                                           LevelCase{"Rebuilt", PhaseModel::Rebuilt, 2500, 2499}),
                         [](const auto& info) { return std::string(info.param.sName); });

// Where the frames handed out stand in the sound (what the cursor shows): from the stretch's
// first frame on, round again in a loop, at the end once it is over; an empty stretch hands out
// nothing.
TEST(PlayStreamTest, TellsWhereEachFrameHandedOutStands) {
    const auto frameNumbers = [](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
        for (std::int64_t t = t0; t < t1; ++t) pOut[t - t0] = static_cast<std::int16_t>(t);
        return true;
    };
    PlayStream once(frameNumbers, 1, 100, 250, false, 64);
    PlayStream looped(frameNumbers, 1, 100, 250, true, 64);
    const std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>> cases[] = {
        {0, {100, 100}},
        {149, {249, 249}},
        {150, {250, 100}},
        {449, {250, 249}},
        {10000, {250, 200}}};
    for (const auto& [iHanded, frames] : cases) {
        EXPECT_EQ(once.FrameOf(iHanded), frames.first) << iHanded;
        EXPECT_EQ(looped.FrameOf(iHanded), frames.second) << iHanded;
    }
    EXPECT_EQ(once.TotalFrames(), 150);
    EXPECT_EQ(looped.TotalFrames(), -1);
    const std::vector<std::int16_t> handed = ReadStream(looped, 400);
    for (std::size_t i = 0; i < handed.size(); ++i)
        ASSERT_EQ(handed[i], looped.FrameOf(static_cast<std::int64_t>(i))) << i;
    EXPECT_EQ(ReadStream(once, 1000).size(), 150u);
    EXPECT_TRUE(once.Ended());
    PlayStream empty(frameNumbers, 1, 80, 80, false, 64);
    std::int16_t value = 0;
    EXPECT_EQ(empty.Read(&value, 1), 0);
    EXPECT_TRUE(empty.Ended());
}

// A short looped stretch is made as far ahead as a long one: pieces of its own length, as many
// as the frames of a few whole pieces.
TEST(PlayStreamTest, MakesAShortLoopAsFarAhead) {
    PlayStream looped([](std::int64_t, std::int64_t, std::int16_t*) { return true; }, 1, 0, 10,
                      true, 64);
    for (int i = 0; i < 2000 && looped.Ready() < 3 * 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the thread makes them
    EXPECT_GE(looped.Ready(), 3 * 64);
}

// A loop over a tone whose stretch ends half a period off its start: wrapped as it is, the
// wrap is a step far above any within the stretch; joined, no step anywhere in the passes is
// above the stretch's own largest, the first pass starts at the stretch's first frame exactly,
// and every frame outside the join is the stretch's own. A lead-in plays once, before the first
// pass.
struct LoopJoinCase {
    const char* pName;
    std::int64_t iFrom, iTo; // the stretch
    std::int64_t iJoin;      // asked for
    std::int64_t iLeadIn;    // -1: none
    bool bBefore;            // the join's material lies before the stretch (else after it)
};

void PrintTo(const LoopJoinCase& join, std::ostream* pOut) { *pOut << join.pName; }

class LoopJoinTest : public ::testing::TestWithParam<LoopJoinCase> {};

TEST_P(LoopJoinTest, WrapsWithoutAStepWhenJoined) {
    const LoopJoinCase& join = GetParam();
    constexpr std::int64_t kSoundFrames = 40000;
    const auto tone = [](std::int64_t t) {
        return static_cast<std::int16_t>(
            std::lround(10000 * std::sin(2 * M_PI * 440.0 * t / kRate)));
    };
    const auto make = [&](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
        for (std::int64_t t = t0; t < t1; ++t) pOut[t - t0] = tone(t);
        return true;
    };
    PlayStream::Shape shape;
    shape.iLeadIn = join.iLeadIn;
    shape.iJoinFrames = join.iJoin;
    shape.iSoundFrames = kSoundFrames;
    PlayStream stream(make, 1, join.iFrom, join.iTo, true, 4096, shape);
    const std::int64_t L = join.iTo - join.iFrom;
    const std::int64_t iLead = join.iLeadIn < 0 ? 0 : join.iFrom - join.iLeadIn;
    const std::vector<std::int16_t> out = ReadStream(stream, iLead + 3 * L);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(iLead + 3 * L));
    int iStretchStep = 0;
    for (std::int64_t t = join.iFrom + 1; t < join.iTo; ++t)
        iStretchStep = std::max(iStretchStep, std::abs(tone(t) - tone(t - 1)));
    int iLargestStep = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        iLargestStep = std::max(iLargestStep, std::abs(out[i] - out[i - 1]));
    EXPECT_EQ(stream.JoinFrames(), std::min(join.iJoin, L / 2));
    if (join.iJoin == 0) {
        EXPECT_GT(iLargestStep, 5 * iStretchStep); // the click a join takes away
    } else {
        EXPECT_LE(iLargestStep, iStretchStep);
    }
    // Outside the join every frame is the sound's own, from the lead-in's first frame on.
    const std::int64_t J = stream.JoinFrames();
    int iDiffering = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.size()); ++i) {
        const std::int64_t t = stream.FrameOf(i);
        const bool bJoined =
            join.bBefore ? t >= join.iTo - J : i >= iLead + L && t < join.iFrom + J;
        if (!bJoined) iDiffering += out[static_cast<std::size_t>(i)] != tone(t);
    }
    EXPECT_EQ(iDiffering, 0);
    EXPECT_EQ(out[static_cast<std::size_t>(iLead)], tone(join.iFrom)); // the first pass's start
}

// 8870 frames: 0.2 s and half a period of 440 Hz (652: six and a half). Joins of 10 ms (441
// frames), one asked for longer than half the stretch.
INSTANTIATE_TEST_SUITE_P(
    Joins, LoopJoinTest,
    ::testing::Values(LoopJoinCase{"WrapsAsItIs", 20000, 28870, 0, -1, true},
                      LoopJoinCase{"IntoTheFramesBefore", 20000, 28870, 441, -1, true},
                      LoopJoinCase{"FromTheFramesAfter", 0, 8870, 441, -1, false},
                      LoopJoinCase{"AtMostHalfTheStretch", 20000, 20652, 5000, -1, true},
                      LoopJoinCase{"AfterALeadIn", 20000, 28870, 441, 11000, true}),
    [](const auto& info) { return std::string(info.param.pName); });

// The bypass: two tones of other pitches and phases, the second made beside the first; a
// switch hands out the other one at the same frames from the next read on, crossing over
// without a step larger than the larger of either sound's own within 10 ms of it, and exactly
// the one or the other sound outside the crossing; in a loop too, and back again.
struct BypassCase {
    const char* pName;
    bool bLoop;
    std::int64_t iSwitchAt; // frames handed before the switch
};

void PrintTo(const BypassCase& bypass, std::ostream* pOut) { *pOut << bypass.pName; }

class BypassTest : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassTest, SwitchesAtTheSameFrameWithoutAStep) {
    const BypassCase& bypass = GetParam();
    const auto toneOf = [](double dHz, double dPhase) {
        return [=](std::int64_t t) {
            return static_cast<std::int16_t>(
                std::lround(9000 * std::sin(2 * M_PI * dHz * t / kRate + dPhase)));
        };
    };
    const auto edited = toneOf(440, 0), loaded = toneOf(660, 2.5);
    const auto makerOf = [](auto tone) {
        return [=](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            for (std::int64_t t = t0; t < t1; ++t) pOut[t - t0] = tone(t);
            return true;
        };
    };
    PlayStream::Shape shape;
    shape.bypass = makerOf(loaded);
    shape.iSwitchFrames = 220; // 5 ms
    const std::int64_t iFrom = 1000, iTo = 9000;
    PlayStream stream(makerOf(edited), 1, iFrom, iTo, bypass.bLoop, 2048, shape);
    ASSERT_TRUE(stream.HasBypass());
    std::vector<std::int16_t> out = ReadStream(stream, bypass.iSwitchAt);
    EXPECT_EQ(stream.SwitchedAt(), -1);
    stream.SetBypass(true);
    const std::vector<std::int16_t> after = ReadStream(stream, 3000);
    EXPECT_EQ(stream.SwitchedAt(), bypass.iSwitchAt); // where the crossing over began
    stream.SetBypass(false);
    const std::vector<std::int16_t> back = ReadStream(stream, 1000);
    out.insert(out.end(), after.begin(), after.end());
    out.insert(out.end(), back.begin(), back.end());
    ASSERT_EQ(out.size(), static_cast<std::size_t>(bypass.iSwitchAt + 4000));
    const std::int64_t iBack = bypass.iSwitchAt + 3000;
    int iDiffering = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.size()); ++i) {
        const std::int64_t t = stream.FrameOf(i);
        const bool bLoaded = i >= bypass.iSwitchAt + 220 && i < iBack;
        const bool bCrossing = (i >= bypass.iSwitchAt && i < bypass.iSwitchAt + 220) ||
                               (i >= iBack && i < iBack + 220);
        if (!bCrossing)
            iDiffering += out[static_cast<std::size_t>(i)] != (bLoaded ? loaded(t) : edited(t));
    }
    EXPECT_EQ(iDiffering, 0);
    for (const std::int64_t iSwitch : {bypass.iSwitchAt, iBack}) {
        int iOwn = 0, iAcross = 0;
        for (std::int64_t i = iSwitch - 441; i < iSwitch + 441; ++i) {
            const std::int64_t t = stream.FrameOf(i), t1 = stream.FrameOf(i + 1);
            if (t1 == t + 1) // the steps of either sound within 10 ms, away from a loop's wrap
                iOwn = std::max(
                    {iOwn, std::abs(edited(t1) - edited(t)), std::abs(loaded(t1) - loaded(t))});
            iAcross = std::max(iAcross, std::abs(out[std::size_t(i) + 1] - out[std::size_t(i)]));
        }
        EXPECT_LE(iAcross, iOwn) << iSwitch;
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, BypassTest,
                         ::testing::Values(BypassCase{"MidPiece", false, 1500},
                                           BypassCase{"AtAPieceBorder", false, 2048},
                                           BypassCase{"InALoop", true, 7000}),
                         [](const auto& info) { return std::string(info.param.pName); });

// The bypass's sound is the sound as loaded: with the original kept the loaded samples, else
// the loaded pictures made the same way (the same start phases, at their own level) as a
// stream of them before the edit was; and it is offered only once the pictures have changed.
struct LoadedSoundCase {
    const char* pName;
    PhaseModel phase;
    bool bKeep;
};

void PrintTo(const LoadedSoundCase& loaded, std::ostream* pOut) { *pOut << loaded.pName; }

class LoadedSoundTest : public ::testing::TestWithParam<LoadedSoundCase> {};

TEST_P(LoadedSoundTest, BypassPlaysTheSoundAsLoaded) {
    const LoadedSoundCase& loaded = GetParam();
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec format;
    format.iChannels = 2;
    const std::vector<int> left = Channel(1, 2900, kFrames), right = Channel(2, 5100, kFrames);
    test::WriteWav(dir / "sound.wav", format, test::Interleave(left, right));
    ChannelChoice = 1;
    SetChooseChannel(nullptr);
    {
        Document document(QString::fromStdString(dir.string()));
        TLoadSettings load;
        load.iBlock = 256;
        load.dRange = 60.0;
        ASSERT_TRUE(
            document.Load(QString::fromStdString((dir / "sound.wav").string()), load, nullptr));
        document.SetPhaseModel(loaded.phase);
        document.SetKeepOriginal(loaded.bKeep);
        const TSoundSettings settings{256, 60.0, true, kRate};
        const auto streamed = [&](bool bBypass) {
            std::srand(7); // the simple sound's start phases, drawn alike each time
            EXPECT_TRUE(document.PrepareStream(settings, nullptr));
            std::unique_ptr<PlayStream> pStream = document.OpenStream(0, -1, false);
            EXPECT_EQ(pStream->HasBypass(), bBypass);
            pStream->SetBypass(true, true);
            std::vector<std::int16_t> samples = ReadStream(*pStream, document.StreamFrames());
            document.ReleaseSound();
            return samples;
        };
        const std::vector<std::int16_t> before = streamed(false); // nothing to switch to
        const int W = document.PictureA()->Width();
        TSelection erased; // a stretch with the loudest columns
        erased.SetSize(W, 256);
        erased.AddRect(W / 3, 0, W / 2, 256);
        ASSERT_TRUE(document.ErasePixels(erased.Runs()));
        const std::vector<std::int16_t> bypassed = streamed(true);
        ASSERT_EQ(bypassed.size(), before.size());
        int iDiffering = 0;
        for (std::size_t i = 0; i < before.size(); ++i) iDiffering += bypassed[i] != before[i];
        EXPECT_EQ(iDiffering, 0) << "of " << before.size();
        if (loaded.bKeep) { // the source itself
            for (std::size_t i = 0; i < before.size(); i += 1001)
                ASSERT_EQ(bypassed[i], (i % 2 == 0 ? left : right)[i / 2]) << i;
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Ways, LoadedSoundTest,
                         ::testing::Values(LoadedSoundCase{"Simple", PhaseModel::Simple, false},
                                           LoadedSoundCase{"Rebuilt", PhaseModel::Rebuilt, false},
                                           LoadedSoundCase{"Kept", PhaseModel::Simple, true}),
                         [](const auto& info) { return std::string(info.param.pName); });

INSTANTIATE_TEST_SUITE_P(
    Methods, StreamJoinTest,
    ::testing::Values(StreamCase{"Simple256", PhaseModel::Simple, false, 256},
                      StreamCase{"Simple1024", PhaseModel::Simple, false, 1024},
                      StreamCase{"Rebuilt256", PhaseModel::Rebuilt, false, 256},
                      StreamCase{"Rebuilt1024", PhaseModel::Rebuilt, false, 1024},
                      StreamCase{"RebuiltSections256", PhaseModel::Rebuilt, false, 256, 200000},
                      StreamCase{"RebuiltSections1024", PhaseModel::Rebuilt, false, 1024, 200000},
                      StreamCase{"Kept256", PhaseModel::Simple, true, 256},
                      StreamCase{"Kept1024", PhaseModel::Simple, true, 1024},
                      StreamCase{"KeptPaintedTail1024", PhaseModel::Simple, true, 1024, 1500,
                                 true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.pName; });

// The kept sound streamed around two one-column edits `gap` columns apart (near enough that
// the stretch made for one reaches the other's), from the start, from just after the first
// edit and from just after the second: the streamed samples are the whole kept sound's.
class KeptEditsStreamTest : public ::testing::TestWithParam<int> {
protected:
    static constexpr int kBlock = 256;
    void SetUp() override {
        m_dir = test::TempDir();
        test::WavSpec format;
        format.iChannels = 2;
        const std::filesystem::path wav = m_dir / "sound.wav";
        test::WriteWav(wav, format,
                       test::Interleave(Channel(1, 2900, kFrames), Channel(2, 5100, kFrames)));
        ChannelChoice = 1;
        SetChooseChannel(nullptr);
        m_pDocument = std::make_unique<Document>(QString::fromStdString(m_dir.string()));
        TLoadSettings load;
        load.iBlock = kBlock;
        load.dRange = 60.0;
        ASSERT_TRUE(m_pDocument->Load(QString::fromStdString(wav.string()), load, nullptr));
        m_pDocument->PictureA()->FillRect(kFirst, 3, kFirst + 1, 40, Grey(200));
        m_pDocument->PictureA()->FillRect(kFirst + GetParam(), 3, kFirst + GetParam() + 1, 40,
                                          Grey(30));
        m_pDocument->SetPhaseModel(PhaseModel::Simple);
        m_pDocument->SetKeepOriginal(true);
    }
    void TearDown() override {
        m_pDocument.reset();
        std::filesystem::remove_all(m_dir);
    }
    static constexpr int kFirst = 100; // the first edit's column
    std::filesystem::path m_dir;
    std::unique_ptr<Document> m_pDocument;
};

TEST_P(KeptEditsStreamTest, StreamedFromAnyFrameIsTheWholeKeptSound) {
    const TSoundSettings settings{kBlock, 60.0, true, kRate};
    const int C = 2;
    // Each start lies a column after an edit's own, within what its run writes; each stream
    // is of a sound prepared afresh (none knows the edits from a stream before).
    const std::int64_t starts[] = {0, (kFirst + 1) * kBlock + 40,
                                   (kFirst + GetParam() + 1) * kBlock + 40};
    std::vector<std::vector<std::int16_t>> streams;
    for (const std::int64_t iFrom : starts) {
        ASSERT_TRUE(m_pDocument->PrepareStream(settings, nullptr));
        std::unique_ptr<PlayStream> pStream = m_pDocument->OpenStream(iFrom, -1, false);
        ASSERT_TRUE(pStream);
        streams.push_back(ReadStream(*pStream, kFrames - iFrom));
        pStream.reset();
        m_pDocument->ReleaseSound();
    }
    ASSERT_TRUE(m_pDocument->PrepareSound(settings, nullptr));
    const std::int16_t* pWhole = m_pDocument->Sound();
    ASSERT_EQ(m_pDocument->SoundFrames(), kFrames);
    for (std::size_t k = 0; k < streams.size(); ++k) {
        SCOPED_TRACE(starts[k]);
        ASSERT_EQ(streams[k].size(), static_cast<std::size_t>(kFrames - starts[k]) * C);
        std::size_t iDiffering = 0;
        for (std::size_t i = 0; i < streams[k].size(); ++i)
            iDiffering += streams[k][i] != pWhole[static_cast<std::size_t>(starts[k]) * C + i];
        EXPECT_EQ(iDiffering, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, KeptEditsStreamTest, ::testing::Values(17, 18, 19, 40));

} // namespace
} // namespace tessaly

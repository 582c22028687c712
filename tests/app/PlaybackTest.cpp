// Playback on a real sound server (the private PulseAudio server the test script starts, with a
// null sink whose monitor is recorded here with parec). Without that server the tests skip.
#include "Playback.h"
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "LevelMeterView.h"
#include "MainWindow.h"
#include "MainWindowPlay.h"
#include "SelectionTool.h"
#include "Wav.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <set>

using namespace tessaly;

namespace {

// How long a test waits for what a loaded machine may deliver late (parec started and
// connected, a recording's tail, the end notice): far more than it takes, so only a fault
// runs it out.
constexpr int kPatienceMs = 20000;

// What the null sink played, recorded from its monitor at low latency. With a clock, each
// piece of the recording is timed as it arrives.
class Recorder {
public:
    Recorder(int iRate, int iChannels, const QElapsedTimer* pClock = nullptr)
        : m_iRate(iRate), m_iChannels(iChannels), m_pClock(pClock) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_raw += m_process.readAllStandardOutput();
            if (m_pClock) m_arrivals.push_back({m_pClock->nsecsElapsed() / 1e6, m_raw.size()});
        });
        const QString sSink = qEnvironmentVariable("TESSALY_TEST_SINK");
        m_process.start(QStringLiteral("parec"),
                        {"--latency-msec=10", "-d", sSink + ".monitor", "--raw", "--format=s16le",
                         QStringLiteral("--rate=%1").arg(iRate),
                         QStringLiteral("--channels=%1").arg(iChannels)});
        m_process.waitForStarted();
        // Recording once the monitor's samples come: the idle sink sends silence all along.
        if (!QTest::qWaitFor([this] { return !m_raw.isEmpty(); }, kPatienceMs))
            qWarning("parec records nothing");
    }
    // Whether anything louder than a tenth of the tones' level has been recorded.
    bool HeardSomething() const { return LastLoudFrame() >= 0; }

    // Each channel of everything recorded, once the recording holds the end of what was
    // played: 150 ms of silence after the last loud sample.
    std::vector<std::vector<int>> Stop() {
        const bool bEnded = QTest::qWaitFor(
            [this] {
                const qsizetype iLast = LastLoudFrame();
                return iLast >= 0 && Frames() - iLast > m_iRate * 150 / 1000;
            },
            kPatienceMs);
        if (!bEnded) qWarning("the recording holds no end of a sound");
        m_process.terminate();
        m_process.waitForFinished(3000);
        m_raw += m_process.readAllStandardOutput();
        const QByteArray& raw = m_raw;
        std::vector<std::vector<int>> channels(m_iChannels);
        const auto* p = reinterpret_cast<const std::int16_t*>(raw.constData());
        for (qsizetype i = 0; i < raw.size() / 2; ++i) channels[i % m_iChannels].push_back(p[i]);
        return channels;
    }

    // When sample frame i of the recording was played, in the clock's milliseconds: the end of
    // the piece that brought it, less the time of the frames after it in that piece.
    double PlayedAtMs(qsizetype i) const {
        const qsizetype iByte = (i + 1) * 2 * m_iChannels;
        for (const auto& [dMs, iBytes] : m_arrivals)
            if (iBytes >= iByte)
                return dMs - 1000.0 * (iBytes - iByte) / (2 * m_iChannels) / m_iRate;
        return std::nan("");
    }

private:
    qsizetype Frames() const { return m_raw.size() / (2 * m_iChannels); }
    qsizetype LastLoudFrame() const {
        const auto* p = reinterpret_cast<const std::int16_t*>(m_raw.constData());
        for (qsizetype i = m_raw.size() / 2 - 1; i >= 0; --i)
            if (std::abs(p[i]) > 1000) return i / m_iChannels;
        return -1;
    }

    QProcess m_process;
    int m_iRate;
    int m_iChannels;
    const QElapsedTimer* m_pClock;
    QByteArray m_raw;
    std::vector<std::pair<double, qsizetype>> m_arrivals;
};

// The stretch of a recording louder than a tenth of the peak: how long it lasts, how much of
// it the sound took, and the frequency from the zero crossings inside it. A machine under load
// may not feed the server in time, and the server then plays silence until the samples come
// (they come all the same, none lost): such breaks, a millisecond or more of silence where a
// tone never rests, count towards the stretch but not towards the sound.
struct Heard {
    double dSpan = 0.0;    // seconds from the first loud sample to the last
    double dSeconds = 0.0; // the span less the breaks
    double dFrequency = 0.0;
};

Heard Analyse(const std::vector<int>& v, int iRate) {
    int iPeak = 0;
    for (int x : v) iPeak = std::max(iPeak, std::abs(x));
    const int iThreshold = std::max(iPeak / 10, 1), iSilence = iPeak / 100;
    std::size_t first = v.size(), last = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i]) > iThreshold) {
            first = std::min(first, i);
            last = i;
        }
    Heard h;
    if (first >= last) return h;
    int iCrossings = 0;
    std::size_t iBreaks = 0, iQuiet = 0;
    for (std::size_t i = first + 1; i <= last; ++i) {
        iCrossings += (v[i - 1] < 0) != (v[i] < 0);
        iQuiet = std::abs(v[i]) <= iSilence ? iQuiet + 1 : 0;
        if (iQuiet == static_cast<std::size_t>(iRate / 1000)) iBreaks += iQuiet;
        if (iQuiet > static_cast<std::size_t>(iRate / 1000)) ++iBreaks;
    }
    h.dSpan = static_cast<double>(last - first) / iRate;
    h.dSeconds = static_cast<double>(last - first - iBreaks) / iRate;
    h.dFrequency = iCrossings / 2.0 / h.dSeconds;
    if (iBreaks > 0) qInfo() << "breaks in the sound:" << 1000.0 * iBreaks / iRate << "ms";
    return h;
}

std::vector<std::int16_t> Tone(double dSeconds, double dFrequency, int iRate, int iChannels) {
    std::vector<std::int16_t> v;
    for (int t = 0; t < static_cast<int>(dSeconds * iRate); ++t)
        for (int c = 0; c < iChannels; ++c)
            v.push_back(
                static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * dFrequency * t / iRate)));
    return v;
}

// Noise, unlike itself anywhere else: where a piece of a recording of it lies in it is plain.
std::vector<int> Noise(int iFrames, unsigned iSeed) {
    std::vector<int> samples(iFrames);
    unsigned x = iSeed;
    for (int& v : samples) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int>((x >> 8) % 16001) - 8000;
    }
    return samples;
}

// Where in the source the iLength recorded samples from iAt on fit best (correlation).
int PlaceInSource(const std::vector<int>& recorded, std::size_t iAt, int iLength,
                  const std::vector<int>& source) {
    double dBest = -1;
    int iBest = -1;
    for (int p = 0; p + iLength <= static_cast<int>(source.size()); ++p) {
        double dCross = 0;
        for (int i = 0; i < iLength; ++i) dCross += double(recorded[iAt + i]) * source[p + i];
        if (dCross > dBest) {
            dBest = dCross;
            iBest = p;
        }
    }
    return iBest;
}

// Where in the source the iLength recorded samples from iAt on are, sample for sample (the
// least squared difference: a tone's next period fits nearly as well by correlation).
int PlaceExactly(const std::vector<int>& recorded, std::size_t iAt, int iLength,
                 const std::vector<int>& source) {
    double dBest = HUGE_VAL;
    int iBest = -1;
    for (int p = 0; p + iLength <= static_cast<int>(source.size()); ++p) {
        double dSum = 0;
        for (int i = 0; i < iLength && dSum < dBest; ++i) {
            const double d = double(recorded[iAt + i]) - source[p + i];
            dSum += d * d;
        }
        if (dSum < dBest) {
            dBest = dSum;
            iBest = p;
        }
    }
    return iBest;
}

// The first sample louder than a tenth of the noise.
std::size_t FirstLoud(const std::vector<int>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i]) > 800) return i;
    return v.size();
}

// The most of a new playback's first moments that the test server's monitor misses: its
// recording comes in 10 ms pieces, and a stream that joins the sink may start within the piece
// being recorded (paplay loses as much: 58 to 425 frames measured).
constexpr int kStartLoss = 512;

// A window with a mono sound (noise unless given) loaded at block 1024, the loaded sound kept:
// what plays is the source's own samples.
struct NoiseWindow {
    QTemporaryDir dir;
    TForm1 form{dir.path()};
    std::vector<int> noise = Noise(2 * 44100, 7);
    bool bLoaded = false;
    explicit NoiseWindow(std::vector<int> sound = {}) {
        if (!sound.empty()) noise = std::move(sound);
        form.show();
        bLoaded = QTest::qWaitForWindowExposed(&form);
        const QString sName = dir.filePath(QStringLiteral("noise.wav"));
        test::WriteWav(sName.toStdString(), test::WavSpec{}, noise);
        form.SizesCombo->setCurrentText(QStringLiteral("1024"));
        bLoaded = form.LoadFile(sName) && bLoaded;
        form.KeepCheck->setChecked(true);
    }
    ~NoiseWindow() { form.FormClose(true); }
};

// The amplitude of frequency f in samples [iFrom, iTo) of a recording.
double AmplitudeAt(const std::vector<int>& v, std::size_t iFrom, std::size_t iTo, double f,
                   int iRate) {
    double c = 0, s = 0;
    for (std::size_t i = iFrom; i < iTo; ++i) {
        c += v[i] * std::cos(2 * M_PI * f * i / iRate);
        s += v[i] * std::sin(2 * M_PI * f * i / iRate);
    }
    return 2 * std::hypot(c, s) / std::max<std::size_t>(iTo - iFrom, 1);
}

// The end notice: whether, when and on which thread it came.
struct Notice {
    bool bCame = false;
    qint64 iAfterMs = 0;
    bool bOnGuiThread = false;
};

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (qEnvironmentVariableIsEmpty("TESSALY_TEST_SINK"))
            QSKIP("no test sound server (scripts/test.sh starts one)");
    }
    void cleanup() { StopPlayback(); }

    // Ctrl+Shift+Space: what reaches the sink is the selection with its rolls, [start - P,
    // end + Q) of the sound, sample for sample, and nothing after it; a roll reaching past the
    // sound's start or end stops there.
    void selectionPlaysWithItsRolls_data() {
        QTest::addColumn<double>("from"); // the selection, in places on the view's scale
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("pre"); // seconds
        QTest::addColumn<double>("post");
        QTest::newRow("0.3 s before, 0.2 s after") << 30.0 << 50.0 << 0.3 << 0.2;
        QTest::newRow("held at the start and the end") << 2.0 << 80.0 << 2.0 << 1.0;
    }
    void selectionPlaysWithItsRolls() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, pre);
        QFETCH(double, post);
        NoiseWindow window;
        QVERIFY(window.bLoaded);
        TForm1& form = window.form;
        form.SetRolls(pre, post);
        form.SetSelection(from, to);
        const auto frame = [](double dPlace) { return std::llround((dPlace + 0.5) * 1024); };
        const int L = static_cast<int>(window.noise.size());
        const int iFrom =
            static_cast<int>(std::max<long long>(frame(from) - std::llround(pre * 44100), 0));
        const int iTo =
            static_cast<int>(std::min<long long>(frame(to) + std::llround(post * 44100), L));
        Recorder recorder(44100, 1);
        QTest::keyClick(&form, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(IsPlaying());
        QCOMPARE(form.SelectionFrom(), from); // the marks stay on the selection
        QTRY_VERIFY_WITH_TIMEOUT(!IsPlaying(), kPatienceMs);
        const std::vector<int> recorded = recorder.Stop()[0];
        const std::size_t iFirst = FirstLoud(recorded);
        QVERIFY(iFirst + 2048 < recorded.size());
        const int iPlace = PlaceInSource(recorded, iFirst, 2048, window.noise);
        QVERIFY2(
            iPlace >= iFrom && iPlace - iFrom <= kStartLoss,
            qPrintable(QStringLiteral("heard from %1, rolled from %2").arg(iPlace).arg(iFrom)));
        const std::size_t iStart = iFirst - (iPlace - iFrom); // where frame iFrom was recorded
        QVERIFY(iStart + (iTo - iFrom) + 1000 <= recorded.size());
        int iDiffering = 0, iAfter = 0;
        for (int k = iPlace - iFrom; k < iTo - iFrom; ++k)
            iDiffering += recorded[iStart + k] != window.noise[iFrom + k];
        for (int k = 0; k < 1000; ++k) iAfter += recorded[iStart + (iTo - iFrom) + k] != 0;
        QVERIFY2(iDiffering == 0, qPrintable(QStringLiteral("%1 samples differ").arg(iDiffering)));
        QVERIFY2(iAfter == 0, qPrintable(QStringLiteral("%1 samples after the end").arg(iAfter)));
    }

    // Bypass (`) while a glide plays with an erased stretch, the original kept: from the switch
    // on the recording is the loaded glide at the very frames it would have been, sample for
    // sample once crossed over, the stream never restarted; across the switch no step above the
    // glide's own; and back again to the edited sound's silence. When the switch is heard after
    // the key is printed.
    void bypassSwitchesToTheOriginalAtTheSameFrame() {
        std::vector<int> glide(2 * 44100);
        for (std::size_t t = 0; t < glide.size(); ++t)
            glide[t] = static_cast<int>(std::lround(
                10000 * std::sin(2 * M_PI * (200.0 * t + 100.0 * t * t / 44100 / 2) / 44100)));
        NoiseWindow window(glide);
        QVERIFY(window.bLoaded);
        TForm1& form = window.form;
        TSelectionTool& tool = *form.SelectTool();
        tool.SetSelecting(true);
        PaintBox* pBox = form.PaintBox1;
        const auto xOf = [&](int iColumn) {
            return static_cast<int>(form.View().XOf(iColumn + 0.5, pBox->Width()));
        };
        QTest::mousePress(pBox, Qt::LeftButton, {}, {xOf(14), 0});
        QTest::mouseMove(pBox, {xOf(62), pBox->Height() - 1});
        QTest::mouseRelease(pBox, Qt::LeftButton, {}, {xOf(62), pBox->Height() - 1});
        tool.Erase(); // columns 14 .. 62: silent from about 0.35 s to 1.45 s
        QVERIFY(form.Doc().ChangedSinceLoad());
        QElapsedTimer clock;
        clock.start();
        Recorder recorder(44100, 1, &clock);
        QVERIFY(form.PlayStretch(0, -1, false));
        QVERIFY(form.Stream()->HasBypass());
        QTRY_VERIFY_WITH_TIMEOUT(HeardSeconds() >= 0.7, kPatienceMs);
        const double dPressMs = clock.nsecsElapsed() / 1e6;
        QTest::keyClick(&form, Qt::Key_QuoteLeft);
        QVERIFY(form.BypassCheck->isChecked());
        QCOMPARE(form.StatusLine->text(), QStringLiteral("Hearing the original"));
        QTRY_VERIFY_WITH_TIMEOUT(HeardSeconds() >= 1.1, kPatienceMs);
        QTest::keyClick(&form, Qt::Key_QuoteLeft);
        QVERIFY(!form.BypassCheck->isChecked());
        QCOMPARE(form.StatusLine->text(), QStringLiteral("Hearing the edited sound"));
        QTRY_VERIFY_WITH_TIMEOUT(!IsPlaying(), kPatienceMs);
        const std::vector<int> recorded = recorder.Stop()[0];
        // Where frame 0 was recorded, from the glide's start before the erased stretch.
        const std::size_t iFirst = FirstLoud(recorded);
        const int iPlace = PlaceExactly(recorded, iFirst, 512, glide);
        QVERIFY(iPlace >= 0 && iPlace <= kStartLoss);
        const std::size_t iStart = iFirst - iPlace;
        // The switch: the first loud sample within the erased stretch, and the one back.
        std::size_t iOn = iStart + 22050;
        while (iOn < recorded.size() && std::abs(recorded[iOn]) < 100) ++iOn;
        QVERIFY(iOn < iStart + 55000);
        std::size_t iOff = iOn + 220;
        while (iOff < recorded.size() && recorded[iOff] == glide[iOff - iStart]) ++iOff;
        QVERIFY(iOff < iStart + 60000);
        qInfo() << "the original heard" << recorder.PlayedAtMs(iOn) - dPressMs
                << "ms after the key, from frame" << iOn - iStart << "for"
                << (iOff - iOn) * 1000.0 / 44100 << "ms";
        int iDiffering = 0, iStep = 0, iGlideStep = 0;
        for (std::size_t i = iOn + 220; i < iOff; ++i)
            iDiffering += recorded[i] != glide[i - iStart];
        for (std::size_t i = iOn - 441; i < iOn + 441; ++i) {
            iStep = std::max(iStep, std::abs(recorded[i + 1] - recorded[i]));
            iGlideStep = std::max(iGlideStep, std::abs(glide[i + 1 - iStart] - glide[i - iStart]));
        }
        int iCrossing = 0; // within the crossing over itself
        for (std::size_t i = iOn; i < iOn + 220; ++i)
            iCrossing = std::max(iCrossing, std::abs(recorded[i + 1] - recorded[i]));
        qInfo() << "largest step across the switch" << iStep << "(in the crossing" << iCrossing
                << "), the glide's own within 10 ms" << iGlideStep;
        QVERIFY2(iOff - iOn > 4410, qPrintable(QString::number(iOff - iOn))); // 0.1 s and more
        QCOMPARE(iDiffering, 0);
        QVERIFY2(iStep <= iGlideStep,
                 qPrintable(QStringLiteral("%1 > %2").arg(iStep).arg(iGlideStep)));
        // Back to the edited sound: silent again (but for the rounding of the rounds) once
        // crossed over.
        int iLoudest = 0;
        for (std::size_t i = iOff + 300; i < iOff + 1000; ++i)
            iLoudest = std::max(iLoudest, std::abs(recorded[i]));
        QVERIFY2(iLoudest < 100, qPrintable(QString::number(iLoudest)));
        form.FormClose(true);
    }

    // While a steady tone plays the meter reads its peak and RMS within 0.5 dB, and the clip
    // light comes on for a sound with one full-scale sample in it, never without.
    void meterReadsTheLevelsHeardAndLightsOnAClip_data() {
        QTest::addColumn<int>("fullScale"); // the sample at 0.5 s (0: the tone's own)
        QTest::addColumn<bool>("lit");
        QTest::newRow("a tone") << 0 << false;
        QTest::newRow("one sample at full scale") << 32767 << true;
        QTest::newRow("one sample at the bottom") << -32768 << true;
    }
    void meterReadsTheLevelsHeardAndLightsOnAClip() {
        QFETCH(int, fullScale);
        QFETCH(bool, lit);
        std::vector<int> tone(44100);
        for (std::size_t t = 0; t < tone.size(); ++t)
            tone[t] = static_cast<int>(std::lround(8192 * std::sin(2 * M_PI * 997.0 * t / 44100)));
        if (fullScale != 0) tone[22050] = fullScale;
        NoiseWindow window(tone);
        QVERIFY(window.bLoaded);
        TForm1& form = window.form;
        std::vector<double> peaks, rmses;
        bool bLit = false;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            form.LevelMeter->Update();
            bLit = bLit || form.LevelMeter->ClipLit();
            const TLevels& levels = form.LevelMeter->Levels();
            const double dHeard = HeardSeconds();
            if (levels.iChannels == 1 && dHeard > 0.1 && dHeard < 0.9) {
                peaks.push_back(TLevels::Decibels(levels.peak[0]));
                rmses.push_back(TLevels::Decibels(levels.rms[0]));
            }
        });
        sampler.start(10);
        QVERIFY(form.PlayStretch(0, -1, false));
        QTRY_VERIFY_WITH_TIMEOUT(!IsPlaying(), kPatienceMs);
        sampler.stop();
        QVERIFY(peaks.size() > 20);
        std::sort(peaks.begin(), peaks.end());
        std::sort(rmses.begin(), rmses.end());
        const double dPeak = TLevels::Decibels(8192 / 32768.0); // -12.04 dBFS
        const double dRms = dPeak - 3.0103;
        qInfo() << "median peak" << peaks[peaks.size() / 2] << "RMS" << rmses[rmses.size() / 2];
        QVERIFY(std::abs(peaks[peaks.size() / 2] - dPeak) < 0.5);
        QVERIFY(std::abs(rmses[rmses.size() / 2] - dRms) < 0.5);
        QCOMPARE(bLit, lit);
        form.FormClose(true);
    }

    // A loop's first pass begins at its first frame (all but what the server's monitor misses
    // of any start), also after a pre-roll; with Shift+L a loop over a glide that ends half a
    // period off its start wraps with no step above the glide's own, where unjoined the wrap is
    // a step many times larger.
    void loopStartsAtItsFirstFrameAndJoins_data() {
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("rolled");
        QTest::newRow("as it is") << false << false;
        QTest::newRow("joined") << true << false;
        QTest::newRow("joined, after its pre-roll") << true << true;
    }
    void loopStartsAtItsFirstFrameAndJoins() {
        QFETCH(bool, joined);
        QFETCH(bool, rolled);
        // A glide from 200 to 600 Hz over 2 s: no stretch of it is like another.
        std::vector<int> glide(2 * 44100);
        for (std::size_t t = 0; t < glide.size(); ++t)
            glide[t] = static_cast<int>(std::lround(
                10000 * std::sin(2 * M_PI * (200.0 * t + 100.0 * t * t / 44100 / 2) / 44100)));
        const int iFrom = 40000;
        int iTo = iFrom + 8820; // about 0.2 s, its end as far off its start as can be
        for (int t = iFrom + 8820; t < iFrom + 9000; ++t)
            if (std::abs(glide[t] - glide[iFrom]) > std::abs(glide[iTo] - glide[iFrom])) iTo = t;
        const int L = iTo - iFrom;
        NoiseWindow window(glide);
        QVERIFY(window.bLoaded);
        TForm1& form = window.form;
        if (joined) QTest::keyClick(&form, Qt::Key_L, Qt::ShiftModifier);
        QCOMPARE(form.JoinLoops(), joined);
        const int iLeadIn = rolled ? iFrom - 22050 : -1;
        Recorder recorder(44100, 1);
        QVERIFY(form.PlayStretch(iFrom, iTo, true, iLeadIn));
        QVERIFY(QTest::qWaitFor([&] { return recorder.HeardSomething(); }, kPatienceMs));
        QTest::qWait(1000); // three passes and more
        form.PlayButton->click();
        const std::vector<int> recorded = recorder.Stop()[0];
        const std::size_t iFirst = FirstLoud(recorded);
        const int iBegin = rolled ? iLeadIn : iFrom;
        const int iPlace = PlaceExactly(recorded, iFirst, 512, glide);
        QVERIFY2(
            iPlace >= iBegin && iPlace - iBegin <= kStartLoss,
            qPrintable(QStringLiteral("heard from %1, played from %2").arg(iPlace).arg(iBegin)));
        const std::size_t iLoopStart = iFirst + (iFrom - iPlace); // where the first pass began
        QVERIFY(iLoopStart + 3 * L < recorded.size());
        int iGlideStep = 0;
        for (int t = iFrom + 1; t < iTo; ++t)
            iGlideStep = std::max(iGlideStep, std::abs(glide[t] - glide[t - 1]));
        int iWrapStep = 0; // over the last 2000 frames of two passes and the next ones' starts
        for (int k = 1; k <= 2; ++k)
            for (std::size_t i = iLoopStart + k * L - 2000; i < iLoopStart + k * L + 500; ++i)
                iWrapStep = std::max(iWrapStep, std::abs(recorded[i] - recorded[i - 1]));
        qInfo() << "largest step at the wraps" << iWrapStep << ", within the glide" << iGlideStep;
        if (joined) QVERIFY(iWrapStep <= iGlideStep);
        else QVERIFY(iWrapStep > 5 * iGlideStep);
        form.FormClose(true);
    }

    void toneIsHeardAtItsPitchAndLength_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("mono 44100") << 44100 << 1;
        QTest::newRow("stereo 22050") << 22050 << 2;
    }
    void toneIsHeardAtItsPitchAndLength() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        const std::vector<std::int16_t> tone = Tone(1.0, 440, rate, channels);
        Recorder recorder(rate, channels);
        Notice notice;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(StartPlayback(
            [&] {
                notice = {true, clock.elapsed(), QThread::currentThread() == qApp->thread()};
            },
            tone.data(), rate, channels, rate));
        QVERIFY(IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(notice.bCame, kPatienceMs);
        QVERIFY2(notice.iAfterMs >= 900, qPrintable(QString::number(notice.iAfterMs)));
        QVERIFY(notice.bOnGuiThread);
        QVERIFY(!IsPlaying());
        for (const std::vector<int>& recorded : recorder.Stop()) {
            const Heard heard = Analyse(recorded, rate);
            QVERIFY2(std::abs(heard.dSeconds - 1.0) < 0.1,
                     qPrintable(QString::number(heard.dSeconds)));
            QVERIFY2(std::abs(heard.dFrequency - 440) < 10,
                     qPrintable(QString::number(heard.dFrequency)));
        }
    }

    void stopHaltsAtOnceAndNoNoticeFollows() {
        const std::vector<std::int16_t> tone = Tone(2.0, 440, 44100, 1);
        Recorder recorder(44100, 1);
        bool bNotice = false;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(StartPlayback([&] { bNotice = true; }, tone.data(), 88200, 1, 44100));
        QVERIFY(QTest::qWaitFor([&] { return recorder.HeardSomething(); }, kPatienceMs));
        QTest::qWait(300);
        StopPlayback();
        // No more can have been played than the time from the start to the stop, and a loaded
        // machine may make that longer than the 300 ms waited once the tone was heard.
        const double dUntilStop = clock.elapsed() / 1000.0;
        QVERIFY(!IsPlaying());
        QTest::qWait(1200);
        QVERIFY(!bNotice);
        const Heard heard = Analyse(recorder.Stop()[0], 44100);
        QVERIFY2(heard.dSpan < dUntilStop + 0.05 && heard.dSeconds < 1.9, // of the 2 s tone
                 qPrintable(QStringLiteral("%1 s heard, %2 s until the stop")
                                .arg(heard.dSpan)
                                .arg(dUntilStop)));
        StopPlayback(); // stopping again does nothing
    }

    void startWhilePlayingKeepsTheFirstSound() {
        const std::vector<std::int16_t> first = Tone(0.6, 440, 44100, 1);
        const std::vector<std::int16_t> second = Tone(0.6, 880, 44100, 1);
        Recorder recorder(44100, 1);
        int iNotices = 0;
        QVERIFY(StartPlayback([&] { ++iNotices; }, first.data(), 26460, 1, 44100));
        QVERIFY(StartPlayback([&] { iNotices += 10; }, second.data(), 26460, 1, 44100));
        QTRY_COMPARE_WITH_TIMEOUT(iNotices, 1, kPatienceMs);
        const Heard heard = Analyse(recorder.Stop()[0], 44100);
        QVERIFY2(std::abs(heard.dFrequency - 440) < 10,
                 qPrintable(QString::number(heard.dFrequency)));
        QVERIFY2(std::abs(heard.dSeconds - 0.6) < 0.1, qPrintable(QString::number(heard.dSeconds)));
    }

    // Many very short sounds in a row, each let end or stopped about when its last samples go
    // out: the moments at which the server's thread may still be reporting on a sink that is
    // being let go.
    void shortSoundsEndAndStopInARow() {
        const std::vector<std::int16_t> tone = Tone(0.03, 440, 44100, 1);
        const int iFrames = static_cast<int>(tone.size());
        for (int i = 0; i < 60; ++i) {
            bool bDone = false;
            QVERIFY(StartPlayback([&] { bDone = true; }, tone.data(), iFrames, 1, 44100));
            if (i % 2 == 0) {
                QTRY_VERIFY_WITH_TIMEOUT(bDone, kPatienceMs);
            } else {
                QTest::qWait(20 + i % 7 * 5);
                StopPlayback();
            }
            QVERIFY(!IsPlaying());
        }
    }

    void windowButtonFollowsTheDevice() {
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Bitmap picture(40, 64); // a white row: a steady tone
        picture.FillRect(0, 50, 40, 51, Grey(255));
        *form.ImageA()->GetBitmap() = picture;
        form.SizesCombo->setCurrentText(QStringLiteral("64"));
        form.PlayButton->click(); // 40 x 64 frames at 44100 Hz: 58 ms
        QCOMPARE(form.PlayButton->text(), QStringLiteral("Sto&p"));
        QTRY_COMPARE_WITH_TIMEOUT(form.PlayButton->text(), QStringLiteral("&Play"), kPatienceMs);
        QCOMPARE(form.PlayButton->toolTip(), QStringLiteral("Play the sound been created"));
        QVERIFY(form.HasPreparedSound()); // kept for the next Play

        // Play, Stop, Play: the same prepared sound, no conversion (which would move the bar).
        form.ProgressBar1->setMaximum(7);
        form.SizesCombo->setCurrentText(QStringLiteral("1024")); // no effect: the sound is prepared
        form.PlayButton->click();
        QVERIFY(IsPlaying());
        form.PlayButton->click();
        QVERIFY(!IsPlaying());
        form.PlayButton->click();
        QCOMPARE(form.ProgressBar1->maximum(), 7);

        // Apply, Undo and Load during playback stop it first, then let the sound go.
        QVERIFY(IsPlaying());
        form.ImageA()->PlaceNode(1, 1, 3, 3, true);
        form.ApplyButton->click();
        QVERIFY(!IsPlaying());
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));
        QVERIFY(!form.HasPreparedSound());

        form.SizesCombo->setCurrentText(QStringLiteral("4096")); // 40 x 4096 frames: 3.7 s
        form.ProgressBar1->setMaximum(7);
        form.PlayButton->click(); // after Apply the sound is made anew
        QCOMPARE(form.ProgressBar1->maximum(), 40);
        QVERIFY(IsPlaying());
        form.UndoButton->click();
        QVERIFY(!IsPlaying());
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));

        form.PlayButton->click();
        QVERIFY(IsPlaying());
        // A Load that brings no new content changes nothing: the sound plays on.
        form.fnOpenFile = [](const QString&) { return QStringLiteral("nothing.txt"); };
        form.LoadButton->click();
        QVERIFY(IsPlaying());
        QVERIFY(form.HasPreparedSound());
        const QString sPicture = undoParent.filePath(QStringLiteral("new.bmp"));
        QVERIFY(picture.SaveBmp(sPicture));
        form.fnOpenFile = [sPicture](const QString&) { return sPicture; };
        form.LoadButton->click();
        QVERIFY(!IsPlaying());
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));
        QVERIFY(!form.HasPreparedSound());
        form.FormClose(true);
    }

    // A player put in the window's own place gets the whole prepared sound: at its end the
    // sound is handed to it again only while Loop is ticked; else playback ends there.
    void wholeSoundIsHandedAgainOnlyWhenLooped() {
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Bitmap picture(40, 64); // a white row: a steady tone of 58 ms
        picture.FillRect(0, 50, 40, 51, Grey(255));
        *form.ImageA()->GetBitmap() = picture;
        form.SizesCombo->setCurrentText(QStringLiteral("64"));
        int iHanded = 0;
        form.fnStartPlayback = [&](const std::int16_t* p, int iFrames, int iChannels, int iRate) {
            ++iHanded;
            return TServerPlayer{&form}(p, iFrames, iChannels, iRate);
        };
        form.PlayButton->click();
        QCOMPARE(iHanded, 1);
        QElapsedTimer waited;
        waited.start();
        while (form.PlayButton->text() != QStringLiteral("&Play") && iHanded == 1 &&
               waited.elapsed() < kPatienceMs)
            QTest::qWait(10);
        QTest::qWait(300); // a sound handed again would be playing by now
        QCOMPARE(iHanded, 1);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));
        QVERIFY(!IsPlaying());

        form.LoopCheck->setChecked(true);
        form.PlayButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(iHanded >= 3, kPatienceMs);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("Sto&p"));
        form.PlayButton->click();
        QVERIFY(!IsPlaying());
        form.FormClose(true);
    }

    // Undo, which lets the prepared sound go, right after the end of playback: the button says
    // Play by then, and the end makes no sound anew behind Undo's back (which would move the
    // bar).
    void endThenUndoMakesNothingAnew() {
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ImageA()->GetBitmap()->SetSize(40, 64);
        form.ImageA()->GetBitmap()->FillRect(0, 50, 40, 51, Grey(255));
        form.SizesCombo->setCurrentText(QStringLiteral("64"));
        form.ImageA()->PlaceNode(1, 1, 3, 3, true);
        form.ApplyButton->click(); // a step to undo
        form.PlayButton->click();  // 58 ms
        QElapsedTimer clock;
        clock.start();
        while (IsPlaying() && clock.elapsed() < kPatienceMs) // up to the very pass that ends it
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(!IsPlaying());
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));
        form.ProgressBar1->setMaximum(7);
        form.UndoButton->click();
        QTest::qWait(100);
        QCOMPARE(form.ProgressBar1->maximum(), 7);
        QVERIFY(!form.HasPreparedSound());
        form.FormClose(true);
    }

    // Played from a frame, or a stretch: the recording is the source from that frame on (to
    // within a hop; the test server loses the first moments of a playback), as long as the
    // stretch.
    void stretchPlaysFromItsFirstFrame_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("from 1.3 s to the end") << 57330 << -1;
        QTest::newRow("0.5 s to 0.9 s") << 22050 << 39690;
    }
    void stretchPlaysFromItsFirstFrame() {
        QFETCH(int, from);
        QFETCH(int, to);
        NoiseWindow window;
        QVERIFY(window.bLoaded);
        Recorder recorder(44100, 1);
        QVERIFY(window.form.PlayStretch(from, to, false));
        const int iEnd = to < 0 ? static_cast<int>(window.form.Doc().StreamFrames()) : to;
        QVERIFY(window.form.Doc().HasStream());
        QTRY_VERIFY_WITH_TIMEOUT(!IsPlaying(), kPatienceMs);
        const std::vector<int> recorded = recorder.Stop()[0];
        const std::size_t iFirst = FirstLoud(recorded);
        QVERIFY(iFirst + 2048 < recorded.size());
        const int iPlace = PlaceInSource(recorded, iFirst, 2048, window.noise);
        QVERIFY2(std::abs(iPlace - from) <= 1024,
                 qPrintable(QStringLiteral("heard from %1, played from %2").arg(iPlace).arg(from)));
        const Heard heard = Analyse(recorded, 44100);
        QVERIFY2(std::abs(heard.dSeconds - (iEnd - from) / 44100.0) < 0.05,
                 qPrintable(QString::number(heard.dSeconds)));
    }

    // Looped, the stretch comes again right after its last frame: the recording across the loop
    // point is the stretch's end followed at once by its start, and it goes on so.
    void loopedStretchGoesOnWithoutAGap() {
        NoiseWindow window;
        QVERIFY(window.bLoaded);
        const int iFrom = 30000, iTo = 30000 + 8820; // 0.2 s
        const int L = iTo - iFrom;
        Recorder recorder(44100, 1);
        QVERIFY(window.form.PlayStretch(iFrom, iTo, true));
        QVERIFY(QTest::qWaitFor([&] { return recorder.HeardSomething(); }, kPatienceMs));
        QTest::qWait(700);    // three passes and more
        QVERIFY(IsPlaying()); // a loop has no end
        window.form.PlayButton->click();
        QVERIFY(!IsPlaying());
        const std::vector<int> recorded = recorder.Stop()[0];
        const std::size_t iFirst = FirstLoud(recorded);
        QVERIFY(iFirst + 3 * L < recorded.size());
        const int iPlace = PlaceInSource(recorded, iFirst, 1024, window.noise);
        QVERIFY2(iPlace >= iFrom && iPlace < iFrom + 1024, qPrintable(QString::number(iPlace)));
        const std::size_t iStart = iFirst - (iPlace - iFrom); // the stretch's first frame
        // The source's stretch over and over, sample for sample, two loop points included (the
        // test server loses the first moments of a playback: the comparing starts at the first
        // sample heard).
        int iDiffering = 0;
        for (std::size_t k = iFirst - iStart; k < static_cast<std::size_t>(3 * L); ++k)
            iDiffering += recorded[iStart + k] != window.noise[iFrom + k % L];
        QVERIFY2(iDiffering == 0, qPrintable(QStringLiteral("%1 samples differ").arg(iDiffering)));
    }

    // Two steady tones, a band around the lower one selected over part of the time: the band
    // played alone holds that tone over the selection's columns, and the other one not at all.
    void bandOfTheSelectionIsHeardAlone() {
        const int N = 128, iColumns = 240, iLow = 12, iHigh = 44; // bins: 2067 and 7579 Hz
        Bitmap picture(iColumns, N);
        picture.FillRect(0, N - 1 - iLow, iColumns, N - iLow, Grey(255));
        picture.FillRect(0, N - 1 - iHigh, iColumns, N - iHigh, Grey(255));
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        *form.ImageA()->GetBitmap() = picture;
        form.SizesCombo->setCurrentText(QString::number(N));
        TSelectionTool& tool = *form.SelectTool();
        tool.SetSelecting(true);
        PaintBox* pBox = form.PaintBox1;
        const auto yOf = [&](int iBin) {
            return static_cast<int>(form.View().YOf(N - 1 - iBin + 0.5, pBox->Height()));
        };
        const auto xOf = [&](int iColumn) {
            return static_cast<int>(form.View().XOf(iColumn + 0.5, pBox->Width()));
        };
        QTest::mousePress(pBox, Qt::LeftButton, {}, {xOf(40), yOf(iLow + 6)});
        QTest::mouseMove(pBox, {xOf(140), yOf(iLow - 6)});
        QTest::mouseRelease(pBox, Qt::LeftButton, {}, {xOf(140), yOf(iLow - 6)});
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(tool.Selection().Bounds(x0, x1, y0, y1));
        QVERIFY(y0 > N - 1 - iHigh && y0 < N - 1 - iLow && y1 > N - 1 - iLow);

        Recorder recorder(44100, 1);
        tool.BandButton->click();
        QVERIFY(IsPlaying());
        QCOMPARE(form.PlayButton->text(), QStringLiteral("Sto&p"));
        // The cursor runs over the band's own columns, from the first.
        QTRY_VERIFY_WITH_TIMEOUT(form.CursorColumn() >= 0, kPatienceMs);
        QVERIFY2(form.CursorColumn() >= x0 - 1 && form.CursorColumn() <= x1 + 2,
                 qPrintable(QStringLiteral("cursor at %1, the band %2 to %3")
                                .arg(form.CursorColumn())
                                .arg(x0)
                                .arg(x1)));
        QTRY_COMPARE_WITH_TIMEOUT(form.PlayButton->text(), QStringLiteral("&Play"), kPatienceMs);
        const std::vector<int> recorded = recorder.Stop()[0];
        const Heard heard = Analyse(recorded, 44100);
        const double dSeconds = (x1 - x0 + 1.0) * N / 44100;
        QVERIFY2(std::abs(heard.dSeconds - dSeconds) < 0.05,
                 qPrintable(QStringLiteral("%1 s, not %2 s").arg(heard.dSeconds).arg(dSeconds)));
        // The loud stretch less a frame at either end, where the sound swells and fades.
        std::size_t iFirst = 0;
        while (iFirst < recorded.size() && std::abs(recorded[iFirst]) < 3000) ++iFirst;
        const std::size_t iFrom = iFirst + 2 * N;
        const std::size_t iTo = iFirst + static_cast<std::size_t>(dSeconds * 44100) - 2 * N;
        QVERIFY(iTo > iFrom + 4000 && iTo <= recorded.size());
        const double dLow = AmplitudeAt(recorded, iFrom, iTo, iLow * 44100.0 / (2 * N), 44100);
        const double dHigh = AmplitudeAt(recorded, iFrom, iTo, iHigh * 44100.0 / (2 * N), 44100);
        qInfo() << "selected tone" << dLow << ", the other" << dHigh;
        QVERIFY2(dLow > 10000 && dHigh < dLow / 1000, // 60 dB below
                 qPrintable(QStringLiteral("%1 and %2").arg(dLow).arg(dHigh)));
        form.FormClose(true);
    }

    // A click in the sound: the cursor reaches its column when the recording of what was
    // played has it, give or take 50 ms, and moves often; zoomed in, the view follows it a page
    // at a time; it goes when playback ends.
    void cursorMarksTheColumnBeingHeard() {
        const int N = 256, iColumns = 200, iClick = 140;
        Bitmap picture(iColumns, N);
        picture.FillRect(iClick, 0, iClick + 1, N, Grey(255)); // every bin at once: a click
        // Column x is the frame of 2N samples from sample x N on: the click is loudest at the
        // middle of its frame, sample (x + 1) N, which the view shows at the column's middle
        // (its phases are random: anywhere in the frame).
        const double dClickColumn = iClick + 0.5;
        const double dPlayMs = 1000.0 * iColumns * N / 44100;

        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        *form.ImageA()->GetBitmap() = picture;
        form.SizesCombo->setCurrentText(QString::number(N));
        TPictureView view = form.View(); // zoomed in: the view turns pages as the sound goes
        view.Show(0, 60);
        form.ShowView(view);
        QElapsedTimer clock;
        clock.start();
        Recorder recorder(44100, 1, &clock);
        std::vector<std::pair<double, double>> cursor; // when, at which column
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            cursor.push_back({clock.nsecsElapsed() / 1e6, form.CursorColumn()});
        });
        sampler.start(2);
        form.PlayButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(form.PlayButton->text(), QStringLiteral("&Play"), kPatienceMs);
        QTest::qWait(30);
        sampler.stop();
        QCOMPARE(form.CursorColumn(), -1.0);
        QCOMPARE(form.PaintBox1->CursorX(), -1.0);
        QCOMPARE(form.View().First() + form.View().Columns(), iColumns); // on the last page

        const std::vector<int> recorded = recorder.Stop()[0];
        qsizetype iHeard = 0;
        for (qsizetype i = 0; i < static_cast<qsizetype>(recorded.size()); ++i)
            if (std::abs(recorded[i]) > std::abs(recorded[iHeard])) iHeard = i;
        const double dHeardMs = recorder.PlayedAtMs(iHeard);
        // When the cursor says the click was heard: from the first look that finds it at or past
        // the click's column, less the columns it has gone on since. A loaded machine may look
        // late (the sampler waits its turn like everything else on the thread); what the cursor
        // shows when it is looked at is what counts.
        const double dColumnMs = 1000.0 * N / 44100;
        double dCursorMs = std::nan("");
        std::set<double> places;
        for (const auto& [dMs, dColumn] : cursor) {
            if (dColumn >= 0) places.insert(dColumn);
            if (std::isnan(dCursorMs) && dColumn >= dClickColumn)
                dCursorMs = dMs - (dColumn - dClickColumn) * dColumnMs;
        }
        qInfo() << "heard at" << dHeardMs << "ms, cursor at" << dCursorMs << "ms";
        QVERIFY2(
            std::abs(dCursorMs - dHeardMs) <= 50,
            qPrintable(QStringLiteral("cursor %1 ms, heard %2 ms").arg(dCursorMs).arg(dHeardMs)));
        QVERIFY2(places.size() >= dPlayMs / 1000 * 30, qPrintable(QString::number(places.size())));
    }

    // Loop ticked (L): the selection is played again each time it has been played out, until
    // Stop.
    void loopPlaysTheSelectionOnUntilStopped() {
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Bitmap picture(80, 64);
        picture.FillRect(0, 50, 80, 51, Grey(255));
        *form.ImageA()->GetBitmap() = picture;
        form.SizesCombo->setCurrentText(QStringLiteral("64"));
        form.SetSelection(10, 50); // 40 x 64 frames: 58 ms
        QTest::keyClick(&form, Qt::Key_L);
        QVERIFY(form.LoopCheck->isChecked());
        // Each time the cursor goes back from the selection's end to its start, a pass has been
        // played out.
        int iPasses = 0;
        double dLast = -1.0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const double c = form.CursorColumn();
            if (c < 0) return;
            if (dLast >= 0 && c < dLast - 20) ++iPasses;
            dLast = c;
        });
        sampler.start(2);
        form.PlayButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(iPasses >= 3, kPatienceMs);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("Sto&p"));
        QVERIFY(dLast >= 10 - 1 && dLast <= 50); // within the selection, half a column early
        form.PlayButton->click();
        QVERIFY(!IsPlaying());
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));
        sampler.stop();
        form.FormClose(true);
    }

    // Zoomed in during playback: a scroll of the user's away from the cursor stays (the view no
    // longer turns after it) until the cursor comes into the view again, which it then follows
    // on; F brings the view back to the cursor at once.
    void viewLeftAloneAfterAScrollUntilTheCursorComesBack() {
        const int N = 256, iColumns = 400; // 2.3 s
        Bitmap picture(iColumns, N);
        picture.FillRect(0, 100, iColumns, 101, Grey(255));
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        *form.ImageA()->GetBitmap() = picture;
        form.SizesCombo->setCurrentText(QString::number(N));
        TPictureView view = form.View();
        view.Show(0, 40);
        form.ShowView(view);
        const auto inView = [&form] {
            const double c = form.CursorColumn();
            return c >= form.View().First() && c < form.View().First() + form.View().Columns();
        };
        form.PlayButton->click();
        QVERIFY(form.Following());
        QTRY_VERIFY_WITH_TIMEOUT(form.CursorColumn() >= 10, kPatienceMs);
        form.ViewScrollBar->setValue(300); // the user looks ahead
        QVERIFY(!form.Following());
        QTRY_VERIFY_WITH_TIMEOUT(form.CursorColumn() >= 60, kPatienceMs);
        QCOMPARE(form.View().First(), 300); // not turned back to the cursor
        QVERIFY(!inView());
        QTest::keyClick(&form, Qt::Key_F);
        QVERIFY(form.Following());
        QVERIFY(inView());

        QTRY_VERIFY_WITH_TIMEOUT(form.CursorColumn() >= 100, kPatienceMs);
        form.ViewScrollBar->setValue(300);
        QVERIFY(!form.Following());
        QTRY_VERIFY_WITH_TIMEOUT(form.CursorColumn() >= 300, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(form.Following(), kPatienceMs); // the cursor came into view
        QTRY_COMPARE_WITH_TIMEOUT(form.PlayButton->text(), QStringLiteral("&Play"), kPatienceMs);
        QCOMPARE(form.View().First() + form.View().Columns(), iColumns); // followed on to the end
        form.FormClose(true);
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    PlaybackTest test;
    const int iResult = QTest::qExec(&test, argc, argv);
    StopPlayback();
    QTest::qWait(50); // a sink let go is deleted from the event loop
    return iResult;
}

#include "PlaybackTest.moc"

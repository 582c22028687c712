// The window with an hour of 44.1 kHz stereo loaded at block 1024 (two 155 037 x 1024
// pictures), at its default size, offscreen: a mouse move during a node drag, a wheel step of
// scrolling when zoomed in, a motion step of the scroll bar's thumb and a zoom step out to the
// whole picture, each from the event to the widget's pixels (grabbed). The /log ones do the same
// on the Log frequency axis; /log_colour also with the Magma colour map and the waveform strip;
// BM_FrequencyZoomStep zooms in frequency and back there. Also reports the waveform's peaks.
// BM_LoadHour, BM_ApplyHour and BM_CopyAllHour report the resident memory after the Load and at the
// peak of an Apply and of a Copy of everything, each with the peak reset before its step. The sound
// is written to a temporary folder first (635 MB) and loaded through the window.
#include "AudioOut.h"
#include "MainWindow.h"
#include "Parallel.h"
#include "SelectionTool.h"
#include "Wav.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using namespace tessaly;

constexpr int kRate = 44100;
constexpr long long kFrames = 3600LL * kRate;

TForm1* g_pForm = nullptr;
double g_dLoadedMb = 0; // resident after the Load
std::string g_sWav;     // the hour's file

// Resident and peak resident memory of the process, in MB.
double StatusMb(const char* pKey) {
    std::ifstream status("/proc/self/status");
    std::string sLine;
    while (std::getline(status, sLine))
        if (sLine.rfind(pKey, 0) == 0) return std::stod(sLine.substr(std::strlen(pKey))) / 1024.0;
    return 0;
}

// The peak resident memory (VmHWM) starts again from the resident memory now.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void PutLe(std::ofstream& out, std::uint32_t v, int iBytes) {
    for (int i = 0; i < iBytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Speech-like material: gliding tones with an envelope, a click every 7 s, a little noise.
void WriteHour(const std::string& sPath) {
    std::ofstream out(sPath, std::ios::binary);
    const std::uint32_t iData = static_cast<std::uint32_t>(kFrames * 4);
    out.write("RIFF", 4);
    PutLe(out, 36 + iData, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, 2, 2);
    PutLe(out, kRate, 4);
    PutLe(out, kRate * 4, 4);
    PutLe(out, 4, 2);
    PutLe(out, 16, 2);
    out.write("data", 4);
    PutLe(out, iData, 4);
    std::mt19937 random(1);
    std::vector<std::int16_t> chunk;
    double phaseL = 0, phaseR = 0;
    for (long long t0 = 0; t0 < kFrames; t0 += kRate) {
        chunk.clear();
        for (long long t = t0; t < std::min(kFrames, t0 + kRate); ++t) {
            const double s = static_cast<double>(t) / kRate;
            phaseL += 2 * M_PI * (300 + 200 * std::sin(s * 0.7)) / kRate;
            phaseR += 2 * M_PI * (900 + 400 * std::sin(s * 0.3)) / kRate;
            const double env = 0.5 + 0.5 * std::sin(s * 3.1);
            const double click = (t % (7 * kRate)) < 20 ? 20000 : 0;
            const double noise = static_cast<double>(random() % 2001) - 1000;
            chunk.push_back(
                static_cast<std::int16_t>(8000 * env * std::sin(phaseL) + click + noise));
            chunk.push_back(static_cast<std::int16_t>(6000 * env * std::sin(phaseR) + noise));
        }
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size() * sizeof(std::int16_t)));
    }
}

// The hour loaded through the window, stereo, as a user loads it; false when it did not load.
bool LoadHour() {
    ChannelChoice = 1; // stereo
    SetChooseChannel(nullptr);
    g_pForm->fnOpenFile = [](const QString&) { return QString::fromStdString(g_sWav); };
    g_pForm->LoadButton->click();
    QApplication::processEvents();
    if (g_pForm->ImageB()->GetBitmap()->Width() != 155037) return false;
    g_dLoadedMb = StatusMb("VmRSS:");
    return true;
}

// The first benchmark loads the hour; every other one finds it loaded (or loads it when
// BM_LoadHour was filtered out).
bool EnsureLoaded() { return g_dLoadedMb > 0 || LoadHour(); }

// The Load of the hour: the resident memory after it, and the peak during it.
void BM_LoadHour(benchmark::State& state) {
    for (auto _ : state) {
        ResetPeak();
        if (!LoadHour()) {
            state.SkipWithError("the hour did not load as two 155037-column pictures");
            return;
        }
    }
    state.counters["rss_after_load_MB"] = g_dLoadedMb;
    state.counters["peak_MB"] = StatusMb("VmHWM:");
}
BENCHMARK(BM_LoadHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

TPictureView ViewOf(int iFirst, int iColumns) {
    TPictureView view = g_pForm->View();
    view.Show(iFirst, iColumns);
    return view;
}

void Grab() {
    const QPixmap pixels = g_pForm->PaintBox1->grab();
    benchmark::DoNotOptimize(pixels.cacheKey());
    if (g_pForm->WaveformShown()) {
        const QPixmap strip = g_pForm->WaveformStrip->grab();
        benchmark::DoNotOptimize(strip.cacheKey());
    }
}

// How the boxes show the pictures, for the benchmark under way: 0 as at the first start
// (Linear, Grey, no waveform), 1 Log, 2 Log with Magma and the waveform strip.
void UseDisplay(int iDisplay) {
    g_pForm->SetAxis(iDisplay > 0 ? TFrequencyAxis::Log : TFrequencyAxis::Linear);
    g_pForm->SetColourMap(iDisplay > 1 ? TColourMap::Magma : TColourMap::Grey);
    g_pForm->SetWaveformShown(iDisplay > 1);
}

struct DisplayScope {
    explicit DisplayScope(int iDisplay) { UseDisplay(iDisplay); }
    ~DisplayScope() { UseDisplay(0); }
};

// A node of image a pressed, then moved a pixel at a time back and forth. zoomed:0 is the whole
// picture in view, zoomed:1 2000 columns of it.
// The lattice's lines follow at the release (a full paint); each move draws the marker.
void BM_DragFrame(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    g_pForm->ShowView(state.range(0) == 0 ? ViewOf(0, w) : ViewOf(w / 2, 2000));
    const QPointF node = g_pForm->ImageA()->ShownAt(2, 2);
    const QPoint from(static_cast<int>(node.x()), static_cast<int>(node.y()));
    QTest::mousePress(g_pForm->PaintBox1, Qt::LeftButton, {}, from);
    int k = 0;
    for (auto _ : state) {
        QTest::mouseMove(g_pForm->PaintBox1, from + QPoint(k % 20, k % 7));
        Grab();
        ++k;
    }
    int i = 0, j = 0;
    if (!g_pForm->ImageA()->DraggedNode(i, j) || i != 2 || j != 2)
        state.SkipWithError("the press did not pick the node");
    QTest::mouseRelease(g_pForm->PaintBox1, Qt::LeftButton, {}, from);
    g_pForm->DimXEditChange(); // a fresh lattice for the next benchmark
}
BENCHMARK(BM_DragFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->ArgNames({"zoomed", "display"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragFrame)->Name("BM_DragFrame/log")->Args({0, 1})->Unit(benchmark::kMillisecond);

// The release of a drag: the lattice and the picture painted anew.
void BM_DropRepaint(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    g_pForm->ShowView(state.range(0) == 0 ? ViewOf(0, w) : ViewOf(w / 2, 2000));
    const QPointF node = g_pForm->ImageA()->ShownAt(2, 2);
    const QPoint from(static_cast<int>(node.x()), static_cast<int>(node.y()));
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QPointF at = g_pForm->ImageA()->ShownAt(2, 2);
        const QPoint p(static_cast<int>(at.x()), static_cast<int>(at.y()));
        QTest::mousePress(g_pForm->PaintBox1, Qt::LeftButton, {}, p);
        state.ResumeTiming();
        QTest::mouseRelease(g_pForm->PaintBox1, Qt::LeftButton, {}, from + QPoint(k % 2, 0));
        Grab();
        ++k;
    }
    g_pForm->DimXEditChange();
}
BENCHMARK(BM_DropRepaint)->Arg(0)->Arg(1)->ArgNames({"zoomed"})->Unit(benchmark::kMillisecond);

// /wand with a magic wand's selection over the whole hour standing (Alt+click on the noise
// high up: most of the picture's pixels, in many spans a column), its outline drawn each step;
// /log_colour on the Log axis with the Magma map and the waveform strip.
void BM_ScrollStep(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const DisplayScope display(state.range(0) == 2 ? 2 : 0);
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    g_pForm->ShowView(ViewOf(w / 3, 3000));
    TSelectionTool& tool = *g_pForm->SelectTool();
    if (state.range(0) == 1) {
        tool.SetMode(TSelectionTool::TMode::Wand);
        QTest::mouseClick(g_pForm->PaintBox1, Qt::LeftButton, Qt::AltModifier, QPoint(200, 40));
        state.counters["selected"] = static_cast<double>(tool.Selection().Pixels());
    }
    int iDirection = -120;
    for (auto _ : state) {
        const QPoint at(100, 50);
        QWheelEvent event(at, g_pForm->PaintBox1->mapToGlobal(at), QPoint(), QPoint(0, iDirection),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g_pForm->PaintBox1, &event);
        Grab();
        if (g_pForm->View().First() + g_pForm->View().Columns() >= w) iDirection = 120;
        if (g_pForm->View().First() == 0) iDirection = -120;
    }
    tool.Escape();
    tool.SetMode(TSelectionTool::TMode::Grid);
    state.counters["waveform_peaks_MB"] = g_pForm->Doc().Waveform().Bytes() / 1048576.0;
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Name("BM_ScrollStep/wand")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Name("BM_ScrollStep/log_colour")->Arg(2)->Unit(benchmark::kMillisecond);

// A step in frequency around the middle, in and out by turns, on the Log axis with the Magma
// map and the waveform strip, zoomed in on 3000 columns.
void BM_FrequencyZoomStep(benchmark::State& state) {
    const DisplayScope display(2);
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    g_pForm->ShowView(ViewOf(w / 3, 3000));
    int k = 0;
    for (auto _ : state) {
        g_pForm->ZoomRowsBy(k++ % 2 == 0 ? 1.5 : 1 / 1.5);
        Grab();
    }
    g_pForm->ShowAllRows();
}
BENCHMARK(BM_FrequencyZoomStep)->Unit(benchmark::kMillisecond);

// The scroll bar's thumb pressed, then moved back and forth across the track, from the mouse
// events to the paint box's pixels (grabbed). moves:1 is one move at a time; moves:8 the moves
// a fast pointer makes while one frame is painted (8 a pixel apart, queued before the window
// takes them in): what the screen shows a frame after them.
QPoint ThumbCentre(QScrollBar* pBar) {
    QStyleOptionSlider option;
    option.initFrom(pBar);
    option.orientation = pBar->orientation();
    option.minimum = pBar->minimum();
    option.maximum = pBar->maximum();
    option.sliderPosition = pBar->sliderPosition();
    option.sliderValue = pBar->value();
    option.singleStep = pBar->singleStep();
    option.pageStep = pBar->pageStep();
    option.subControls = QStyle::SC_All;
    return pBar->style()
        ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, pBar)
        .center();
}

QMouseEvent* MouseEvent(QWidget* pWidget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    return new QMouseEvent(type, at, pWidget->mapToGlobal(at), Qt::LeftButton, buttons,
                           Qt::NoModifier);
}

void BM_ScrollBarDrag(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    const int iMoves = static_cast<int>(state.range(0));
    g_pForm->ShowView(ViewOf(w / 3, 3000));
    QScrollBar* pBar = g_pForm->ViewScrollBar;
    const QPoint from = ThumbCentre(pBar);
    QCoreApplication::postEvent(pBar,
                                MouseEvent(pBar, QEvent::MouseButtonPress, from, Qt::LeftButton));
    QApplication::processEvents();
    const int iFirst = g_pForm->View().First();
    int k = 0;
    for (auto _ : state) {
        for (int i = 0; i < iMoves; ++i, ++k) {
            const int iStep = k % 80 < 40 ? k % 40 + 1 : 40 - k % 40; // 1 .. 40 .. 1 pixels on
            QCoreApplication::postEvent(
                pBar, MouseEvent(pBar, QEvent::MouseMove, from + QPoint(iStep, 0), Qt::LeftButton));
        }
        QApplication::processEvents(); // the moves
        QApplication::processEvents(); // what they leave to be done after them
        Grab();
        if (!(g_pForm->ImageA()->View() == g_pForm->View()))
            state.SkipWithError("the boxes do not show the view");
    }
    if (g_pForm->View().First() == iFirst) state.SkipWithError("the drag did not scroll");
    QCoreApplication::postEvent(pBar,
                                MouseEvent(pBar, QEvent::MouseButtonRelease, from, Qt::NoButton));
    QApplication::processEvents();
}
BENCHMARK(BM_ScrollBarDrag)->Arg(1)->Arg(8)->ArgNames({"moves"})->Unit(benchmark::kMillisecond);

void BM_ZoomStep_out_to_whole(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    for (auto _ : state) {
        state.PauseTiming();
        g_pForm->ShowView(ViewOf(w / 10, static_cast<int>(w / 1.5)));
        state.ResumeTiming();
        g_pForm->ZoomBy(1 / 1.5);
        Grab();
        if (!g_pForm->View().IsWhole())
            state.SkipWithError("the step did not end at the whole picture");
    }
}
BENCHMARK(BM_ZoomStep_out_to_whole)
    ->Name("BM_ZoomStep/out_to_whole")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep_out_to_whole)
    ->Name("BM_ZoomStep/log_out_to_whole")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep_out_to_whole)
    ->Name("BM_ZoomStep/log_colour_out_to_whole")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// The first paint of a picture that changed (after an Apply or an Undo), whole in view.
void BM_PaintChangedPicture(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    g_pForm->ShowView(ViewOf(0, w));
    for (auto _ : state) {
        g_pForm->ImageA()->GetBitmap()->Row(0)[0] ^= 1u; // a new cache key: nothing drawn holds
        g_pForm->ImageA()->Paint();
        Grab();
    }
}
BENCHMARK(BM_PaintChangedPicture)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintChangedPicture)
    ->Name("BM_PaintChangedPicture/log_colour")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Play from the middle of the hour (the pool held to 2 threads), each method on content whose
// sound has not been prepared: with the simple phases, the rebuilt ones, and the loaded sound
// kept with an edit (20 columns of picture a) at the play position.
enum PlayMethod { kSimple, kRebuilt, kKept };

void ChooseMethod(int iMethod) {
    g_pForm->PhaseCheck->setChecked(iMethod == kRebuilt);
    g_pForm->KeepCheck->setChecked(iMethod == kKept);
    if (iMethod == kKept) {
        const int iMiddle = g_pForm->ImageA()->GetBitmap()->Width() / 2;
        g_pForm->ImageA()->GetBitmap()->FillRect(iMiddle - 10, 100, iMiddle + 10, 400, Grey(180));
    }
}

// What was prepared goes, as after an edit.
void LetTheSoundGo() {
    g_pForm->PhaseCheck->toggle();
    g_pForm->PhaseCheck->toggle();
}

// Whether the sink has had the first samples (the events that feed it run meanwhile).
bool WaitForTheSink() {
    QElapsedTimer clock;
    clock.start();
    while (AudioOut::Instance().HandedFrames() == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return AudioOut::Instance().HandedFrames() > 0;
}

// From the Play command to the first sample handed to the sink, ms; beside it the resident
// memory while playing over that after the Load.
void BM_PlayStart(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int iLimit = SetParallelLimit(2);
    ChooseMethod(static_cast<int>(state.range(0)));
    double dMostRss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LetTheSoundGo();
        state.ResumeTiming();
        if (!g_pForm->PlayStretch(kFrames / 2, -1, false) || !WaitForTheSink()) {
            state.SkipWithError("no sound server, or the play did not start");
            break;
        }
        state.PauseTiming();
        dMostRss = std::max(dMostRss, StatusMb("VmRSS:"));
        g_pForm->PlayButtonClick(false); // stops
        state.ResumeTiming();
    }
    state.counters["rss_over_load_MB"] = dMostRss - g_dLoadedMb;
    SetParallelLimit(iLimit);
    ChooseMethod(kSimple);
}
BENCHMARK(BM_PlayStart)
    ->Name("BM_PlayStart/simple")
    ->Arg(kSimple)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_PlayStart)
    ->Name("BM_PlayStart/rebuilt")
    ->Arg(kRebuilt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_PlayStart)
    ->Name("BM_PlayStart/kept")
    ->Arg(kKept)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Bypass while playing from the middle of the hour after an edit there (the pool held to 2
// threads): from the key (`) to the moment the server's progress reaches the first frame of
// the switch, ms (the sound server must run; the test script's private one does). Simple
// phases (the loaded pictures made beside the edited ones) and the loaded sound kept (its
// samples beside the kept sound).
void BM_BypassSwitch(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int iLimit = SetParallelLimit(2);
    ChooseMethod(static_cast<int>(state.range(0)));
    const int iMiddle = g_pForm->ImageA()->GetBitmap()->Width() / 2;
    g_pForm->ImageA()->GetBitmap()->FillRect(iMiddle - 10, 100, iMiddle + 10, 400, Grey(180));
    LetTheSoundGo();
    const auto wait = [](int iMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < iMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    double dMostMs = 0;
    if (!g_pForm->PlayStretch(kFrames / 2, -1, false) || !WaitForTheSink()) {
        state.SkipWithError("no sound server, or the play did not start");
    } else if (!g_pForm->Stream()->HasBypass()) {
        state.SkipWithError("nothing to switch to");
    } else {
        wait(500);
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            QTest::keyClick(g_pForm, Qt::Key_QuoteLeft);
            const std::int64_t iBefore = g_pForm->Stream()->SwitchedAt();
            const auto heard = [&] {
                const std::int64_t iAt = g_pForm->Stream()->SwitchedAt();
                return iAt >= 0 && iAt != iBefore &&
                       AudioOut::Instance().HeardUs() * kRate / 1000000 >= iAt;
            };
            while (!heard() && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            state.SetIterationTime(clock.nsecsElapsed() / 1e9);
            dMostMs = std::max(dMostMs, clock.nsecsElapsed() / 1e6);
            wait(150);
        }
    }
    state.counters["most_ms"] = dMostMs;
    g_pForm->PlayButtonClick(false);
    g_pForm->BypassCheck->setChecked(false);
    SetParallelLimit(iLimit);
    ChooseMethod(kSimple);
}
BENCHMARK(BM_BypassSwitch)
    ->Name("BM_BypassSwitch/simple")
    ->Arg(kSimple)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_BypassSwitch)
    ->Name("BM_BypassSwitch/kept")
    ->Arg(kKept)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

// Two minutes of play from the middle with the pool held to 2 threads: the times the sink found
// nothing made (shortfalls), and the resident memory over that after the Load at the end.
void BM_PlayForTwoMinutes(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int iLimit = SetParallelLimit(2);
    ChooseMethod(static_cast<int>(state.range(0)));
    LetTheSoundGo();
    int iShortfalls = 0;
    double dRss = 0;
    for (auto _ : state) {
        if (!g_pForm->PlayStretch(kFrames / 2, -1, false) || !WaitForTheSink()) {
            state.SkipWithError("no sound server, or the play did not start");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000 && g_pForm->Stream())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (g_pForm->Stream()) iShortfalls = g_pForm->Stream()->Shortfalls();
        dRss = StatusMb("VmRSS:");
        g_pForm->PlayButtonClick(false);
    }
    state.counters["shortfalls"] = iShortfalls;
    state.counters["rss_over_load_MB"] = dRss - g_dLoadedMb;
    SetParallelLimit(iLimit);
    ChooseMethod(kSimple);
}
// Six minutes in all: registered when TESSALY_BENCH_LONG_PLAY is set.
void RegisterLongPlays() {
    const std::pair<const char*, int> plays[] = {{"BM_PlayFor/two_minutes_simple", kSimple},
                                                 {"BM_PlayFor/two_minutes_rebuilt", kRebuilt},
                                                 {"BM_PlayFor/two_minutes_kept", kKept}};
    for (const auto& [pName, iMethod] : plays)
        benchmark::RegisterBenchmark(pName, BM_PlayForTwoMinutes)
            ->Arg(iMethod)
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(1);
}

// An Apply of a node moved in the middle of a fresh 5 x 5 grid over the columns in view:
// columns:2000 a view of 2000 columns in the middle, columns:0 the whole hour. The peak resident
// memory during the Apply (the warp and the step written) over that after the Load, and over
// that just before it; the Apply is undone after each measure.
void BM_ApplyHour(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    const int w = g_pForm->ImageA()->GetBitmap()->Width();
    const int iColumns = state.range(0) > 0 ? static_cast<int>(state.range(0)) : w;
    double dPeakOverLoad = 0, dPeakOverBefore = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_pForm->ShowView(ViewOf((w - iColumns) / 2, iColumns));
        g_pForm->DimXEditChange(); // a fresh lattice over the view
        const TGridNode& node = g_pForm->ImageA()->Node(2, 2);
        g_pForm->ImageA()->PlaceNode(2, 2, node.GetX() + 10, node.GetY() + 5, true);
        QApplication::processEvents();
        const double dBefore = StatusMb("VmRSS:");
        ResetPeak();
        state.ResumeTiming();
        g_pForm->ApplyButton->click();
        QApplication::processEvents();
        state.PauseTiming();
        const double dPeak = StatusMb("VmHWM:");
        dPeakOverLoad = std::max(dPeakOverLoad, dPeak - g_dLoadedMb);
        dPeakOverBefore = std::max(dPeakOverBefore, dPeak - dBefore);
        if (g_pForm->UndoCount() == 0) state.SkipWithError("the Apply kept no step");
        g_pForm->UndoButton->click();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_over_load_MB"] = dPeakOverLoad;
    state.counters["peak_over_before_MB"] = dPeakOverBefore;
}
BENCHMARK(BM_ApplyHour)
    ->Arg(2000)
    ->Arg(0)
    ->ArgNames({"columns"})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Everything selected (Ctrl+A) and copied: the resident memory the clip holds over that after
// the Load, and the peak during the Copy over it. Last: the clip stays.
void BM_CopyAllHour(benchmark::State& state) {
    if (!EnsureLoaded()) return state.SkipWithError("no hour loaded");
    TSelectionTool& tool = *g_pForm->SelectTool();
    for (auto _ : state) {
        tool.SelectAll();
        QApplication::processEvents();
        ResetPeak();
        tool.Copy();
    }
    state.counters["rss_over_load_MB"] = StatusMb("VmRSS:") - g_dLoadedMb;
    state.counters["peak_over_load_MB"] = StatusMb("VmHWM:") - g_dLoadedMb;
    tool.Escape(); // the selection goes; the clip stays for a Paste
}
BENCHMARK(BM_CopyAllHour)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (std::getenv("TESSALY_BENCH_LONG_PLAY")) RegisterLongPlays();
    QTemporaryDir files, undoParent;
    g_sWav = files.filePath(QStringLiteral("hour.wav")).toStdString();
    WriteHour(g_sWav);
    std::printf("before the window: resident %.0f MB\n", StatusMb("VmRSS:"));
    TForm1 form(undoParent.path());
    g_pForm = &form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    form.FormClose(true);
    benchmark::Shutdown();
    return 0;
}

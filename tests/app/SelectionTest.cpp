// Selecting a region in the window, driven through QtTest (offscreen): the modes and their keys,
// rectangles and the brush through the view's mapping, the outline as drawn, and the edits of
// the selection with Undo.
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "Document.h"
#include "MainWindow.h"
#include "PictureScale.h"
#include "PixelEdits.h"
#include "SelectionOfParts.h"
#include "SelectionTool.h"
#include "SoundFixtures.h"
#include "Wav.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <random>

using namespace tessaly;

namespace {

void Drag(QWidget* pBox, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {},
          Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(pBox, button, modifiers, from);
    QTest::mouseMove(pBox, (from + to) / 2);
    QTest::mouseMove(pBox, to);
    QTest::mouseRelease(pBox, button, modifiers, to);
}

// The box pixels drawn in the outline's colours.
QRect OutlineBounds(PaintBox* pBox) {
    const QImage shown = pBox->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect bounds;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb c = shown.pixel(x, y) & 0xffffff;
            if (c == 0x00ffff || c == 0x0000a0) bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

} // namespace

class SelectionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    test::WindowFixture m_window; // the window of each test, started in init
    TForm1& Form() { return m_window.Form(); }
    TSelectionTool& Tool() { return *Form().SelectTool(); }
    const TSelection& Selected() { return Tool().Selection(); }
    PaintBox* Box() { return Form().PaintBox1; }

    // A picture of random greys, loaded as a BMP.
    Bitmap LoadNoise(int w, int h) {
        std::mt19937 random(5);
        Bitmap picture(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.SetPixel(x, y, Grey(static_cast<int>(random() % 256)));
        const QString sName = m_files.filePath(QStringLiteral("noise.bmp"));
        picture.SaveBmp(sName);
        Form().fnOpenFile = [sName](const QString&) { return sName; };
        Form().LoadButton->click();
        return picture;
    }
    void ShowColumns(int iFirst, int iColumns) {
        TPictureView view = Form().View();
        view.Show(iFirst, iColumns);
        Form().ShowView(view);
    }
    // The column and row box pixel p stands for, through the view.
    QPoint PixelUnder(QPoint p) {
        const TPictureView view = Form().View();
        return {view.ColumnUnder(p.x(), Box()->Width()), view.RowUnder(p.y(), Box()->Height())};
    }
    void Key(int iKey, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(Form().LoadButton, static_cast<Qt::Key>(iKey), modifiers);
    }

private slots:
    void initTestCase() { test::UseFreshSettings(); }
    void init() { m_window.Start(); }
    void cleanup() { m_window.Close(); }

    // In the tool bar (they sat in the panel's margin before it had one): each shown, its hint
    // naming its key.
    void buttonsSitInTheToolBarNamingTheirKeys_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("key");
        QTest::newRow("mode") << 0 << QStringLiteral("(S");
        QTest::newRow("erase") << 1 << QStringLiteral("(E, Del");
        QTest::newRow("band") << 2 << QStringLiteral("(B)");
        QTest::newRow("gain") << 3 << QStringLiteral("(D)");
        QTest::newRow("copy") << 4 << QStringLiteral("(C, Ctrl+C)");
        QTest::newRow("repair") << 5 << QStringLiteral("(R)");
    }
    void buttonsSitInTheToolBarNamingTheirKeys() {
        QFETCH(int, button);
        QFETCH(QString, key);
        QToolButton* pButton =
            std::array{Tool().ModeButton, Tool().EraseButton, Tool().BandButton,
                       Tool().GainButton, Tool().CopyButton,  Tool().RepairButton}[button];
        QCOMPARE(pButton->parentWidget(), Form().ToolBar);
        QVERIFY(pButton->isVisible());
        QVERIFY2(pButton->toolTip().contains(key), qPrintable(pButton->toolTip()));
    }

    // R repairs the selection, across time for a region taller than wide (else across
    // frequency; Shift+R and Ctrl+R choose), as one step of Undo, saying how in the readout;
    // the pixels outside stay as they were.
    void repairFillsTheSelectionAsOneStepSayingHow_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRect>("region"); // box pixels, dragged over
        QTest::addColumn<QString>("said");
        QTest::newRow("tall: across time")
            << 0 << QRect(270, 40, 14, 220) << QStringLiteral("Repaired across time");
        QTest::newRow("wide: across frequency")
            << 0 << QRect(270, 100, 180, 26) << QStringLiteral("Repaired across frequency");
        QTest::newRow("wide, Shift: across time")
            << int(Qt::ShiftModifier) << QRect(270, 100, 180, 26)
            << QStringLiteral("Repaired across time");
        QTest::newRow("tall, Ctrl: across frequency")
            << int(Qt::ControlModifier) << QRect(270, 40, 14, 220)
            << QStringLiteral("Repaired across frequency");
    }
    void repairFillsTheSelectionAsOneStepSayingHow() {
        QFETCH(int, modifiers);
        QFETCH(QRect, region);
        QFETCH(QString, said);
        const Bitmap before = LoadNoise(200, 64);
        Key(Qt::Key_S);
        Drag(Box(), region.topLeft(), region.bottomRight());
        const TSelection selection = Selected();
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(selection.Bounds(x0, x1, y0, y1));
        QVERIFY((x1 - x0 < y1 - y0) == (region.width() < region.height()));
        Key(Qt::Key_R, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Form().Doc().UndoCount(), 1);
        QCOMPARE(Form().StatusLine->text(), said);
        const Bitmap& after = Form().Doc().PictureA();
        int iInside = 0;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 64; ++y) {
                if (selection.Contains(x, y)) iInside += after.Pixel(x, y) != before.Pixel(x, y);
                else QCOMPARE(after.Pixel(x, y), before.Pixel(x, y));
            }
        QVERIFY(iInside > selection.Pixels() / 2);
        Form().UndoButton->click();
        QCOMPARE(Form().Doc().PictureA().Image(), before.Image());
    }

    // The grid is the default: a drag moves a node and selects nothing. S: a drag over a node
    // selects and moves nothing; G: the grid again, the selection kept until a Load.
    void modesShareTheMouse() {
        LoadNoise(200, 64);
        QVERIFY(!Tool().Selecting());
        const TGridNode& node = Form().ImageA()->Node(2, 2);
        const QPoint at(static_cast<int>(node.GetX()), static_cast<int>(node.GetY()));
        Drag(Box(), at, at + QPoint(30, 10));
        QVERIFY(Form().ImageA()->Node(2, 2).IsMoved());
        QVERIFY(Selected().IsEmpty());
        Form().DimXEdit->setText(QStringLiteral("6")); // a fresh lattice
        QVERIFY(!Form().ImageA()->Node(2, 2).IsMoved());
        Key(Qt::Key_S);
        QVERIFY(Tool().Selecting());
        const TGridNode& fresh = Form().ImageA()->Node(2, 2);
        const QPoint on(static_cast<int>(fresh.GetX()), static_cast<int>(fresh.GetY()));
        Drag(Box(), on, on + QPoint(30, 10));
        QVERIFY(!Form().ImageA()->Node(2, 2).IsMoved());
        QVERIFY(!Selected().IsEmpty());
        Key(Qt::Key_G);
        QVERIFY(!Tool().Selecting());
        QVERIFY(!Selected().IsEmpty()); // kept, for the grid to be laid over it
        LoadNoise(200, 64);             // a new content of the same size: nothing selected
        QVERIFY(Selected().IsEmpty());
    }

    // Rectangles alone, added (Shift) and taken away (Ctrl), a click, the brush and its size,
    // Ctrl+A and Escape, in the whole view and zoomed in and scrolled: every pixel selected is
    // the one the view's mapping puts under the box pixels dragged over.
    void dragsSelectThroughTheView_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("columns");
        QTest::newRow("whole") << 0 << 200;
        QTest::newRow("zoomed in, scrolled") << 70 << 45;
    }
    void dragsSelectThroughTheView() {
        QFETCH(int, first);
        QFETCH(int, columns);
        LoadNoise(200, 64);
        ShowColumns(first, columns);
        Key(Qt::Key_S);
        const int W = 200, H = 64;
        std::vector<std::vector<bool>> expected(W, std::vector<bool>(H, false));
        const auto rect = [&](QPoint a, QPoint b, bool bAdd) {
            const QPoint p = PixelUnder(a), q = PixelUnder(b);
            for (int x = std::max(0, p.x()); x <= std::min(W - 1, q.x()); ++x)
                for (int y = std::max(0, p.y()); y <= std::min(H - 1, q.y()); ++y)
                    expected[x][y] = bAdd;
        };
        const auto compare = [&](const char* pAfter) {
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y)
                    QVERIFY2(Selected().Contains(x, y) == expected[x][y],
                             qPrintable(QStringLiteral("%1: %2, %3").arg(pAfter).arg(x).arg(y)));
        };
        rect({40, 30}, {90, 70}, true);
        Drag(Box(), {90, 70}, {40, 30}); // either corner first
        compare("a rectangle");
        rect({150, 10}, {200, 50}, true);
        Drag(Box(), {150, 10}, {200, 50}, Qt::ShiftModifier);
        compare("one added");
        rect({60, 40}, {170, 45}, false);
        Drag(Box(), {60, 40}, {170, 45}, Qt::ControlModifier);
        compare("one taken away");
        Drag(Box(), {10, 10}, {240, 100});
        for (auto& column : expected) std::fill(column.begin(), column.end(), false);
        rect({10, 10}, {240, 100}, true);
        compare("a new one alone");
        QTest::mouseClick(Box(), Qt::LeftButton, {}, {100, 100});
        QVERIFY(Selected().IsEmpty());

        // The brush: a round stamp of its radius in box pixels. The pixels whose middles the
        // view shows within it are selected, and no other (but the one under the stamp's middle).
        const QPoint at(120, 60);
        QTest::mouseClick(Box(), Qt::RightButton, {}, at);
        const int r = Tool().BrushRadius();
        const TPictureView view = Form().View();
        const QPoint under = PixelUnder(at);
        QVERIFY(Selected().Contains(under.x(), under.y()));
        long long iInside = 0;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                const double d = std::hypot(view.XOf(x + 0.5, Box()->Width()) - (at.x() + 0.5),
                                            view.YOf(y + 0.5, Box()->Height()) - (at.y() + 0.5));
                if (d < r - 0.01) {
                    ++iInside;
                    QVERIFY(Selected().Contains(x, y));
                }
                if (d > r + 0.01 && QPoint(x, y) != under) QVERIFY(!Selected().Contains(x, y));
            }
        QVERIFY(iInside > 2);
        Key(Qt::Key_BracketRight);
        QVERIFY(Tool().BrushRadius() > r);
        Key(Qt::Key_BracketLeft);
        Key(Qt::Key_BracketLeft);
        QVERIFY(Tool().BrushRadius() < r);
        Drag(Box(), at, at + QPoint(1, 0), Qt::ControlModifier, Qt::RightButton);
        QVERIFY(!Selected().Contains(PixelUnder(at).x(), PixelUnder(at).y()));

        Key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(Selected().Pixels(), static_cast<long long>(W) * H);
        QTest::keyClick(Form().RangeEdit, Qt::Key_Escape); // from a field too
        QVERIFY(Selected().IsEmpty());
    }

    // The outline is drawn where the view puts the selected columns and rows, however the view
    // is zoomed and scrolled; nothing of it while the selection is out of view.
    void outlineFollowsZoomAndScroll_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("columns");
        QTest::newRow("whole") << 0 << 200;
        QTest::newRow("zoomed in") << 50 << 60;
        QTest::newRow("scrolled, cut at the left") << 95 << 60;
        QTest::newRow("scrolled, cut at the right") << 20 << 70;
        QTest::newRow("out of view") << 140 << 60;
    }
    void outlineFollowsZoomAndScroll() {
        QFETCH(int, first);
        QFETCH(int, columns);
        LoadNoise(200, 64);
        Key(Qt::Key_S);
        Drag(Box(), {150, 40}, {180, 110}); // in the whole view
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(Selected().Bounds(x0, x1, y0, y1));
        QVERIFY(x0 > 60 && x1 < 130);
        ShowColumns(first, columns);
        const TPictureView view = Form().View();
        const int W = Box()->Width(), H = Box()->Height();
        const int left = static_cast<int>(std::ceil(view.XOf(x0, W)));
        const int right = static_cast<int>(std::ceil(view.XOf(x1 + 1, W))) - 1;
        const int top = static_cast<int>(std::ceil(view.YOf(y0, H)));
        const int bottom = static_cast<int>(std::ceil(view.YOf(y1 + 1, H))) - 1;
        const QRect shown = OutlineBounds(Box());
        if (right < 0 || left >= W) {
            QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("%1").arg(shown.left())));
            return;
        }
        QCOMPARE(shown,
                 QRect(QPoint(std::max(left, 0), top), QPoint(std::min(right, W - 1), bottom)));
    }

    // Zoomed out, a selection of one column (made zoomed in) still shows, in the box pixel
    // that shows its column.
    void outlineOfANarrowSelectionShowsZoomedOut() {
        LoadNoise(3000, 32);
        ShowColumns(1234, 40);
        Key(Qt::Key_S);
        const int x = static_cast<int>(Form().View().XOf(1250.5, Box()->Width()));
        Drag(Box(), {x, 50}, {x, 200});
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(Selected().Bounds(x0, x1, y0, y1));
        QCOMPARE(x0, 1250);
        QCOMPARE(x1, 1250);
        Key(Qt::Key_0, Qt::ControlModifier);
        QVERIFY(Form().View().IsWhole());
        const QRect shown = OutlineBounds(Box());
        const int at = static_cast<int>(Form().View().XOf(1250.5, Box()->Width()));
        QVERIFY2(!shown.isEmpty() && shown.left() <= at && shown.right() >= at &&
                     shown.width() <= 2,
                 qPrintable(QStringLiteral("%1 .. %2, not at %3")
                                .arg(shown.left())
                                .arg(shown.right())
                                .arg(at)));
    }

    // A loud tone raised 6 dB past full scale with the original kept, saved as the 16-bit WAV
    // the dialog offers: the window first says how many samples clip and offers a float WAV,
    // which keeps them past full scale; saved clipped, the status line counts them.
    void aSaveThatWouldClipOffersAFloatWav() {
        const QString sIn = m_files.filePath(QStringLiteral("tone.wav"));
        std::vector<double> tone(22050);
        for (std::size_t t = 0; t < tone.size(); ++t)
            tone[t] = 24000 * std::sin(2 * M_PI * 1000 * t / 44100.0);
        QVERIFY(
            test::WriteSound(sIn.toStdString(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, tone));
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));
        Form().fnOpenFile = [sIn](const QString&) { return sIn; };
        Form().LoadButton->click();
        Form().KeepCheck->click();
        Tool().SelectAll();
        Tool().fnAskGain = [](double) { return std::optional<double>(6.0); };
        Key(Qt::Key_D);
        const auto saveAnswering = [&](const QString& sName, const QString& sButton) {
            QString sAsked;
            test::AnswerNextModal([&sAsked, sButton](QWidget* pModal) -> QAbstractButton* {
                auto* pBox = qobject_cast<QMessageBox*>(pModal);
                if (!pBox) return nullptr;
                sAsked = pBox->text();
                for (QAbstractButton* pButton : pBox->buttons())
                    if (pButton->text() == sButton) return pButton;
                return nullptr;
            });
            const QString sFull = m_files.filePath(sName);
            Form().fnSaveFile = [sFull](int&) { return sFull; };
            Form().SaveButton->click();
            return sAsked;
        };
        const QString sAsked =
            saveAnswering(QStringLiteral("float.wav"), QStringLiteral("Save as float WAV"));
        QVERIFY2(sAsked.contains(QStringLiteral(" samples of the sound pass full scale and clip "
                                                "in a 16-bit file.")),
                 qPrintable(sAsked));
        SF_INFO info{};
        const std::vector<double> saved = test::ReadSoundValues(
            m_files.filePath(QStringLiteral("float.wav")).toStdString(), &info);
        QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        double dPeak = 0;
        for (double v : saved) dPeak = std::max(dPeak, std::abs(v));
        QVERIFY2(dPeak > 1.4, qPrintable(QString::number(dPeak))); // 24000 x 2 / 32768

        saveAnswering(QStringLiteral("clipped.wav"), QStringLiteral("Save clipped"));
        const QString sStatus = Form().StatusLine->text();
        QVERIFY2(sStatus.startsWith(QStringLiteral("Saved clipped.wav (")) &&
                     sStatus.endsWith(QStringLiteral(" samples clipped)")),
                 qPrintable(sStatus));
        SF_INFO clipped{};
        test::ReadSoundValues(m_files.filePath(QStringLiteral("clipped.wav")).toStdString(),
                              &clipped);
        QCOMPARE(clipped.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    // The loaded sound kept: a Gain that lifts a tone past full scale says in the readout how
    // many samples it clips, a Gain that lowers it says nothing; without the original kept
    // the sound is normalised and nothing clips.
    void gainPastFullScaleSaysHowManySamplesClip_data() {
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("clips");
        QTest::newRow("raised, kept") << 12.0 << true << true;
        QTest::newRow("lowered, kept") << -6.0 << true << false;
        QTest::newRow("raised, not kept") << 12.0 << false << false;
    }
    void gainPastFullScaleSaysHowManySamplesClip() {
        QFETCH(double, gain);
        QFETCH(bool, keep);
        QFETCH(bool, clips);
        const QString sName = m_files.filePath(QStringLiteral("tone.wav"));
        test::WriteWav(sName.toStdString(), test::WavSpec(), test::Tone(44100, 1000, 16000));
        Form().KeepCheck->setChecked(keep);
        QVERIFY(Form().LoadFile(sName));
        Key(Qt::Key_S);
        Drag(Box(), {Box()->width() / 3, 0}, {2 * Box()->width() / 3, Box()->height() - 1});
        Tool().fnAskGain = [gain](double) { return std::optional<double>(gain); };
        Form().StatusLine->setText(QString());
        Key(Qt::Key_D);
        QCOMPARE(Form().ClippedByEdits() > 0, clips);
        QCOMPARE(Form().StatusLine->text().contains(QStringLiteral("clips")), clips);
        if (clips)
            QCOMPARE(Form().StatusLine->text(),
                     QStringLiteral("The edit clips %1 samples at full scale")
                         .arg(Form().ClippedByEdits()));
    }

    // Erase (Delete), Gain (D), a fade (O) and a paste at the pointer's column and row, zoomed
    // in: each changes the selected pixels by its rule and nothing else, and Undo gives the
    // picture back.
    void editsChangeTheSelectedPixelsAndUndo() {
        const Bitmap loaded = LoadNoise(200, 64);
        ShowColumns(60, 80);
        Key(Qt::Key_S);
        Drag(Box(), {50, 20}, {120, 90});
        const TSelection region = Selected();
        const TPixelRuns runs = region.Runs();
        const Bitmap& picture = *Form().ImageA()->GetBitmap();

        Key(Qt::Key_Delete);
        Bitmap expected = loaded;
        ErasePixels(expected, runs);
        QCOMPARE(picture.Image(), expected.Image());
        Form().UndoButton->click();
        QCOMPARE(picture.Image(), loaded.Image());

        double dAsked = 0;
        Tool().fnAskGain = [&](double dLast) {
            dAsked = dLast;
            return std::optional<double>(-12.0);
        };
        Form().RangeEdit->setText(QStringLiteral("48"));
        Key(Qt::Key_D);
        QCOMPARE(dAsked, -6.0);
        expected = loaded;
        GainPixels(expected, runs, -12.0, 48.0, true);
        QCOMPARE(picture.Image(), expected.Image());
        Form().UndoButton->click();

        Form().LogCheck->setChecked(false);
        Key(Qt::Key_O); // a fade out: column by column, the share of the time left
        expected = loaded;
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(region.Bounds(x0, x1, y0, y1));
        for (const TPixelRun& run : runs)
            GainPixels(expected, {run}, 20 * std::log10((x1 - run.x + 0.5) / (x1 - x0 + 1)), 1.0,
                       false);
        QCOMPARE(picture.Image(), expected.Image());
        Form().UndoButton->click();

        Key(Qt::Key_C, Qt::ControlModifier);
        Key(Qt::Key_V, Qt::ControlModifier);
        QVERIFY(Tool().Pasting());
        const QPoint drop(200, 30);
        QTest::mouseMove(Box(), drop - QPoint(40, 0)); // follows the pointer
        QTest::mouseMove(Box(), drop);
        QTest::mouseClick(Box(), Qt::LeftButton, {}, drop);
        QVERIFY(!Tool().Pasting());
        const QPoint shift = PixelUnder(drop) - QPoint(x0, y0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool bPasted = region.Contains(x - shift.x(), y - shift.y());
                QVERIFY2(
                    picture.Pixel(x, y) ==
                        (bPasted ? loaded.Pixel(x - shift.x(), y - shift.y()) : loaded.Pixel(x, y)),
                    qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
                QCOMPARE(Selected().Contains(x, y), bPasted); // the pasted pixels are selected
            }
        QCOMPARE(Form().UndoCount(), 1);
        Form().UndoButton->click();
        QCOMPARE(picture.Image(), loaded.Image());
    }

    // Z (and Ctrl+E, the time selection's key) shows the selection's columns; Play plays their
    // time of the prepared sound.
    void zoomAndPlayTakeTheSelectionsColumns() {
        LoadNoise(200, 64);
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        Key(Qt::Key_S);
        Drag(Box(), {100, 20}, {180, 60});
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(Selected().Bounds(x0, x1, y0, y1));
        Key(Qt::Key_Z); // as close as the zoom goes, the selection in the middle
        const int iShown = std::max(x1 - x0 + 1, Form().View().FewestColumns(Box()->Width()));
        QCOMPARE(Form().View().Columns(), iShown);
        QCOMPARE(Form().View().First(), x0 - (iShown - (x1 - x0 + 1)) / 2);
        Key(Qt::Key_0, Qt::ControlModifier);
        Key(Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(Form().View().Columns(), iShown);
        QCOMPARE(Form().View().First(), x0 - (iShown - (x1 - x0 + 1)) / 2);

        const std::int16_t* pPlayed = nullptr;
        int iPlayed = 0;
        Form().fnStartPlayback = [&](const std::int16_t* p, int iFrames, int, int) {
            pPlayed = p;
            iPlayed = iFrames;
            return true;
        };
        Form().PlayButton->click();
        QVERIFY(Form().HasPreparedSound());
        // The time of columns x0 .. x1, as a time selection over them: from the middle of
        // column x0's frame (sample (x0 + 1/2) N) to that of the frame after column x1's.
        QCOMPARE(pPlayed - Form().Doc().Sound(), static_cast<std::ptrdiff_t>((x0 + 0.5) * 64));
        QCOMPARE(iPlayed, (x1 + 1 - x0) * 64);
    }

    // The lasso, the wand and the partial select in the window what the edit command selects
    // for the same input: the parts told in seconds and Hz (SelectionOfParts, the command's
    // one builder), from the clicked pixel's time and frequency or the corners' places.
    void toolsSelectAsTheEditCommandDoes_data() {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<bool>("bDragged");
        QTest::newRow("wand over the whole picture") << 2 << QList<QPoint>{{120, 40}} << false;
        QTest::newRow("partial") << 3 << QList<QPoint>{{0, -1}} << false;
        QTest::newRow("lasso dragged")
            << 1 << QList<QPoint>{{30, 20}, {160, 35}, {210, 90}, {120, 110}, {40, 80}} << true;
        QTest::newRow("lasso clicked")
            << 1 << QList<QPoint>{{50, 10}, {230, 60}, {90, 100}} << false;
    }
    void toolsSelectAsTheEditCommandDoes() {
        QFETCH(int, tool);
        QFETCH(QList<QPoint>, points);
        QFETCH(bool, bDragged);
        const int w = 300, N = 128, iRate = 44100;
        std::mt19937 random(9);
        Bitmap picture(w, N);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < w; ++x)
                picture.SetPixel(x, y, Grey(40 + static_cast<int>(random() % 20)));
        for (int x = 0; x < w; ++x) // a partial rising from bin 10 with its overtones
            for (int m = 1; m * 11 < N; ++m) {
                const int k = static_cast<int>(std::lround(m * (10.0 + x * 0.004)));
                for (int d = -1; d <= 1; ++d)
                    picture.SetPixel(x, N - 1 - (k + d), Grey(d == 0 ? 230 - 4 * m : 200 - 4 * m));
            }
        const QString sName = m_files.filePath(QStringLiteral("partial.bmp"));
        QVERIFY(picture.SaveBmp(sName));
        Form().fnOpenFile = [sName](const QString&) { return sName; };
        Form().LoadButton->click();
        const TPictureView view = Form().View();
        const int W = Box()->Width(), H = Box()->Height();
        const auto seconds = [&](double dPlace) { return SecondsAtPlace(dPlace, N, iRate); };
        const auto hertz = [&](double dRowPlace) { return HertzAtRow(dRowPlace - 0.5, N, iRate); };
        TSelectionPart part;
        if (tool == 3) { // on the partial, in the first column in view
            const int k = 10;
            points = {QPoint(0, static_cast<int>(view.YOf(N - 1 - k + 0.5, H)))};
        }
        const QPoint at = points.front();
        const int x = view.ColumnUnder(at.x(), W), y = view.RowUnder(at.y(), H);
        if (tool == 2) {
            part.kind = TSelectionPart::Kind::Wand;
            part.rect.dT0 = SecondsOfColumn(x, N, iRate);
            part.rect.dF0 = HertzAtRow(y, N, iRate);
            part.dToleranceDb = Tool().WandTolerance();
        } else if (tool == 3) {
            part.kind = TSelectionPart::Kind::Partial;
            part.rect.dT0 = SecondsOfColumn(x, N, iRate);
            part.rect.dT1 = SecondsOfColumn(w - 1, N, iRate);
            part.rect.dF0 = HertzAtRow(y, N, iRate);
        } else {
            part.kind = TSelectionPart::Kind::Polygon;
        }
        Tool().SetMode(tool == 1   ? TSelectionTool::TMode::Lasso
                       : tool == 2 ? TSelectionTool::TMode::Wand
                                   : TSelectionTool::TMode::Partial);
        if (tool == 1 && bDragged) {
            QTest::mousePress(Box(), Qt::LeftButton, {}, points.front());
            for (const QPoint& p : points) QTest::mouseMove(Box(), p);
            QTest::mouseRelease(Box(), Qt::LeftButton, {}, points.back());
        } else if (tool == 1) {
            for (const QPoint& p : points) QTest::mouseClick(Box(), Qt::LeftButton, {}, p);
            QTest::mouseDClick(Box(), Qt::LeftButton, {}, points.back());
        } else {
            QTest::mouseClick(Box(), Qt::LeftButton, tool == 2 ? Qt::AltModifier : Qt::NoModifier,
                              at);
        }
        if (tool == 1) {
            // A drag's corners: the press, each move, the release (the last repeats a move);
            // clicks: each click's, the double-click adding one where the last click was.
            QList<QPoint> corners = points;
            corners << points.back();
            for (const QPoint& p : corners)
                part.corners.push_back(
                    {seconds(view.ColumnAt(p.x() + 0.5, W)), hertz(view.RowAt(p.y() + 0.5, H))});
        }
        const TSelection expected =
            SelectionOfParts({part}, false, Form().Doc().PictureA(), iRate, {60.0, true});
        QVERIFY(expected.Pixels() > 20);
        QCOMPARE(Selected().Pixels(), expected.Pixels());
        for (int px = 0; px < w; ++px)
            for (int py = 0; py < N; ++py)
                QVERIFY2(Selected().Contains(px, py) == expected.Contains(px, py),
                         qPrintable(QStringLiteral("%1, %2").arg(px).arg(py)));
        // The readout tells the selection (two moves: the first is a move even where the last
        // event left the pointer).
        QTest::mouseMove(Box(), {5, 5});
        QTest::mouseMove(Box(), {6, 6});
        if (tool != 1 || bDragged) // after QTest's double-click the moves reach no readout
            QVERIFY2(Form().StatusLine->text().contains(
                         QStringLiteral("%1 pixels").arg(expected.Pixels())),
                     qPrintable(Form().StatusLine->text()));
        // Ctrl+I: everything else.
        Key(Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(Selected().Pixels(), static_cast<long long>(w) * N - expected.Pixels());
    }

    // Exact bounds typed select what the edit command's --rect selects; a drag on the frequency
    // ruler selects the rows between over all time, or over the time selection's columns.
    void exactBoundsAndBandsSelectByTheCommandsRule() {
        LoadNoise(40, 32);
        Form().SamplingEdit->setText(QStringLiteral("8000"));
        Tool().fnAskBounds = [](const QString&) { return QStringLiteral("0.02 0.04 375 875"); };
        Key(Qt::Key_B, Qt::ControlModifier);
        // (x + 1) 4 ms from 20 to 40 ms: columns 4 to 9; k 125 Hz from 375 to 875: bins 3 to 7.
        QCOMPARE(Selected().Pixels(), 6LL * 5);
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 32; ++y)
                QCOMPARE(Selected().Contains(x, y), x >= 4 && x <= 9 && y >= 24 && y <= 28);
        Tool().fnAskBounds = [](const QString&) { return QStringLiteral("0.04 0.02 375 875"); };
        Key(Qt::Key_B, Qt::ControlModifier); // the wrong way round: nothing changes
        QCOMPARE(Selected().Pixels(), 6LL * 5);

        QWidget* pRuler = Form().FrequencyRuler;
        const TPictureView view = Form().View();
        const int yTop = Box()->y() + static_cast<int>(view.YOf(10.5, Box()->Height()));
        const int yBottom = Box()->y() + static_cast<int>(view.YOf(14.5, Box()->Height()));
        Drag(pRuler, {10, yTop}, {10, yBottom});
        QCOMPARE(Selected().Pixels(), 40LL * 5);
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 32; ++y) QCOMPARE(Selected().Contains(x, y), y >= 10 && y <= 14);
        Form().SetSelection(20.0, 30.0); // places: the columns 20 to 29
        Drag(pRuler, {10, yTop}, {10, yBottom}, Qt::ShiftModifier);
        QCOMPARE(Selected().Pixels(), 40LL * 5); // added, inside the band already
        Drag(pRuler, {10, yTop}, {10, yBottom}, Qt::ControlModifier);
        QCOMPARE(Selected().Pixels(), 30LL * 5);
        QVERIFY(!Selected().Contains(25, 12) && Selected().Contains(19, 12));
    }

    // With stereo content the tool bar offers Both, Left and Right: with Right chosen an erase
    // and a selection-bound Apply change the lower picture alone; mono content hides it.
    void oneChannelChosenEditsThatPictureAlone() {
        const QString sName = m_files.filePath(QStringLiteral("stereo.wav"));
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(
            sName.toStdString(), spec,
            test::Interleave(test::Tone(22050, 700, 9000), test::Tone(22050, 1500, 9000)));
        ChannelChoice = 1;
        SetChooseChannel(nullptr);
        QVERIFY(Form().LoadFile(sName));
        QVERIFY(Form().Doc().Stereo());
        QVERIFY(Tool().ChannelAction->isVisible());
        const Bitmap before[2] = {Form().Doc().PictureA(), Form().Doc().PictureB()};
        Key(Qt::Key_S);
        Drag(Box(), {Box()->width() / 3, 0}, {2 * Box()->width() / 3, Box()->height() - 1});
        Tool().ChannelChoice->setCurrentIndex(2); // Right
        QCOMPARE(Tool().Channel(), 1);
        Key(Qt::Key_E);
        QCOMPARE(Form().Doc().PictureA().Image(), before[0].Image());
        QVERIFY(Form().Doc().PictureB().Image() != before[1].Image());
        QCOMPARE(Tool().ApplyBounds().iChannel, 1);
        const QString sMono = m_files.filePath(QStringLiteral("mono.wav"));
        test::WriteWav(sMono.toStdString(), test::WavSpec(), test::Tone(22050, 700, 9000));
        QVERIFY(Form().LoadFile(sMono));
        QVERIFY(!Tool().ChannelAction->isVisible());
        QCOMPARE(Tool().Channel(), -1);
    }

    // A rectangle selection's edge, grabbed within a few pixels, follows the pointer; the
    // others stay. A plain click on it still clears.
    void rectangleEdgesCanBeDragged() {
        LoadNoise(200, 64);
        Key(Qt::Key_S);
        Drag(Box(), {40, 30}, {120, 80});
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(Selected().Bounds(x0, x1, y0, y1));
        const TPictureView view = Form().View();
        const int W = Box()->Width(), H = Box()->Height();
        const int xRight = static_cast<int>(std::lround(view.XOf(x1 + 1, W)));
        const int yMiddle = static_cast<int>(view.YOf((y0 + y1) / 2.0, H));
        Drag(Box(), {xRight, yMiddle}, {xRight + 60, yMiddle});
        int a = 0, b = 0, c = 0, d = 0;
        QVERIFY(Selected().Bounds(a, b, c, d));
        QCOMPARE(a, x0);
        QCOMPARE(c, y0);
        QCOMPARE(d, y1);
        QCOMPARE(b + 1, static_cast<int>(std::lround(view.ColumnAt(xRight + 60, W))));
        QCOMPARE(Selected().Pixels(), static_cast<long long>(b - a + 1) * (d - c + 1));
        const int yTop = static_cast<int>(std::lround(view.YOf(y0, H)));
        QTest::mouseClick(Box(), Qt::LeftButton, {}, {(xRight + 60 + 40) / 2, yTop});
        QVERIFY(Selected().IsEmpty());
    }
};

QTEST_MAIN(SelectionTest)

#include "SelectionTest.moc"

// The view over the picture in the window: zoom and scroll by wheel, keys and scroll bar, an
// Apply on the columns in view, the rulers and the readout, driven through QtTest (offscreen).
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "MainWindow.h"
#include "SelectionTool.h"
#include "Spectrogram.h"
#include "Wav.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace tessaly;

namespace {

void Wheel(QWidget* pWidget, QPoint at, int iAngle,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(at, pWidget->mapToGlobal(at), QPoint(), QPoint(0, iAngle), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pWidget, &event);
}

bool SameColumns(const Bitmap& a, const Bitmap& b, int x0, int x1) {
    for (int y = 0; y < a.Height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

// The number before sUnit in the readout line ("1000 Hz"), or NaN.
double ReadoutValue(const QString& sLine, const QString& sUnit) {
    const QRegularExpression number(QStringLiteral("(-?[0-9.]+) ") +
                                    QRegularExpression::escape(sUnit));
    const QRegularExpressionMatch m = number.match(sLine);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

// The column and row a readout line names ("column 12, row 3" under the pointer, "at column
// 12.5, row 3.0" for a dragged node), or NaN.
QPointF ReadoutPlace(const QString& sLine) {
    const QRegularExpression place(QStringLiteral("column (-?[0-9.]+), row (-?[0-9.]+)"));
    const QRegularExpressionMatch m = place.match(sLine);
    if (!m.hasMatch()) return {std::nan(""), std::nan("")};
    return {m.captured(1).toDouble(), m.captured(2).toDouble()};
}

// A linear ruler scale: dFrom at its first pixel, dTo iLength pixels on.
RulerScale LinearScale(double dFrom, double dTo, int iLength, int iFrom = 0) {
    RulerScale s;
    s.fnKnown = [] { return true; };
    s.fnValueAt = [=](double dPixel) { return dFrom + dPixel * (dTo - dFrom) / iLength; };
    s.fnPixelOf = [=](double dValue) { return (dValue - dFrom) * iLength / (dTo - dFrom); };
    s.iFrom = iFrom;
    s.iLength = iLength;
    return s;
}

// Ticks as "position label" entries.
QStringList Entries(const std::vector<RulerTick>& ticks) {
    QStringList entries;
    for (const RulerTick& tick : ticks)
        entries << QString::number(tick.iPosition) + ' ' + tick.sLabel;
    return entries;
}

} // namespace

class ViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    test::WindowFixture m_window; // the window of each test, started in init
    TForm1& Form() { return m_window.Form(); }

    void LoadFile(const QString& sName) {
        Form().fnOpenFile = [sName](const QString&) { return sName; };
        Form().LoadButton->click();
    }
    // A picture of random greys, w x h, loaded as a BMP.
    Bitmap LoadNoise(int w, int h) {
        std::mt19937 random(5);
        Bitmap picture(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.SetPixel(x, y, Grey(static_cast<int>(random() % 256)));
        const QString sName = m_files.filePath(QStringLiteral("noise.bmp"));
        picture.SaveBmp(sName);
        LoadFile(sName);
        return picture;
    }
    void ShowColumns(int iFirst, int iColumns) {
        TPictureView view = Form().View();
        view.Show(iFirst, iColumns);
        Form().ShowView(view);
    }

private slots:
    void initTestCase() { test::UseFreshSettings(); }
    void init() { m_window.Start(); }
    void cleanup() { m_window.Close(); }

    void wheelKeysAndScrollBarMoveOneSharedView() {
        const std::vector<int> tone = test::Tone(44100 * 2, 700, 8000);
        const std::string sName = m_files.filePath("stereo.wav").toStdString();
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(sName, spec, test::Interleave(tone, tone));
        Form().SizesCombo->setCurrentText(QStringLiteral("32"));
        LoadFile(QString::fromStdString(sName));
        const int w = Form().ImageA()->GetBitmap()->Width();
        QVERIFY(w > 2000);
        QVERIFY(Form().View().IsWhole());
        QVERIFY(!Form().ViewScrollBar->isEnabled());

        const int iAnchorX = 100;
        const double dAnchor = Form().View().ColumnAt(iAnchorX, Form().PaintBox1->Width());
        Wheel(Form().PaintBox1, QPoint(iAnchorX, 50), 120, Qt::ControlModifier);
        QVERIFY(!Form().View().IsWhole());
        QVERIFY(qAbs(Form().View().ColumnAt(iAnchorX, Form().PaintBox1->Width()) - dAnchor) < 2);
        QVERIFY(Form().ImageA()->View() == Form().View());
        QVERIFY(Form().ImageB()->View() == Form().View()); // both channels, one view

        const int iFirst = Form().View().First();
        Wheel(Form().PaintBox2, QPoint(50, 50), -120); // down: later in time
        QVERIFY(Form().View().First() > iFirst);
        QCOMPARE(Form().ViewScrollBar->value(), Form().View().First());
        Form().ViewScrollBar->setValue(0);
        QCOMPARE(Form().View().First(), 0);
        QVERIFY(Form().ImageB()->View() == Form().View());

        for (int k = 0; k < 40; ++k) QTest::keyClick(&Form(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(Form().View().Columns(),
                 Form().View().FewestColumns(Form().PaintBox1->Width())); // 8 pixels a column
        QTest::keyClick(&Form(), Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(Form().View().Columns() > Form().View().FewestColumns(Form().PaintBox1->Width()));
        QTest::keyClick(&Form(), Qt::Key_0, Qt::ControlModifier);
        QVERIFY(Form().View().IsWhole());
    }

    // The lattice is laid over the columns in view; the Apply changes those columns only, and
    // moves not yet applied stay with their columns when the view is scrolled.
    void applyWhileZoomedChangesOnlyTheColumnsInView() {
        const Bitmap before = LoadNoise(400, 64);
        ShowColumns(100, 100);
        QCOMPARE(Form().ImageA()->GridFrame().First(), 100);
        const TGridNode& node = Form().ImageA()->Node(2, 2);
        const QPoint from(static_cast<int>(node.GetX()), static_cast<int>(node.GetY()));
        QTest::mousePress(Form().PaintBox1, Qt::LeftButton, {}, from);
        QTest::mouseMove(Form().PaintBox1, from + QPoint(20, 10));
        QTest::mouseRelease(Form().PaintBox1, Qt::LeftButton, {}, from + QPoint(25, 10));
        QVERIFY(Form().StatusLine->text().startsWith(QStringLiteral("node 2, 2 at column")));
        const double dShown = Form().ImageA()->ShownAt(2, 2).x();

        Wheel(Form().PaintBox1, QPoint(50, 50), -120); // scrolled: the moved lattice stays put
        const int iScrolled = Form().View().First() - 100;
        QVERIFY(iScrolled > 0);
        QCOMPARE(Form().ImageA()->GridFrame().First(), 100);
        const double dPixelsPerColumn = (Form().PaintBox1->Width()) / 100.0;
        QVERIFY(qAbs(Form().ImageA()->ShownAt(2, 2).x() - (dShown - iScrolled * dPixelsPerColumn)) <
                1e-6);

        Form().ApplyButton->click();
        const Bitmap& after = *Form().ImageA()->GetBitmap();
        QVERIFY(SameColumns(after, before, 0, 100));
        QVERIFY(SameColumns(after, before, 200, 400));
        QVERIFY(!SameColumns(after, before, 100, 200));
        Form().UndoButton->click();
        QVERIFY(SameColumns(*Form().ImageA()->GetBitmap(), before, 0, 400));
        QCOMPARE(Form().View().First(), 100 + iScrolled); // Undo keeps the view
    }

    // A tone of 1000 Hz: the readout names 1000 Hz within a bin at its row, the time of the
    // column under the pointer is its frame's centre (x + 1) N / rate, and the rulers say the
    // same at the column's middle.
    void readoutAndRulersNameTimeFrequencyAndLevel() {
        const int iRate = 8000, N = 256;
        const std::string sName = m_files.filePath("tone.wav").toStdString();
        test::WavSpec spec;
        spec.iRate = iRate;
        test::WriteWav(sName, spec, test::Tone(iRate * 2, 1000, 8000, iRate));
        Form().SizesCombo->setCurrentText(QString::number(N));
        LoadFile(QString::fromStdString(sName));
        const Bitmap& picture = *Form().ImageA()->GetBitmap();
        QCOMPARE(picture.Height(), N);
        ShowColumns(10, 40);
        const int iColumn = 30;
        int iRow = 0;
        for (int y = 0; y < N; ++y)
            if (RedOf(picture.Pixel(iColumn, y)) > RedOf(picture.Pixel(iColumn, iRow))) iRow = y;
        const int W = Form().PaintBox1->Width(), H = Form().PaintBox1->Height();
        const int x = static_cast<int>((iColumn - 10 + 0.5) * W / 40);
        const int y = static_cast<int>((iRow + 0.5) * H / N);
        QTest::mouseMove(Form().PaintBox1, QPoint(x, y));
        const QString sLine = Form().StatusLine->text();
        const double dBin = iRate / (2.0 * N);
        QVERIFY2(qAbs(ReadoutValue(sLine, QStringLiteral("Hz")) - 1000) <= dBin, qPrintable(sLine));
        QCOMPARE(ReadoutValue(sLine, QStringLiteral("s")),
                 std::round(1000.0 * (iColumn + 1) * N / iRate) / 1000);
        QVERIFY2(qAbs(ReadoutValue(sLine, QStringLiteral("dB"))) < 1.0,
                 qPrintable(sLine)); // the loudest
        // The rulers: the column's time at its middle, the tone's row at 1000 Hz.
        const RulerScale& time = Form().TimeRuler->scale;
        QVERIFY(qAbs(time.fnValueAt((iColumn - 10 + 0.5) * double(W) / 40) -
                     double(iColumn + 1) * N / iRate) < 1e-9);
        const RulerScale& frequency = Form().FrequencyRuler->scales.at(0);
        QVERIFY(qAbs(frequency.fnPixelOf(1000) - (iRow + 0.5) * H / N) <= double(H) / N);
    }

    // Under one pixel the readout and a node dragged there name the same column and row, zoomed
    // out (a box pixel spans several columns) and zoomed in, on every frequency axis.
    void pointerAndDraggedNodeReadoutsAgree_data() {
        QTest::addColumn<int>("iAxis");
        QTest::newRow("Linear") << static_cast<int>(TFrequencyAxis::Linear);
        QTest::newRow("Log") << static_cast<int>(TFrequencyAxis::Log);
        QTest::newRow("Mel") << static_cast<int>(TFrequencyAxis::Mel);
    }
    void pointerAndDraggedNodeReadoutsAgree() {
        QFETCH(int, iAxis);
        PaintBox* pBox = Form().PaintBox1;
        const int W = pBox->Width(), H = pBox->Height();
        for (const auto& [iFirst, iColumns] : {std::pair{0, 3000}, {1000, 90}}) {
            LoadNoise(3000, 64); // a fresh lattice, laid over the view shown next
            Form().SetAxis(static_cast<TFrequencyAxis>(iAxis));
            ShowColumns(iFirst, iColumns);
            QPoint node = Form().ImageA()->ShownAt(2, 2).toPoint();
            for (const QPoint at :
                 {QPoint(W - 9, H - 9), QPoint(W / 2 + 7, H / 3), QPoint(5, H - 20)}) {
                QTest::mouseMove(pBox, at);
                const QString sPointed = Form().StatusLine->text();
                QTest::mousePress(pBox, Qt::LeftButton, {}, node);
                QTest::mouseMove(pBox, at);
                const QString sDragged = Form().StatusLine->text();
                QTest::mouseRelease(pBox, Qt::LeftButton, {}, at);
                node = Form().ImageA()->ShownAt(2, 2).toPoint();
                QCOMPARE(node, at);
                // The node's place is told to a tenth, within the pixel's column and row.
                const QPointF pointed = ReadoutPlace(sPointed), dragged = ReadoutPlace(sDragged);
                QVERIFY2(dragged.x() >= pointed.x() && dragged.x() <= pointed.x() + 1,
                         qPrintable(sPointed + " / " + sDragged));
                QVERIFY2(dragged.y() >= pointed.y() && dragged.y() <= pointed.y() + 1,
                         qPrintable(sPointed + " / " + sDragged));
            }
        }
        Form().SetAxis(TFrequencyAxis::Linear);
    }

    // The level of a grey is told exactly: a grey step is 0.23 dB in a 60 dB range.
    void readoutTellsTheLevelOfAGrey_data() {
        QTest::addColumn<int>("iGrey");
        QTest::addColumn<bool>("bLog");
        QTest::addColumn<int>("iRange");
        QTest::addColumn<QString>("sLevel");
        QTest::newRow("127, 60 dB") << 127 << true << 60 << "-30.1 dB";
        QTest::newRow("200, 60 dB") << 200 << true << 60 << "-12.9 dB";
        QTest::newRow("128, 90 dB") << 128 << true << 90 << "-44.8 dB";
        QTest::newRow("255, 60 dB") << 255 << true << 60 << "0.0 dB";
        QTest::newRow("127, linear") << 127 << false << 60 << "x 0.498";
    }
    void readoutTellsTheLevelOfAGrey() {
        QFETCH(int, iGrey);
        QFETCH(bool, bLog);
        QFETCH(int, iRange);
        QFETCH(QString, sLevel);
        Bitmap picture(40, 32);
        picture.FillRect(0, 0, 40, 32, Grey(iGrey));
        const QString sName = m_files.filePath(QStringLiteral("grey.bmp"));
        QVERIFY(picture.SaveBmp(sName));
        LoadFile(sName);
        Form().LogCheck->setChecked(bLog);
        Form().RangeEdit->setText(QString::number(iRange));
        // Two moves: the first is a move even where the last row left the pointer.
        QTest::mouseMove(Form().PaintBox1, QPoint(90, 90));
        QTest::mouseMove(Form().PaintBox1, QPoint(100, 100));
        const QString sLine = Form().StatusLine->text();
        QVERIFY2(sLine.endsWith(QStringLiteral("   ") + sLevel), qPrintable(sLine));
    }

    // Zoomed out over many columns a click one column wide still shows.
    void zoomedOutAOneColumnClickShows() {
        Bitmap picture(20000, 32);
        picture.FillRect(12345, 0, 12346, 32, Grey(255));
        const QString sName = m_files.filePath(QStringLiteral("click.bmp"));
        picture.SaveBmp(sName);
        LoadFile(sName);
        Form().DimXEdit->setText(QStringLiteral("2")); // lines at the borders only
        Form().DimYEdit->setText(QStringLiteral("2"));
        const QImage* pShown = static_cast<QImage*>(Form().PaintBox1->Device());
        const int W = Form().PaintBox1->Width() - 1;
        const int iExpected = 12345 * W / 20000;
        int iLit = 0;
        for (int x = iExpected - 1; x <= iExpected + 1; ++x)
            iLit += pShown->pixel(x, 20) == qRgb(255, 255, 255);
        QVERIFY(iLit >= 1);
    }

    // Whole tick lists: seconds to minutes to hours ("1:01:00", not "61:00"), and Hz to kHz
    // along a paint box further down the frequency ruler.
    void rulerTicks_data() {
        QTest::addColumn<bool>("bTime");
        QTest::addColumn<double>("dFrom");
        QTest::addColumn<double>("dTo");
        QTest::addColumn<int>("iLength");
        QTest::addColumn<int>("iFrom");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("50 ms") << true << 0.0 << 0.05 << 500 << 0
                               << QStringList{"0 0.00 s",   "100 0.01 s", "200 0.02 s",
                                              "300 0.03 s", "400 0.04 s", "500 0.05 s"};
        QTest::newRow("300 ms") << true << 0.0 << 0.3 << 210 << 0
                                << QStringList{"0 0.0 s", "70 0.1 s", "140 0.2 s", "210 0.3 s"};
        QTest::newRow("2 s") << true << 0.0 << 2.0 << 700 << 0
                             << QStringList{"0 0.0 s",   "70 0.2 s",  "140 0.4 s", "210 0.6 s",
                                            "280 0.8 s", "350 1.0 s", "420 1.2 s", "490 1.4 s",
                                            "560 1.6 s", "630 1.8 s", "700 2.0 s"};
        QTest::newRow("50 s to 70 s")
            << true << 50.0 << 70.0 << 700 << 0
            << QStringList{"0 50 s",   "70 52 s",  "140 54 s", "210 56 s", "280 58 s", "350 1:00",
                           "420 1:02", "490 1:04", "560 1:06", "630 1:08", "700 1:10"};
        QTest::newRow("10 min") << true << 0.0 << 600.0 << 700 << 0
                                << QStringList{"0 0:00",   "70 1:00",  "140 2:00", "210 3:00",
                                               "280 4:00", "350 5:00", "420 6:00", "490 7:00",
                                               "560 8:00", "630 9:00", "700 10:00"};
        QTest::newRow("across the hour")
            << true << 3500.0 << 3700.0 << 700 << 0
            << QStringList{"35 58:30",    "140 59:00",   "245 59:30",  "350 1:00:00",
                           "455 1:00:30", "560 1:01:00", "665 1:01:30"};
        QTest::newRow("2 h") << true << 0.0 << 7200.0 << 800 << 0
                             << QStringList{"0 0:00",      "100 15:00",   "200 30:00",
                                            "300 45:00",   "400 1:00:00", "500 1:15:00",
                                            "600 1:30:00", "700 1:45:00", "800 2:00:00"};
        QTest::newRow("11 h") << true << 0.0 << 40000.0 << 700 << 0
                              << QStringList{"0 0:00",      "126 2:00:00", "252 4:00:00",
                                             "378 6:00:00", "504 8:00:00", "630 10:00:00"};
        QTest::newRow("half seconds across the hour")
            << true << 3598.5 << 3601.5 << 420 << 0
            << QStringList{"0 59:58.5",     "70 59:59.0",    "140 59:59.5",  "210 1:00:00.0",
                           "280 1:00:00.5", "350 1:00:01.0", "420 1:00:01.5"};
        QTest::newRow("tenths past a minute")
            << true << 59.8 << 60.2 << 320 << 0
            << QStringList{"0 59.8 s", "80 59.9 s", "160 1:00.0", "240 1:00.1", "320 1:00.2"};
        QTest::newRow("25 h") << true << 0.0 << 90000.0 << 700 << 0
                              << QStringList{"0 0:00",       "140 5:00:00",  "280 10:00:00",
                                             "420 15:00:00", "560 20:00:00", "700 25:00:00"};
        QTest::newRow("100 Hz") << false << 100.0 << 0.0 << 280 << 0
                                << QStringList{"280 0",  "252 10", "224 20", "196 30",
                                               "168 40", "140 50", "112 60", "84 70",
                                               "56 80",  "28 90",  "0 100"};
        QTest::newRow("4 kHz") << false << 4000.0 << 0.0 << 400 << 0
                               << QStringList{"400 0",    "350 500", "300 1k",
                                              "250 1.5k", "200 2k",  "150 2.5k",
                                              "100 3k",   "50 3.5k", "0 4k"};
        // At 10 Hz a step, labels of six characters ("10.01k"): the step coarsens until
        // every label holds five.
        QTest::newRow("100 Hz at 10 kHz")
            << false << 10100.0 << 10000.0 << 400 << 0 << QStringList{"400 10k", "0 10.1k"};
        QTest::newRow("22 kHz, second box")
            << false << 22000.0 << -100.0 << 221 << 300
            << QStringList{"520 0", "470 5k", "420 10k", "370 15k", "320 20k"};
    }
    void rulerTicks() {
        QFETCH(bool, bTime);
        QFETCH(double, dFrom);
        QFETCH(double, dTo);
        QFETCH(int, iLength);
        QFETCH(int, iFrom);
        QFETCH(QStringList, expected);
        const RulerScale scale = LinearScale(dFrom, dTo, iLength, iFrom);
        QCOMPARE(Entries(bTime ? TimeTicks(scale) : FrequencyTicks(scale)), expected);
    }

    // The window's time ruler over a picture of columns a second apart (32 rows at 32 Hz): the
    // column's middle stands for its frame's centre, half a second on from its start. Whole tick
    // lists for the hour and more seen whole, a few seconds, and half seconds.
    void windowTimeRulerTicks_data() {
        QTest::addColumn<int>("iFirst");
        QTest::addColumn<int>("iColumns");
        QTest::addColumn<QList<double>>("seconds");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("4000 s whole")
            << 0 << 4000 << QList<double>{900, 1800, 2700, 3600}
            << QStringList{"15:00", "30:00", "45:00", "1:00:00"}; // the left edge is 0.5 s
        QTest::newRow("10 s") << 1795 << 10 << QList<double>{1800, 1805}
                              << QStringList{"30:00", "30:05"};
        QTest::newRow("2 s") << 1799 << 2 << QList<double>{1799.5, 1800, 1800.5, 1801, 1801.5}
                             << QStringList{"29:59.5", "30:00.0", "30:00.5", "30:01.0", "30:01.5"};
    }
    void windowTimeRulerTicks() {
        QFETCH(int, iFirst);
        QFETCH(int, iColumns);
        QFETCH(QList<double>, seconds);
        QFETCH(QStringList, labels);
        Bitmap picture(4000, 32);
        picture.FillRect(0, 0, 4000, 32, Grey(90));
        const QString sName = m_files.filePath(QStringLiteral("hour.bmp"));
        QVERIFY(picture.SaveBmp(sName));
        LoadFile(sName);
        Form().SamplingEdit->setText(QStringLiteral("32"));
        ShowColumns(iFirst, iColumns);
        const int W = Form().PaintBox1->Width();
        QStringList expected;
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            const double dPlace = seconds[i] - 0.5; // column c's middle c + 0.5 is c + 1 s
            expected << QString::number(std::lround((dPlace - iFirst) * W / iColumns)) + ' ' +
                            labels[i];
        }
        QCOMPARE(Entries(TimeTicks(Form().TimeRuler->scale)), expected);
    }

    // Frequency labels fit the ruler's strip, five characters in its font, the top one and the
    // bottom one inside their box's span.
    void frequencyLabelsFitTheirStrip() {
        const TFrequencyRuler* pRuler = Form().FrequencyRuler;
        const QFontMetrics metrics(pRuler->font());
        QVERIFY2(metrics.horizontalAdvance(QStringLiteral("88.88")) <= pRuler->LabelWidth(),
                 qPrintable(QString::number(metrics.horizontalAdvance("88.88"))));
        const RulerScale scale = LinearScale(20000, 0, 200, 30);
        const std::vector<RulerTick> ticks = FrequencyTicks(scale);
        QCOMPARE(Entries(ticks), (QStringList{"230 0", "180 5k", "130 10k", "80 15k", "30 20k"}));
        for (const RulerTick& tick : ticks) {
            const QRect place = pRuler->LabelRect(scale, tick);
            QVERIFY2(place.top() >= 30 && place.bottom() < 230, qPrintable(tick.sLabel));
            QVERIFY(std::abs(place.center().y() - tick.iPosition) <= place.height() / 2 + 1);
        }
    }

    // The last column and row of nodes lie in the margin: shown whole, grabbed there.
    void edgeNodesShowWholeAndTheWindowKeepsItsPanel() {
        PaintBox* pBox = Form().PaintBox1;
        const int W = pBox->Width(), H = pBox->Height();
        QVERIFY(pBox->width() >= W + 4 && pBox->height() >= H + 4);
        const QImage* pShown = static_cast<QImage*>(pBox->Device());
        QCOMPARE(pShown->pixel(W + 3, H), qRgb(255, 255, 255)); // the corner marker's right side
        QTest::mousePress(pBox, Qt::LeftButton, {}, QPoint(W + 2, H + 2));
        QTest::mouseRelease(pBox, Qt::LeftButton, {}, QPoint(W - 30, H - 20));
        QCOMPARE(Form().ImageA()->Node(4, 4).GetX(), W - 30.0);

        Form().resize(50, 50);
        QVERIFY(Form().width() >= Form().minimumWidth() && Form().height() >= 428);
        QVERIFY(Form().ExitButton->geometry().bottom() < Form().Panel1->height());
        QVERIFY(Form().PaintPanel->width() > 0);
    }

    // A 1 kHz tone is drawn where the frequency ruler names 1 kHz, to a pixel, on every axis and
    // zoomed in frequency around it.
    void aToneIsDrawnWhereTheRulerNamesIt_data() {
        QTest::addColumn<int>("iAxis");
        QTest::addColumn<int>("iZoomSteps");
        for (int iAxis : {0, 1, 2})
            for (int iSteps : {0, 3, 7})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1 zoomed %2")
                        .arg(QString::fromStdString(AxisName(static_cast<TFrequencyAxis>(iAxis))))
                        .arg(iSteps)))
                    << iAxis << iSteps;
    }
    void aToneIsDrawnWhereTheRulerNamesIt() {
        QFETCH(int, iAxis);
        QFETCH(int, iZoomSteps);
        const std::string sName = m_files.filePath("tone.wav").toStdString();
        test::WriteWav(sName, test::WavSpec(), test::Tone(44100, 1000, 8000));
        LoadFile(QString::fromStdString(sName));
        Form().SetAxis(static_cast<TFrequencyAxis>(iAxis));
        Form().SetColourMap(TColourMap::Inferno); // the tone's colour is not the lattice's white
        const RulerScale* pScale = &Form().FrequencyRuler->scales.at(0);
        for (int k = 0; k < iZoomSteps; ++k) {
            Form().ZoomRowsBy(1.5, pScale->fnPixelOf(1000.0));
            pScale = &Form().FrequencyRuler->scales.at(0);
        }
        QCOMPARE(Form().View().AllRows(), iZoomSteps == 0);
        const double dRulerY = pScale->fnPixelOf(1000.0);
        const QImage shown = Form().PaintBox1->grab().toImage();
        const int x = Form().PaintBox1->Width() * 3 / 8, H = Form().PaintBox1->Height();
        const auto level = [&](int y) {
            const QRgb c = shown.pixel(x, y);
            return c == qRgb(255, 255, 255) ? -1 : GreyOfShown(c);
        };
        int iBest = 0;
        for (int y = 0; y < H - 1; ++y)
            if (level(y) > level(iBest)) iBest = y;
        int iFirst = iBest, iLast = iBest; // the brightest row's pixels
        while (iFirst > 0 && shown.pixel(x, iFirst - 1) == shown.pixel(x, iBest)) --iFirst;
        while (iLast < H - 2 && shown.pixel(x, iLast + 1) == shown.pixel(x, iBest)) ++iLast;
        QVERIFY2(dRulerY >= iFirst - 1 && dRulerY <= iLast + 2,
                 qPrintable(
                     QStringLiteral("ruler %1, drawn %2..%3").arg(dRulerY).arg(iFirst).arg(iLast)));
        Form().SetAxis(TFrequencyAxis::Linear); // the next tests start from the defaults
        Form().SetColourMap(TColourMap::Grey);
    }

    // On Log, a rectangle selects exactly the rows its box pixels show.
    void aRectangleOnLogSelectsTheRowsItShows() {
        LoadNoise(200, 256);
        Form().SamplingEdit->setText(QStringLiteral("8000"));
        Form().SetAxis(TFrequencyAxis::Log);
        Form().SelectTool()->SetSelecting(true);
        PaintBox* pBox = Form().PaintBox1;
        // Low down a row is drawn over several pixels; near the top a pixel shows several rows.
        for (const auto& [y0, y1] : {std::pair{30, 190}, {4, 17}}) {
            QTest::mousePress(pBox, Qt::LeftButton, {}, QPoint(20, y0));
            QTest::mouseMove(pBox, QPoint(120, y1));
            QTest::mouseRelease(pBox, Qt::LeftButton, {}, QPoint(120, y1));
            const TPictureView view = Form().View();
            QSet<int> shownRows;
            for (int y = y0; y <= y1; ++y) { // the rows box row y shows, as drawn
                const int r0 = view.RowUnder(y, pBox->Height());
                for (int r = r0; r < std::max(r0 + 1, view.RowUnder(y + 1, pBox->Height())); ++r)
                    shownRows.insert(r);
            }
            QVERIFY(shownRows.size() > 10);
            const int x = view.ColumnUnder(60, pBox->Width());
            for (int r = 0; r < 256; ++r)
                QVERIFY2(Form().SelectTool()->Selection().Contains(x, r) == shownRows.contains(r),
                         qPrintable(QStringLiteral("%1: %2").arg(y0).arg(r)));
        }
        Form().SetAxis(TFrequencyAxis::Linear);
    }

    // A colour map is for the eyes: the picture saved in it is the grey one, byte for byte;
    // the map and the axis are remembered for the next run.
    void aColourMapNeverChangesASavedPicture() {
        LoadNoise(300, 64);
        const auto save = [this](const QString& sName) {
            const QString sFull = m_files.filePath(sName);
            Form().fnSaveFile = [sFull](int& iIndex) {
                iIndex = 2;
                return sFull;
            };
            Form().SaveButton->click();
            QFile file(sFull);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray grey = save(QStringLiteral("grey.bmp"));
        QVERIFY(!grey.isEmpty());
        const QImage greyShown = Form().PaintBox1->grab().toImage();
        Form().SetColourMap(TColourMap::Magma);
        Form().SetAxis(TFrequencyAxis::Mel);
        QVERIFY(Form().ColourBar->isVisible());
        QVERIFY(Form().PaintBox1->grab().toImage() != greyShown);
        QCOMPARE(save(QStringLiteral("magma.bmp")), grey);
        {
            TForm1 next(m_window.UndoParent());
            next.show();
            QVERIFY(QTest::qWaitForWindowExposed(&next));
            QCOMPARE(next.ColourMap(), TColourMap::Magma);
            QCOMPARE(next.Axis(), TFrequencyAxis::Mel);
            QVERIFY(next.ColourBar->isVisible());
            next.FormClose(true);
        }
        Form().SetColourMap(TColourMap::Grey); // the next tests start from the defaults
        Form().SetAxis(TFrequencyAxis::Linear);
    }

    // The waveform strip: each pixel column the lowest and highest sample of the picture
    // columns the boxes show there, at every zoom and scroll; a lane a channel; the boxes of
    // stereo content named L and R.
    void theWaveformShowsTheSamplesOfTheColumnsInView() {
        std::mt19937 random(2);
        std::vector<int> left(44100), right(44100);
        for (int& v : left) v = static_cast<int>(random() % 40001) - 20000;
        for (int& v : right) v = static_cast<int>(random() % 2001) - 1000;
        right[30000] = 32000; // a click
        const std::string sName = m_files.filePath("noise.wav").toStdString();
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(sName, spec, test::Interleave(left, right));
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        const int iChoiceBefore = ChannelChoice;
        ChannelChoice = 1; // both channels
        LoadFile(QString::fromStdString(sName));
        ChannelChoice = iChoiceBefore;
        QCOMPARE(Form().PaintBox1->Label(), QStringLiteral("L"));
        QCOMPARE(Form().PaintBox2->Label(), QStringLiteral("R"));
        const int iHeightBefore = Form().PaintBox1->height();
        Form().SetWaveformShown(true);
        QVERIFY(Form().WaveformStrip->isVisible());
        QCOMPARE(Form().WaveformStrip->height(), 2 * TWaveformStrip::kLaneHeight);
        QVERIFY(Form().PaintBox1->height() < iHeightBefore);
        const TWavePeaks& peaks = Form().Doc().Waveform();
        const int N = 64, w = Form().ImageA()->GetBitmap()->Width();
        QCOMPARE(peaks.Columns(), w);
        const int W = Form().PaintBox1->Width();
        for (const auto& [iFirst, iColumns] :
             std::vector<std::pair<int, int>>{{0, w}, {100, 300}, {500, 37}, {w - 40, 40}}) {
            ShowColumns(iFirst, iColumns);
            const TPictureView view = Form().View();
            for (int x = 0; x < W; ++x) {
                const int c0 = view.ColumnUnder(x, W);
                const int c1 = std::min(w, std::max(c0 + 1, view.ColumnUnder(x + 1, W)));
                for (int k = 0; k < 2; ++k) {
                    const std::vector<int>& samples = k == 0 ? left : right;
                    int lo = 1 << 20, hi = -(1 << 20);
                    for (int f = c0 * N + N / 2; f < std::min<int>(44100, c1 * N + N / 2); ++f) {
                        lo = std::min(lo, samples[f]);
                        hi = std::max(hi, samples[f]);
                    }
                    TWavePeaks::TRange r;
                    QVERIFY(TWaveformStrip::RangeAt(peaks, view, W, k, x, r));
                    QVERIFY2(r.lo == lo && r.hi == hi,
                             qPrintable(QStringLiteral("%1 %2 x %3").arg(iFirst).arg(k).arg(x)));
                }
            }
        }
        // Drawn: the lane of the loud left channel (the lower one) reaches far from its middle.
        const QImage strip = Form().WaveformStrip->grab().toImage();
        const int yLoud = TWaveformStrip::kLaneHeight * 3 / 2 - 8; // 8 pixels above its middle
        QVERIFY(strip.pixel(W / 2, yLoud) != strip.pixel(W / 2, 1));
        Form().SetWaveformShown(false);
        QVERIFY(Form().WaveformStrip->isHidden());
        QCOMPARE(Form().PaintBox1->height(), iHeightBefore);
    }

    // A picture has no sound of its own: no waveform until Play has made one.
    void aPictureShowsTheWaveformOfTheSoundMadeForPlay() {
        LoadNoise(200, 32);
        QVERIFY(Form().PaintBox1->Label().isEmpty());
        QVERIFY(Form().Doc().Waveform().IsEmpty());
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return true; };
        Form().PlayButtonClick();
        QVERIFY(Form().HasPreparedSound());
        QCOMPARE(Form().Doc().Waveform().Columns(), 200);
    }

    // The brush is round on the screen on every axis: it takes the pixels drawn with their
    // middles inside its circle (and the one under its middle), whatever their rows' heights.
    void theBrushIsRoundOnTheScreen_data() {
        QTest::addColumn<int>("iAxis");
        QTest::newRow("Log") << static_cast<int>(TFrequencyAxis::Log);
        QTest::newRow("Mel") << static_cast<int>(TFrequencyAxis::Mel);
    }
    void theBrushIsRoundOnTheScreen() {
        QFETCH(int, iAxis);
        LoadNoise(300, 256);
        Form().SamplingEdit->setText(QStringLiteral("8000"));
        Form().SetAxis(static_cast<TFrequencyAxis>(iAxis));
        Form().SelectTool()->SetSelecting(true);
        PaintBox* pBox = Form().PaintBox1;
        const int W = pBox->Width(), H = pBox->Height();
        const TPictureView view = Form().View();
        for (const QPoint at : {QPoint(120, 40), QPoint(200, H - 30)}) {
            Form().SelectTool()->Escape();
            QTest::mouseClick(pBox, Qt::RightButton, {}, at);
            const double R = Form().SelectTool()->BrushRadius();
            const TSelection& selected = Form().SelectTool()->Selection();
            const int x0 = view.ColumnUnder(at.x(), W), r0 = view.RowUnder(at.y(), H);
            int iInside = 0;
            for (int x = 0; x < 300; ++x)
                for (int r = 0; r < 256; ++r) {
                    const double d = std::hypot(view.XOf(x + 0.5, W) - (at.x() + 0.5),
                                                view.YOf(r + 0.5, H) - (at.y() + 0.5));
                    const bool bUnder = x == x0 && r == r0;
                    if (d < R - 0.01) {
                        ++iInside;
                        QVERIFY2(selected.Contains(x, r),
                                 qPrintable(QStringLiteral("%1 %2").arg(x).arg(r)));
                    }
                    if (selected.Contains(x, r))
                        QVERIFY2(d < R + 0.01 || bUnder,
                                 qPrintable(QStringLiteral("%1 %2 at %3").arg(x).arg(r).arg(d)));
                }
            QVERIFY(iInside > 10);
        }
        Form().SetAxis(TFrequencyAxis::Linear);
    }

    // The frequency ruler's ticks on each axis, as whole lists: a picture 1024 rows high at
    // 44.1 kHz in a box 600 pixels high, all rows and zoomed in around 1 kHz.
    void frequencyTicksPerAxis_data() {
        QTest::addColumn<int>("iAxis");
        QTest::addColumn<int>("iZoomSteps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Log whole")
            << 1 << 0 << QStringList{"568 31.25", "508 62.5", "448 125", "388 250", "328 500",
                                     "268 1k",    "208 2k",   "148 4k",  "88 8k",   "28 16k"};
        QTest::newRow("Log zoomed")
            << 1 << 4 << QStringList{"562 450",  "523 500", "488 550", "456 600",  "399 700",
                                     "350 800",  "307 900", "268 1k",  "233 1.1k", "201 1.2k",
                                     "119 1.5k", "51 1.8k", "13 2k"};
        QTest::newRow("Mel whole")
            << 2 << 0 << QStringList{"597 0",   "554 200", "505 500", "445 1k", "401 1.5k",
                                     "366 2k",  "312 3k",  "271 4k",  "237 5k", "165 8k",
                                     "129 10k", "64 15k",  "16 20k"};
        QTest::newRow("Mel zoomed")
            << 2 << 4 << QStringList{"567 700",  "524 800",  "483 900",  "445 1k",   "409 1.1k",
                                     "375 1.2k", "343 1.3k", "312 1.4k", "283 1.5k", "203 1.8k",
                                     "155 2k",   "110 2.2k", "48 2.5k"};
    }
    void frequencyTicksPerAxis() {
        QFETCH(int, iAxis);
        QFETCH(int, iZoomSteps);
        QFETCH(QStringList, expected);
        TPictureView view;
        view.SetPictureSize(100, 1024);
        view.SetAxis(static_cast<TFrequencyAxis>(iAxis), 44100);
        const auto yOf = [&](double f) { return view.YOf(1023.5 - f * 2048 / 44100.0, 600); };
        for (int k = 0; k < iZoomSteps; ++k) view.ZoomRows(1.5, yOf(1000), 600);
        RulerScale s;
        s.fnKnown = [] { return true; };
        s.axis = view.Axis();
        s.iLength = 600;
        s.fnValueAt = [&](double y) { return (1023.5 - view.RowAt(y, 600)) * 44100 / 2048.0; };
        s.fnPixelOf = yOf;
        const std::vector<RulerTick> ticks = FrequencyTicks(s);
        for (std::size_t i = 1; i < ticks.size(); ++i)
            QVERIFY(std::abs(ticks[i].iPosition - ticks[i - 1].iPosition) >= 28);
        QCOMPARE(Entries(ticks), expected);
    }

    // The keys and the wheel of the display: Ctrl+2 Log, Ctrl+3 Mel, Ctrl+1 Linear;
    // Ctrl+Shift+wheel and Ctrl+Up zoom in frequency, Ctrl+Down out, Ctrl+Home every row; Ctrl+M
    // the next colour map; Ctrl+Shift+W the waveform.
    void theDisplaysKeysAndWheel() {
        LoadNoise(400, 256);
        const auto key = [this](QKeyCombination keys) {
            QTest::keySequence(&Form(), QKeySequence(keys));
            QApplication::processEvents();
        };
        key(Qt::CTRL | Qt::Key_2);
        QCOMPARE(Form().Axis(), TFrequencyAxis::Log);
        key(Qt::CTRL | Qt::Key_3);
        QCOMPARE(Form().Axis(), TFrequencyAxis::Mel);
        key(Qt::CTRL | Qt::Key_1);
        QCOMPARE(Form().Axis(), TFrequencyAxis::Linear);
        PaintBox* pBox = Form().PaintBox1;
        const double dRow = Form().View().RowAt(60, pBox->Height());
        Wheel(pBox, QPoint(100, 60), 120, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!Form().View().AllRows());
        QVERIFY(Form().View().IsWhole()); // the time stays
        QVERIFY(std::abs(Form().View().RowAt(60, pBox->Height()) - dRow) < 1e-6);
        QVERIFY(Form().RowScrollBar->isVisible());
        const double dSpan = Form().View().BottomRow() - Form().View().TopRow();
        key(Qt::CTRL | Qt::Key_Up);
        QVERIFY(Form().View().BottomRow() - Form().View().TopRow() < dSpan);
        key(Qt::CTRL | Qt::Key_Down);
        QVERIFY(std::abs(Form().View().BottomRow() - Form().View().TopRow() - dSpan) < 1e-6);
        key(Qt::CTRL | Qt::Key_Home);
        QVERIFY(Form().View().AllRows());
        QVERIFY(Form().RowScrollBar->isHidden());
        key(Qt::CTRL | Qt::Key_M);
        QCOMPARE(Form().ColourMap(), TColourMap::Magma);
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
        QVERIFY(Form().WaveformShown());
        key(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
        QVERIFY(!Form().WaveformShown());
        Form().SetColourMap(TColourMap::Grey);
    }
};

QTEST_MAIN(ViewTest)
#include "ViewTest.moc"

// The window's small habits, each a table: the brush's stroke and sizes, the Gain dialog's
// memory, the zoom to a narrow selection, the time ruler's click slack.
#include "AppTestSupport.h"
#include "SelectionTool.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>

using namespace tessaly;

class WindowHabitsTest : public QObject {
    Q_OBJECT

    test::WindowFixture m_window;
    QTemporaryDir m_files;
    TForm1& Form() { return m_window.Form(); }
    TSelectionTool& Tool() { return *Form().SelectTool(); }
    PaintBox* Box() { return Form().PaintBox1; }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(Form().ApplyButton, key, modifiers);
    }
    // A picture of w x h greys, shown whole.
    void LoadPicture(int w, int h) {
        Bitmap picture(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) picture.SetPixel(x, y, Grey((x * 5 + y * 11) % 256));
        const QString sName = m_files.filePath(QStringLiteral("p.bmp"));
        QVERIFY(picture.SaveBmp(sName));
        QVERIFY(Form().LoadFile(sName));
    }

private slots:
    void initTestCase() { test::UseFreshSettings(); }
    void init() {
        m_window.Start(true);
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return true; };
    }
    void cleanup() { m_window.Close(); }

    // A quick stroke (one move across the box) leaves no gap: every picture column under it is
    // selected, also off its middle row (stamps half a radius apart, not two radii).
    void aQuickStrokeLeavesNoGaps_data() {
        QTest::addColumn<int>("radius");
        QTest::newRow("radius 8") << 8;
        QTest::newRow("radius 12") << 12;
        QTest::newRow("radius 20") << 20;
    }
    void aQuickStrokeLeavesNoGaps() {
        QFETCH(int, radius);
        LoadPicture(400, 200);
        Key(Qt::Key_P);
        while (Tool().BrushRadius() > radius) Key(Qt::Key_BracketLeft);
        while (Tool().BrushRadius() < radius) Key(Qt::Key_BracketRight);
        const int r = Tool().BrushRadius();
        const QPoint from(40, Box()->height() / 2), to(Box()->width() - 40, Box()->height() / 2);
        QTest::mousePress(Box(), Qt::LeftButton, {}, from);
        QTest::mouseMove(Box(), to);
        QTest::mouseRelease(Box(), Qt::LeftButton, {}, to);
        const TPictureView view = Form().View();
        const int W = Box()->Width(), H = Box()->Height();
        const int yOff = from.y() - static_cast<int>(0.7 * r); // well off the stroke's middle
        for (int x = from.x(); x <= to.x(); ++x)
            QVERIFY2(Tool().Selection().Contains(view.ColumnUnder(x, W), view.RowUnder(yOff, H)),
                     qPrintable(QStringLiteral("box x %1").arg(x)));
    }

    // [ and ] by a step, at least a pixel, from the smallest radius up too.
    void theBrushSizesStepAndHold_data() {
        QTest::addColumn<int>("smaller");
        QTest::addColumn<int>("larger");
        QTest::addColumn<int>("radius");
        QTest::newRow("down to the smallest") << 40 << 0 << TSelectionTool::kMinBrush;
        QTest::newRow("from the smallest up") << 40 << 1 << TSelectionTool::kMinBrush + 1;
        QTest::newRow("up to the largest") << 0 << 60 << TSelectionTool::kMaxBrush;
        QTest::newRow("one up from 8") << 0 << 1 << 10;
        QTest::newRow("one down from 8") << 1 << 0 << 6;
    }
    void theBrushSizesStepAndHold() {
        QFETCH(int, smaller);
        QFETCH(int, larger);
        QFETCH(int, radius);
        QCOMPARE(Tool().BrushRadius(), 8);
        for (int i = 0; i < smaller; ++i) Key(Qt::Key_BracketLeft);
        for (int i = 0; i < larger; ++i) Key(Qt::Key_BracketRight);
        QCOMPARE(Tool().BrushRadius(), radius);
    }

    // The Gain dialog offers the gain given last.
    void gainOffersTheLastGain() {
        LoadPicture(200, 64);
        Key(Qt::Key_A, Qt::ControlModifier);
        QList<double> offered;
        const QList<double> answers = {-12.0, 4.5, -3.0};
        Tool().fnAskGain = [&](double dLast) {
            offered << dLast;
            return std::optional<double>(answers[offered.size() - 1]);
        };
        for (int i = 0; i < 3; ++i) Key(Qt::Key_D);
        QCOMPARE(offered, (QList<double>{-6.0, -12.0, 4.5}));
        Tool().fnAskGain = [&](double dLast) {
            offered << dLast;
            return std::nullopt; // cancelled: the last stays
        };
        Key(Qt::Key_D);
        Key(Qt::Key_D);
        QCOMPARE(offered.last(), -3.0);
    }

    // Z and Ctrl+E show a selection narrower than the closest zoom in the middle of the view;
    // Ctrl+E a narrow time selection too.
    void zoomCentresANarrowSelection_data() {
        QTest::addColumn<bool>("region");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to"); // the columns [from, to)
        QTest::newRow("region, Z") << true << QKeyCombination(Qt::Key_Z).toCombined() << 300 << 302;
        QTest::newRow("region, Ctrl+E")
            << true << (Qt::Key_E | Qt::CTRL).toCombined() << 300 << 302;
        QTest::newRow("region near the start, Z")
            << true << QKeyCombination(Qt::Key_Z).toCombined() << 3 << 6;
        QTest::newRow("time, Ctrl+E") << false << (Qt::Key_E | Qt::CTRL).toCombined() << 500 << 503;
    }
    void zoomCentresANarrowSelection() {
        QFETCH(bool, region);
        QFETCH(int, key);
        QFETCH(int, from);
        QFETCH(int, to);
        LoadPicture(1000, 64);
        if (region) { // drawn where the closest zoom shows the columns wide
            TPictureView close = Form().View();
            close.Show(std::max(0, from - 5), close.FewestColumns(Box()->Width()));
            Form().ShowView(close);
            const int W = Box()->Width();
            Key(Qt::Key_S);
            const int x0 = static_cast<int>(std::ceil(close.XOf(from, W))) + 1;
            const int x1 = static_cast<int>(std::floor(close.XOf(to, W))) - 2;
            QTest::mousePress(Box(), Qt::LeftButton, {}, {x0, 20});
            QTest::mouseMove(Box(), {x1, 40});
            QTest::mouseRelease(Box(), Qt::LeftButton, {}, {x1, 40});
            int c0 = 0, c1 = 0, y0 = 0, y1 = 0;
            QVERIFY(Tool().Selection().Bounds(c0, c1, y0, y1));
            QCOMPARE(c0, from);
            QCOMPARE(c1, to - 1);
            Key(Qt::Key_0, Qt::ControlModifier);
        } else {
            Form().SetSelection(from, to);
        }
        const QKeyCombination combination = QKeyCombination::fromCombined(key);
        Key(combination.key(), combination.keyboardModifiers());
        const TPictureView view = Form().View();
        const int iShown = view.FewestColumns(Box()->Width());
        QCOMPARE(view.Columns(), iShown);
        const int iWanted = std::max(0, (from + to) / 2 - iShown / 2);
        QVERIFY2(std::abs(view.First() - iWanted) <= 1,
                 qPrintable(QStringLiteral("first %1, wanted %2").arg(view.First()).arg(iWanted)));
    }

    // A press and release on the time ruler that moves by the slack or less is a click (the
    // play position, no selection); farther, a drag selects.
    void theRulerTakesASmallMoveAsAClick_data() {
        QTest::addColumn<int>("move");
        QTest::addColumn<bool>("selects");
        QTest::newRow("still") << 0 << false;
        QTest::newRow("two pixels") << 2 << false;
        QTest::newRow("three pixels") << 3 << false;
        QTest::newRow("eight pixels") << 8 << true;
    }
    void theRulerTakesASmallMoveAsAClick() {
        QFETCH(int, move);
        QFETCH(bool, selects);
        LoadPicture(1000, 64);
        QWidget* pRuler = Form().TimeRuler;
        const QPoint at(pRuler->width() / 3, pRuler->height() / 2);
        QTest::mousePress(pRuler, Qt::LeftButton, {}, at);
        QTest::mouseMove(pRuler, at + QPoint(move, 0));
        QTest::mouseRelease(pRuler, Qt::LeftButton, {}, at + QPoint(move, 0));
        QCOMPARE(Form().HasSelection(), selects);
        if (!selects) QVERIFY(Form().PlayPlace() >= 0);
    }
};

QTEST_MAIN(WindowHabitsTest)
#include "WindowHabitsTest.moc"

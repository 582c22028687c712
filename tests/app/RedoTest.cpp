// Redo in the window: its control beside Undo and its keys bring back the last Apply undone, in
// both channels; a new Apply or a Load drops what was to redo. Driven through QtTest (offscreen).
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "MainWindow.h"
#include "Wav.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace tessaly;

namespace {

void MoveNode(TGridedImage* pImage, int i, int j, double dx, double dy) {
    const TGridNode& node = pImage->Node(i, j);
    pImage->PlaceNode(i, j, node.GetX() + dx, node.GetY() + dy, true);
}

} // namespace

class RedoTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    test::WindowFixture m_window; // the window of each test, started in init
    TForm1& Form() { return m_window.Form(); }

    QImage A() { return Form().ImageA()->GetBitmap()->Image(); }
    QImage B() { return Form().ImageB()->GetBitmap()->Image(); }

    // A stereo sound of noise, so that every warp changes both pictures.
    void LoadStereo() {
        const QString sName = m_files.filePath(QStringLiteral("noise.wav"));
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(sName.toStdString(), spec,
                       test::Interleave(test::Noise(8192, 1), test::Noise(8192, 2)));
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        Form().fnOpenFile = [sName](const QString&) { return sName; };
        Form().LoadButton->click();
        QVERIFY(!Form().PaintBox2->isHidden());
    }

    // Redo by the way the row names.
    void Redo(const QString& sWay) {
        if (sWay == QLatin1String("button")) Form().RedoButton->click();
        else if (sWay == QLatin1String("Ctrl+Shift+Z"))
            QTest::keyClick(Form().LogCheck, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        else QTest::keyClick(Form().LogCheck, Qt::Key_Y, Qt::ControlModifier);
    }

private slots:
    void initTestCase() { test::UseFreshSettings(); }
    void init() { m_window.Start(true); }
    void cleanup() { m_window.Close(); }

    // Beside Undo, in the panel's margin: it covers no other control, and its hint names its
    // keys. Nothing to redo at the start.
    void redoSitsBesideUndoOverNoOtherControl() {
        QVERIFY(!Form().RedoButton->isEnabled());
        QCOMPARE(Form().RedoButton->parentWidget(), Form().Panel1);
        QCOMPARE(Form().RedoButton->y(), Form().UndoButton->y());
        QVERIFY(Form().RedoButton->x() > Form().UndoButton->geometry().right());
        QVERIFY(Form().RedoButton->geometry().right() < Form().Panel1->width());
        for (QWidget* pControl : Form().Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (pControl != Form().RedoButton && !pControl->isHidden())
                QVERIFY2(!pControl->geometry().intersects(Form().RedoButton->geometry()),
                         pControl->metaObject()->className());
        QVERIFY(Form().RedoButton->toolTip().contains(QStringLiteral("Ctrl+Shift+Z")));
        QVERIFY(Form().RedoButton->toolTip().contains(QStringLiteral("Ctrl+Y")));
    }

    void redoBringsBackTheLastApplyUndone_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("Ctrl+Shift+Z") << QStringLiteral("Ctrl+Shift+Z");
        QTest::newRow("Ctrl+Y") << QStringLiteral("Ctrl+Y");
    }

    // Both channels, twice over; the prepared sound goes as after Undo; the grids stay.
    void redoBringsBackTheLastApplyUndone() {
        QFETCH(QString, way);
        LoadStereo();
        const QImage a0 = A(), b0 = B();
        MoveNode(Form().ImageA(), 2, 2, 9, 7);
        MoveNode(Form().ImageB(), 1, 3, -6, 5);
        Form().ApplyButton->click();
        const QImage a1 = A(), b1 = B();
        Form().ApplyButton->click();
        const QImage a2 = A(), b2 = B();
        QVERIFY(a1 != a0 && b1 != b0 && a2 != a1 && b2 != b1);
        Form().UndoButton->click();
        Form().UndoButton->click();
        QCOMPARE(A(), a0);
        QCOMPARE(B(), b0);
        QVERIFY(Form().RedoButton->isEnabled());
        QVERIFY(!Form().UndoButton->isEnabled());
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return true; };
        Form().PlayButton->click();
        Form().PlayButton->click(); // stopped, the sound kept
        QVERIFY(Form().HasPreparedSound());
        const double dNodeX = Form().ImageA()->Node(2, 2).GetX();

        Redo(way);
        QCOMPARE(A(), a1);
        QCOMPARE(B(), b1);
        QVERIFY(!Form().HasPreparedSound());
        QCOMPARE(Form().UndoCount(), 1);
        QVERIFY(Form().UndoButton->isEnabled());
        QVERIFY(Form().RedoButton->isEnabled());
        Redo(way);
        QCOMPARE(A(), a2);
        QCOMPARE(B(), b2);
        QCOMPARE(Form().UndoCount(), 2);
        QVERIFY(!Form().RedoButton->isEnabled());
        Redo(way); // nothing left to redo
        QCOMPARE(A(), a2);
        QCOMPARE(Form().ImageA()->Node(2, 2).GetX(), dNodeX);
    }

    // A new Apply, or a Load, drops the steps to redo with their files.
    void applyAndLoadDropWhatWasToRedo() {
        LoadStereo();
        MoveNode(Form().ImageA(), 2, 2, 9, 7);
        MoveNode(Form().ImageB(), 2, 2, 9, 7);
        Form().ApplyButton->click();
        Form().ApplyButton->click();
        Form().UndoButton->click();
        Form().UndoButton->click();
        const QString sRedo = Form().UndoDir() + "_2_b";
        QVERIFY(QFileInfo::exists(sRedo));
        MoveNode(Form().ImageA(), 1, 1, 4, 4);
        Form().ApplyButton->click();
        const QImage a = A();
        QVERIFY(!Form().RedoButton->isEnabled());
        QVERIFY(!QFileInfo::exists(sRedo));
        QVERIFY(!QFileInfo::exists(Form().UndoDir() + "_1_a"));
        Form().RedoButton->setEnabled(true); // even pressed, there is nothing to redo
        Form().RedoButton->click();
        QCOMPARE(A(), a);

        Form().UndoButton->click();
        QVERIFY(Form().RedoButton->isEnabled());
        LoadStereo();
        QVERIFY(!Form().RedoButton->isEnabled());
        QCOMPARE(Form().RedoCount(), 0);
        QVERIFY(!QFileInfo::exists(Form().UndoDir() + "_1_a"));
    }
};

QTEST_MAIN(RedoTest)
#include "RedoTest.moc"

// Not a test: screenshots of the ways of looking closer, taken of the whole screen with
// ImageMagick's import (run it under Xvfb): the window as at the first start (Linear, Grey),
// then on the Log axis with the Magma map, its colour bar and the waveform strip, a node
// dragged, then zoomed in frequency around 1 kHz, a lattice laid over the rows in view and a
// node of it dragged, its edges drawn curved.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/tessaly_view_screenshot SOUND.wav OUTDIR
#include "AppTestSupport.h"
#include "MainWindow.h"
#include "Rulers.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace tessaly;

namespace {

bool Shoot(const QString& sFile) {
    QTest::qWait(300);
    const QByteArray command = "import -window root '" + sFile.toLocal8Bit() + "'";
    return std::system(command.constData()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    if (argc != 3) return 2;
    const QString sSound = QString::fromLocal8Bit(argv[1]), sOut = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir undoParent;
    TForm1 form(undoParent.path());
    form.move(0, 0);
    form.resize(1000, 640);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.SizesCombo->setCurrentText(QStringLiteral("512"));
    form.fnOpenFile = [&](const QString&) { return sSound; };
    form.LoadButton->click();
    bool bShot = Shoot(sOut + QStringLiteral("/linear_grey.png"));

    form.SetAxis(TFrequencyAxis::Log);
    form.SetColourMap(TColourMap::Magma);
    form.SetWaveformShown(true);
    form.DimXEditChange(); // a lattice for the new size
    const QPointF node = form.ImageA()->ShownAt(2, 2);
    const QPoint from = node.toPoint();
    QTest::mousePress(form.PaintBox1, Qt::LeftButton, {}, from);
    QTest::mouseMove(form.PaintBox1, from + QPoint(50, 40));
    QTest::mouseRelease(form.PaintBox1, Qt::LeftButton, {}, from + QPoint(70, 60));
    form.SetPlayPlace(form.View().Columns() * 0.3);
    QTest::mouseMove(form.PaintBox1, from + QPoint(-80, -30));
    bShot = Shoot(sOut + QStringLiteral("/log_magma_waveform.png")) && bShot;

    for (int k = 0; k < 5; ++k)
        form.ZoomRowsBy(1.5, form.FrequencyRuler->scales.at(0).fnPixelOf(1000.0));
    form.DimXEditChange(); // a fresh lattice over the rows in view
    const QPoint inner = form.ImageA()->ShownAt(2, 2).toPoint();
    QTest::mousePress(form.PaintBox1, Qt::LeftButton, {}, inner);
    QTest::mouseMove(form.PaintBox1, inner + QPoint(60, 50));
    QTest::mouseRelease(form.PaintBox1, Qt::LeftButton, {}, inner + QPoint(90, 70));
    QTest::mouseMove(form.PaintBox1, inner + QPoint(-60, 10));
    bShot = Shoot(sOut + QStringLiteral("/log_zoomed_frequency.png")) && bShot;
    form.FormClose(true);
    return bShot ? 0 : 1;
}

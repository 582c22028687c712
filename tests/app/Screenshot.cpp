// Not a test: makes docs/screenshot.png. Shows the window on the display it is given (run it
// under Xvfb), loads a stereo sound through the open dialog's seam, drags a node with the
// mouse, zoomed in a little, and saves a picture of the window with the readout.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/tessaly_screenshot OUT.png
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "JpegLoader.h"
#include "MainWindow.h"
#include "Wav.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    if (argc != 2) return 2;
    JpegLoader.Bind();
    QTemporaryDir files, undoParent;
    // A stereo sound: a gliding tone on the left, two steady ones on the right.
    std::vector<int> left, right;
    for (int t = 0; t < 44100 * 3; ++t) {
        const double f = 300 + 2500.0 * t / (44100 * 3);
        left.push_back(static_cast<int>(9000 * std::sin(2 * M_PI * f * t / 44100 * 0.5)));
        right.push_back(static_cast<int>(6000 * std::sin(2 * M_PI * 900 * t / 44100) +
                                         3000 * std::sin(2 * M_PI * 2700 * t / 44100)));
    }
    test::WavSpec spec;
    spec.iChannels = 2;
    const std::string sPath = files.filePath("stereo.wav").toStdString();
    test::WriteWav(sPath, spec, test::Interleave(left, right));

    TForm1 form(undoParent.path());
    form.resize(900, 600);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.SizesCombo->setCurrentText(QStringLiteral("256"));
    form.fnOpenFile = [&](const QString&) { return QString::fromStdString(sPath); };
    form.LoadButton->click();
    form.ZoomBy(1.6); // a closer look; the lattice is laid over the columns in view

    const TGridNode& node = form.ImageA()->Node(2, 2);
    const QPoint from(static_cast<int>(node.GetX()), static_cast<int>(node.GetY()));
    QTest::mousePress(form.PaintBox1, Qt::LeftButton, {}, from);
    QTest::mouseMove(form.PaintBox1, from + QPoint(40, -25));
    QTest::mouseRelease(form.PaintBox1, Qt::LeftButton, {}, from + QPoint(60, -35));
    QTest::mouseMove(form.PaintBox1, from + QPoint(-60, 30)); // the readout under the pointer
    QTest::qWait(200);
    const bool bSaved = form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    form.FormClose(true);
    return bSaved ? 0 : 1;
}

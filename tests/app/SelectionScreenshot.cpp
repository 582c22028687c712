// Not a test: makes docs/selection.png. Shows the window on the display it is given (run it
// under Xvfb), loads the sound named, selects a band by a rectangle and adds a stroke of the
// brush (Shift + right button), and saves a picture of the window with the outline.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/tessaly_selection_screenshot OUT.png IN.wav
// The band is given in Hz and the stretch in seconds after the names (3000 Hz +- 150, 0.33 to
// 0.97 s unless told).
#include "AppTestSupport.h"
#include "MainWindow.h"
#include "PictureScale.h"
#include "SelectionTool.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    if (argc < 3) return 2;
    const double dLowHz = argc > 3 ? std::atof(argv[3]) : 2850,
                 dHighHz = argc > 4 ? std::atof(argv[4]) : 3150;
    const double dFrom = argc > 5 ? std::atof(argv[5]) : 0.33,
                 dTo = argc > 6 ? std::atof(argv[6]) : 0.97;
    QTemporaryDir undoParent;
    TForm1 form(undoParent.path());
    form.resize(900, 600);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.SizesCombo->setCurrentText(QStringLiteral("512"));
    const QString sSound = QString::fromLocal8Bit(argv[2]);
    form.fnOpenFile = [&](const QString&) { return sSound; };
    form.LoadButton->click();
    if (form.Doc().PictureA().IsEmpty()) return 1;

    const int N = form.Doc().PictureA().Height(), iRate = form.Doc().SampleRate();
    PaintBox* pBox = form.PaintBox1;
    const auto x = [&](double dSeconds) {
        return static_cast<int>(form.View().XOf(PlaceAtSeconds(dSeconds, N, iRate), pBox->Width()));
    };
    const auto y = [&](double dHertz) {
        return static_cast<int>(form.View().YOf(RowAtHertz(dHertz, N, iRate), pBox->Height()));
    };
    form.SelectTool()->SetSelecting(true); // as the key S does
    QTest::mousePress(pBox, Qt::LeftButton, {}, {x(dFrom), y(dHighHz)});
    QTest::mouseMove(pBox, {x(dTo), y(dLowHz)});
    QTest::mouseRelease(pBox, Qt::LeftButton, {}, {x(dTo), y(dLowHz)});
    // A stroke of the brush low down, beside the band.
    const QPoint stroke(x(dTo) + 40, y(700));
    QTest::mousePress(pBox, Qt::RightButton, Qt::ShiftModifier, stroke);
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(pBox, stroke + QPoint(10 * i, -6 * i));
    QTest::mouseRelease(pBox, Qt::RightButton, Qt::ShiftModifier, stroke + QPoint(60, -36));
    QTest::mouseMove(pBox, {(x(dFrom) + x(dTo)) / 2, y(3000)}); // the readout under the pointer
    QTest::qWait(200);
    const bool bSaved = form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    form.FormClose(true);
    return bSaved ? 0 : 1;
}

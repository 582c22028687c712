// Not a test: makes the before and after pictures of a repair. Shows the window on the display
// it is given (run it under Xvfb), loads the sound named at block 512, selects the rectangle
// from T0 to T1 seconds and F0 to F1 Hz, saves a picture of the window, repairs the selection
// as R does (as Shift+R with "time", Ctrl+R with "frequency") and saves another.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/tessaly_repair_screenshot
//       BEFORE.png AFTER.png IN.wav T0 T1 F0 F1 [auto|time|frequency]
#include "AppTestSupport.h"
#include "MainWindow.h"
#include "PictureScale.h"
#include "SelectionTool.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace tessaly;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    if (argc < 8) return 2;
    const double dFrom = std::atof(argv[4]), dTo = std::atof(argv[5]);
    const double dLowHz = std::atof(argv[6]), dHighHz = std::atof(argv[7]);
    const char* pAcross = argc > 8 ? argv[8] : "auto";
    QTemporaryDir undoParent;
    TForm1 form(undoParent.path());
    form.resize(900, 600);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.SizesCombo->setCurrentText(QStringLiteral("512"));
    const QString sSound = QString::fromLocal8Bit(argv[3]);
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
    QTest::qWait(200);
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
    // As R, Shift+R and Ctrl+R do (a window under Xvfb without a window manager may not be
    // active, and its shortcuts then do not fire).
    TRepairAcross across = TRepairAcross::Auto;
    if (std::strcmp(pAcross, "time") == 0) across = TRepairAcross::Time;
    if (std::strcmp(pAcross, "frequency") == 0) across = TRepairAcross::Frequency;
    form.SelectTool()->Repair(across);
    QTest::qWait(200);
    const bool bSaved = form.grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
    form.FormClose(true);
    return bSaved ? 0 : 1;
}

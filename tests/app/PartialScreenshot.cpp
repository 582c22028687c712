// Not a test: shows a whistle's overtones selected by one click of the partial tool, for a
// screenshot taken from outside (Xvfb and imagemagick's import). Loads the sound named, picks
// the partial tool, clicks at T seconds and F Hz, and keeps the window up for S seconds.
//   xvfb-run -a -s "-screen 0 1280x800x24" sh -c 'build/tests/tessaly_partial_screenshot
//     IN.wav 1.2 810 8 & sleep 5; import -window root OUT.png'
#include "AppTestSupport.h"
#include "MainWindow.h"
#include "PictureScale.h"
#include "SelectionTool.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tessaly;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    if (argc < 4) return 2;
    const double dSeconds = std::atof(argv[2]), dHertz = std::atof(argv[3]);
    const int iShown = argc > 4 ? std::atoi(argv[4]) : 8;
    QTemporaryDir undoParent;
    TForm1 form(undoParent.path());
    form.resize(1100, 700);
    form.move(0, 0);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    const QString sSound = QString::fromLocal8Bit(argv[1]);
    form.fnOpenFile = [&](const QString&) { return sSound; };
    form.LoadButton->click();
    if (form.Doc().PictureA().IsEmpty()) return 1;
    const int N = form.Doc().PictureA().Height(), iRate = form.Doc().SampleRate();
    PaintBox* pBox = form.PaintBox1;
    const QPoint at(
        static_cast<int>(form.View().XOf(PlaceAtSeconds(dSeconds, N, iRate), pBox->Width())),
        static_cast<int>(form.View().YOf(RowAtHertz(dHertz, N, iRate) + 0.5, pBox->Height())));
    form.SelectTool()->SetMode(TSelectionTool::TMode::Partial); // as the key H does
    QTest::mouseClick(pBox, Qt::LeftButton, {}, at);
    QTest::mouseMove(pBox, at + QPoint(1, 0));
    QTest::mouseMove(pBox, at); // the readout under the pointer, with the selection's
    QTimer::singleShot(iShown * 1000, &application, [&] {
        form.FormClose(true);
        application.quit();
    });
    return application.exec();
}

// Not a test: makes a picture of the level meter and the bypass while a sound plays. Shows the
// window on the display it is given (run it under Xvfb, with a sound server), loads a stereo
// sound with the original kept, raises a stretch of it 12 dB, past full scale, loops it, switches
// to the original (`) while it plays and has the screen taken with imagemagick's import.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/tests/tessaly_hear_screenshot OUT.png
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "MainWindow.h"
#include "SelectionTool.h"
#include "Wav.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace tessaly;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    if (argc != 2) return 2;
    QTemporaryDir files, undoParent;
    // A loud stereo sound: a gliding tone on the left, two steady ones on the right.
    std::vector<int> left, right;
    for (int t = 0; t < 44100 * 3; ++t) {
        const double f = 300 + 2500.0 * t / (44100 * 3);
        left.push_back(static_cast<int>(16000 * std::sin(2 * M_PI * f * t / 44100 * 0.5)));
        right.push_back(static_cast<int>(9000 * std::sin(2 * M_PI * 900 * t / 44100) +
                                         4000 * std::sin(2 * M_PI * 2700 * t / 44100)));
    }
    test::WavSpec spec;
    spec.iChannels = 2;
    const std::string sPath = files.filePath("stereo.wav").toStdString();
    test::WriteWav(sPath, spec, test::Interleave(left, right));

    TForm1 form(undoParent.path());
    form.resize(900, 600);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.activateWindow(); // the window's keys reach it
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("the window is not active: its keys may not reach it");
    form.SizesCombo->setCurrentText(QStringLiteral("256"));
    form.KeepCheck->setChecked(true);
    if (!form.LoadFile(QString::fromStdString(sPath))) return 1;
    // The middle third selected across all frequencies and raised 12 dB: it clips.
    TSelectionTool& tool = *form.SelectTool();
    tool.SetSelecting(true);
    PaintBox* pBox = form.PaintBox1;
    QTest::mousePress(pBox, Qt::LeftButton, {}, {pBox->width() / 3, 0});
    QTest::mouseMove(pBox, {2 * pBox->width() / 3, pBox->height() - 1});
    QTest::mouseRelease(pBox, Qt::LeftButton, {}, {2 * pBox->width() / 3, pBox->height() - 1});
    tool.fnAskGain = [](double) { return std::optional<double>(12.0); };
    tool.Gain();
    const QString sClips = form.StatusLine->text();
    form.SetSelection(form.View().PictureWidth() / 3.0, 2 * form.View().PictureWidth() / 3.0);
    form.LoopCheck->setChecked(true);
    form.PlayButton->click();
    QTest::qWait(900);                         // the edited sound's clips light the meter
    QTest::keyClick(&form, Qt::Key_QuoteLeft); // the original, at the same frame
    QTest::qWait(400);
    QProcess shot;
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                          QString::fromLocal8Bit(argv[1])});
    const bool bShot = shot.waitForFinished(20000) && shot.exitCode() == 0;
    qInfo() << sClips << "|" << form.StatusLine->text() << "|" << form.BypassCheck->isChecked();
    form.PlayButton->click();
    form.FormClose(true);
    return bShot ? 0 : 1;
}

// Without a sound server, Play fails quietly: the prepared sound goes, the button stays
// "&Play", and nothing hangs.
#include "AppTestSupport.h"
#include "MainWindow.h"
#include "Playback.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;

// Points the process at a sound server socket that does not exist, then clicks Play on a small
// picture and checks the state the window is left in.
class NoServerTest : public QObject {
    Q_OBJECT

private slots:
    void playFailsQuietly() {
        QTemporaryDir undoParent;
        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ImageA()->GetBitmap()->SetSize(8, 64);
        form.ImageA()->GetBitmap()->FillRect(0, 10, 8, 11, Grey(255));
        // 8 columns at block 64 make 512 frames, about 12 ms at 44100 Hz, so playing time cannot
        // account for a long click.
        form.SizesCombo->setCurrentText(QStringLiteral("64"));
        QElapsedTimer clock;
        clock.start();
        form.PlayButton->click();
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(form.PlayButton->text(), QStringLiteral("&Play"));
        QVERIFY(!form.HasPreparedSound());
        QVERIFY(!IsPlaying());
        form.FormClose(true);
    }
};

int main(int argc, char** argv) {
    // Set before anything can connect: PulseAudio clients take this address over the default
    // server, even where one is running.
    qputenv("PULSE_SERVER", "unix:/nonexistent/tessaly-no-server");
    QApplication application(argc, argv);
    tessaly::test::UseFreshSettings();
    NoServerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "NoServerTest.moc"

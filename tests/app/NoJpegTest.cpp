// Without Qt's JPEG decoder (its own process: the plugins are hidden before any picture is
// read), Load offers no JPEG files, and a ".jpg" name is refused with a message, the picture
// shown left as it was.
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "JpegLoader.h"
#include "MainWindow.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessaly;

class NoJpegTest : public QObject {
    Q_OBJECT

private slots:
    void loadWithoutTheDecoder() {
        QTemporaryDir noPlugins, undoParent, files;
        QCoreApplication::setLibraryPaths({noPlugins.path()});
        JpegLoader.Bind();
        QVERIFY(!JpegLoader.IsAvailable());
        test::UseFreshSettings();

        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ImageA()->GetBitmap()->SetSize(5, 5);
        QString sFilter;
        form.fnOpenFile = [&](const QString& s) {
            sFilter = s;
            return files.filePath("photo.jpg");
        };
        test::RecordedMessages messages;
        form.LoadButton->click();
        QCOMPARE(
            sFilter,
            QStringLiteral("Sound files (*.wav *.flac *.ogg *.oga *.opus *.mp3 *.aif *.aiff *.aifc "
                           "*.rf64 *.w64);;Images (*.bmp *.png)"));
        // No picture: said, and the one shown stays.
        QCOMPARE(form.ImageA()->GetBitmap()->Width(), 5);
        QCOMPARE(messages.Texts(), std::vector<std::string>{
                                       "Can not read " + files.filePath("photo.jpg").toStdString() +
                                       ": no JPEG decoder is installed"});
        form.FormClose(true);
    }
};

QTEST_MAIN(NoJpegTest)
#include "NoJpegTest.moc"

// Without Qt's JPEG decoder (its own process: the plugins are hidden before any picture is
// read), Load offers no JPEG files and a ".jpg" name gives an empty image a.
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

        TForm1 form(undoParent.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ImageA()->GetBitmap()->SetSize(5, 5);
        QString sFilter;
        form.fnOpenFile = [&](const QString& s) {
            sFilter = s;
            return files.filePath("photo.jpg");
        };
        form.LoadButton->click();
        QCOMPARE(sFilter, QStringLiteral("Sound files (*.wav);;Images (*.bmp)"));
        QVERIFY(form.ImageA()->GetBitmap()->IsEmpty());
        QVERIFY(form.PaintBox2->isHidden());
        form.FormClose(true);
    }
};

QTEST_MAIN(NoJpegTest)
#include "NoJpegTest.moc"

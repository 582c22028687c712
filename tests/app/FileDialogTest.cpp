// The window's real file dialogs, across two window lifetimes that share the settings: each
// dialog opens on the filter it was left on in the earlier run.
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "MainWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tessaly;

namespace {

// Acts on the next file dialog once it is shown: act gets it, and the dialog is then accepted
// or rejected as act answers.
void OnNextFileDialog(std::function<bool(QFileDialog&)> act) {
    auto* pTimer = new QTimer;
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, act] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!pDialog) return;
        pTimer->stop();
        pTimer->deleteLater();
        if (act(*pDialog))
            static_cast<QDialog*>(pDialog)->accept(); // as the Open or Save button does
        else pDialog->reject();
    });
    pTimer->start(10);
}

// Picks the filter and types the name as a user does (selectFile leaves the name field alone
// once that has the focus).
bool Choose(QFileDialog& dialog, const QString& sFilter, const QString& sName) {
    if (!dialog.nameFilters().contains(sFilter)) return false;
    dialog.selectNameFilter(sFilter);
    auto* pName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!pName) return false;
    pName->setText(sName);
    return true;
}

} // namespace

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::UseFreshSettings(); }

    void dialogsOpenOnTheFiltersLastChosen() {
        QTemporaryDir files, undoParent;
        QImage picture(12, 10, QImage::Format_RGB32);
        picture.fill(qRgb(1, 2, 3));
        QVERIFY(picture.save(files.filePath("p.bmp"), "BMP"));
        test::RecordedMessages messages;
        QString sImages; // the open dialog's picture filter, whatever kinds it lists
        {
            TForm1 first(undoParent.path());
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            OnNextFileDialog([&](QFileDialog& dialog) {
                sImages = dialog.nameFilters().filter(QStringLiteral("Images")).value(0);
                return Choose(dialog, sImages, files.filePath("p.bmp"));
            });
            first.LoadButton->click();
            QCOMPARE(first.ImageA()->GetBitmap()->Width(), 12);
            OnNextFileDialog([&](QFileDialog& dialog) {
                return Choose(dialog, QStringLiteral("PNG images (*.png)"), files.filePath("out"));
            });
            first.SaveButton->click();
            QVERIFY(QImage(files.filePath("out.PNG")).size() == QSize(12, 10));
        }
        TForm1 second(undoParent.path());
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QString sOpenFilter, sSaveFilter;
        OnNextFileDialog([&](QFileDialog& dialog) {
            sOpenFilter = dialog.selectedNameFilter();
            return false;
        });
        second.LoadButton->click();
        OnNextFileDialog([&](QFileDialog& dialog) {
            sSaveFilter = dialog.selectedNameFilter();
            return false;
        });
        second.SaveButton->click();
        QCOMPARE(sOpenFilter, sImages);
        QCOMPARE(sSaveFilter, QStringLiteral("PNG images (*.png)"));
        QVERIFY(messages.entries.empty());
    }
};

QTEST_MAIN(FileDialogTest)

#include "FileDialogTest.moc"

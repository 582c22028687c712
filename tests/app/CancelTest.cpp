// Long work cancelled in the window, as a user cancels it (Escape while it runs, or the channel
// question's Escape, close button and Cancel): the pictures, the history, the title and the
// files stay as they were, and the status line says that nothing happened.
#include "AppTestSupport.h"
#include "ChannelForm.h"
#include "CoreSupport.h"
#include "MainWindow.h"
#include "Wav.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <random>

using namespace tessaly;

namespace {

// Acts on the channel question once it is shown.
void OnChannelQuestion(TChannelForm& dialog, std::function<void()> act) {
    // Polls because the question opens inside the call under test, which doesn't return until it
    // is answered. So this has to be called first, and the dialog, held by reference, must live
    // until the timer has acted. Any other modal window is ignored.
    auto* pTimer = new QTimer;
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, &dialog, act] {
        if (QApplication::activeModalWidget() != &dialog || !dialog.isVisible()) return;
        // Stopped before acting: act may run events itself, and a timer still going could then act
        // a second time.
        pTimer->stop();
        pTimer->deleteLater();
        act();
    });
    pTimer->start(10);
}

// To be called directly before the work. The event is posted, not sent, so it lies in the queue
// until the busy window looks there. The wait comes first because it handles events itself and
// would otherwise deliver Escape before the work began; at 50 ms it is longer than the 30 ms
// between two looks. The queue takes ownership of the event.
void PressEscapeSoon(QWidget* pWindow) {
    QTest::qWait(50); // the busy window looks at its queue at most every 30 ms
    QCoreApplication::postEvent(pWindow,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

} // namespace

// Each slot starts from a loaded stereo file with one Apply done and not saved. The members are
// declared in the order they are made, so the undo folder outlives the window and the window
// outlives the dialog.
class CancelTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    std::unique_ptr<QTemporaryDir> m_pUndoParent;
    std::unique_ptr<TForm1> m_pForm;
    std::unique_ptr<TChannelForm> m_pDialog;
    std::unique_ptr<test::RecordedMessages> m_pMessages;

    TForm1& Form() { return *m_pForm; }
    QString File(const char* pName) { return m_files.filePath(QString::fromLatin1(pName)); }

private slots:
    // Both files are written once for all slots. The noise differs in all four channels, so
    // pictures taken from second.wav by a cancelled load would not compare equal to those of
    // first.wav.
    void initTestCase() {
        test::UseFreshSettings();
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(File("first.wav").toStdString(), spec,
                       test::Interleave(test::Noise(65536, 1), test::Noise(65536, 2)));
        test::WriteWav(File("second.wav").toStdString(), spec,
                       test::Interleave(test::Noise(65536, 3), test::Noise(65536, 4)));
    }

    // Stereo content with an Apply done, the channel question asked by the window's dialog.
    void init() {
        m_pUndoParent = std::make_unique<QTemporaryDir>();
        m_pForm = std::make_unique<TForm1>(m_pUndoParent->path());
        m_pMessages = std::make_unique<test::RecordedMessages>();
        m_pDialog = std::make_unique<TChannelForm>(m_pForm.get());
        // Both questions go to the same dialog, the first with a fixed count of 2, the second with
        // the file's own count. They look up m_pDialog when called, so they must be taken away
        // before it is.
        SetChooseChannel([this](const std::string& sName, int* pChannel) {
            m_pDialog->ChooseChannel(QString::fromStdString(sName), 2, pChannel);
        });
        SetChooseChannelOf([this](const std::string& sName, int iChannels, int* pChannel) {
            m_pDialog->ChooseChannel(QString::fromStdString(sName), iChannels, pChannel);
        });
        // Lives outside this class and would carry the answer of one slot into the next.
        ChannelChoice = 1;
        Form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form()));
        Form().iBusyShownAfterMs = 0;
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));
        // Before LoadFile, which doesn't return until the channel question is answered.
        OnChannelQuestion(*m_pDialog, [this] { m_pDialog->StereoButton()->click(); });
        QVERIFY(Form().LoadFile(File("first.wav")));
        // A visible second box shows that the file was taken as stereo. The cancelled loads check
        // later that it is still there.
        QVERIFY(!Form().PaintBox2->isHidden());
        // Moves one node 9 to the right and keeps its height, so that Apply has something to do.
        Form().ImageA()->PlaceNode(2, 2, Form().ImageA()->Node(2, 2).GetX() + 9,
                                   Form().ImageA()->Node(2, 2).GetY(), true);
        Form().ApplyButton->click();
        // The starting point the slots count on: one step to undo and unsaved work in the title.
        QCOMPARE(Form().UndoCount(), 1);
    }

    // The order matters: first the two questions, whose functions use the dialog, then the dialog,
    // which was made with the window, then the window itself. The undo folder stays until the next
    // init() replaces it, by which time its window is gone.
    void cleanup() {
        SetChooseChannel(nullptr);
        SetChooseChannelOf(nullptr);
        m_pDialog.reset();
        m_pForm->FormClose(true);
        m_pForm.reset();
        m_pMessages.reset();
    }

    void cancelledWorkChangesNothing_data() {
        // The number picks the case in the switch of the test. Rows 0 to 3 cancel a Load in four
        // ways and expect the same words.
        QTest::addColumn<int>("iWork");
        QTest::addColumn<QString>("sSaid");
        const QString sLoad = QStringLiteral("Load cancelled: nothing changed");
        QTest::newRow("Load, Escape while it runs") << 0 << sLoad;
        QTest::newRow("Load, the channel question's Escape") << 1 << sLoad;
        QTest::newRow("Load, the channel question closed") << 2 << sLoad;
        QTest::newRow("Load, the channel question's Cancel") << 3 << sLoad;
        QTest::newRow("Save, simple phases")
            << 4 << QStringLiteral("Save cancelled: nothing written");
        QTest::newRow("Save, rebuilt phases")
            << 5 << QStringLiteral("Save cancelled: nothing written");
        QTest::newRow("Apply") << 6 << QStringLiteral("Apply cancelled: nothing changed");
        QTest::newRow("Play") << 7 << QStringLiteral("Play cancelled: nothing played");
    }

    void cancelledWorkChangesNothing() {
        QFETCH(int, iWork);
        QFETCH(QString, sSaid);
        // Taken after init()'s Apply, so a cancelled work must keep that edit too and not fall
        // back to the file as loaded.
        const QImage a = Form().Doc().PictureA().Image(), b = Form().Doc().PictureB().Image();
        const QString sTitle = Form().windowTitle();
        const QString sSaved = File("saved.wav");
        // The file chosen for saving already exists with known content. A Save that empties or
        // replaces it before it is cancelled shows up when it is read back.
        test::WriteFile(sSaved.toStdString(), "the earlier take");
        Form().fnSaveFile = [sSaved](int&) { return sSaved; };
        // An old message, so that the text checked at the end can't be one left from before.
        Form().StatusLine->setText(QStringLiteral("Saved earlier.wav"));
        int iStarts = 0;
        Form().fnStartPlayback = [&iStarts](const std::int16_t*, int, int, int) {
            // Counts the start and reports success: the first call gives 1 > 0, which is true.
            return ++iStarts > 0;
        };
        switch (iWork) {
        case 0:
            // The question is answered here, so it is Escape that stops the load. The timer
            // already ticks during the wait in PressEscapeSoon, but the question isn't up yet and
            // it does nothing.
            OnChannelQuestion(*m_pDialog, [this] { m_pDialog->StereoButton()->click(); });
            PressEscapeSoon(&Form());
            QVERIFY(!Form().LoadFile(File("second.wav")));
            break;
        case 1:
            OnChannelQuestion(*m_pDialog,
                              [this] { QTest::keyClick(m_pDialog.get(), Qt::Key_Escape); });
            QVERIFY(!Form().LoadFile(File("second.wav")));
            break;
        case 2:
            OnChannelQuestion(*m_pDialog, [this] { m_pDialog->close(); });
            QVERIFY(!Form().LoadFile(File("second.wav")));
            break;
        case 3:
            OnChannelQuestion(*m_pDialog, [this] { m_pDialog->CancelButton()->click(); });
            QVERIFY(!Form().LoadFile(File("second.wav")));
            break;
        case 4:
        case 5:
            // The two Save rows differ only in this tick.
            if (iWork == 5) Form().PhaseCheck->setChecked(true);
            PressEscapeSoon(&Form());
            Form().SaveButton->click();
            break;
        case 6:
            // Another node than in init(), so that this Apply has new work that can be cancelled.
            Form().ImageA()->PlaceNode(1, 1, Form().ImageA()->Node(1, 1).GetX() + 5,
                                       Form().ImageA()->Node(1, 1).GetY(), true);
            PressEscapeSoon(&Form());
            Form().ApplyButton->click();
            break;
        case 7:
            PressEscapeSoon(&Form());
            Form().PlayButton->click();
            // Neither started nor kept: a sound only partly prepared must not be there for a later
            // Play.
            QCOMPARE(iStarts, 0);
            QVERIFY(!Form().HasPreparedSound());
            break;
        }
        // From here on the checks hold for all rows, whatever was cancelled. The one undo step is
        // still the Apply of init().
        QVERIFY(Form().Doc().PictureA().Image() == a);
        QVERIFY(Form().Doc().PictureB().Image() == b);
        QVERIFY(!Form().PaintBox2->isHidden());
        QCOMPARE(Form().UndoCount(), 1);
        QVERIFY(Form().UndoButton->isEnabled());
        QCOMPARE(Form().windowTitle(), sTitle);
        QCOMPARE(test::ReadFile(sSaved.toStdString()), std::string("the earlier take"));
        QCOMPARE(Form().StatusLine->text(), sSaid);
        QCOMPARE(ChannelChoice, 1); // the answer offered next is the one given before
        // Cancelling is told in the status line alone; a message recorded here would mean it was
        // treated as something to report.
        QVERIFY(m_pMessages->entries.empty());
    }

    // What the last work said goes when new work starts: a Load after a Save no longer says
    // "Saved".
    void newWorkClearsTheStatusLine() {
        const QString sSaved = File("kept.wav");
        Form().fnSaveFile = [sSaved](int&) { return sSaved; };
        Form().SaveButton->click();
        QCOMPARE(Form().StatusLine->text(), QStringLiteral("Saved kept.wav"));
        // This load succeeds, and a successful load leaves no text of its own, so an empty line
        // shows that the old one was cleared.
        OnChannelQuestion(*m_pDialog, [this] { m_pDialog->LeftButton()->click(); });
        QVERIFY(Form().LoadFile(File("second.wav")));
        QCOMPARE(Form().StatusLine->text(), QString());
    }

    // Unsaved work is shown in the title and asked about at Exit; nothing else is: an Exit with
    // everything saved closes at once. Undo back to the pictures saved is nothing unsaved.
    void onlyUnsavedWorkIsAskedAbout() {
        const QString sLoaded = QStringLiteral("first.wav \u2014 Tessaly 1.1");
        QCOMPARE(Form().windowTitle(), "*" + sLoaded); // the Apply of init()
        QStringList asked;
        // Answers one message box with No and notes its text. It must be called before the click
        // that brings the box up, since that click doesn't return until the box is answered.
        const auto answerNo = [&asked] {
            auto* pTimer = new QTimer;
            QObject::connect(pTimer, &QTimer::timeout, [pTimer, &asked] {
                auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!pBox) return;
                pTimer->stop();
                pTimer->deleteLater();
                asked << pBox->text();
                pBox->button(QMessageBox::No)->click();
            });
            pTimer->start(10);
        };
        answerNo();
        Form().ExitButton->click();
        QVERIFY(Form().isVisible());
        QCOMPARE(asked, QStringList{QStringLiteral("The edits since the last Save will be lost.\n"
                                                   "Are you sure you want to close the program?")});
        // Saved under another name, yet the title goes on naming the loaded file and loses only
        // its star.
        const QString sSaved = File("unsaved.bmp");
        Form().fnSaveFile = [sSaved](int&) { return sSaved; };
        Form().SaveButton->click();
        QCOMPARE(Form().windowTitle(), sLoaded);
        // Undo leaves the state that was saved and the star returns; Redo reaches it again and the
        // star goes. The title therefore compares with the saved state and doesn't just note that
        // something was done.
        Form().UndoButton->click();
        QCOMPARE(Form().windowTitle(), "*" + sLoaded);
        Form().RedoButton->click();
        QCOMPARE(Form().windowTitle(), sLoaded);
        Form().ExitButton->click(); // no question
        // The window is closed but the object is still there, so its undo folder can be asked for
        // below. cleanup() then calls FormClose once more.
        QVERIFY(!Form().isVisible());
        QCOMPARE(asked.size(), 1);
        QVERIFY(!QDir(Form().UndoDir()).exists());
    }

    // The first Save of a content starts in the folder it was loaded from; the next one where
    // that Save went.
    void theFirstSaveStartsWhereTheLoadedFileIs() {
        QTemporaryDir elsewhere;
        QStringList shown; // the folder each save dialog started in
        // Notes the folder the next file dialog opens in, then accepts it with the given full
        // path, or cancels it when the answer is empty. fnSaveFile is left alone in this slot, so
        // the window's own dialog comes up.
        const auto onDialog = [&shown](const QString& sAnswer) {
            auto* pTimer = new QTimer;
            QObject::connect(pTimer, &QTimer::timeout, [pTimer, &shown, sAnswer] {
                auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!pDialog) return;
                pTimer->stop();
                pTimer->deleteLater();
                shown << pDialog->directory().absolutePath();
                // The name Qt gives the line edit in its own file dialog. If it isn't found the
                // dialog is cancelled, so the test fails on the missing file and doesn't hang.
                auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (sAnswer.isEmpty() || !pName) return pDialog->reject();
                pName->setText(sAnswer);
                // accept() is protected in QFileDialog but public in QDialog. It is virtual, so
                // the call still runs the file dialog's own version.
                static_cast<QDialog*>(pDialog)->accept();
            });
            pTimer->start(10);
        };
        onDialog(elsewhere.filePath(QStringLiteral("taken.bmp")));
        Form().SaveButton->click();
        QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("taken.bmp"))));
        // Only the folder matters this time, so the dialog is cancelled and nothing is written.
        onDialog(QString());
        Form().SaveButton->click();
        QCOMPARE(shown, (QStringList{QFileInfo(m_files.path()).canonicalFilePath(),
                                     QFileInfo(elsewhere.path()).canonicalFilePath()}));
    }

    // The count of a file of many channels is told whole, wrapped within the dialog, with Cancel
    // below it.
    void manyChannelsAreToldWhole() {
        TChannelForm dialog;
        // Queued now, it runs once the dialog's own event loop is going inside ChooseChannel, when
        // the sizes are those on screen.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QLabel* pLabel = dialog.CountLabel();
            QVERIFY(pLabel->isVisible());
            QVERIFY(pLabel->wordWrap());
            // The height the wrapped text needs at the label's present width: text needing 48
            // pixels in a label 32 high would be cut off.
            QVERIFY(pLabel->heightForWidth(pLabel->width()) <= pLabel->height());
            QVERIFY(dialog.rect().contains(pLabel->geometry()));
            QVERIFY(dialog.rect().contains(dialog.CancelButton()->geometry()));
            QVERIFY(pLabel->geometry().bottom() < dialog.CancelButton()->geometry().top());
            dialog.RightButton()->click();
        });
        // Starts at 1 so that the 2 expected below can only come from the Right button.
        int iChoice = 1;
        dialog.ChooseChannel(QStringLiteral("six.flac"), 6, &iChoice);
        QCOMPARE(iChoice, 2);
    }
};

QTEST_MAIN(CancelTest)
#include "CancelTest.moc"

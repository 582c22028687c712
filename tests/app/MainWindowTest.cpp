// The window driven as a user would, through QtTest on the offscreen platform.
#include "MainWindow.h"
#include "AppTestSupport.h"
#include "Busy.h"
#include "Cancel.h"
#include "ChannelForm.h"
#include "CoreSupport.h"
#include "FileDialogs.h"
#include "FileName.h"
#include "JpegLoader.h"
#include "Limits.h"
#include "MessageBoxes.h"
#include "PictureFixtures.h"
#include "SoundFile.h"
#include "SoundFixtures.h"
#include "Spectrogram.h"
#include "Wav.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaly;

namespace {

using test::ActOnNextModal;
using test::AnswerNextModal;
using test::MessageBoxButton;

// Counts the drag and drop events that reach a widget.
struct EventCounter : QObject {
    // The filter sees an event before the widget does, so the count tells what was delivered to
    // the widget, whether or not the widget would handle it.
    explicit EventCounter(QWidget* pWidget) { pWidget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* pEvent) override {
        const QEvent::Type t = pEvent->type();
        // The comparison adds 1 for one of the three drag and drop types and 0 for anything else.
        iCount += t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop;
        // False lets the event go on to the widget, so counting changes nothing in how it behaves.
        return false;
    }
    int iCount = 0;
};

// For two channels the caller passes samples already interleaved, as test::Interleave gives them.
// The path comes back as a std::string, which is what Load takes.
std::string Write(const QTemporaryDir& dir, const char* pName, int iChannels, int iRate,
                  const std::vector<int>& samples) {
    test::WavSpec spec;
    spec.iChannels = iChannels;
    spec.iRate = iRate;
    const std::string sPath = dir.filePath(pName).toStdString();
    test::WriteWav(sPath, spec, samples);
    return sPath;
}

// Whether the name itself is there, a link counted as what it is.
bool NameExists(const QString& sPath) {
    struct stat info {};
    // lstat does not follow a link, so a link whose target is gone still counts as being there,
    // where QFileInfo::exists would say no. The sweep test needs that difference.
    return ::lstat(QFile::encodeName(sPath).constData(), &info) == 0;
}

// Two hours old: past any grace a starting window is given. A link's own time, not its target's.
void MakeOld(const QString& sPath) {
    const timespec old{std::time(nullptr) - 7200, 0};
    // utimensat takes two times, last access first and last modification second; both get the same
    // old value.
    const timespec times[2] = {old, old};
    // A failure here returns from this helper alone. The test is marked as failed but runs on
    // after the call.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(sPath).constData(), times,
                        AT_SYMLINK_NOFOLLOW) == 0);
}

// An environment variable set for a scope, then as it was.
class ScopedVariable {
public:
    // The old state is read in the member initialisers, before the body overwrites the variable.
    // The name is kept as a pointer and not copied, so it has to outlive the object; the string
    // literals passed here do.
    ScopedVariable(const char* pName, const QByteArray& value)
        : m_pName(pName), m_bWasSet(qEnvironmentVariableIsSet(pName)), m_old(qgetenv(pName)) {
        qputenv(pName, value);
    }
    ~ScopedVariable() {
        // An unset variable and one set to nothing both read as an empty value, so the flag
        // decides between putting the value back and removing the variable.
        if (m_bWasSet) qputenv(m_pName, m_old);
        else qunsetenv(m_pName);
    }

private:
    const char* m_pName;
    bool m_bWasSet;
    QByteArray m_old;
};

} // namespace

// QtTest runs init before and cleanup after each test, and for a test with a _data function once
// per row. A window therefore lives for one row, while m_files lasts for the whole run: files
// written by one test or row are still there for later ones unless removed.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    test::WindowFixture m_window; // the window of each test, started in init
    // Made in init and deleted in cleanup, so its entries belong to a single test or row, and a
    // count of messages starts from zero.
    test::RecordedMessages* m_pMessages = nullptr;

    // Meant for use between init, which starts the window, and cleanup, which closes it.
    TForm1& Form() { return m_window.Form(); }
    // Load with the open dialog answering sName.
    void Load(const std::string& sName) {
        // The lambda holds its own copy of the name, as it stays in the window after this call
        // returns. A later click on Load without a new answer would open the same file again.
        Form().fnOpenFile = [sName](const QString&) { return QString::fromStdString(sName); };
        Form().LoadButton->click();
    }

private slots:
    void initTestCase() {
        test::UseFreshSettings();
        JpegLoader.Bind();
    }

    // The recorder is made before the window starts, so it is in place for whatever the start
    // itself has to say.
    void init() {
        m_pMessages = new test::RecordedMessages;
        // The choice is a global that outlives the window, and loading a sound changes it. Without
        // the reset a test would begin with the answer the previous one left; 1 is Stereo.
        ChannelChoice = 1;
        // A failed check returns from its test at once, past the line that takes the test's own
        // hook away. The reset here keeps a hook that refers to a dead dialog from being called by
        // the next test.
        SetChooseChannel(nullptr);
        m_window.Start();
    }

    // QtTest calls this after a failed test as well, so neither the recorder nor the window is
    // carried over into the next one.
    void cleanup() {
        delete m_pMessages;
        m_window.Close();
    }

    void startsWithItsDefaults() {
        QCOMPARE(Form().SizesCombo->currentText(), QStringLiteral("1024"));
        QCOMPARE(Form().RangeEdit->text(), QStringLiteral("60"));
        QVERIFY(Form().LogCheck->isChecked());
        QCOMPARE(Form().SamplingEdit->text(), QStringLiteral("44100"));
        QCOMPARE(Form().DimXEdit->text(), QStringLiteral("5"));
        QVERIFY(!Form().ResampCheckBox->isChecked());
        QVERIFY(!Form().UndoButton->isEnabled());
        QVERIFY(Form().PaintBox2->isHidden());
        QVERIFY(Form().LoadButton->isDefault());
        QCOMPARE(Form().Panel1->width(), 105);
        QCOMPARE(Form().PaintBox1->height(), Form().PaintPanel->height());
        QCOMPARE(Form().ImageA()->DimX(), 5);
        QCOMPARE(Form().ImageA()->DimY(), 5);
        // The cast relies on the paint box drawing into a QImage. That makes its pixels readable
        // without taking a picture of the screen.
        const QImage* pShown = static_cast<QImage*>(Form().PaintBox1->Device());
        QCOMPARE(pShown->pixel(20, 0), qRgb(255, 255, 255)); // the top border, drawn white
        // No picture is loaded yet, so the hint gives a size of 0 by 0.
        QCOMPARE(Form().PaintBox1->toolTip(), QStringLiteral("0 X 0"));
        // The undo folder is there from the start, before the first Apply needs it.
        QVERIFY(QDir(Form().UndoDir()).exists());
    }

    void everyButtonDragsANode() {
        // The node's place is read from the grid, not written down as numbers, so the test does
        // not hang on the size the window happens to have.
        const TGridNode& node = Form().ImageA()->Node(2, 2);
        const QPoint from(static_cast<int>(node.GetX()), static_cast<int>(node.GetY()));
        QTest::mousePress(Form().PaintBox1, Qt::RightButton, {}, from);
        QTest::mouseMove(Form().PaintBox1, from + QPoint(15, 10));
        // The release is 5 and 2 pixels further on than the last move, so the next check tells
        // whether the release itself still moves the node: 20 is expected, not 15.
        QTest::mouseRelease(Form().PaintBox1, Qt::RightButton, {}, from + QPoint(20, 12));
        // The expected place is the whole-number point plus 20. The node has to land at the
        // pointer, without the fraction that was cut off when its place was turned into a QPoint.
        QCOMPARE(Form().ImageA()->Node(2, 2).GetX(), from.x() + 20.0);
        QVERIFY(Form().ImageA()->Node(2, 2).IsMoved());
    }

    void gridFieldsLayFreshGridsOrNothing() {
        // A moved node marks the old grid. When the new size takes effect the mark must be gone,
        // which shows that a fresh grid was laid and the old one was not stretched.
        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        Form().DimXEdit->setText(QStringLiteral("7"));
        QCOMPARE(Form().ImageA()->DimX(), 7);
        QVERIFY(!Form().ImageA()->Node(1, 1).IsMoved());
        Form().DimXEdit->setText(QStringLiteral("x7")); // does not parse: nothing changes
        QCOMPARE(Form().ImageA()->DimX(), 7);
        Form().UpDown1->UpButton()->click(); // from the last position, 7
        QCOMPARE(Form().DimXEdit->text(), QStringLiteral("8"));
        QCOMPARE(Form().ImageA()->DimX(), 8);
        QVERIFY(m_pMessages->entries.empty());
    }

    void loadsMonoAndStereoSounds() {
        const std::string sMono =
            Write(m_files, "mono.wav", 1, 22050, test::Tone(8192, 1000, 8000, 22050));
        // The block size sets the picture's height and the step between columns, so it has to be
        // chosen before the Load.
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));
        Load(sMono);
        QCOMPARE(Form().SamplingEdit->text(), QStringLiteral("22050"));
        // A column covers 2 x 256 = 512 samples and the next starts 256 later. 8192 samples hold
        // 16 such blocks end to end and 15 more halfway between them, which makes 31 columns.
        QCOMPARE(Form().ImageA()->GetBitmap()->Width(), 2 * (8192 / 512) - 1);
        QCOMPARE(Form().ImageA()->GetBitmap()->Height(), 256);
        QVERIFY(Form().PaintBox2->isHidden());

        const std::vector<int> tone = test::Tone(8192, 1000, 8000);
        const std::string sStereo =
            Write(m_files, "stereo.wav", 2, 44100, test::Interleave(tone, tone));
        ChannelChoice = 1; // the mono file made Left the answer; no dialog here to change it
        Load(sStereo);
        QVERIFY(!Form().PaintBox2->isHidden());
        const int h = Form().PaintPanel->height();
        // The two boxes share the panel with a gap of about 6 pixels: for a panel 600 high they
        // get 300 - 3 = 297 each.
        QCOMPARE(Form().PaintBox1->height(), h / 2 - 3);
        QCOMPARE(Form().PaintBox2->height(), h / 2 - 3);
        // Both channels have the same number of samples, so the two pictures must have the same
        // number of columns.
        QCOMPARE(Form().ImageB()->GetBitmap()->Width(), Form().ImageA()->GetBitmap()->Width());
        QCOMPARE(Form().ImageB()->DimX(), 5);
        QVERIFY(m_pMessages->entries.empty());

        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        // The step files are named by the step's number, counted from 0, and the picture's letter,
        // so the first step of stereo content is _0_a together with _0_b.
        Form().ApplyButton->click(); // a stereo step holds both pictures
        QVERIFY(QFileInfo::exists(Form().UndoDir() + "_0_a"));
        QVERIFY(QFileInfo::exists(Form().UndoDir() + "_0_b"));
    }

    // While an operation runs, Escape reaches its cancel poll and other input is swallowed.
    void escapeIsSeenAndInputHeldOffWhileBusy() {
        // The counter is a local taken by reference in a connection that outlives this function.
        // That holds because cleanup closes the window before anything else presses the button.
        int iApplies = 0;
        connect(Form().ApplyButton, &QPushButton::pressed, this, [&iApplies] { ++iApplies; });
        {
            // The window counts as busy until the end of this inner block; the checks after the
            // block need that to be over.
            BusyScope busy;
            QTest::mouseClick(Form().ApplyButton, Qt::LeftButton);
            QTest::keyClick(&Form(), Qt::Key_A, Qt::AltModifier);
            // The click and Alt+A were swallowed, and neither of them may be taken for a cancel.
            QVERIFY(!Cancel());
            QTest::keyClick(&Form(), Qt::Key_Escape);
            QVERIFY(Cancel());
            QVERIFY(!Cancel()); // seen once
            // A file dropped on a paint box while the warp reads the picture goes nowhere.
            Form().PaintBox1->setAcceptDrops(true);
            // The counter sits on the paint box itself, so a count of 0 means that the events were
            // stopped on the way, not that the box received and ignored them.
            EventCounter reached(Form().PaintBox1);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(m_files.filePath("other.bmp"))});
            // One kind of event object is built with three types in turn, which is enough to see
            // whether it arrives.
            for (QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove, QEvent::Drop}) {
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                Qt::NoModifier, type);
                QApplication::sendEvent(Form().PaintBox1, &drop);
            }
            QCOMPARE(reached.iCount, 0);
            // Put back as it was before the box goes on being used outside the busy block.
            Form().PaintBox1->setAcceptDrops(false);
        }
        QCOMPARE(iApplies, 0);
        QVERIFY(!Cancel()); // outside an operation nothing cancels
        QTest::mouseClick(Form().ApplyButton, Qt::LeftButton);
        // The very click that was swallowed before now counts. The 0 above therefore came from the
        // busy state and not from a button that cannot be pressed.
        QCOMPARE(iApplies, 1);
    }

    void badFieldEndsLoadSilently() {
        const std::string sMono = Write(m_files, "m.wav", 1, 44100, test::Tone(8192, 1000, 8000));
        // The range does not parse as a number, and that ends the Load before any picture is made.
        // The sound file itself is good, so the field is the one reason left.
        Form().RangeEdit->setText(QStringLiteral("abc"));
        Load(sMono);
        QVERIFY(Form().ImageA()->GetBitmap()->IsEmpty());
        QVERIFY(m_pMessages->entries.empty());
    }

    void loadsPictures() {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(qRgb(10, 200, 30));
        QVERIFY(picture.save(m_files.filePath("p.bmp"), "BMP"));
        // The odd mix of capitals checks that the ending is recognised in any case.
        QVERIFY(picture.save(m_files.filePath("p.JpEg"), "JPEG"));
        Load(m_files.filePath("p.bmp").toStdString());
        QCOMPARE(Form().ImageA()->GetBitmap()->Width(), 40);
        QCOMPARE(Form().PaintBox1->toolTip(), QStringLiteral("40 X 30"));
        // Shrunk to one pixel so that the height of 30 below can come from the second Load alone
        // and not from the BMP loaded before it.
        Form().ImageA()->GetBitmap()->SetSize(1, 1);
        Load(m_files.filePath("p.JpEg").toStdString());
        QCOMPARE(Form().ImageA()->GetBitmap()->Height(), 30);

        Load(m_files.filePath("missing.bmp").toStdString()); // the platform's error box
        QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
        QCOMPARE(m_pMessages->entries[0].sKind, std::string("platform"));
        // The failed Load leaves the earlier picture in place, still 30 high.
        QCOMPARE(Form().ImageA()->GetBitmap()->Height(), 30);
    }

    // Enter in the file name's field presses the Default button: the previous answer.
    void channelDialogOffersThePreviousAnswer() {
        // The dialog has the window as its parent but lives on the stack. It has to go before the
        // window does, or the window would delete it a second time; it does, as cleanup runs after
        // this function returns.
        TChannelForm dialog(&Form());
        // The hook refers to the local dialog, so it has to be taken out again before the function
        // ends.
        SetChooseChannel([&dialog](const std::string& sName, int* pChannel) {
            dialog.ChooseChannel(QString::fromStdString(sName), pChannel);
        });
        const std::vector<int> tone = test::Tone(4096, 1000, 8000);
        const std::string sStereo = Write(m_files, "s.wav", 2, 44100, test::Interleave(tone, tone));
        const std::string sMono = Write(m_files, "m.wav", 1, 44100, tone);
        QStringList shownNames;
        QWidget* pFocusAtFirst = nullptr;
        // The answer is set up before each Load because the Load does not return while the dialog
        // is open. The action answers false until the dialog is the visible modal widget, and true
        // once it has pressed the key.
        const auto enterOnTheName = [&] {
            ActOnNextModal([&](QWidget* pModal) {
                if (pModal != &dialog || !dialog.isVisible()) return false;
                // Noted at the first showing alone, before the action moves the focus to the
                // name's field.
                if (!pFocusAtFirst) pFocusAtFirst = dialog.focusWidget();
                shownNames << dialog.FileEdit()->text();
                dialog.FileEdit()->setFocus();
                QTest::keyClick(dialog.FileEdit(), Qt::Key_Return);
                return true;
            });
        };
        // Answers with the given button once the dialog is up, and with null until then.
        const auto press = [&](QPushButton* pButton) {
            AnswerNextModal([&dialog, pButton](QWidget* pModal) -> QAbstractButton* {
                return pModal == &dialog && dialog.isVisible() ? pButton : nullptr;
            });
        };
        enterOnTheName();
        // init set the choice to 1, so Enter takes Stereo without any earlier answer from a user.
        Load(sStereo); // first time: Stereo
        QVERIFY(!Form().PaintBox2->isHidden());
        // The focus starts on Left although Stereo is the answer offered, so the focused button
        // and the Default button are two different things here.
        QCOMPARE(pFocusAtFirst, static_cast<QWidget*>(dialog.LeftButton()));
        press(dialog.RightButton());
        Load(sStereo);
        QVERIFY(Form().PaintBox2->isHidden()); // one channel, the right one
        enterOnTheName();
        Load(sStereo); // Right again
        QVERIFY(Form().PaintBox2->isHidden());
        // The choices are numbered 0 for Left, 1 for Stereo and 2 for Right.
        QCOMPARE(ChannelChoice, 2);
        Load(sMono); // no question; Left becomes the answer to offer
        QCOMPARE(ChannelChoice, 0);
        enterOnTheName();
        Load(sStereo);
        // Enter took the Left that the mono sound had put there, not the Right last chosen in the
        // dialog.
        QCOMPARE(ChannelChoice, 0);
        QVERIFY(dialog.FileEdit()->isReadOnly());
        // Three names for the three uses of enterOnTheName; the answer given through press records
        // none.
        QCOMPARE(shownNames, QStringList(3, QString::fromStdString(sStereo)));
        SetChooseChannel(nullptr);
    }

    // A FLAC of six channels, each a tone on a bin of its own: the dialog tells the count, and
    // the pictures show the channels its buttons name (Left the first, Right the second).
    void manyChannelsAreTheOnesTheDialogNamed() {
        TChannelForm dialog(&Form());
        SetChooseChannelOf([&dialog](const std::string& sName, int iChannels, int* pChannel) {
            dialog.ChooseChannel(QString::fromStdString(sName), iChannels, pChannel);
        });
        const int N = 256, iFrames = 8192;
        std::vector<double> samples;
        // Channel c swings 20 + 10c times in 2 x 256 samples, a whole number of periods per block,
        // so its energy falls on one bin: 20, 30, 40, 50, 60 and 70. With time in the outer loop
        // the samples come out interleaved.
        for (int t = 0; t < iFrames; ++t)
            for (int c = 0; c < 6; ++c)
                samples.push_back(
                    std::round(8000 * std::cos(2 * M_PI * (20 + 10 * c) * t / (2.0 * N))));
        const QString sName = m_files.filePath("six.flac");
        QVERIFY(test::WriteSound(sName.toStdString(), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 6, 44100,
                                 samples));
        // The block size has to equal the N used for the tones, or the bins would lie on other
        // rows.
        Form().SizesCombo->setCurrentText(QString::number(N));
        // The row of the brightest pixel in the picture's middle column.
        const auto brightestBin = [N](const Bitmap& image) {
            int iBest = 0;
            // Row 0 is the starting candidate, so the search begins at 1; on equal brightness the
            // upper row stays.
            for (int y = 1; y < image.Height(); ++y)
                if (RedOf(image.Pixel(image.Width() / 2, y)) >
                    RedOf(image.Pixel(image.Width() / 2, iBest)))
                    iBest = y;
            // Rows count down from the top while frequency grows upwards. In 256 rows, bin 20 lies
            // on row 235, and 255 - 235 gives 20 again.
            return N - 1 - iBest;
        };
        // One row for each button. Left must show the first channel's bin 20, Right the second
        // channel's 30, and Stereo both, so a mix-up with one of the other four channels would
        // show as another bin.
        const struct {
            QPushButton* pButton;
            int iBinA, iBinB; // -1: no second picture
        } answers[] = {{dialog.LeftButton(), 20, -1},
                       {dialog.RightButton(), 30, -1},
                       {dialog.StereoButton(), 20, 30}};
        for (const auto& a : answers) {
            QString sTold;
            QPushButton* pButton = a.pButton;
            AnswerNextModal([&](QWidget* pModal) -> QAbstractButton* {
                if (pModal != &dialog || !dialog.isVisible()) return nullptr;
                // The label's text counts only while it can be seen; a hidden label leaves an
                // empty string, which fails the comparison below.
                sTold = dialog.CountLabel()->isVisible() ? dialog.CountLabel()->text() : QString();
                return pButton;
            });
            Load(sName.toStdString());
            QCOMPARE(
                sTold,
                QStringLiteral(
                    "The file has 6 channels: Left is the first, Right the second, Stereo both."));
            QVERIFY(m_pMessages->entries.empty());
            QCOMPARE(brightestBin(*Form().ImageA()->GetBitmap()), a.iBinA);
            QCOMPARE(Form().PaintBox2->isHidden(), a.iBinB < 0);
            if (a.iBinB >= 0) QCOMPARE(brightestBin(*Form().ImageB()->GetBitmap()), a.iBinB);
        }
        // The hook refers to the dialog on this function's stack and must not stay behind when it
        // goes.
        SetChooseChannelOf(nullptr);
        QFile::remove(sName);
    }

    void applyUndoKeepStepsOnDisk() {
        QImage picture(64, 64, QImage::Format_RGB32);
        // The grey changes from pixel to pixel, so moving any part of the picture changes it; a
        // plain area would look the same after a warp.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 4, 0));
        QVERIFY(picture.save(m_files.filePath("p.bmp"), "BMP"));
        Load(m_files.filePath("p.bmp").toStdString());
        const QString sStep0 = Form().UndoDir() + "_0_a";
        const TGridNode& node = Form().ImageA()->Node(2, 2);
        Form().ImageA()->PlaceNode(2, 2, node.GetX() + 30, node.GetY() + 20, true);

        Form().ApplyButton->click();
        QVERIFY(QFileInfo::exists(sStep0));
        QVERIFY(!QFileInfo::exists(Form().UndoDir() + "_0_b")); // mono: no image b step
        QVERIFY(Form().UndoButton->isEnabled());
        QVERIFY(Form().ImageA()->GetBitmap()->Image() != picture);

        Form().UndoButton->click();
        QVERIFY(!Form().UndoButton->isEnabled());
        // The window keeps pictures in grey, so the restored one is compared with the grey form of
        // the original and not with its colours.
        QCOMPARE(Form().ImageA()->GetBitmap()->Image(), test::GreyImage(picture));
        QVERIFY(QFileInfo::exists(sStep0)); // the step stays on disk

        // After the Undo the count is back at 0, so the first of these two steps takes number 0
        // again and overwrites the file left on disk; the second becomes _1_a.
        Form().ApplyButton->click();
        Form().ApplyButton->click();
        QCOMPARE(Form().UndoCount(), 2);
        QVERIFY(QFileInfo::exists(Form().UndoDir() + "_1_a"));

        Load(m_files.filePath("p.bmp").toStdString()); // a Load clears the store, keeps the folder
        QVERIFY(!QFileInfo::exists(sStep0));
        QVERIFY(!QFileInfo::exists(Form().UndoDir() + "_1_a"));
        QVERIFY(QDir(Form().UndoDir()).exists());
        QVERIFY(!Form().UndoButton->isEnabled());
    }

    void closingAsksAndRemovesTheStore() {
        // A small blank picture is enough here: the Apply below counts as unsaved work and leaves
        // a step file to watch.
        Form().ImageA()->GetBitmap()->SetSize(16, 16);
        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        Form().ApplyButton->click();
        const QString sDir = Form().UndoDir();
        QVERIFY(QFileInfo::exists(sDir + "_0_a"));
        // The answer is set up before the click, as the click does not return until the question
        // is closed.
        AnswerNextModal([](QWidget* p) { return MessageBoxButton(p, QMessageBox::No); });
        Form().ExitButton->click();
        // With No the window stays and so does its undo folder; with Yes, below, both go.
        QVERIFY(Form().isVisible());
        QVERIFY(QFileInfo::exists(sDir + "_0_a"));
        AnswerNextModal([](QWidget* p) { return MessageBoxButton(p, QMessageBox::Yes); });
        Form().ExitButton->click();
        QVERIFY(!Form().isVisible());
        QVERIFY(!QDir(sDir).exists());
    }

    // Two windows never share an undo folder, and one closing leaves the other's alone.
    void eachWindowHasAnUndoFolderOfItsOwn() {
        // The second window gets the same parent folder as the first, the one case in which the
        // two could collide.
        TForm1 second(m_window.UndoParent());
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QVERIFY(!second.UndoDir().isEmpty());
        QVERIFY(second.UndoDir() != Form().UndoDir());
        // Both windows get a step of their own, so that a close that reached too far would have
        // something to remove.
        for (TForm1* pForm : {&Form(), &second}) {
            pForm->ImageA()->GetBitmap()->SetSize(16, 16);
            pForm->ImageA()->PlaceNode(1, 1, 3, 3, true);
            pForm->ApplyButton->click();
            QVERIFY(pForm->UndoButton->isEnabled());
        }
        const QString sSecond = second.UndoDir();
        // There is unsaved work and no answer is waiting, so this way of closing has to get by
        // without the question.
        Form().FormClose(true);
        QVERIFY(!QDir(Form().UndoDir()).exists());
        // The first window's close has cleared its own folder; the second's step file must still
        // be there.
        QVERIFY(QFileInfo::exists(sSecond + "_0_a"));
        second.FormClose(true);
        QVERIFY(!QDir(sSecond).exists());
        QVERIFY(m_pMessages->entries.empty());
    }

    // A run that died leaves its folder with a lock naming a process that is gone: the next
    // start removes it. A folder whose lock is held stays.
    void foldersOfRunsThatDiedGoAtTheNextStart() {
        const QString sParent = m_window.UndoParent();
        const QString sDead = sParent + "/tessaly-undo-dead",
                      sLive = sParent + "/tessaly-undo-live";
        QVERIFY(QDir().mkpath(sDead) && QDir().mkpath(sLive));
        test::WriteFile((sDead + "/_0_a").toStdString(), "a step of the run that died");
        // A real process has to die holding the lock: the lock file names its owner, and a lock of
        // this process would count as alive.
        const pid_t child = fork();
        if (child == 0) { // takes the lock and dies holding it
            QLockFile lock(sDead + "/lock");
            // _exit leaves without running the lock's destructor, which would remove the lock
            // file. It also keeps the child from running the end of the test program a second
            // time. The exit code tells the parent whether the lock was taken.
            _exit(lock.tryLock(0) ? 0 : 1);
        }
        int iStatus = 0;
        // Waiting also clears the child from the process table. Until then its number would still
        // belong to a process and the lock might look held.
        QCOMPARE(waitpid(child, &iStatus, 0), child);
        QCOMPARE(WEXITSTATUS(iStatus), 0);
        QVERIFY(QFileInfo::exists(sDead + "/lock"));
        QLockFile liveLock(sLive + "/lock");
        // Held by this process, which is running, so the sweep must take the second folder for one
        // in use.
        QVERIFY(liveLock.tryLock(0));

        // Constructing a window is what runs the sweep; it need not be shown.
        TForm1 next(sParent);
        QVERIFY(!QDir(sDead).exists());
        QVERIFY(QDir(sLive).exists());
        QVERIFY(QDir(Form().UndoDir()).exists()); // the running window's own
        next.FormClose(true);
    }

    // No folder can be made: said once, at the first showing; Apply still warps.
    void undoThatCannotBeHadIsSaidOnce() {
        // A plain file stands where the parent folder should be. No folder can be made under it,
        // not even by root, so the test does not depend on who runs it.
        const QString sNotAFolder = m_files.filePath("plain-file");
        test::WriteFile(sNotAFolder.toStdString(), "x");
        TForm1 form(sNotAFolder);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Hiding and showing again would bring a second message if it hung on being shown and not
        // on being shown for the first time.
        form.hide();
        form.show();
        QVERIFY(form.UndoDir().isEmpty());
        QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
        // rfind with position 0 looks at the start alone, so this asks whether the text begins
        // with these words.
        QVERIFY(m_pMessages->entries[0].sText.rfind("Undo is not available: ", 0) == 0);
        QImage picture(16, 16, QImage::Format_RGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) picture.setPixel(x, y, qRgb(x * 16, y * 16, 0));
        form.ImageA()->GetBitmap()->SetImage(picture);
        const TGridNode& node = form.ImageA()->Node(2, 2);
        form.ImageA()->PlaceNode(2, 2, node.GetX() + 30, node.GetY() + 20, true);
        form.ApplyButton->click();
        QVERIFY(form.ImageA()->GetBitmap()->Image() != picture);
        // The warp was done without a step being kept, so there is nothing to undo.
        QVERIFY(!form.UndoButton->isEnabled());
    }

    // The start's sweep removes a folder only when it is a real folder holding nothing but what
    // a window writes; a link named like one is never followed, whatever it points at.
    void staleFolderSweepNeverFollowsLinks_data() {
        QTest::addColumn<bool>("link");           // the name is a link to a folder elsewhere
        QTest::addColumn<bool>("foreign");        // the folder is another user's
        QTest::addColumn<QStringList>("entries"); // "NAME/" a folder, "@NAME" a link outside
        QTest::addColumn<bool>("removed");
        // The folder behind the link holds nothing but names a window writes, so the link alone is
        // the reason to leave it.
        QTest::newRow("link to a folder of files")
            << true << false << QStringList{"_0_a", "_0_b", "source"} << false;
        // The one row that is removed. The hidden name with a suffix belongs to the names the
        // sweep takes for a window's own.
        QTest::newRow("the window's files")
            << false << false << QStringList{"_0_a", "_0_b", "._1_a.x7Yq2Z", "source"} << true;
        QTest::newRow("another user's") << false << true << QStringList{"_0_a"} << false;
        // A single file of another name protects the whole folder, the step file beside it
        // included.
        QTest::newRow("a file of another name")
            << false << false << QStringList{"_0_a", "letter.txt"} << false;
        QTest::newRow("a folder inside")
            << false << false << QStringList{"_0_a", "photos/"} << false;
        // The entry has a step's name but is a link, so the name alone must not be enough.
        QTest::newRow("a link inside") << false << false << QStringList{"_0_a", "@_1_a"} << false;
    }

    void staleFolderSweepNeverFollowsLinks() {
        QFETCH(bool, link);
        QFETCH(bool, foreign);
        QFETCH(QStringList, entries);
        QFETCH(bool, removed);
        if (foreign && ::geteuid() != 0) QSKIP("giving a folder away needs root");
        QTemporaryDir elsewhere;
        // The name has the beginning of an undo folder's, so the sweep looks at it at all;
        // otherwise every row would pass as kept for the wrong reason.
        const QString sName = QDir(m_window.UndoParent()).filePath("tessaly-undo-x");
        // In the link row the real folder stands elsewhere, and the name in the undo parent is
        // made a link to it further down.
        const QString sFolder = link ? elsewhere.filePath("documents") : sName;
        const QString sOutside = elsewhere.filePath("outside.txt");
        // This file is what a link inside the folder points at. Its text is checked at the end,
        // whatever becomes of the folder.
        test::WriteFile(sOutside.toStdString(), "kept outside");
        QVERIFY(QDir().mkpath(sFolder));
        for (const QString& sEntry : entries) {
            // The mark @ is taken off to get the name. The slash of a folder entry can stay, as
            // mkpath accepts it.
            const QString sPath = sFolder + '/' + QString(sEntry).remove('@');
            if (sEntry.endsWith('/')) QVERIFY(QDir().mkpath(sPath));
            else if (sEntry.startsWith('@')) QVERIFY(QFile::link(sOutside, sPath));
            else test::WriteFile(sPath.toStdString(), sEntry.toStdString());
        }
        // 4242 stands for some user other than the one running the test. This is the step that
        // needs root.
        if (foreign) QVERIFY(::chown(QFile::encodeName(sFolder).constData(), 4242, 4242) == 0);
        // The folder is aged after it has been filled, because each entry made in it would set its
        // time to now again, and a young folder is spared for its age.
        MakeOld(sFolder);
        if (link) {
            QVERIFY(QFile::link(sFolder, sName));
            // The link's own time is set as well; otherwise the link could be spared for being new
            // and not for being a link.
            MakeOld(sName);
        }

        TForm1 next(m_window.UndoParent());
        next.FormClose(true);
        // Looked up without following links, so the link itself must still be there in the link
        // row.
        QCOMPARE(NameExists(sName), !removed);
        QCOMPARE(test::ReadFile(sOutside.toStdString()), std::string("kept outside"));
        if (removed) return;
        // A folder that stays has to stay whole. Each plain file was written with its own entry as
        // its text, so the text to expect is known from the name.
        for (const QString& sEntry : entries)
            if (!sEntry.endsWith('/') && !sEntry.startsWith('@'))
                QCOMPARE(test::ReadFile((sFolder + '/' + sEntry).toStdString()),
                         sEntry.toStdString());
    }

    // Without a cache folder the undo folders go into a folder of the user's own in the
    // temporary folder, and only while it is private: mode 0700, the user's, not a link.
    void undoFoldersInTheTemporaryFolderAreKeptPrivate_data() {
        QTest::addColumn<QString>("found"); // what stands at the private folder's name
        QTest::addColumn<bool>("used");
        QTest::newRow("nothing yet") << "" << true;
        QTest::newRow("a private folder") << "0700" << true;
        QTest::newRow("a folder open to others") << "0755" << false;
        // The folder behind the link is private and the user's own, so being a link is the one
        // thing that rules it out.
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("another user's folder") << "foreign" << false;
    }

    void undoFoldersInTheTemporaryFolderAreKeptPrivate() {
        QFETCH(QString, found);
        QFETCH(bool, used);
        if (found == "foreign" && ::geteuid() != 0) QSKIP("giving a folder away needs root");
        QTemporaryDir temporary;
        // The private folder's name carries the effective user's number, so users who share a
        // temporary folder do not meet at one name.
        const QString sPrivate = temporary.filePath(QStringLiteral("tessaly-%1").arg(::geteuid()));
        const QByteArray privatePath = QFile::encodeName(sPrivate);
        if (found == "link") {
            QVERIFY(::mkdir(QFile::encodeName(temporary.filePath("elsewhere")).constData(), 0700) ==
                    0);
            QVERIFY(QFile::link(temporary.filePath("elsewhere"), sPrivate));
        } else if (!found.isEmpty()) {
            // mkdir's mode is cut by the process's umask, so chmod follows to set exactly the mode
            // the row names.
            QVERIFY(::mkdir(privatePath.constData(), 0700) == 0);
            QVERIFY(::chmod(privatePath.constData(), found == "0755" ? 0755 : 0700) == 0);
            if (found == "foreign") QVERIFY(::chown(privatePath.constData(), 4242, 4242) == 0);
        }
        const QString sNoCache = m_files.filePath("not-a-cache-folder");
        // A plain file at the cache folder's place makes that place unusable and sends the window
        // on to the temporary folder.
        test::WriteFile(sNoCache.toStdString(), "x");
        // Declared outside the block so that the window outlives the two variables, which are
        // needed only while it picks its folder.
        TForm1* pForm = nullptr;
        {
            const ScopedVariable cache("XDG_CACHE_HOME", QFile::encodeName(sNoCache));
            // TMPDIR moves the temporary folder into one of the test's own, so the real one is
            // neither used nor changed.
            const ScopedVariable tmp("TMPDIR", QFile::encodeName(temporary.path()));
            pForm = new TForm1; // the default place
        }
        // Takes over the window made above, so that a check that fails from here on still deletes
        // it.
        const std::unique_ptr<TForm1> form(pForm);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (used) {
            QVERIFY2(form->UndoDir().startsWith(sPrivate + "/tessaly-undo-"),
                     qPrintable(form->UndoDir()));
            struct stat info {};
            QVERIFY(::lstat(privatePath.constData(), &info) == 0);
            // The mask drops the kind of file and keeps the permission bits with the set-id and
            // sticky bits, so none of those may be set either.
            QCOMPARE(info.st_mode & 07777, 0700u);
            QVERIFY(m_pMessages->entries.empty());
        } else {
            QVERIFY(form->UndoDir().isEmpty());
            QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
            // The message names the private folder, so the user can see which one was refused; the
            // reason after the colon is left open here.
            QVERIFY(m_pMessages->entries[0].sText.rfind(
                        "Undo is not available: " + sPrivate.toStdString() + ": ", 0) == 0);
        }
        form->FormClose(true);
        QVERIFY(!NameExists(form->UndoDir()) || form->UndoDir().isEmpty());
    }

    // An Undo whose step file cannot be read, or holds a picture of another size than the one
    // kept, says so and uses nothing up: the count, the button and the pictures stay.
    void undoOfAStepThatCannotBeHadKeepsIt_data() {
        QTest::addColumn<QSize>("found"); // the picture put in the step file; empty: no picture
        QTest::addColumn<bool>("missing");
        // An empty size with missing unset means a file whose content is no picture; with missing
        // set the file is removed.
        QTest::newRow("not a picture") << QSize() << false;
        QTest::newRow("gone") << QSize() << true;
        // The kept picture is 64 x 64. This row differs in width alone and the next in height
        // alone, by a single row, so both sides have to be compared.
        QTest::newRow("another width") << QSize(48, 64) << false;
        QTest::newRow("another height") << QSize(64, 63) << false;
    }

    void undoOfAStepThatCannotBeHadKeepsIt() {
        QFETCH(QSize, found);
        QFETCH(bool, missing);
        QImage picture(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 4, 0));
        Form().ImageA()->GetBitmap()->SetImage(picture);
        const TGridNode& node = Form().ImageA()->Node(2, 2);
        Form().ImageA()->PlaceNode(2, 2, node.GetX() + 30, node.GetY() + 20, true);
        Form().ApplyButton->click();
        QCOMPARE(Form().UndoCount(), 1);
        // Taken after the Apply, so the last check can tell that the failed Undo left the warped
        // picture in place.
        const QImage warped = Form().ImageA()->GetBitmap()->Image();
        const QString sStep = Form().UndoDir() + "_0_a";
        // The step file is changed on disk while the window still counts the step, so the trouble
        // shows up at the Undo and not before.
        if (missing) QVERIFY(QFile::remove(sStep));
        else if (found.isEmpty()) test::WriteFile(sStep.toStdString(), "no picture at all");
        else {
            QImage other(found, QImage::Format_RGB32);
            other.fill(qRgb(200, 10, 10));
            // The step's name has no ending, so the format has to be given to save.
            QVERIFY(other.save(sStep, "BMP"));
        }

        Form().UndoButton->click();
        QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
        QVERIFY2(m_pMessages->entries[0].sText.rfind("Can not read " + sStep.toStdString() + ": ",
                                                     0) == 0,
                 m_pMessages->entries[0].sText.c_str());
        // The step stays counted, so the same Undo can be pressed again once the file can be read.
        QCOMPARE(Form().UndoCount(), 1);
        QVERIFY(Form().UndoButton->isEnabled());
        QCOMPARE(Form().ImageA()->GetBitmap()->Image(), warped);
    }

    void saveNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("written"); // empty: nothing
        QTest::addColumn<bool>("sound");
        // A name without an ending gets one from the filter, in capitals: filter 1 gives .WAV and
        // filter 2 gives .BMP.
        QTest::newRow("no dot, sound filter") << "take" << 1 << "take.WAV" << true;
        QTest::newRow("no dot, image filter") << "take" << 2 << "take.BMP" << false;
        // An ending that is known wins over the filter and is kept as typed: filter 1 stands for
        // sound, yet a picture is written.
        QTest::newRow("bmp in any case") << "shot.bMp" << 1 << "shot.bMp" << false;
        QTest::newRow("wav") << "out.wav" << 2 << "out.wav" << true;
        // The dot belongs to the folder. Looking for it in the whole path would take the name for
        // one that already has an ending.
        QTest::newRow("dotted folder") << "my.sounds/take1" << 2 << "my.sounds/take1.BMP" << false;
        QTest::newRow("other ending") << "notes.txt" << 1 << "" << false;
        QTest::newRow("too short") << "a.b" << 1 << "" << false;
    }

    void saveNames() {
        QFETCH(QString, name);
        QFETCH(int, filterIndex);
        QFETCH(QString, written);
        QFETCH(bool, sound);
        QImage picture(8, 64, QImage::Format_RGB32);
        picture.fill(qRgb(90, 90, 90));
        Form().ImageA()->GetBitmap()->SetImage(picture);
        // The block size is set to the picture's height of 64, so that the picture can be turned
        // into a sound.
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        QDir(m_files.path()).mkpath(QStringLiteral("my.sounds"));
        const QString sFull = m_files.filePath(name);
        // The window passes the filter by reference; the answer sets it as a dialog would and
        // returns the name.
        Form().fnSaveFile = [sFull, filterIndex](int& iIndex) {
            iIndex = filterIndex;
            return sFull;
        };
        // Earlier rows leave their files in the shared folder, so a refused name is checked
        // against the list from before the click and not against an empty folder.
        const QStringList before = QDir(m_files.path()).entryList(QDir::Files);
        Form().SaveButton->click();
        if (written.isEmpty()) {
            QCOMPARE(QDir(m_files.path()).entryList(QDir::Files), before);
            return;
        }
        const std::string sBytes = test::ReadFile(m_files.filePath(written).toStdString());
        // The first bytes tell which kind was written, whatever the name says: four letters for a
        // sound, two for a BMP.
        QCOMPARE(QString::fromStdString(sBytes.substr(0, sound ? 4 : 2)),
                 sound ? QStringLiteral("RIFF") : QStringLiteral("BM"));
        if (sound) {
            WavFormat format;
            int iOffset = 0;
            // The header's data size in bytes: 8 columns of 64 samples at 2 bytes each make 1024.
            QCOMPARE(ReadWavHeader(m_files.filePath(written).toStdString(), format, iOffset),
                     8 * 64 * 2);
        }
    }

    // The sound's kind follows the name's ending and the chosen filter's depth.
    void saveKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("depth");
        QTest::newRow("wav 24") << "d.wav" << int(kSaveWav24) << "d.wav"
                                << "WAV"
                                << "24-bit";
        QTest::newRow("wav float") << "f.wav" << int(kSaveWavFloat) << "f.wav"
                                   << "WAV"
                                   << "32-bit float";
        // Without an ending both the kind and the depth come from the filter.
        QTest::newRow("flac 24, no dot") << "take" << int(kSaveFlac24) << "take.FLAC"
                                         << "FLAC"
                                         << "24-bit";
        QTest::newRow("flac 16, no dot") << "t16" << int(kSaveFlac16) << "t16.FLAC"
                                         << "FLAC"
                                         << "16-bit";
        // The plain sound filter asks for no greater depth, so a name ending in flac gives 16
        // bits.
        QTest::newRow("flac by its name") << "x.flac" << int(kSaveSound) << "x.flac"
                                          << "FLAC"
                                          << "16-bit";
        // A name's ending tells the kind, a deeper filter its depth.
        QTest::newRow("wav by its name, 24") << "y.wav" << int(kSaveFlac24) << "y.wav"
                                             << "WAV"
                                             << "24-bit";
        // The name turns the FLAC filter into a WAV file, and the 16-bit depth of the filter
        // stays.
        QTest::newRow("wav by its name, 16") << "y16.wav" << int(kSaveFlac16) << "y16.wav"
                                             << "WAV"
                                             << "16-bit";
        QTest::newRow("flac by its name, 24") << "z.flac" << int(kSaveWav24) << "z.flac"
                                              << "FLAC"
                                              << "24-bit";
        // FLAC holds whole numbers and no floats, so the float filter ends at 24 bits for a FLAC
        // name.
        QTest::newRow("flac by its name, float") << "zf.flac" << int(kSaveWavFloat) << "zf.flac"
                                                 << "FLAC"
                                                 << "24-bit";
    }

    void saveKinds() {
        QFETCH(QString, name);
        QFETCH(int, filterIndex);
        QFETCH(QString, written);
        QFETCH(QString, format);
        QFETCH(QString, depth);
        QImage picture(8, 64, QImage::Format_RGB32);
        picture.fill(qRgb(90, 90, 90));
        Form().ImageA()->GetBitmap()->SetImage(picture);
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        const QString sFull = m_files.filePath(name);
        Form().fnSaveFile = [sFull, filterIndex](int& iIndex) {
            iIndex = filterIndex;
            return sFull;
        };
        Form().SaveButton->click();
        QVERIFY(m_pMessages->entries.empty());
        SoundFileInfo info;
        std::string sMessage;
        // The file is read back, so kind and depth come from what was written and not from what
        // was asked for.
        QVERIFY2(ReadSoundFileInfo(m_files.filePath(written).toStdString(), info, sMessage),
                 sMessage.c_str());
        QCOMPARE(QString::fromStdString(info.sFormat), format);
        QCOMPARE(QString::fromStdString(info.sDepth), depth);
        // 8 columns of 64 samples give 512 frames, whatever the depth.
        QCOMPARE(info.iFrames, 8LL * 64);
        // Removed so that the next row cannot read a file left from this one.
        QFile::remove(m_files.filePath(written));
    }

    // A Load that brings no complete new content leaves the window as it was.
    void failedLoadsChangeNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // the start of the one message shown
        QTest::newRow("silent right channel")
            << "silent-right.wav" << m_files.filePath("silent-right.wav") + ": Empty data!";
        QTest::newRow("too short")
            << "short.wav" << m_files.filePath("short.wav") + ": Not enough data: ";
        QTest::newRow("not a sound") << "junk.wav"
                                     << "Can not load ";
        QTest::newRow("bmp cut short") << "cut.bmp"
                                       << "Can not read ";
        QTest::newRow("rate out of range") << "rate0.wav"
                                           << "A sample rate of 0 Hz";
        QTest::newRow("no such picture") << "missing.bmp"
                                         << "Can not read ";
    }

    void failedLoadsChangeNothing() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // The good sound has a rate of 22050 and the failing ones have others, so a rate field
        // changed by a failed Load would show.
        const std::vector<int> tone = test::Tone(8192, 1000, 8000, 22050);
        Write(m_files, "good.wav", 2, 22050, test::Interleave(tone, tone));
        // The left channel is fine and the right one is silent, so the failure comes when half of
        // the new content could already be made. Even that half must not reach the window.
        Write(m_files, "silent-right.wav", 2, 8000,
              test::Interleave(tone, std::vector<int>(8192, 0)));
        // 100 samples are fewer than a single block needs.
        Write(m_files, "short.wav", 1, 8000, std::vector<int>(100, 5));
        Write(m_files, "rate0.wav", 1, 0, tone);
        test::WriteFile(m_files.filePath("junk.wav").toStdString(), "no sound at all");
        QImage picture(64, 64, QImage::Format_RGB888);
        picture.fill(qRgb(9, 9, 9));
        QVERIFY(picture.save(m_files.filePath("cut.bmp"), "BMP"));
        // 54 bytes of header and ten rows of 64 x 3 bytes make 1974, so the header promises 64
        // rows and the data ends after ten.
        QFile::resize(m_files.filePath("cut.bmp"), 54 + 64 * 3 * 10);

        ChannelChoice = 1;
        Load(m_files.filePath("good.wav").toStdString());
        QVERIFY(!Form().PaintBox2->isHidden());
        const TGridNode& node = Form().ImageA()->Node(1, 1);
        // From here the window is given one of everything a Load would clear: an applied step, a
        // node moved but not applied, and a prepared sound.
        Form().ImageA()->PlaceNode(1, 1, node.GetX() + 5, node.GetY(), true);
        Form().ApplyButton->click();
        Form().ImageA()->PlaceNode(2, 2, 7, 7, true); // moved, not applied
        // Answers that playing has begun without touching a sound device, so the sound made for it
        // stays prepared.
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return true; };
        Form().PlayButton->click();
        QVERIFY(Form().HasPreparedSound());
        // Both pictures are kept as they are after the Apply, to be compared with what is there
        // after the failed Load.
        const QImage a = Form().ImageA()->GetBitmap()->Image(),
                     b = Form().ImageB()->GetBitmap()->Image();

        Load(m_files.filePath(name).toStdString());
        QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
        QVERIFY2(m_pMessages->entries[0].sText.rfind(message.toStdString(), 0) == 0,
                 m_pMessages->entries[0].sText.c_str());
        QCOMPARE(Form().ImageA()->GetBitmap()->Image(), a);
        QCOMPARE(Form().ImageB()->GetBitmap()->Image(), b);
        QVERIFY(!Form().PaintBox2->isHidden());
        QCOMPARE(Form().SamplingEdit->text(), QStringLiteral("22050"));
        // The node's move was not applied, so it lives in the grid alone; a grid laid anew would
        // have lost it.
        QCOMPARE(Form().ImageA()->Node(2, 2).GetX(), 7.0);
        QCOMPARE(Form().UndoCount(), 1);
        QVERIFY(Form().HasPreparedSound());
    }

    // Every way in of a picture (by its ending: the BMP, PNG and JPEG loaders) refuses what it
    // can not or must not decode, by its content, and the picture shown stays.
    void hostilePicturesAreRefusedUnread_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("JPEG without a frame") << "end.jpg" << QByteArray("\xff\xd8\xff\xd9", 4)
                                              << "the picture's header can not be read";
        QTest::newRow("JPEG of 12-bit samples") << "p12.jpeg" << test::JpegWithFrameByte(4, 12)
                                                << "the picture's header can not be read";
        // The row pairs a count above the limit with a tiny picture, so the refusal cannot come
        // from the picture's size.
        QTest::newRow("JPEG of 400 scans")
            << "scans.jpg" << test::JpegOfScans(400)
            << "the JPEG picture is made of 400 scans, more than the 300 a picture of 16 x 16 "
               "pixels may have";
        // The content is a picture format that Qt itself can know. The ending must not open the
        // way to it, so the message speaks of what the file is.
        QTest::newRow("XBM named as a PNG")
            << "bomb.png" << test::Xbm(30000, 30000) << "it is no BMP, PNG or JPEG picture";
        QTest::newRow("XBM named as a BMP")
            << "bomb.bmp" << test::Xbm(30000, 30000) << "it is no BMP, PNG or JPEG picture";
        // 20000 x 16000 is 320000000 pixels, a little above the limit of 317520000, which is 7200
        // seconds at 44100 samples.
        QTest::newRow("PNG beyond two hours of sound")
            << "bomb.png" << test::BlackPng(20000, 16000)
            << "the picture is 20000 x 16000 pixels, more than the 317520000 of a two-hour "
               "sound's spectrogram";
    }

    void hostilePicturesAreRefusedUnread() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString sPath = m_files.filePath(name);
        test::WriteFile(sPath.toStdString(), bytes.toStdString());
        // A 5 x 5 picture stands for the one being shown; its width is checked at the end.
        Form().ImageA()->GetBitmap()->SetSize(5, 5);
        Load(sPath.toStdString());
        // The whole list is compared, so a second message would fail the test as much as a wrong
        // one.
        QCOMPARE(m_pMessages->Texts(),
                 std::vector<std::string>{"Can not read " + sPath.toStdString() + ": " +
                                          reason.toStdString()});
        QCOMPARE(Form().ImageA()->GetBitmap()->Width(), 5);
    }

    // A grid size typed into a field is held to the up-downs' range of 2 to 100.
    void typedGridSizesAreHeldToTheRange() {
        Form().DimXEdit->clear();
        // Typed key by key, so the field is dealt with while the number is still growing; the end
        // must be 100 both in the field and in the grid.
        QTest::keyClicks(Form().DimXEdit, QStringLiteral("10000"));
        QCOMPARE(Form().DimXEdit->text(), QStringLiteral("100"));
        QCOMPARE(Form().ImageA()->DimX(), 100);
        // Below the range the grid takes 2, and so it does for 0. These checks look at the grid
        // and not at the field's text.
        Form().DimYEdit->setText(QStringLiteral("1"));
        QCOMPARE(Form().ImageA()->DimY(), 2);
        Form().DimYEdit->setText(QStringLiteral("0"));
        QCOMPARE(Form().ImageA()->DimY(), 2);
        Form().DimYEdit->setText(QStringLiteral("99"));
        QCOMPARE(Form().ImageA()->DimY(), 99);
    }

    // Enter presses Load from a field or a check box, and a focused push button itself; Tab
    // goes through the controls in their order, one stop per up-down.
    void enterPressesLoadAndTabFollowsTheOrder() {
        int iDialogs = 0;
        // An empty name is the answer of a dialog that was cancelled, so the presses can be
        // counted without loading anything.
        Form().fnOpenFile = [&iDialogs](const QString&) {
            ++iDialogs;
            return QString();
        };
        for (QWidget* pWidget : std::initializer_list<QWidget*>{
                 Form().RangeEdit, Form().LogCheck, Form().SamplingEdit, Form().DimXEdit}) {
            pWidget->setFocus();
            QTest::keyClick(pWidget, Qt::Key_Return);
        }
        // One opened dialog for each of the four controls.
        QCOMPARE(iDialogs, 4);
        int iSaves = 0;
        Form().fnSaveFile = [&iSaves](int&) {
            ++iSaves;
            return QString();
        };
        Form().SaveButton->setFocus();
        QTest::keyClick(Form().SaveButton, Qt::Key_Enter);
        QCOMPARE(iSaves, 1);
        // Save took the Enter itself, so the count of Load's dialogs has not moved.
        QCOMPARE(iDialogs, 4);

        const QList<QWidget*> order = {Form().LoadButton,          Form().SizesCombo,
                                       Form().RangeEdit,           Form().LogCheck,
                                       Form().SamplingEdit,        Form().DimXEdit,
                                       Form().UpDown1->UpButton(), Form().DimYEdit,
                                       Form().UpDown2->UpButton(), Form().ResampCheckBox,
                                       Form().ApplyButton,         Form().UndoButton,
                                       Form().PlayButton,          Form().SaveButton,
                                       Form().ExitButton};
        Form().UndoButton->setEnabled(true); // a disabled button is no stop
        Form().LoadButton->setFocus();
        // The first entry is the focus before any Tab, so 14 presses complete the list of 15
        // controls.
        QList<QWidget*> visited = {QApplication::focusWidget()};
        for (int k = 1; k < order.size(); ++k) {
            // The key goes to whatever has the focus now, so one wrong stop shifts the rest of the
            // list and shows in the comparison.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, order);
    }

    // Escape while the sound is made for Save or Play cancels the command: Save writes nothing
    // (the earlier file stays), Play plays nothing and keeps nothing.
    void escapeCancelsSaveAndPlay() {
        Form().ImageA()->GetBitmap()->SetSize(600, 64);
        Form().ImageA()->GetBitmap()->FillRect(0, 10, 600, 11, Grey(255));
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        const QString sKept = m_files.filePath("kept.wav");
        test::WriteFile(sKept.toStdString(), "the earlier take");
        Form().fnSaveFile = [sKept](int&) { return sKept; };
        // The key is posted, not sent, so it waits in the queue until the command, already running
        // inside click(), looks for events. Sent directly it would arrive before the command had
        // begun. The queue takes over the event and deletes it.
        const auto pressEscapeSoon = [this] {
            QCoreApplication::postEvent(
                &Form(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        };
        pressEscapeSoon();
        Form().SaveButton->click();
        QCOMPARE(test::ReadFile(sKept.toStdString()), std::string("the earlier take"));

        int iStarts = 0;
        // Counts the start and answers true, as the count is above 0 by then.
        Form().fnStartPlayback = [&iStarts](const std::int16_t*, int, int, int) {
            return ++iStarts > 0;
        };
        QTest::qWait(50); // the busy window looks at its queue at most every 30 ms
        pressEscapeSoon();
        Form().PlayButton->click();
        QCOMPARE(iStarts, 0);
        QVERIFY(!Form().HasPreparedSound());
        QCOMPARE(Form().PlayButton->text(), QStringLiteral("&Play"));

        // The same Save without a key goes through, so the earlier result came from Escape and not
        // from a picture that cannot be saved.
        Form().SaveButton->click(); // no Escape: written
        QVERIFY(test::ReadFile(sKept.toStdString()).rfind("RIFF", 0) == 0);
        QVERIFY(m_pMessages->entries.empty());
    }

    void samplingOutOfRangeIsRefused() {
        Form().ImageA()->GetBitmap()->SetSize(4, 64);
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        const QString sName = m_files.filePath("r.wav");
        Form().fnSaveFile = [sName](int&) { return sName; };
        int iStarts = 0;
        Form().fnStartPlayback = [&iStarts](const std::int16_t*, int, int, int) {
            return ++iStarts > 0;
        };
        // Below the range at its edge, negative, and above the range. Each is tried with Save and
        // with Play.
        for (const char* sRate : {"0", "-44100", "768001"}) {
            Form().SamplingEdit->setText(QString::fromLatin1(sRate));
            Form().SaveButton->click();
            Form().PlayButton->click();
        }
        QVERIFY(!QFileInfo::exists(sName));
        QCOMPARE(iStarts, 0);
        // Three rates and two commands make six refusals, one each.
        QCOMPARE(m_pMessages->entries.size(), std::size_t(6));
        QCOMPARE(m_pMessages->entries[0].sText, RateRefusal(0));
    }

    // No memory for the warped picture: "Not enough memory!", and nothing changes (no step
    // counted, the picture as it was).
    void applyWithoutMemoryChangesNothing() {
        // AddressSanitizer reserves far more address space than any limit that would be of use
        // here.
        if (test::kAddressSanitizer) QSKIP("needs an address-space limit");
        QImage picture(6000, 6000, QImage::Format_RGB32); // 36 MB grey; the warped one as large
        picture.fill(qRgb(5, 6, 7));
        Form().ImageA()->GetBitmap()->SetImage(picture);
        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        Form().ApplyButton->click();
        // This first Apply has the memory it needs. It gives a count of 1 that the failing one
        // must leave alone.
        QCOMPARE(Form().UndoCount(), 1);
        // Nodes moved at both ends: the warp changes all of the picture.
        const TGridNode& last = Form().ImageA()->Node(3, 3);
        Form().ImageA()->PlaceNode(3, 3, last.GetX() + 3, last.GetY() + 3, true);
        const QImage before = Form().ImageA()->GetBitmap()->Image();
        rlimit unlimited{};
        getrlimit(RLIMIT_AS, &unlimited);
        // 16 MB are less than the 36 MB the warped picture takes, so that allocation has to fail.
        test::LimitAddressSpace(16u << 20);
        Form().ApplyButton->click();
        // The limit is lifted before the first check. A check that fails returns at once, and the
        // rest of the run would otherwise be left without memory.
        setrlimit(RLIMIT_AS, &unlimited);
        QCOMPARE(m_pMessages->Texts(), std::vector<std::string>{"Not enough memory!"});
        QCOMPARE(Form().UndoCount(), 1);
        // The step of the failed Apply would have been number 1, and no file of that name may stay
        // behind.
        QVERIFY(!QFileInfo::exists(Form().UndoDir() + "_1_a"));
        QVERIFY(Form().ImageA()->GetBitmap()->Image() == before);
    }

    // A contract check that fails on a worker thread (out of memory inside a conversion) opens
    // no window there: the message goes to stderr and the handler returns at once.
    void checkFailureOffTheGuiThreadOpensNoWindow() {
        const int iWindows = QApplication::topLevelWidgets().size();
        // The promise tells when the handler has returned, and the wait on it can be given an end;
        // joining the thread would wait without one.
        std::promise<void> done;
        std::thread worker([&done] {
            ShowCheckFailure("Assertion failed: m_pData != nullptr, file Block.cpp, line 39");
            done.set_value();
        });
        const bool bReturned =
            done.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // A worker that is stuck cannot be joined, and destroying a thread that is neither joined
        // nor detached ends the program. Detaching lets the failure be reported instead.
        if (bReturned) worker.join();
        else worker.detach();
        QVERIFY(bReturned);
        QCOMPARE(QApplication::topLevelWidgets().size(), iWindows);
    }

    // A step that cannot be written (here: a file-size limit) is said with the step file's name
    // and the reason; the Apply ends without the warp and without a step.
    void stepThatCannotBeWrittenEndsTheApply() {
        QImage picture(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) picture.setPixel(x, y, qRgb(x, y, x ^ y));
        // The picture has 60000 pixels, so its step file cannot fit into the 1000 bytes allowed
        // below.
        Form().ImageA()->GetBitmap()->SetImage(picture);
        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        rlimit unlimited{};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        test::LimitFileSize(1000);
        Form().ApplyButton->click();
        // Lifted before the checks, since a failing check returns at once and the test's own
        // output could fall under the limit too.
        setrlimit(RLIMIT_FSIZE, &unlimited);
        const std::string sStep = (Form().UndoDir() + "_0_a").toStdString();
        // The reason is the system's own text for a file beyond the size limit.
        QCOMPARE(m_pMessages->Texts(),
                 std::vector<std::string>{"Can not write " + sStep + ": File too large"});
        QCOMPARE(Form().UndoCount(), 0);
        // The part that did fit into the limit must not stay behind as a broken step.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(sStep)));
        // The picture is the grey form of the one put in, so no warp was done once the step had
        // failed.
        QCOMPARE(Form().ImageA()->GetBitmap()->Image(), test::GreyImage(picture));
    }

    // A file named on the command line, or dropped on the window, loads as Load would; the
    // title names it.
    void filesOpenFromTheCommandLineAndByDropping() {
        const std::string sMono =
            Write(m_files, "take.wav", 1, 22050, test::Tone(8192, 1000, 8000, 22050));
        // The argument that begins with a dash is an option and not a file; the one after it is
        // loaded.
        Form().OpenArguments({QStringLiteral("-style"), QString::fromStdString(sMono)});
        // The block size was not touched in this test, so the picture has the default's 1024 rows.
        QCOMPARE(Form().ImageA()->GetBitmap()->Height(), 1024);
        QCOMPARE(Form().windowTitle(), QStringLiteral("take.wav \u2014 Tessaly 1.1"));
        Form().OpenArguments({m_files.filePath("notes.txt")});
        QCOMPARE(m_pMessages->Texts(),
                 std::vector<std::string>{"Can not load " +
                                          m_files.filePath("notes.txt").toStdString()});

        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(qRgb(50, 60, 70));
        QVERIFY(picture.save(m_files.filePath("dropped.png"), "PNG"));
        for (const char* sName : {"dropped.png", "notes.txt"}) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(m_files.filePath(QString::fromLatin1(sName)))});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            // The events are sent straight to the window, which spares the test a real drag across
            // the screen.
            QApplication::sendEvent(&Form(), &enter);
            QCOMPARE(enter.isAccepted(), std::string(sName) == "dropped.png");
            // A file that was turned down when it entered is not dropped, as no drop follows in a
            // real drag either.
            if (!enter.isAccepted()) continue;
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&Form(), &drop);
        }
        QCOMPARE(Form().ImageA()->GetBitmap()->Width(), 30);
        QCOMPARE(Form().windowTitle(), QStringLiteral("dropped.png \u2014 Tessaly 1.1"));
    }

    // Sounds of the other kinds open as WAV files do: named on the command line and dropped.
    void soundsOfEveryKindOpenFromTheCommandLineAndByDropping_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("flac") << "take.flac" << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
        QTest::newRow("ogg") << "take.ogg" << int(SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        // The ending is in capitals, so this row also checks that case does not matter for a
        // sound.
        QTest::newRow("mp3") << "take.MP3" << int(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
        QTest::newRow("aiff") << "take.aiff" << int(SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
        QTest::newRow("float wav") << "take.wav" << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }

    void soundsOfEveryKindOpenFromTheCommandLineAndByDropping() {
        QFETCH(QString, name);
        QFETCH(int, format);
        const QString sName = m_files.filePath(name);
        QVERIFY(test::WriteSound(sName.toStdString(), format, 1, 22050,
                                 test::RealishSound(8192, 1, 22050)));
        Form().OpenArguments({sName});
        QVERIFY(m_pMessages->entries.empty());
        QCOMPARE(Form().ImageA()->GetBitmap()->Height(), 1024);
        QCOMPARE(Form().SamplingEdit->text(), QStringLiteral("22050"));
        QCOMPARE(Form().windowTitle(), name + QStringLiteral(" \u2014 Tessaly 1.1"));

        // The shrunk picture makes the second Load visible: a height of 1024 further down can then
        // come from the drop alone.
        Form().ImageA()->GetBitmap()->SetSize(5, 5);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(sName)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Form(), &drop);
        QCOMPARE(Form().ImageA()->GetBitmap()->Height(), 1024);
        QFile::remove(sName);
    }

    // The keyboard habits: each shortcut presses its command; Space plays outside a text field
    // and is typed inside one.
    void shortcutsPressTheirCommands() {
        QApplication::setActiveWindow(&Form());
        // Shortcuts belong to the active window, so the keys below would go nowhere before this
        // holds.
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        int iOpens = 0, iSaves = 0, iApplies = 0, iUndos = 0, iPlays = 0;
        // The comma counts the call and then answers an empty name, as a cancelled dialog does.
        Form().fnOpenFile = [&iOpens](const QString&) { return ++iOpens, QString(); };
        Form().fnSaveFile = [&iSaves](int&) { return ++iSaves, QString(); };
        connect(Form().ApplyButton, &QPushButton::clicked, this, [&iApplies] { ++iApplies; });
        connect(Form().UndoButton, &QPushButton::clicked, this, [&iUndos] { ++iUndos; });
        connect(Form().PlayButton, &QPushButton::clicked, this, [&iPlays] { ++iPlays; });
        // A start that fails leaves the window not playing, so Space cannot leave it in the middle
        // of a sound.
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return false; };
        // A disabled button does not react to its shortcut, and nothing has been applied yet that
        // would enable it.
        Form().UndoButton->setEnabled(true);
        // A check box takes Space for itself as a rule. With the focus here, the count of plays
        // shows that the window got it first.
        Form().LogCheck->setFocus();
        QTest::keyClick(Form().LogCheck, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(Form().LogCheck, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(Form().LogCheck, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(Form().LogCheck, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(Form().LogCheck, Qt::Key_Space);
        QCOMPARE(iOpens, 1);
        QCOMPARE(iSaves, 1);
        QCOMPARE(iApplies, 1);
        QCOMPARE(iUndos, 1);
        QCOMPARE(iPlays, 1);
        Form().SamplingEdit->setFocus();
        QTest::keyClick(Form().SamplingEdit, Qt::Key_Space);
        QCOMPARE(iPlays, 1);
        // The space went into the text, so the field now ends in one and nothing was played.
        QCOMPARE(Form().SamplingEdit->text(), QStringLiteral("44100 "));
        Form().ImageA()->GetBitmap()->SetSize(16, 16); // work that Exit asks about
        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        Form().ApplyButton->click();
        AnswerNextModal([](QWidget* p) { return MessageBoxButton(p, QMessageBox::No); });
        QTest::keyClick(Form().LogCheck, Qt::Key_Q, Qt::ControlModifier); // Exit, with its question
        QVERIFY(Form().isVisible());
        // Each visible control on the panel, apart from plain labels, has to explain itself with a
        // hint.
        for (QWidget* pControl : Form().Panel1->findChildren<QWidget*>())
            if (pControl->isVisible() && !qobject_cast<QLabel*>(pControl))
                QVERIFY2(!pControl->toolTip().isEmpty(),
                         qPrintable(pControl->objectName() + pControl->metaObject()->className()));
    }

    // Names the system holds as bytes that are not UTF-8 (a byte never valid, an old Latin-1
    // é) and a UTF-8 é: a stereo sound loaded through the open dialog (answering the name as
    // kept, or as Qt's dialogs show it with U+FFFD for each such byte) or dropped, and saved
    // over an earlier picture, with its pair beside: the files are those named, byte for byte.
    // Qt's dialog looked for the earlier file under another name, so the window asks itself
    // before replacing it.
    void namesKeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("x");
        QTest::addColumn<QString>("way");
        const std::pair<const char*, const char*> forms[] = {
            {"never UTF-8", "\xff"}, {"Latin-1", "\xe9"}, {"UTF-8", "\xc3\xa9"}};
        // Three kinds of name times three ways of giving them make nine rows.
        for (const auto& [pLabel, pBytes] : forms)
            for (const char* pWay : {"kept", "shown", "dropped"})
                QTest::addRow("%s, %s", pLabel, pWay) << QByteArray(pBytes) << QString(pWay);
    }
    void namesKeepTheirBytes() {
        QFETCH(QByteArray, x);
        QFETCH(QString, way);
        // Qt's own removal of the folder would not find these names: they go by their bytes.
        const std::filesystem::path dir = m_files.filePath("names").toStdString();
        std::filesystem::create_directories(dir);
        // A guard for the end of the scope: the deleter clears the folder, also when a check
        // returns early. The pointer has to be something other than null for the deleter to run at
        // all; it is not used otherwise.
        const std::unique_ptr<void, std::function<void(void*)>> removal(
            this, [dir](void*) { std::filesystem::remove_all(dir); });
        // The name is put together from bytes and handed on as bytes, so no decoding can change it
        // on the way to the disk.
        const std::string sIn = (dir / ("in" + x + ".wav").toStdString()).native();
        const std::string sOut = (dir / ("out" + x + ".bmp").toStdString()).native();
        const std::vector<int> tone = test::Tone(8192, 1000, 8000);
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(sIn, spec, test::Interleave(tone, tone));
        test::WriteFile(sOut, "earlier");
        // For shown, the name goes through Qt's decoding, where a byte that is not UTF-8 turns
        // into U+FFFD and is lost. For kept it goes through NameFromBytes.
        const auto given = [&way](const std::string& sName) {
            return way == "shown" ? QFile::decodeName(QByteArray::fromStdString(sName))
                                  : NameFromBytes(sName);
        };

        if (way == "dropped") {
            QMimeData data;
            // Percent encoding writes the bytes as they are, such as %FF, so the address carries
            // the name without loss; the slashes are left alone.
            data.setUrls({QUrl::fromEncoded(
                "file://" + QByteArray::fromStdString(sIn).toPercentEncoding("/"))});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&Form(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&Form(), &drop);
        } else {
            Form().fnOpenFile = [sName = given(sIn)](const QString&) { return sName; };
            Form().LoadButton->click();
        }
        QCOMPARE(m_pMessages->Texts(), std::vector<std::string>{});
        QVERIFY(!Form().PaintBox2->isHidden());
        // The title is for reading, so it shows the name as Qt decodes it, replacement characters
        // included.
        QVERIFY(Form().windowTitle().startsWith(QFile::decodeName("in" + x + ".wav") + " \u2014 "));

        Form().fnSaveFile = [sName = given(sOut)](int&) { return sName; };
        // A name in proper UTF-8 is found by Qt's own dialog, which has asked already, so the
        // window's own question is expected for the other two forms alone.
        const bool bAsked = x != "\xc3\xa9";
        if (bAsked) {
            // No comes first and must leave the earlier file untouched; Yes, set up after it, lets
            // the second Save through.
            AnswerNextModal([](QWidget* p) { return MessageBoxButton(p, QMessageBox::No); });
            Form().SaveButton->click();
            QCOMPARE(test::ReadFile(sOut), std::string("earlier"));
            AnswerNextModal([](QWidget* p) { return MessageBoxButton(p, QMessageBox::Yes); });
        }
        Form().SaveButton->click();
        QCOMPARE(m_pMessages->Texts(), std::vector<std::string>{});
        // The folder is listed without Qt, so names come back byte for byte. A file written under
        // a replaced name, or one left over from writing, would be one entry too many.
        std::set<std::string> listing;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            listing.insert(entry.path().filename().native());
        const std::set<std::string> expected = {("in" + x + ".wav").toStdString(),
                                                ("out" + x + ".bmp").toStdString(),
                                                ("out" + x + "_b.bmp").toStdString()};
        QCOMPARE(listing, expected);
        QCOMPARE(test::ReadFile(sOut).substr(0, 2), std::string("BM"));
    }

    // Files that Qt's dialogs show alike: the window can not tell which is meant, and says so.
    void namesShownAlikeAreRefused() {
        const std::filesystem::path dir = m_files.filePath("alike").toStdString();
        std::filesystem::create_directories(dir);
        const std::unique_ptr<void, std::function<void(void*)>> removal(
            this, [dir](void*) { std::filesystem::remove_all(dir); });
        // Each name has one byte that is not valid UTF-8, and both bytes become the same U+FFFD,
        // so the two files look the same once decoded.
        for (const char* pName : {"a\xe8.bmp", "a\xe9.bmp"}) test::WriteFile(dir / pName, "-");
        const QString sShown =
            QFile::decodeName(QByteArray::fromStdString((dir / "a\xe9.bmp").native()));
        Form().fnOpenFile = [sShown](const QString&) { return sShown; };
        Form().LoadButton->click();
        QCOMPARE(m_pMessages->Texts().size(), std::size_t(1));
        // The Load picks neither of the two files; the message says that the name fits more than
        // one.
        QVERIFY(m_pMessages->Texts()[0].find("more than one file") != std::string::npos);
        Form().fnSaveFile = [sShown](int&) { return sShown; };
        Form().SaveButton->click();
        QCOMPARE(m_pMessages->Texts().size(), std::size_t(2));
        QVERIFY(m_pMessages->Texts()[1].rfind("Can not save ", 0) == 0);
        // Both files still hold what was written at the start, so the refused Save has replaced
        // neither.
        for (const char* pName : {"a\xe8.bmp", "a\xe9.bmp"})
            QCOMPARE(test::ReadFile(dir / pName), std::string("-"));
    }

    // Pictures are saved as they are seen: both of stereo content, "_b" for the upper one; a
    // grey picture as an 8-bit grey PNG; a name of no known kind is told, not passed over.
    void savesWhatIsSeen() {
        const std::vector<int> tone = test::Tone(8192, 1000, 8000);
        Load(Write(m_files, "s.wav", 2, 44100, test::Interleave(tone, tone)));
        QVERIFY(!Form().PaintBox2->isHidden());
        const QString sName = m_files.filePath("both.png");
        Form().fnSaveFile = [sName](int&) { return sName; };
        Form().SaveButton->click();
        // The chosen name gets the lower picture, and the upper one goes beside it with _b before
        // the ending.
        const QImage a(sName), b(m_files.filePath("both_b.png"));
        QCOMPARE(a.format(), QImage::Format_Grayscale8);
        QCOMPARE(a, Form().ImageA()->GetBitmap()->Image());
        QCOMPARE(b.convertToFormat(QImage::Format_Grayscale8),
                 Form().ImageB()->GetBitmap()->Image());
        // One name with an unknown ending and one that is very short; both end in a message and
        // without a file.
        for (const char* sOther : {"notes.txt", "a.b"}) {
            const QString sOtherName = m_files.filePath(QString::fromLatin1(sOther));
            Form().fnSaveFile = [sOtherName](int&) { return sOtherName; };
            Form().SaveButton->click();
            QVERIFY(!QFileInfo::exists(sOtherName));
        }
        QCOMPARE(m_pMessages->entries.size(), std::size_t(2));
        QVERIFY(m_pMessages->entries[0].sText.rfind("Can not save ", 0) == 0);
    }

    // A stereo pair is replaced together: where the upper picture can not be written (a folder
    // stands at its name), the lower picture's earlier file stays as well, and that is told.
    void stereoPairIsSavedWhollyOrNotAtAll() {
        const std::vector<int> tone = test::Tone(8192, 1000, 8000);
        Load(Write(m_files, "s.wav", 2, 44100, test::Interleave(tone, tone)));
        const QString sName = m_files.filePath("pair.bmp"), sNameB = m_files.filePath("pair_b.bmp");
        test::WriteFile(sName.toStdString(), "the earlier a");
        // A folder cannot be replaced by a file, whoever runs the test, so writing the second
        // picture of the pair must fail.
        QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("pair_b.bmp")));
        Form().fnSaveFile = [sName](int&) { return sName; };
        Form().SaveButton->click();
        QCOMPARE(test::ReadFile(sName.toStdString()), std::string("the earlier a"));
        QCOMPARE(
            m_pMessages->Texts(),
            std::vector<std::string>{"Can not write " + sNameB.toStdString() + ": Is a directory"});
        // Hidden entries are listed too, so a temporary file left beside the pair would be seen,
        // as long as its name has pair in it.
        const QStringList names =
            QDir(m_files.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(names.filter(QStringLiteral("pair")), QStringList({"pair.bmp", "pair_b.bmp"}));
    }

    // Across two window lifetimes: the window's size, and the folder and filter the real open
    // dialog was left in.
    void settingsLastFromOneRunToTheNext() {
        QDir(m_files.path()).mkpath(QStringLiteral("pictures"));
        const QString sFolder = m_files.filePath("pictures");
        QImage picture(12, 10, QImage::Format_RGB32);
        picture.fill(qRgb(1, 2, 3));
        QVERIFY(picture.save(sFolder + "/p.bmp", "BMP"));
        {
            TForm1 first(m_window.UndoParent());
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            // A size set by the test itself, so that finding it again in the second window cannot
            // be a default.
            first.resize(700, 520);
            // The real dialog is used here and not the fnOpenFile hook, as the folder to be
            // remembered comes from the dialog.
            ActOnNextModal([sFolder](QWidget* pModal) {
                auto* pDialog = qobject_cast<QFileDialog*>(pModal);
                if (!pDialog) return false;
                // The name typed as a user types it: selectFile leaves the name field alone
                // once that has the focus, and the dialog would then open the folder instead.
                auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!pName) return false;
                pName->setText(sFolder + "/p.bmp");
                static_cast<QDialog*>(pDialog)->accept(); // as the Open button does
                return !pDialog->isVisible();             // else asked again
            });
            first.LoadButton->click();
            QCOMPARE(first.ImageA()->GetBitmap()->Width(), 12);
            QString sSuggested; // the save dialog offers the loaded name, for the picture filter
            ActOnNextModal([&sSuggested](QWidget* pModal) {
                auto* pDialog = qobject_cast<QFileDialog*>(pModal);
                if (!pDialog) return false;
                sSuggested = QFileInfo(pDialog->selectedFiles().value(0)).fileName();
                pDialog->reject();
                return true;
            });
            first.SaveButton->click();
            QCOMPARE(sSuggested, QStringLiteral("p.bmp"));
            first.ExitButton->click(); // nothing unsaved: no question
        }
        // The first window is gone by the end of the block above, so what the second one knows has
        // come through the settings.
        TForm1 second(m_window.UndoParent());
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCOMPARE(second.size(), QSize(700, 520));
        QString sShownFolder;
        ActOnNextModal([&sShownFolder](QWidget* pModal) {
            auto* pDialog = qobject_cast<QFileDialog*>(pModal);
            if (!pDialog) return false;
            sShownFolder = pDialog->directory().absolutePath();
            pDialog->reject();
            return true;
        });
        second.LoadButton->click();
        QCOMPARE(sShownFolder, QDir(sFolder).absolutePath());
        // The dialog was rejected, so looking at its folder has loaded nothing.
        QVERIFY(second.ImageA()->GetBitmap()->IsEmpty());
        second.FormClose(true);
    }

    // The phase choice sits in the panel's free place below the commands, starts at simple
    // phases, and Play and Save make the sound with the phases it names; a change lets the
    // prepared sound go.
    void phaseChoiceDecidesTheSoundOfPlayAndSave() {
        QVERIFY(!Form().PhaseCheck->isChecked());
        QCOMPARE(Form().PhaseCheck->text(), QStringLiteral("Rebuilt p&hase"));
        const QRect place = Form().PhaseCheck->geometry();
        QVERIFY(Form().Panel1->rect().contains(place));
        // These two checks place the box between the last button and the progress bar, so it
        // covers neither.
        QVERIFY(place.top() >= Form().ExitButton->geometry().bottom());
        QVERIFY(place.bottom() < Form().ProgressBar1->geometry().top());

        Bitmap& picture = *Form().ImageA()->GetBitmap();
        picture.SetSize(300, 64);
        picture.FillRect(0, 0, 300, 64, Grey(0));
        // A single bright line on black gives the sound one steady tone, on row 40 of 64.
        picture.FillRect(0, 40, 300, 41, Grey(230));
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        std::vector<std::int16_t> played;
        // The samples are copied so that they can be compared after the call. The picture is mono,
        // so the number of frames is also the number of samples.
        Form().fnStartPlayback = [&played](const std::int16_t* p, int iFrames, int, int) {
            played.assign(p, p + iFrames);
            return true;
        };
        Form().PlayButton->click();
        Form().PlayButton->click(); // stop
        QVERIFY(Form().HasPreparedSound());
        Form().PhaseCheck->click();
        // The prepared sound was made with the other phases, so the next Play has to make it
        // again.
        QVERIFY(!Form().HasPreparedSound());

        // The variable goes in as the block size of 64 and comes back as the number of samples
        // made.
        int iLength = 64;
        const std::unique_ptr<std::int16_t[]> pRebuilt = MakeSound(
            {.pImageA = &picture, .iBlockSize = iLength, .phase = PhaseModel::Rebuilt}, iLength);
        const std::vector<std::int16_t> rebuilt(pRebuilt.get(), pRebuilt.get() + iLength);
        Form().PlayButton->click();
        Form().PlayButton->click();
        // Play's sound equals, sample for sample, the one made directly with rebuilt phases.
        QVERIFY(played == rebuilt);

        const QString sSaved = m_files.filePath("rebuilt.wav"),
                      sDirect = m_files.filePath("direct.wav");
        Form().fnSaveFile = [sSaved](int&) { return sSaved; };
        Form().SaveButton->click();
        // Written with one channel at 44100, the rate the window starts with, so the two files can
        // be compared byte by byte, header included.
        QVERIFY(SaveWav(sDirect.toStdString(), rebuilt.data(), iLength, 1, 44100));
        QCOMPARE(test::ReadFile(sSaved.toStdString()), test::ReadFile(sDirect.toStdString()));

        // Escape cuts the rebuilt phases short too: the earlier file stays.
        test::WriteFile(sSaved.toStdString(), "the earlier take");
        QTest::qWait(50); // the busy window looks at its queue at most every 30 ms
        QCoreApplication::postEvent(
            &Form(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        Form().SaveButton->click();
        QCOMPARE(test::ReadFile(sSaved.toStdString()), std::string("the earlier take"));
        QVERIFY(m_pMessages->entries.empty());
    }

    // Ticked, Play gives the loaded sound itself until an edit, then only the edit anew, and
    // after Undo the loaded sound again; a picture from an image file gets rebuilt phases.
    void keepOriginalPlaysTheLoadedSoundOutsideEdits() {
        QVERIFY(!Form().KeepCheck->isChecked());
        const QRect place = Form().KeepCheck->geometry();
        QVERIFY(place.top() >= Form().PhaseCheck->geometry().bottom());
        QVERIFY(place.bottom() < Form().ProgressBar1->geometry().top());

        std::vector<int> samples = test::Tone(44100, 600, 8000);
        // A second tone is laid over the first, so the sound is more than a single steady line.
        for (std::size_t t = 0; t < samples.size(); ++t)
            samples[t] += static_cast<int>(3000 * std::sin(t * 0.21));
        const std::string sName = Write(m_files, "keep.wav", 1, 44100, samples);
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));
        Load(sName);
        std::vector<std::int16_t> played;
        Form().fnStartPlayback = [&played](const std::int16_t* p, int iFrames, int, int) {
            played.assign(p, p + iFrames);
            return true;
        };
        const auto play = [this] {
            Form().PlayButton->click();
            Form().PlayButton->click(); // stop
        };
        const auto isTheSource = [&] {
            // The comparison runs over what was played, which may end before the source does. An
            // empty result has to be ruled out, as nothing compared with nothing counts as equal.
            return !played.empty() && std::equal(played.begin(), played.end(), samples.begin());
        };
        Form().KeepCheck->click();
        // No edit has been made yet, so the source itself must come out and not a sound made from
        // the picture.
        play();
        QVERIFY(isTheSource());

        const TGridNode& node = Form().ImageA()->Node(2, 3); // beside the tones, low down
        Form().ImageA()->PlaceNode(2, 3, node.GetX() + 6, node.GetY() - 20, true);
        Form().ApplyButton->click();
        play();
        QVERIFY(!isTheSource());
        const int N = 256, W = Form().ImageA()->GetBitmap()->Width();
        // W is 2 x 86 - 1 = 171 columns, so N x W / 8 is 5472 samples. That first eighth lies
        // before the edit and has to be the source exactly.
        QVERIFY(std::equal(played.begin(), played.begin() + N * W / 8,
                           samples.begin())); // left of the edit
        Form().UndoButton->click();
        play();
        // With the edit undone the whole sound is the source once more.
        QVERIFY(isTheSource());
        QVERIFY(m_pMessages->entries.empty());
        Form().SizesCombo->setCurrentText(QStringLiteral("512")); // not the pictures' block
        // Two clicks leave the box ticked as it was, but each change lets the prepared sound go,
        // so the next Play must make one with the new block size.
        Form().KeepCheck->click();
        Form().KeepCheck->click(); // the prepared sound goes
        play();
        QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
        // The message names the 256 the pictures were made with, which is the value to go back to.
        QVERIFY(m_pMessages->entries[0].sText.find("block size 256") != std::string::npos);
        m_pMessages->entries.clear();
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));

        Form().ImageA()->GetBitmap()->Save(m_files.filePath("keep.bmp"));
        Load(m_files.filePath("keep.bmp").toStdString()); // no sound of its own
        // The box is still ticked, but a picture file brings no samples to keep, so the sound has
        // to come from the picture.
        play();
        int iLength = N;
        const auto pRebuilt = MakeSound({.pImageA = Form().ImageA()->GetBitmap(),
                                         .iBlockSize = iLength,
                                         .phase = PhaseModel::Rebuilt},
                                        iLength);
        QVERIFY(std::equal(played.begin(), played.end(), pRebuilt.get()));
        QVERIFY(m_pMessages->entries.empty());
    }

    // Keeping the original, the Save dialog offers the kind that writes the loaded sound back
    // as it was read, and the sound saved through it is the source to the last bit; a deep
    // source waits in the undo folder as floats, a 16-bit one as 16-bit values, and plays
    // rounded to 16 bits.
    void keepOriginalSavesTheSourceAsItsOwnKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("filter"); // offered
        QTest::addColumn<int>("bytes");  // a sample in the undo folder
        // Deep sources take 4 bytes a sample in the undo folder, as floats, and 16-bit ones take
        // 2.
        QTest::newRow("wav 24") << "in.wav" << int(SF_FORMAT_WAV | SF_FORMAT_PCM_24)
                                << int(kSaveWav24) << 4;
        QTest::newRow("wav float")
            << "in.wav" << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT) << int(kSaveWavFloat) << 4;
        QTest::newRow("flac 24") << "in.flac" << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                 << int(kSaveFlac24) << 4;
        QTest::newRow("flac 16") << "in.flac" << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
                                 << int(kSaveFlac16) << 2;
        QTest::newRow("wav 16") << "in.wav" << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16)
                                << int(kSaveSound) << 2;
    }

    void keepOriginalSavesTheSourceAsItsOwnKind() {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(int, filter);
        QFETCH(int, bytes);
        // The size of a kept sample also tells which test sound to write: one with more than 16
        // bits of detail, or one that fits into them.
        const bool bDeep = bytes == 4;
        const std::string sIn = m_files.filePath(name).toStdString();
        QVERIFY(test::WriteSound(sIn, format, 1, 44100,
                                 bDeep ? test::DeepSound(22050, 1) : test::RealishSound(22050, 1)));
        const std::vector<double> source = test::ReadSoundValues(sIn);
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));
        Load(sIn);
        // 22050 samples make 88200 bytes for a deep source and 44100 for a 16-bit one.
        QCOMPARE(QFileInfo(Form().UndoDir() + "source").size(), qint64(bytes) * 22050);
        int iOffered = 0;
        const QString sSaved = m_files.filePath("kept");
        Form().fnSaveFile = [&iOffered, sSaved](int& iIndex) {
            // On entry the index holds the filter the window offers. It is noted and left as it
            // is, as a user does who accepts the offer.
            iOffered = iIndex;
            return sSaved;
        };
        Form().SaveButton->click(); // not kept: the filter as before
        QCOMPARE(iOffered, int(kSaveBmp));
        // This first Save wrote a picture under the same base name; it goes before the sound is
        // saved.
        QFile::remove(sSaved + ".BMP");

        Form().KeepCheck->click();
        Form().SaveButton->click();
        QCOMPARE(iOffered, filter);
        QVERIFY(m_pMessages->entries.empty());
        const QString sWritten = sSaved + ExtensionOf(filter);
        SF_INFO info{};
        const std::vector<double> saved = test::ReadSoundValues(sWritten.toStdString(), &info);
        // Kind and depth together must be those of the file that was loaded.
        QCOMPARE(info.format, format);
        QCOMPARE(saved, source); // every sample, past the pictures' last frame too

        std::vector<std::int16_t> played;
        Form().fnStartPlayback = [&played](const std::int16_t* p, int iFrames, int, int) {
            played.assign(p, p + iFrames);
            return true;
        };
        Form().PlayButton->click();
        Form().PlayButton->click();
        QCOMPARE(played.size(), saved.size());
        // The source's values run up to 1, so 32768 brings them to the 16-bit range, where they
        // are rounded and not cut off.
        for (std::size_t t = 0; t < played.size(); ++t)
            QCOMPARE(played[t], static_cast<std::int16_t>(std::round(source[t] * 32768)));
        Form().KeepCheck->click();
        QFile::remove(sWritten);
    }

    // The samples kept in the undo folder are checked against what was written at the Load:
    // overwritten, or put behind a link, they are said to be unusable and Save makes the sound
    // as for a kept file that is gone.
    void keptSamplesThatChangedAreNotTakenForTheOriginal_data() {
        QTest::addColumn<bool>("link"); // a link to another file of that size, or overwritten
        QTest::addColumn<QString>("problem");
        QTest::newRow("overwritten") << false << "is not what was loaded";
        QTest::newRow("a link") << true << "can not be read";
    }

    void keptSamplesThatChangedAreNotTakenForTheOriginal() {
        QFETCH(bool, link);
        QFETCH(QString, problem);
        const std::vector<int> samples = test::Tone(22050, 600, 8000);
        Form().SizesCombo->setCurrentText(QStringLiteral("256"));
        Load(Write(m_files, "keep.wav", 1, 44100, samples));
        Form().KeepCheck->click();
        const QString sKept = Form().UndoDir() + "source";
        const std::string sOriginal = test::ReadFile(sKept.toStdString());
        std::string sAltered = sOriginal;
        // One byte in two is changed and none is added, so the size stays right and the content
        // alone can give the change away.
        for (std::size_t i = 0; i < sAltered.size(); i += 2) sAltered[i] ^= 0x55;
        QTemporaryDir elsewhere;
        if (link) {
            test::WriteFile(elsewhere.filePath("other").toStdString(), sAltered);
            // The kept file has to go first, as a link cannot be made at a name that is taken.
            QVERIFY(QFile::remove(sKept) && QFile::link(elsewhere.filePath("other"), sKept));
        } else {
            test::WriteFile(sKept.toStdString(), sAltered);
        }
        const QString sSaved = m_files.filePath("kept-altered.wav"),
                      sGone = m_files.filePath("kept-gone.wav");
        Form().fnSaveFile = [sSaved](int&) { return sSaved; };
        // The Save still goes through: it tells about the kept samples once and writes the sound
        // without them.
        Form().SaveButton->click();
        QCOMPARE(m_pMessages->entries.size(), std::size_t(1));
        const std::string sNotice = m_pMessages->entries[0].sText;
        QVERIFY2(sNotice.find(sKept.toStdString() + " " + problem.toStdString()) !=
                     std::string::npos,
                 sNotice.c_str());

        // Now the kept file is really gone, which gives the sound to compare with.
        QVERIFY(QFile::remove(sKept));
        Form().fnSaveFile = [sGone](int&) { return sGone; };
        Form().SaveButton->click();
        // Equal files mean that none of the altered samples found their way into the first Save.
        QCOMPARE(test::ReadFile(sSaved.toStdString()), test::ReadFile(sGone.toStdString()));
    }

    // Whether a press stops is the window's own state: a relabelled button (a translation, a
    // style adding its own accelerators) still stops what plays.
    void playStateDoesNotHangOnTheCaption() {
        Form().ImageA()->GetBitmap()->SetSize(4, 64);
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        int iStarts = 0;
        Form().fnStartPlayback = [&iStarts](const std::int16_t*, int, int, int) {
            ++iStarts;
            return true;
        };
        Form().PlayButton->click();
        // The caption is changed while the sound plays. A window that read its state from the text
        // would start a second time at the next press.
        Form().PlayButton->setText(QStringLiteral("Stop"));
        Form().PlayButton->click();
        QCOMPARE(iStarts, 1);
        // Stopping puts the button's own caption back, whatever had been written on it.
        QCOMPARE(Form().PlayButton->text(), QStringLiteral("&Play"));
    }

    void playPreparesTheSoundOnce() {
        Form().ImageA()->GetBitmap()->SetSize(4, 64);
        Form().SizesCombo->setCurrentText(QStringLiteral("64"));
        int iStarts = 0;
        Form().fnStartPlayback = [&iStarts](const std::int16_t*, int iFrames, int iChannels, int) {
            ++iStarts;
            // True, that is playing, is answered for a sound of 4 columns x 64 samples = 256
            // frames in one channel and for nothing else, so the Stop caption below also proves
            // the sound's shape.
            return iFrames == 4 * 64 && iChannels == 1;
        };
        Form().PlayButton->click();
        QCOMPARE(Form().PlayButton->text(), QStringLiteral("Sto&p"));
        QCOMPARE(Form().PlayButton->toolTip(), QStringLiteral("Stop playback"));
        Form().PlayButton->click();
        QCOMPARE(Form().PlayButton->text(), QStringLiteral("&Play"));
        // Stopping keeps the sound, so that another Play need not make it again.
        QVERIFY(Form().HasPreparedSound());
        Form().ImageA()->PlaceNode(1, 1, 3, 3, true);
        Form().ApplyButton->click(); // the prepared sound belongs to the pictures as they were
        QVERIFY(!Form().HasPreparedSound());
        Form().fnStartPlayback = nullptr; // a start that fails releases the sound
        Form().PlayButton->click();
        QCOMPARE(Form().PlayButton->text(), QStringLiteral("&Play"));
        QVERIFY(!Form().HasPreparedSound());
        // The hook was gone for the second Play, so the count stays at the one real start.
        QCOMPARE(iStarts, 1);
    }
};

// Makes the main function, which sets up the application and runs the private slots. The moc file
// after it is needed because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

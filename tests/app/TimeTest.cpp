// Time in the window: the play position and the time selection made with the mouse on the
// time ruler and the keys choose what Play asks to be played; the readout follows the view;
// long work is labelled beside the progress bar with a Cancel that cuts it short; a Save says
// it is done. Driven through QtTest (offscreen), with playback replaced by a recorder.
#include "AppTestSupport.h"
#include "CoreSupport.h"
#include "MainWindow.h"
#include "Wav.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace tessaly;

namespace {

constexpr int N = 64; // the block: a column is 64 sample frames

// "column 12" of a readout line, or -1.
int ReadoutColumn(const QString& sLine) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("column (-?[0-9]+),")).match(sLine);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TimeTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    test::WindowFixture m_window; // the window of each test, started in init
    std::unique_ptr<test::RecordedMessages> m_pMessages;
    TForm1& Form() { return m_window.Form(); }
    int W() { return Form().PaintBox1->Width(); }

    void LoadFile(const QString& sName) {
        Form().fnOpenFile = [sName](const QString&) { return sName; };
        Form().LoadButton->click();
    }
    // A picture of w columns with a steady tone, loaded as a BMP.
    void LoadPicture(int w) {
        Bitmap picture(w, N);
        picture.FillRect(0, 20, w, 21, Grey(255));
        const QString sName = m_files.filePath(QStringLiteral("tone.bmp"));
        QVERIFY(picture.SaveBmp(sName));
        LoadFile(sName);
        Form().SizesCombo->setCurrentText(QString::number(N));
    }
    void ShowColumns(int iFirst, int iColumns) {
        TPictureView view = Form().View();
        view.Show(iFirst, iColumns);
        Form().ShowView(view);
    }
    // Box x at a fraction of the box's width.
    int X(double dFraction) { return static_cast<int>(dFraction * W()); }
    void RulerDrag(int x0, int x1) {
        QTest::mousePress(Form().TimeRuler, Qt::LeftButton, {}, QPoint(x0, 8));
        QTest::mouseMove(Form().TimeRuler, QPoint((x0 + x1) / 2, 8));
        QTest::mouseMove(Form().TimeRuler, QPoint(x1, 8));
        QTest::mouseRelease(Form().TimeRuler, Qt::LeftButton, {}, QPoint(x1, 8));
    }
    // A place named in the table: "start" (frame 0), "end" (-1), "c200" (column place 200),
    // "x0.25" (the place under box x a quarter across the box).
    std::int64_t FrameOf(const QString& sPlace) {
        if (sPlace == QLatin1String("start")) return 0;
        if (sPlace == QLatin1String("end")) return -1;
        double dPlace = sPlace.mid(1).toDouble();
        if (sPlace.startsWith('x')) dPlace = 100 + X(dPlace) * 100.0 / W(); // the view 100..200
        return std::llround((dPlace + 0.5) * N); // a place's time is half a column on
    }

private slots:
    void initTestCase() { test::UseFreshSettings(); }
    void init() {
        m_pMessages = std::make_unique<test::RecordedMessages>();
        m_window.Start();
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return true; };
    }
    void cleanup() {
        m_window.Close();
        QVERIFY(m_pMessages->entries.empty());
        m_pMessages.reset();
    }

    // Steps: "click F" and "drag F0 F1" on the time ruler at fractions of its width, "key K",
    // then "play" (Space) or "view" (Shift+Space). What Play asked for: frames [from, to), loop.
    void rulerAndKeysChooseWhatPlays_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("sFrom");
        QTest::addColumn<QString>("sTo");
        QTest::addColumn<bool>("bLoop");
        QTest::newRow("nothing chosen") << QStringList{"play"} << "start"
                                        << "end" << false;
        QTest::newRow("click") << QStringList{"click 0.25", "play"} << "x0.25"
                               << "end" << false;
        QTest::newRow("drag") << QStringList{"drag 0.25 0.75", "play"} << "x0.25"
                              << "x0.75" << false;
        QTest::newRow("drag leftwards") << QStringList{"drag 0.75 0.25", "play"} << "x0.25"
                                        << "x0.75" << false;
        QTest::newRow("drag, then a click clears it")
            << QStringList{"drag 0.25 0.75", "click 0.5", "play"} << "x0.5"
            << "end" << false;
        QTest::newRow("drag, then Escape clears it")
            << QStringList{"drag 0.25 0.75", "key Escape", "play"} << "start"
            << "end" << false;
        QTest::newRow("drag, Loop") << QStringList{"drag 0.25 0.75", "key L", "play"} << "x0.25"
                                    << "x0.75" << true;
        QTest::newRow("Loop, no selection: the view")
            << QStringList{"click 0.5", "key L", "play"} << "c100"
            << "c200" << true;
        QTest::newRow("Shift+Space: the view") << QStringList{"drag 0.25 0.75", "view"} << "c100"
                                               << "c200" << false;
        QTest::newRow("Home") << QStringList{"click 0.5", "key Home", "play"} << "start"
                              << "end" << false;
        QTest::newRow("End") << QStringList{"key End", "play"} << "c400"
                             << "end" << false;
        QTest::newRow("Page Down") << QStringList{"click 0.25", "key PageDown", "play"} << "x1.25"
                                   << "end" << false;
        QTest::newRow("Page Up, held at the start")
            << QStringList{"click 0.25", "key PageUp", "key PageUp", "play"} << "start"
            << "end" << false;
    }
    void rulerAndKeysChooseWhatPlays() {
        QFETCH(QStringList, steps);
        QFETCH(QString, sFrom);
        QFETCH(QString, sTo);
        QFETCH(bool, bLoop);
        LoadPicture(400);
        ShowColumns(100, 100);
        const std::map<QString, QKeyCombination> keys = {
            {"Escape", Qt::Key_Escape},     {"L", Qt::Key_L},
            {"Home", Qt::Key_Home},         {"End", Qt::Key_End},
            {"PageDown", Qt::Key_PageDown}, {"PageUp", Qt::Key_PageUp}};
        for (const QString& sStep : steps) {
            const QStringList words = sStep.split(' ');
            if (words[0] == QLatin1String("click")) {
                const int x = X(words[1].toDouble());
                QTest::mouseClick(Form().TimeRuler, Qt::LeftButton, {}, QPoint(x, 8));
                QCOMPARE(Form().PaintBox1->PlayX(), double(x)); // the marker where clicked
                QCOMPARE(Form().PaintBox1->SelectionFromX(), -1.0);
            } else if (words[0] == QLatin1String("drag")) {
                const int x0 = X(words[1].toDouble()), x1 = X(words[2].toDouble());
                RulerDrag(x0, x1);
                QVERIFY(std::abs(Form().PaintBox1->SelectionFromX() - std::min(x0, x1)) < 1e-6);
                QVERIFY(std::abs(Form().PaintBox1->SelectionToX() - std::max(x0, x1)) < 1e-6);
            } else if (words[0] == QLatin1String("key")) {
                QTest::keyClick(&Form(), keys.at(words[1]).key());
            } else {
                QTest::keyClick(&Form(), Qt::Key_Space,
                                words[0] == QLatin1String("view") ? Qt::ShiftModifier
                                                                  : Qt::NoModifier);
            }
        }
        QVERIFY(Form().LastPlayRequest().has_value());
        const TForm1::TPlayRequest expected{FrameOf(sFrom), FrameOf(sTo), bLoop};
        const TForm1::TPlayRequest asked = *Form().LastPlayRequest();
        QVERIFY2(asked == expected, qPrintable(QStringLiteral("asked %1..%2 %3, expected %4..%5")
                                                   .arg(asked.iFrom)
                                                   .arg(asked.iTo)
                                                   .arg(asked.bLoop)
                                                   .arg(expected.iFrom)
                                                   .arg(expected.iTo)));
        // From the end there is nothing left to play.
        QCOMPARE(Form().PlayButton->text(), sFrom == QLatin1String("c400")
                                                ? QStringLiteral("&Play")
                                                : QStringLiteral("Sto&p"));
    }

    // Ctrl+Shift+Space: the selection with the rolls set in Play > Pre- and post-roll...
    // around it, held to the start; with Loop, the selection looped after its pre-roll. The
    // rolls set are remembered for the next window.
    void rollsSetInTheirDialogSurroundWhatPlays_data() {
        QTest::addColumn<double>("pre");
        QTest::addColumn<double>("post");
        QTest::addColumn<bool>("loop");
        QTest::newRow("0.1 s and 0.05 s") << 0.1 << 0.05 << false;
        QTest::newRow("held at the start") << 1.0 << 0.05 << false;
        QTest::newRow("looped after its pre-roll") << 0.1 << 0.05 << true;
    }
    void rollsSetInTheirDialogSurroundWhatPlays() {
        QFETCH(double, pre);
        QFETCH(double, post);
        QFETCH(bool, loop);
        QSettings().remove(QStringLiteral("play")); // as at the first start
        {
            TForm1 first(m_window.UndoParent());
            QCOMPARE(first.PreRoll(), 2.0);
            QCOMPARE(first.PostRoll(), 1.0);
            first.FormClose(true);
        }
        LoadPicture(400);
        ShowColumns(100, 100);
        QTimer::singleShot(0, [&] {
            QWidget* pDialog = QApplication::activeModalWidget();
            QVERIFY(pDialog);
            const QList<QDoubleSpinBox*> fields = pDialog->findChildren<QDoubleSpinBox*>();
            QCOMPARE(fields.size(), 2);
            fields[0]->setValue(pre);
            fields[1]->setValue(post);
            pDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        Form().Action("rolls")->trigger();
        Form().activateWindow(); // the window's keys reach it again
        QVERIFY(QTest::qWaitForWindowActive(&Form()));
        QCOMPARE(Form().PreRoll(), pre);
        QCOMPARE(Form().PostRoll(), post);
        RulerDrag(X(0.25), X(0.75));
        if (loop) QTest::keyClick(&Form(), Qt::Key_L);
        QTest::keyClick(&Form(), Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(Form().LastPlayRequest().has_value());
        const TForm1::TPlayRequest asked = *Form().LastPlayRequest();
        const std::int64_t iFrom = FrameOf("x0.25"), iTo = FrameOf("x0.75");
        const std::int64_t iPre = std::llround(pre * 44100), iPost = std::llround(post * 44100);
        const TForm1::TPlayRequest expected =
            loop
                ? TForm1::TPlayRequest{iFrom, iTo, true, std::max<std::int64_t>(iFrom - iPre, 0)}
                : TForm1::TPlayRequest{std::max<std::int64_t>(iFrom - iPre, 0), iTo + iPost, false};
        QVERIFY2(asked == expected, qPrintable(QStringLiteral("asked %1..%2 from %3, expected "
                                                              "%4..%5 from %6")
                                                   .arg(asked.iFrom)
                                                   .arg(asked.iTo)
                                                   .arg(asked.iLeadIn)
                                                   .arg(expected.iFrom)
                                                   .arg(expected.iTo)
                                                   .arg(expected.iLeadIn)));
        TForm1 next(m_window.UndoParent()); // remembered
        QCOMPARE(next.PreRoll(), pre);
        QCOMPARE(next.PostRoll(), post);
        next.FormClose(true);
    }

    // Home, End and the page keys belong to a field or a list that has the focus: there they
    // do not move the play position (nor do L and F, typed in a field, tick Loop).
    void keysTakenByTheFocusedControlStayThere() {
        LoadPicture(400);
        ShowColumns(100, 100);
        QTest::mouseClick(Form().TimeRuler, Qt::LeftButton, {}, QPoint(X(0.5), 8));
        const double dPlace = Form().PlayPlace();
        Form().SamplingEdit->setFocus();
        for (Qt::Key key : {Qt::Key_Home, Qt::Key_L, Qt::Key_F, Qt::Key_End})
            QTest::keyClick(Form().SamplingEdit, key);
        QCOMPARE(Form().SamplingEdit->text(), QStringLiteral("lf44100"));
        Form().SizesCombo->setFocus();
        QTest::keyClick(Form().SizesCombo, Qt::Key_Home);
        QCOMPARE(Form().SizesCombo->currentText(), QStringLiteral("32"));
        QTest::keyClick(Form().SizesCombo, Qt::Key_PageDown);
        QVERIFY(Form().SizesCombo->currentText() != QStringLiteral("32"));
        QCOMPARE(Form().PlayPlace(), dPlace);
        QVERIFY(!Form().LoopCheck->isChecked());
        Form().ApplyButton->setFocus(); // a button has no use for them
        QTest::keyClick(Form().ApplyButton, Qt::Key_End);
        QCOMPARE(Form().PlayPlace(), 400.0);
    }

    // The keys move the view to the play position they set; Ctrl+E shows the selection whole.
    void keysShowThePlayPositionAndTheSelection() {
        LoadPicture(400);
        ShowColumns(100, 100);
        QTest::keyClick(&Form(), Qt::Key_End);
        QCOMPARE(Form().View().First() + Form().View().Columns(), 400);
        QTest::keyClick(&Form(), Qt::Key_Home);
        QCOMPARE(Form().View().First(), 0);
        QCOMPARE(Form().PaintBox1->PlayX(), 0.0);
        RulerDrag(X(0.25), X(0.75)); // columns 25 .. 75
        const double dFrom = Form().SelectionFrom(), dTo = Form().SelectionTo();
        QTest::keyClick(&Form(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(Form().View().First(), static_cast<int>(std::floor(dFrom)));
        QCOMPARE(Form().View().Columns(), static_cast<int>(std::ceil(dTo) - std::floor(dFrom)));
        QVERIFY(Form().PaintBox1->SelectionFromX() < 1.0 + 1e-9);
        QVERIFY(Form().PaintBox1->SelectionToX() > W() - W() / 50.0 - 1);
    }

    // The readout names what is under the pointer after the view moved under it.
    void readoutFollowsTheView() {
        LoadPicture(400);
        ShowColumns(100, 100);
        QTest::mouseMove(Form().PaintBox1, QPoint(90, 30));
        QTest::mouseMove(Form().PaintBox1, QPoint(100, 30));
        const int iBefore = ReadoutColumn(Form().StatusLine->text());
        QCOMPARE(iBefore, Form().View().ColumnUnder(100, W()));
        Form().ViewScrollBar->setValue(250);
        QCOMPARE(ReadoutColumn(Form().StatusLine->text()), Form().View().ColumnUnder(100, W()));
        QCOMPARE(ReadoutColumn(Form().StatusLine->text()), iBefore + 150);
    }

    // What long work says beside the progress bar, and that it goes when the work ends.
    void longWorkIsLabelled_data() {
        QTest::addColumn<QString>("sCommand");
        QTest::addColumn<QString>("sLabel");
        QTest::newRow("Load") << "load"
                              << "Loading long.wav";
        QTest::newRow("Apply") << "apply"
                               << "Warping";
        QTest::newRow("Play") << "play"
                              << "Making the sound";
        QTest::newRow("Play, rebuilt phases") << "rebuilt"
                                              << "Rebuilding phases";
        QTest::newRow("Save") << "save"
                              << "Saving out.wav";
    }
    void longWorkIsLabelled() {
        QFETCH(QString, sCommand);
        QFETCH(QString, sLabel);
        const std::string sWav = m_files.filePath("long.wav").toStdString();
        test::WriteWav(sWav, test::WavSpec(), test::Tone(44100 * 3, 440, 8000));
        Form().SizesCombo->setCurrentText(QString::number(N));
        Form().iBusyShownAfterMs = 0;
        QStringList seen;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            if (Form().BusyLabel->isVisible() && Form().CancelButton->isVisible())
                seen << Form().BusyLabel->text();
        });
        if (sCommand != QLatin1String("load")) LoadFile(QString::fromStdString(sWav));
        look.start(0);
        QTest::qWait(40); // the busy window looks at its queue at most every 30 ms
        if (sCommand == QLatin1String("load")) {
            LoadFile(QString::fromStdString(sWav));
        } else if (sCommand == QLatin1String("apply")) {
            const TGridNode& node = Form().ImageA()->Node(2, 2);
            Form().ImageA()->PlaceNode(2, 2, node.GetX() + 9, node.GetY() + 4, true);
            Form().ApplyButton->click();
        } else if (sCommand == QLatin1String("save")) {
            const QString sOut = m_files.filePath("out.wav");
            Form().fnSaveFile = [sOut](int&) { return sOut; };
            Form().SaveButton->click();
        } else {
            if (sCommand == QLatin1String("rebuilt")) Form().PhaseCheck->click();
            Form().PlayButton->click();
        }
        look.stop();
        QVERIFY2(!seen.isEmpty(), "no label was seen");
        const QRegularExpression shape(QRegularExpression::escape(sLabel) +
                                       QStringLiteral("  [0-9]+%"));
        QVERIFY2(shape.match(seen.last()).hasMatch(), qPrintable(seen.last()));
        QVERIFY(!Form().BusyLabel->isVisible());
        QVERIFY(!Form().CancelButton->isVisible());
    }

    // Cancel, pressed with the mouse while the sound is made for a Save, does what Escape
    // does: the earlier file stays; a Save that ends says so in the readout's line.
    void cancelCutsASaveShortAndASaveEndedIsTold() {
        const std::string sWav = m_files.filePath("long.wav").toStdString();
        test::WriteWav(sWav, test::WavSpec(), test::Tone(44100 * 3, 440, 8000));
        Form().SizesCombo->setCurrentText(QString::number(N));
        LoadFile(QString::fromStdString(sWav));
        const QString sOut = m_files.filePath("out.wav");
        test::WriteFile(sOut.toStdString(), "the earlier take");
        Form().fnSaveFile = [sOut](int&) { return sOut; };
        Form().iBusyShownAfterMs = 0;
        int iClicks = 0;
        QTimer look;
        connect(&look, &QTimer::timeout, this, [&] {
            if (Form().CancelButton->isVisible() && iClicks++ == 0)
                QTest::mouseClick(Form().CancelButton, Qt::LeftButton);
        });
        look.start(0);
        QTest::qWait(40);
        Form().SaveButton->click();
        look.stop();
        QCOMPARE(iClicks > 0, true);
        QCOMPARE(test::ReadFile(sOut.toStdString()), std::string("the earlier take"));
        QVERIFY(!Form().StatusLine->text().startsWith(QStringLiteral("Saved")));
        QVERIFY(!Form().CancelButton->isVisible());

        Form().SaveButton->click();
        QVERIFY(test::ReadFile(sOut.toStdString()).rfind("RIFF", 0) == 0);
        QCOMPARE(Form().StatusLine->text(), QStringLiteral("Saved out.wav"));
        const QString sPicture = m_files.filePath("out.png");
        Form().fnSaveFile = [sPicture](int&) { return sPicture; };
        Form().SaveButton->click();
        QCOMPARE(Form().StatusLine->text(), QStringLiteral("Saved out.png"));
    }
};

QTEST_MAIN(TimeTest)
#include "TimeTest.moc"

// The window's commands as one table: every command in a menu with its keys shown, each key
// running its command from anywhere in the window, the tool bar's modes and edits, Recent
// files, and Help listing the keys.
#include "AppTestSupport.h"
#include "SelectionTool.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include <map>

using namespace tessaly;

// Drives a real window through its named actions, keys and buttons and checks what each one
// changed. init() clears the settings, starts a new active window and puts stubs where dialogs and
// playback would be; cleanup() closes it, so nothing but the picture files passes from one slot to
// the next. Commands are found by object name through Form().Action(), and a slot ending in _data
// supplies the rows for the slot named without it. The declaration here lets a QKeyCombination
// travel through those rows, which hold their values as QVariant.
Q_DECLARE_METATYPE(QKeyCombination)

namespace {

// The window's own commands: its actions with a name.
QList<QAction*> Commands(TForm1& form) {
    // Only direct children count, so actions that belong to a control deeper in the window stay
    // out, as do actions of the window that carry no name.
    QList<QAction*> commands;
    for (QAction* pAction : form.findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (!pAction->objectName().isEmpty()) commands << pAction;
    return commands;
}

// Depth first: a submenu's own entry goes into the list, followed by what the submenu holds. A
// command therefore counts as being in a menu however deep it sits.
QList<QAction*> MenuActions(QMenu* pMenu) {
    QList<QAction*> found;
    for (QAction* pAction : pMenu->actions()) {
        found << pAction;
        if (pAction->menu()) found << MenuActions(pAction->menu());
    }
    return found;
}

// The keys a command shows: its shortcuts, or for keys left to the controls, the menu text's
// part after the tab.
QStringList ShownKeys(const QAction* pAction) {
    // Real shortcuts win, and the text is read only when there are none. A text ending in
    // "\tSpace" then gives "Space". That part comes back as one entry, even if it names several
    // keys.
    QStringList keys;
    for (const QKeySequence& key : pAction->shortcuts())
        keys << key.toString(QKeySequence::NativeText);
    if (keys.isEmpty() && pAction->text().contains('\t')) keys << pAction->text().section('\t', 1);
    return keys;
}

} // namespace

class ActionsTest : public QObject {
    Q_OBJECT

    test::WindowFixture m_window;
    // One folder for the whole run, unlike the window. Pictures written here outlive a window that
    // is closed and started again.
    QTemporaryDir m_files;
    TForm1& Form() { return m_window.Form(); }
    TSelectionTool& Tool() { return *Form().SelectTool(); }

    // Writes a grey ramp and returns its full path. The remainder keeps the grey within 0 to 255:
    // at x = 40, y = 0 the sum is 280, which gives 24. Writing the same name again in one run
    // replaces the file.
    QString WritePicture(const char* pName, int w, int h) {
        Bitmap picture(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) picture.SetPixel(x, y, Grey((x * 7 + y * 3) % 256));
        const QString sName = m_files.filePath(QString::fromUtf8(pName));
        picture.SaveBmp(sName);
        return sName;
    }

private slots:
    // Has to come before the first init(), which clears the settings: without the redirection that
    // would wipe the user's own.
    void initTestCase() { test::UseFreshSettings(); }
    void init() {
        // Cleared before the window is made, so that it starts without the recent files or ticks
        // the previous slot left behind.
        QSettings().clear();
        m_window.Start(true);
        // The key tests run load, save and gain for real, and a dialog opened there would hold up
        // the key press with nobody to answer it. The stubs answer at once with no file and no
        // gain, and playback reports success without a sound device. A test that needs a file sets
        // its own fnOpenFile afterwards.
        Form().fnOpenFile = [](const QString&) { return QString(); };
        Form().fnSaveFile = [](int&) { return QString(); };
        Form().fnStartPlayback = [](const std::int16_t*, int, int, int) { return true; };
        Tool().fnAskGain = [](double) { return std::nullopt; };
    }
    // Runs after a failed slot too. Close() does nothing when there is no window, so a start that
    // failed early does no harm here.
    void cleanup() { m_window.Close(); }

    // Each command in a menu of the menu bar, its keys in its hint and in Help, and no key
    // taken twice (two actions on one key both stop working).
    void everyCommandHasAMenuAndItsKeysOnce() {
        QList<QAction*> inMenus;
        for (QAction* pMenu : Form().MenuBar->actions()) inMenus << MenuActions(pMenu->menu());
        QCOMPARE(Form().MenuBar->actions().size(), 6);
        // Maps each key to the first command showing it. emplace returns false for a key already
        // present, and the message then names both commands.
        std::map<QString, QString> owners;
        const QString sHelp = Form().KeysHelpText();
        const QList<QAction*> commands = Commands(Form());
        // A lower bound, so that the loop below can't pass by having next to nothing to look at.
        QVERIFY(commands.size() >= 30);
        for (QAction* pAction : commands) {
            const QString sName = pAction->objectName();
            QVERIFY2(inMenus.contains(pAction), qPrintable(sName));
            for (const QString& sKey : ShownKeys(pAction)) {
                QVERIFY2(owners.emplace(sKey, sName).second,
                         qPrintable(sKey + " of " + sName + " and " + owners[sKey]));
                QVERIFY2(pAction->toolTip().contains(sKey), qPrintable(pAction->toolTip()));
                // Help joins the keys of a command with ", " and ends them with a tab. In "E,
                // Del\tErase" the E is found by its comma and Del by its tab.
                QVERIFY2(sHelp.contains(sKey + '\t') || sHelp.contains(sKey + ", "),
                         qPrintable(sKey));
            }
        }
        // The loop only judges keys that are shown, so a command that lost its key would pass it.
        // These must be there, whether they come from a shortcut or from a menu text.
        for (const char* pKey : {"Ctrl+O", "Ctrl+S", "Ctrl+Q", "Space", "Home", "Esc", "F1"})
            QVERIFY2(owners.count(QString::fromUtf8(pKey)), pKey);
    }

    void keysRunTheirCommands_data() {
        // The column types must be exactly those named in QFETCH, or the fetch fails at run time.
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("command");
        // A command with several keys has a row for each, as with Ctrl+Return and Ctrl+Enter for
        // "apply", so that losing one of them shows.
        const std::pair<QKeyCombination, const char*> rows[] = {
            {Qt::CTRL | Qt::Key_O, "load"},
            {Qt::CTRL | Qt::Key_S, "save"},
            {Qt::CTRL | Qt::Key_Return, "apply"},
            {Qt::CTRL | Qt::Key_Enter, "apply"},
            {Qt::CTRL | Qt::Key_Z, "undo"},
            {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "redo"},
            {Qt::CTRL | Qt::Key_Y, "redo"},
            {QKeyCombination(Qt::Key_E), "erase"},
            {QKeyCombination(Qt::Key_Delete), "erase"},
            {QKeyCombination(Qt::Key_D), "gain"},
            {QKeyCombination(Qt::Key_I), "fadeIn"},
            {QKeyCombination(Qt::Key_O), "fadeOut"},
            {QKeyCombination(Qt::Key_C), "copy"},
            {Qt::CTRL | Qt::Key_C, "copy"},
            {Qt::CTRL | Qt::Key_V, "paste"},
            {QKeyCombination(Qt::Key_R), "repair"},
            {Qt::SHIFT | Qt::Key_R, "repairAcrossTime"},
            {Qt::CTRL | Qt::Key_R, "repairAcrossFrequency"},
            {Qt::CTRL | Qt::SHIFT | Qt::Key_Space, "playRolled"},
            {Qt::SHIFT | Qt::Key_L, "joinLoops"},
            {QKeyCombination(Qt::Key_G), "gridTool"},
            {QKeyCombination(Qt::Key_S), "rectangleTool"},
            {QKeyCombination(Qt::Key_P), "brushTool"},
            {Qt::CTRL | Qt::Key_A, "selectAll"},
            {QKeyCombination(Qt::Key_Escape), "escape"},
            {QKeyCombination(Qt::Key_BracketLeft), "smallerBrush"},
            {QKeyCombination(Qt::Key_BracketRight), "largerBrush"},
            {Qt::CTRL | Qt::Key_Equal, "zoomIn"},
            {Qt::CTRL | Qt::Key_Minus, "zoomOut"},
            {Qt::CTRL | Qt::Key_0, "showWhole"},
            {Qt::CTRL | Qt::Key_Up, "zoomRowsIn"},
            {Qt::CTRL | Qt::Key_Down, "zoomRowsOut"},
            {Qt::CTRL | Qt::Key_Home, "showAllRows"},
            {Qt::CTRL | Qt::Key_M, "nextColours"},
            {Qt::CTRL | Qt::Key_E, "zoomToSelection"},
            {QKeyCombination(Qt::Key_Z), "zoomToSelection"},
            {QKeyCombination(Qt::Key_F), "follow"},
            {QKeyCombination(Qt::Key_Space), "play"},
            {Qt::SHIFT | Qt::Key_Space, "playView"},
            {QKeyCombination(Qt::Key_B), "playBand"},
            {QKeyCombination(Qt::Key_L), "loop"},
            {QKeyCombination(Qt::Key_Home), "toStart"},
            {QKeyCombination(Qt::Key_End), "toEnd"},
            {QKeyCombination(Qt::Key_PageDown), "pageOn"},
            {QKeyCombination(Qt::Key_PageUp), "pageBack"},
        };
        // The key's text is the row's name, so a failure reads as "Ctrl+O" and not as a number.
        for (const auto& [key, pCommand] : rows)
            QTest::newRow(qPrintable(QKeySequence(key).toString())) << key << QString(pCommand);
    }
    // Pressed over a push button (which has no use for these keys), as over any control.
    void keysRunTheirCommands() {
        QFETCH(QKeyCombination, key);
        QFETCH(QString, command);
        QAction* pAction = Form().Action(command.toUtf8().constData());
        QVERIFY(pAction);
        // The spy must exist before the key is pressed. A count of 0 means the key never reached
        // the command, 2 that it ran twice. triggered comes only from an enabled action, so each
        // row also needs its command enabled though this test loads no file.
        QSignalSpy triggered(pAction, &QAction::triggered);
        Form().ApplyButton->setFocus();
        QTest::keyClick(Form().ApplyButton, key.key(), key.keyboardModifiers());
        QCOMPARE(triggered.count(), 1);
    }

    // The tool modes as icons, one ticked, and the edits beside them; their hints name their keys.
    void toolBarHoldsTheModesAndTheEdits_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("keys");
        QTest::newRow("grid") << "gridTool"
                              << "(G)";
        QTest::newRow("rectangle") << "rectangleTool"
                                   << "(S)";
        QTest::newRow("brush") << "brushTool"
                               << "(P)";
        // Left without its closing bracket, so that it matches whatever the hint lists after Del.
        QTest::newRow("erase") << "erase"
                               << "(E, Del";
        QTest::newRow("gain") << "gain"
                              << "(D)";
        QTest::newRow("copy") << "copy"
                              << "(C, Ctrl+C)";
        QTest::newRow("band") << "playBand"
                              << "(B)";
    }
    void toolBarHoldsTheModesAndTheEdits() {
        QFETCH(QString, command);
        QFETCH(QString, keys);
        QAction* pAction = Form().Action(command.toUtf8().constData());
        // widgetForAction gives null for an action that isn't on the tool bar, which the next
        // check catches before the pointer is used.
        auto* pButton = qobject_cast<QToolButton*>(Form().ToolBar->widgetForAction(pAction));
        QVERIFY(pButton && pButton->isVisible());
        QVERIFY2(pButton->toolTip().contains(keys), qPrintable(pButton->toolTip()));
        QVERIFY(Form().ToolBar->geometry().bottom() < Form().Body->y());
    }

    // Under the menu bar and the tool bar every control sits in the body, which alone is laid
    // out below them (a control made straight on the window would hide under the bars).
    void everyControlSitsInTheBody() {
        // Dialogs and popups owned by the window are its children too, but they are windows of
        // their own and not part of its layout.
        for (QWidget* pChild : Form().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!pChild->isWindow())
                QVERIFY2(pChild == Form().MenuBar || pChild == Form().ToolBar ||
                             pChild == Form().Body,
                         pChild->metaObject()->className());
        // QRect::bottom() is the last row inside: a bar at y = 24 with height 36 ends at 59, so
        // the body starts at 60. For the same reason a body that fills a window 600 high ends at
        // 599.
        QCOMPARE(Form().Body->y(), Form().ToolBar->geometry().bottom() + 1);
        QCOMPARE(Form().Body->geometry().bottom(), Form().height() - 1);
    }

    void theToolModesAreOneChoice() {
        QVERIFY(Form().Action("gridTool")->isChecked());
        // Grid comes last because the window starts with it: by then another mode is on, and the
        // click has to bring it back.
        const std::pair<const char*, TSelectionTool::TMode> modes[] = {
            {"brushTool", TSelectionTool::TMode::Brush},
            {"rectangleTool", TSelectionTool::TMode::Rectangle},
            {"gridTool", TSelectionTool::TMode::Grid}};
        for (const auto& [pName, mode] : modes) {
            qobject_cast<QToolButton*>(Form().ToolBar->widgetForAction(Form().Action(pName)))
                ->click();
            QCOMPARE(Tool().Mode(), mode);
            // All three are checked after each click, so a mode that stays ticked beside the new
            // one is caught as well.
            for (const auto& [pOther, other] : modes)
                QCOMPARE(Form().Action(pOther)->isChecked(), other == mode);
        }
        Tool().SetSelecting(true); // as the tool's own callers choose
        // The tool was changed directly here and no action was clicked, so the ticks have to
        // follow the tool and not just the tool bar.
        QVERIFY(Form().Action("rectangleTool")->isChecked());
        QVERIFY(Tool().ModeButton->isChecked());
    }

    // With the brush, the left button paints: a stroke selects around its path, no rectangle.
    void theBrushToolPaintsWithTheLeftButton() {
        Form().fnOpenFile = [this](const QString&) { return WritePicture("p.bmp", 200, 64); };
        Form().LoadButton->click();
        QTest::keyClick(Form().ApplyButton, Qt::Key_P);
        PaintBox* pBox = Form().PaintBox1;
        // A level stroke at half height, from a quarter of the box's width to its middle.
        const QPoint from(pBox->width() / 4, pBox->height() / 2);
        const QPoint to(pBox->width() / 2, pBox->height() / 2);
        QTest::mousePress(pBox, Qt::LeftButton, {}, from);
        QTest::mouseMove(pBox, to);
        QTest::mouseRelease(pBox, Qt::LeftButton, {}, to);
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        QVERIFY(Tool().Selection().Bounds(x0, x1, y0, y1));
        const TPictureView view = Form().View();
        // The selection must reach at least the columns under both ends of the stroke. If the view
        // shows all 200 columns, that is about column 50 on the left and 100 on the right. The
        // brush may reach further, hence no exact match.
        QVERIFY(x0 <= view.ColumnUnder(from.x(), pBox->Width()));
        QVERIFY(x1 >= view.ColumnUnder(to.x(), pBox->Width()));
        QVERIFY(y0 > 0 && y1 < 63); // a band around the stroke, not the box's height
    }

    // The menu's ticks and the panel's check boxes are one setting, either way round.
    void menuTicksFollowTheCheckBoxes_data() {
        QTest::addColumn<QString>("command");
        // A number and not the check box itself: QtTest runs a _data slot before init(), when
        // there is no window to take a pointer from.
        QTest::addColumn<int>("box");
        QTest::newRow("loop") << "loop" << 0;
        QTest::newRow("rebuilt phase") << "rebuiltPhase" << 1;
        QTest::newRow("keep original") << "keepOriginal" << 2;
    }
    void menuTicksFollowTheCheckBoxes() {
        QFETCH(QString, command);
        QFETCH(int, box);
        // The order must match the numbers in the rows above: 0 loop, 1 phase, 2 keep.
        QCheckBox* pBox = std::array{Form().LoopCheck, Form().PhaseCheck, Form().KeepCheck}[box];
        QAction* pAction = Form().Action(command.toUtf8().constData());
        // All three start unticked because init() cleared the settings. The trigger then goes from
        // menu to box, and the click back from box to menu.
        QVERIFY(pAction->isCheckable() && !pAction->isChecked() && !pBox->isChecked());
        pAction->trigger();
        QVERIFY(pBox->isChecked() && pAction->isChecked());
        pBox->click();
        QVERIFY(!pBox->isChecked() && !pAction->isChecked());
        QCOMPARE(pBox->toolTip(), pAction->toolTip());
    }

    // The latest first, each once, kept between runs; a click loads it.
    void recentFilesListTheLatestFirst() {
        // The widths differ so that the width of the loaded picture tells further down which file
        // was opened.
        const QString a = WritePicture("a.bmp", 40, 32), b = WritePicture("b.bmp", 50, 32);
        // The third load moves a to the front and adds no second entry, so the list is a, b.
        for (const QString& sName : {a, b, a}) QVERIFY(Form().LoadFile(sName));
        QCOMPARE(Form().RecentFiles(), (QStringList{a, b}));
        // Close and Start without the clearing in init(), so the new window can only know the list
        // from the settings.
        m_window.Close();
        m_window.Start(true);
        QCOMPARE(Form().RecentFiles(), (QStringList{a, b}));
        QMenu* pRecent = nullptr;
        for (QAction* pAction : Form().MenuBar->actions().first()->menu()->actions())
            if (pAction->menu()) pRecent = pAction->menu();
        QVERIFY(pRecent && pRecent->isEnabled());
        QCOMPARE(pRecent->actions().size(), 2);
        QVERIFY(pRecent->actions()[0]->text().endsWith(QStringLiteral("a.bmp")));
        // The second entry is b, 50 wide. Opening it from the menu counts as a load, so b moves to
        // the front.
        pRecent->actions()[1]->trigger();
        QCOMPARE(Form().Doc().PictureA().Width(), 50);
        QCOMPARE(Form().RecentFiles(), (QStringList{b, a}));
    }

    void helpListsTheKeys() {
        QString sShown;
        // Set up before the key press, because the dialog is answered while the press is still
        // being handled. Returning false for a window without the text keeps the timer looking.
        test::ActOnNextModal([&sShown](QWidget* pModal) {
            auto* pText = pModal->findChild<QPlainTextEdit*>();
            if (!pText) return false;
            sShown = pText->toPlainText();
            static_cast<QDialog*>(pModal)->reject();
            return true;
        });
        QTest::keyClick(Form().ApplyButton, Qt::Key_F1);
        QCOMPARE(sShown, Form().KeysHelpText());
        for (const char* pLine : {"Ctrl+Z\tUndo", "E, Del\tErase", "Home\tPlay position to the "})
            QVERIFY2(sShown.contains(QString::fromUtf8(pLine)), pLine);
    }
};

QTEST_MAIN(ActionsTest)
#include "ActionsTest.moc"

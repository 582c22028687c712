// The window's commands: the one table of actions from which the menu bar, the tool bar, the
// keys and the hints come (ActionTable.h), Recent files, and Help.
#include "MainWindow.h"

#include "SelectionTool.h"

#include "FileName.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolBar>
#include <QVBoxLayout>

namespace tessaly {
namespace {

// The settings key under which the list of loaded files is kept between runs. RecentFiles() reads
// it and RememberRecent() writes it, so both must go through this constant; under another key, a
// list stored earlier would no longer be found.
const QString kRecentKey = QStringLiteral("recent/files");
// The longest the recent list may grow. It also keeps the menu's digit mnemonics to one figure:
// ShowRecentFiles() numbers its entries from &1, so eight names end at &8, while a tenth entry
// would read "&10" and share the digit 1 with the first.
constexpr int kMostRecent = 8;

// Makes a sequence of one chord. Taking a QKeyCombination lets the table write a bare key
// (Qt::Key_E) and a modified one (Qt::CTRL | Qt::Key_O) the same way, since Qt converts both to
// that type.
QKeySequence Key(QKeyCombination key) { return QKeySequence(key); }

// Mouse habits Help lists after the keys (the keys come from the table).
const char* const kMouseHelp =
    "Mouse\n"
    "  Drag a node\tMove it (grid tool); Apply warps by the moved nodes\n"
    "  Drag\tSelect a rectangle (rectangle tool; Shift adds, Ctrl takes away); paint (brush tool)\n"
    "  Right button\tPaint with the brush in either selection tool (Ctrl erases)\n"
    "  Click on the time ruler\tThe play position; a drag selects a stretch of time\n"
    "  Wheel, Shift+wheel\tScroll; Ctrl+wheel zooms around the pointer\n"
    "  Drop a file\tLoad it\n";

} // namespace

// THE TABLE. A command of the window is one row here: its menu and text, its hint, its keys and
// what it runs; bToolBar puts it in the tool bar too (with an icon for a tool mode). The menu
// shows the rows in this order, Help lists their keys, a panel control named as pControl takes
// the row's hint. To add a command, add a row in the menu it belongs to (keep each key used
// once: two actions on one key both stop working) and say it in the README's key list.
std::vector<TActionRow> TForm1::ActionRows() {
    using M = TMenuName;
    // The rows' lambdas capture this reference, and so reach the tool itself, not a local of this
    // function; they can still run after it has returned. It follows that m_pSelect must be made
    // before the rows are asked for, and that the same tool must live as long as the actions that
    // call it.
    TSelectionTool& tool = *m_pSelect;
    const auto zoomTo = [this] { ZoomToSelection(); };
    // Moves the play position by a number of view widths, for the Page Down and Page Up rows.
    // Without a play position (negative) it counts from the view's first column. With 200 columns
    // in view from column 1000 and no position set, Page Down asks for 1000 + 200 = 1200, and for
    // 1400 when pressed again while that zoom lasts. The sum is not bounded here; MovePlayPlace is
    // handed it as it comes out.
    const auto placeBy = [this](double dColumns) {
        // Read at the key press, not when the table is made, so that a page is as wide as the zoom
        // in force at that moment.
        const TPictureView view = View();
        MovePlayPlace((m_dPlayPlace >= 0 ? m_dPlayPlace : view.First()) +
                      dColumns * view.Columns());
    };
    // Designated initialisers must keep the order in which TActionRow declares its members, and a
    // member left out keeps its default. Each row has either fnRun or a panel control in pControl,
    // never both; the controls' pointers are read here, so the panel must be built first. The
    // names in pName are what Action(), BuildMenusAndTools() and fnModeShown look actions up by:
    // rename one here and its lookups must be renamed with it. The two brush rows use a factor and
    // its reciprocal, as the zoom rows do, so a step one way is undone by a step the other way.
    return {
        // File
        {.pName = "load",
         .menu = M::File,
         .sText = "&Load...",
         .sHint = "Load a sound (WAV, FLAC, Ogg, Opus, MP3, AIFF) or a picture (BMP, PNG, JPEG)",
         .keys = {Key(Qt::CTRL | Qt::Key_O)},
         .pControl = LoadButton,
         .sOtherKeys = "Enter"},
        {.pName = "save",
         .menu = M::File,
         .sText = "&Save...",
         .sHint = "Save the sound (WAV, FLAC) or the picture(s) (BMP, PNG)",
         .keys = {Key(Qt::CTRL | Qt::Key_S)},
         .pControl = SaveButton,
         .bSeparatorAfter = true},
        {.pName = "exit",
         .menu = M::File,
         .sText = "E&xit",
         .sHint = "Close the program",
         .keys = {Key(Qt::CTRL | Qt::Key_Q)},
         .pControl = ExitButton},
        // Edit
        {.pName = "apply",
         .menu = M::Edit,
         .sText = "&Apply",
         .sHint = "Warp the picture by the moved nodes",
         .keys = {Key(Qt::CTRL | Qt::Key_Return), Key(Qt::CTRL | Qt::Key_Enter)},
         .pControl = ApplyButton},
        {.pName = "undo",
         .menu = M::Edit,
         .sText = "&Undo",
         .sHint = "Back to the picture before the last Apply or edit",
         .keys = {Key(Qt::CTRL | Qt::Key_Z)},
         .pControl = UndoButton},
        {.pName = "redo",
         .menu = M::Edit,
         .sText = "&Redo",
         .sHint = "Redo the last Apply or edit undone",
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), Key(Qt::CTRL | Qt::Key_Y)},
         .pControl = RedoButton,
         .bSeparatorAfter = true},
        {.pName = "erase",
         .menu = M::Edit,
         .sText = "&Erase",
         .sHint = "Erase the selection to black",
         .keys = {Key(Qt::Key_E), Key(Qt::Key_Delete)},
         .fnRun = [&tool] { tool.Erase(); },
         .bToolBar = true,
         .sToolText = "Erase"},
        {.pName = "gain",
         .menu = M::Edit,
         .sText = "&Gain...",
         .sHint = "Gain of the selection by a number of dB",
         .keys = {Key(Qt::Key_D)},
         .fnRun = [&tool] { tool.Gain(); },
         .bToolBar = true,
         .sToolText = "Gain"},
        {.pName = "fadeIn",
         .menu = M::Edit,
         .sText = "Fade &in",
         .sHint = "Fade the selection in over its time",
         .keys = {Key(Qt::Key_I)},
         .fnRun = [&tool] { tool.Fade(true); }},
        {.pName = "fadeOut",
         .menu = M::Edit,
         .sText = "Fade &out",
         .sHint = "Fade the selection out over its time",
         .keys = {Key(Qt::Key_O)},
         .fnRun = [&tool] { tool.Fade(false); }},
        {.pName = "copy",
         .menu = M::Edit,
         .sText = "&Copy",
         .sHint = "Copy the selection",
         .keys = {Key(Qt::Key_C), Key(Qt::CTRL | Qt::Key_C)},
         .fnRun = [&tool] { tool.Copy(); },
         .bToolBar = true,
         .sToolText = "Copy"},
        {.pName = "repair",
         .menu = M::Edit,
         .sText = "&Repair",
         .sHint = "Repair the selection from what surrounds it: across time for a region taller "
                  "than wide, else across frequency",
         .keys = {Key(Qt::Key_R)},
         .fnRun = [&tool] { tool.Repair(TRepairAcross::Auto); },
         .bToolBar = true,
         .sToolText = "Repair"},
        {.pName = "repairAcrossTime",
         .menu = M::Edit,
         .sText = "Repair across &time",
         .sHint = "Repair the selection from the columns either side of it",
         .keys = {Key(Qt::SHIFT | Qt::Key_R)},
         .fnRun = [&tool] { tool.Repair(TRepairAcross::Time); }},
        {.pName = "repairAcrossFrequency",
         .menu = M::Edit,
         .sText = "Repair across &frequency",
         .sHint = "Repair the selection from the rows above and below it",
         .keys = {Key(Qt::CTRL | Qt::Key_R)},
         .fnRun = [&tool] { tool.Repair(TRepairAcross::Frequency); }},
        {.pName = "paste",
         .menu = M::Edit,
         .sText = "&Paste",
         .sHint = "Paste the copied region at the pointer; a click drops it",
         .keys = {Key(Qt::CTRL | Qt::Key_V)},
         .fnRun = [&tool] { tool.StartPaste(); }},
        // Select
        {.pName = "gridTool",
         .menu = M::Select,
         .sText = "&Grid",
         .sHint = "Move grid nodes with the mouse",
         .keys = {Key(Qt::Key_G)},
         .fnRun = [&tool] { tool.SetMode(TSelectionTool::TMode::Grid); },
         .bToolMode = true,
         .bToolBar = true,
         .icon = TToolIcon::Grid},
        {.pName = "rectangleTool",
         .menu = M::Select,
         .sText = "&Rectangle",
         .sHint = "Select a region: drag a rectangle, Shift adds, Ctrl takes away, a click "
                  "clears; the right button paints with the brush",
         .keys = {Key(Qt::Key_S)},
         .fnRun = [&tool] { tool.SetMode(TSelectionTool::TMode::Rectangle); },
         .bToolMode = true,
         .bToolBar = true,
         .icon = TToolIcon::Rectangle},
        {.pName = "brushTool",
         .menu = M::Select,
         .sText = "&Brush",
         .sHint = "Select by painting with a round brush ([ and ] size it, Ctrl erases)",
         .keys = {Key(Qt::Key_P)},
         .fnRun = [&tool] { tool.SetMode(TSelectionTool::TMode::Brush); },
         .bToolMode = true,
         .bToolBar = true,
         .icon = TToolIcon::Brush},
        {.pName = "lassoTool",
         .menu = M::Select,
         .sText = "&Lasso",
         .sHint = "Select what a loop encloses: drag around it, or click its corners and "
                  "double-click; the pixels whose middles lie inside",
         .keys = {Key(Qt::Key_A)},
         .fnRun = [&tool] { tool.SetMode(TSelectionTool::TMode::Lasso); },
         .bToolMode = true,
         .bToolBar = true,
         .icon = TToolIcon::Lasso},
        {.pName = "wandTool",
         .menu = M::Select,
         .sText = "Magic &wand",
         .sHint = "A click selects the pixels joined to it whose level lies within the "
                  "tolerance (T) of its own, over the columns in view; with Alt over the "
                  "whole picture",
         .keys = {Key(Qt::Key_W)},
         .fnRun = [&tool] { tool.SetMode(TSelectionTool::TMode::Wand); },
         .bToolMode = true,
         .bToolBar = true,
         .icon = TToolIcon::Wand},
        {.pName = "partialTool",
         .menu = M::Select,
         .sText = "&Partial with overtones",
         .sHint = "A click on a partial selects it and its overtones, followed over the time "
                  "selection or the columns in view",
         .keys = {Key(Qt::Key_H)},
         .fnRun = [&tool] { tool.SetMode(TSelectionTool::TMode::Partial); },
         .bToolMode = true,
         .bToolBar = true,
         .icon = TToolIcon::Partial,
         .bSeparatorAfter = true},
        {.pName = "wandTolerance",
         .menu = M::Select,
         .sText = "Wand &tolerance...",
         .sHint = "How many dB from the clicked level the magic wand takes (6 at first)",
         .keys = {Key(Qt::Key_T)},
         .fnRun = [&tool] { tool.AskTolerance(); }},
        {.pName = "partialSettings",
         .menu = M::Select,
         .sText = "Partial's o&vertones and width...",
         .sHint = "The partial tool's highest multiple (0: up to the top) and width in Hz "
                  "(0: the partial's own)",
         .keys = {Key(Qt::SHIFT | Qt::Key_H)},
         .fnRun = [&tool] { tool.AskPartial(); }},
        {.pName = "exactBounds",
         .menu = M::Select,
         .sText = "&Exact bounds...",
         .sHint = "Select the rectangle of times T0 T1 in seconds and frequencies F0 F1 in Hz "
                  "typed, snapped to columns and bins as the edit command snaps them; a drag "
                  "on the frequency ruler selects a band over all time (or the time selection)",
         .keys = {Key(Qt::CTRL | Qt::Key_B)},
         .fnRun = [&tool] { tool.AskBounds(); }},
        {.pName = "invertSelection",
         .menu = M::Select,
         .sText = "&Invert",
         .sHint = "Select every pixel not selected, and none that was",
         .keys = {Key(Qt::CTRL | Qt::Key_I)},
         .fnRun = [&tool] { tool.Invert(); }},
        {.pName = "selectAll",
         .menu = M::Select,
         .sText = "Select &all",
         .sHint = "Select the whole picture",
         .keys = {Key(Qt::CTRL | Qt::Key_A)},
         .fnRun = [&tool] { tool.SelectAll(); }},
        {.pName = "escape",
         .menu = M::Select,
         .sText = "&Clear selection",
         .sHint = "Drop a paste under way, else the selection, else the time selection; "
                  "during a conversion, cut it short",
         .keys = {Key(Qt::Key_Escape)},
         .fnRun = [this] { EscapePressed(); }},
        {.pName = "smallerBrush",
         .menu = M::Select,
         .sText = "S&maller brush",
         .sHint = "Make the brush smaller",
         .keys = {Key(Qt::Key_BracketLeft)},
         .fnRun = [&tool] { tool.SizeBrush(1 / TSelectionTool::kBrushStep); }},
        {.pName = "largerBrush",
         .menu = M::Select,
         .sText = "&Larger brush",
         .sHint = "Make the brush larger",
         .keys = {Key(Qt::Key_BracketRight)},
         .fnRun = [&tool] { tool.SizeBrush(TSelectionTool::kBrushStep); }},
        // View
        {.pName = "zoomIn",
         .menu = M::View,
         .sText = "Zoom &in",
         .sHint = "Zoom in on the middle of the view (Ctrl+wheel: around the pointer)",
         .keys = {Key(Qt::CTRL | Qt::Key_Equal), Key(Qt::CTRL | Qt::Key_Plus)},
         .fnRun = [this] { ZoomBy(kZoomStep); }},
        {.pName = "zoomOut",
         .menu = M::View,
         .sText = "Zoom &out",
         .sHint = "Zoom out around the middle of the view",
         .keys = {Key(Qt::CTRL | Qt::Key_Minus)},
         .fnRun = [this] { ZoomBy(1 / kZoomStep); }},
        {.pName = "showWhole",
         .menu = M::View,
         .sText = "&Whole picture",
         .sHint = "Show the whole picture",
         .keys = {Key(Qt::CTRL | Qt::Key_0)},
         .fnRun = [this] { ShowWholePicture(); }},
        {.pName = "zoomRowsIn",
         .menu = M::View,
         .sText = "Zoom in fre&quency",
         .sHint = "Zoom in on the middle of the frequencies in view (Ctrl+Shift+wheel: around "
                  "the pointer)",
         .keys = {Key(Qt::CTRL | Qt::Key_Up)},
         .fnRun = [this] { ZoomRowsBy(kZoomStep); }},
        {.pName = "zoomRowsOut",
         .menu = M::View,
         .sText = "Zoom out in freq&uency",
         .sHint = "Zoom out in frequency",
         .keys = {Key(Qt::CTRL | Qt::Key_Down)},
         .fnRun = [this] { ZoomRowsBy(1 / kZoomStep); }},
        {.pName = "showAllRows",
         .menu = M::View,
         .sText = "Every f&requency",
         .sHint = "Show every row of the picture again",
         .keys = {Key(Qt::CTRL | Qt::Key_Home)},
         .fnRun = [this] { ShowAllRows(); }},
        {.pName = "nextColours",
         .menu = M::View,
         .sText = "Next &colour map",
         .sHint = "Show the pictures in the next colour map (the Display menu lists them)",
         .keys = {Key(Qt::CTRL | Qt::Key_M)},
         .fnRun = [this] { ShowNextColourMap(); }},
        {.pName = "zoomToSelection",
         .menu = M::View,
         .sText = "Zoom to &selection",
         .sHint = "Zoom to the selected region's columns, else to the time selection",
         .keys = {Key(Qt::CTRL | Qt::Key_E), Key(Qt::Key_Z)},
         .fnRun = zoomTo},
        {.pName = "follow",
         .menu = M::View,
         .sText = "&Follow playback",
         .sHint = "Make the view follow the playback cursor again",
         .keys = {Key(Qt::Key_F)},
         .fnRun = [this] { FollowAgain(); }},
        // Play
        {.pName = "play",
         .menu = M::Play,
         .sText = "&Play / Stop",
         .sHint = "Play the selection, else from the play position, else from the start; or stop",
         .keys = {Key(Qt::Key_Space)},
         .fnRun = [this] { PlayButton->click(); }},
        {.pName = "playView",
         .menu = M::Play,
         .sText = "Play the &view",
         .sHint = "Play what is in view",
         .keys = {Key(Qt::SHIFT | Qt::Key_Space)},
         .fnRun = [this] { PlayViewClick(); }},
        {.pName = "playRolled",
         .menu = M::Play,
         .sText = "Play with the &rolls",
         .sHint = "Play the selection with the pre- and post-roll around it",
         .keys = {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_Space)},
         .fnRun = [this] { PlayRolledClick(); }},
        {.pName = "playBand",
         .menu = M::Play,
         .sText = "Play the &band",
         .sHint = "Play the selection's band alone; with a selection, Play plays its stretch of "
                  "time",
         .keys = {Key(Qt::Key_B)},
         .fnRun = [&tool] { tool.PlayBand(); },
         .bToolBar = true,
         .sToolText = "Band"},
        {.pName = "loop",
         .menu = M::Play,
         .sText = "&Loop",
         .sHint = "Play the selection, or without one the view, over and over",
         .keys = {Key(Qt::Key_L)},
         .pControl = LoopCheck,
         .bCheckable = true},
        {.pName = "joinLoops",
         .menu = M::Play,
         .sText = "&Join loops",
         .sHint = "Join each pass's end to the next without a step (a 20 ms crossfade)",
         .keys = {Key(Qt::SHIFT | Qt::Key_L)},
         .fnRun = [this] { SetJoinLoops(!JoinLoops()); }},
        {.pName = "bypass",
         .menu = M::Play,
         .sText = "Hear the &original",
         .sHint = "Hear the sound as loaded instead of the edited one, switched at the same place "
                  "while playing: with Keep original the loaded file's samples, else the loaded "
                  "pictures' sound made the same way",
         .keys = {Key(Qt::Key_QuoteLeft)},
         .pControl = BypassCheck,
         .bCheckable = true},
        {.pName = "rolls",
         .menu = M::Play,
         .sText = "Pre- and post-&roll...",
         .sHint = "How many seconds Play with the rolls plays before and after the selection",
         .fnRun = [this] { AskRolls(); },
         .bSeparatorAfter = true},
        {.pName = "toStart",
         .menu = M::Play,
         .sText = "Play position to the s&tart",
         .sHint = "Put the play position at the start",
         .keys = {Key(Qt::Key_Home)},
         .fnRun = [this] { MovePlayPlace(0.0); },
         .bUnclaimedKeys = true},
        {.pName = "toEnd",
         .menu = M::Play,
         .sText = "Play position to the &end",
         .sHint = "Put the play position at the end",
         .keys = {Key(Qt::Key_End)},
         .fnRun = [this] { MovePlayPlace(View().PictureWidth()); },
         .bUnclaimedKeys = true},
        {.pName = "pageOn",
         .menu = M::Play,
         .sText = "Play position a view &on",
         .sHint = "Move the play position on by a view's width",
         .keys = {Key(Qt::Key_PageDown)},
         .fnRun = [placeBy] { placeBy(1.0); },
         .bUnclaimedKeys = true},
        {.pName = "pageBack",
         .menu = M::Play,
         .sText = "Play position a view &back",
         .sHint = "Move the play position back by a view's width",
         .keys = {Key(Qt::Key_PageUp)},
         .fnRun = [placeBy] { placeBy(-1.0); },
         .bUnclaimedKeys = true,
         .bSeparatorAfter = true},
        {.pName = "rebuiltPhase",
         .menu = M::Play,
         .sText = "Rebuilt p&hase",
         .sHint = "Phases of the sound played and saved: rebuilt from the picture (ticked), "
                  "closer to the original sound and many times slower, or simple",
         .pControl = PhaseCheck,
         .bCheckable = true,
         .sOtherKeys = "Alt+H"},
        {.pName = "keepOriginal",
         .menu = M::Play,
         .sText = "&Keep original",
         .sHint = "Play and save the loaded sound itself wherever its picture is unchanged, and "
                  "only the edited stretches made anew with rebuilt phases; a picture loaded "
                  "from an image file has no sound of its own: rebuilt phases throughout",
         .pControl = KeepCheck,
         .bCheckable = true,
         .sOtherKeys = "Alt+K"},
        // Help
        {.pName = "keys",
         .menu = M::Help,
         .sText = "&Keys and mouse",
         .sHint = "List every key and mouse habit of the window",
         .keys = {Key(Qt::Key_F1)},
         .fnRun = [this] { ShowKeysHelp(); }},
        {.pName = "about",
         .menu = M::Help,
         .sText = "&About Tessaly",
         .sHint = "The program's version",
         .fnRun =
             [this] {
                 // Modal: the call returns when the box is closed. The version shown comes from
                 // Caption(), the same text the window's title ends with, so the two agree.
                 QMessageBox::about(this, QStringLiteral("About Tessaly"),
                                    Caption() + QStringLiteral(": sounds reshaped through their "
                                                               "spectrograms"));
             }},
    };
}

// Makes the two bars from the table, then adds what the table does not describe: Recent files, the
// display choices and the channel box. It relies on the panel controls, m_pSelect and DisplayMenu
// being there already, because the rows and the lines below use them. It is meant to run once for
// a window, as each run would make new bars and menus.
void TForm1::BuildMenusAndTools() {
    MenuBar = new QMenuBar(this);
    MenuBar->setNativeMenuBar(false); // inside the window, which lays it out
    ToolBar = new QToolBar(this);
    ToolBar->setIconSize(QSize(20, 20));
    // The lookups below (Menu, Find, ToolButton) ask the table for what this call makes, so it has
    // to come before them. The two bars are handed over empty; the order of the rows sets the
    // order of the entries.
    m_actionTable.Build(this, MenuBar, ToolBar, ActionRows());
    // Sets the value the window already holds, for the sake of the side effect on the menu entry;
    // that entry does not exist until the table has been built.
    SetJoinLoops(m_bJoinLoops); // its entry ticked as the loops are joined
    // ShowRecentFiles() uses this pointer without a check, so the menu has to be made before the
    // first call of it, and before a load can reach RememberRecent(). The window is its parent and
    // deletes it.
    m_pRecentMenu = new QMenu(QStringLiteral("&Recent files"), this);
    QMenu* pFile = m_actionTable.Menu(TMenuName::File);
    // insertMenu puts the submenu before the action given, so Recent files stands between Load and
    // Save. This leans on the row named "save" staying in the File menu; without an action to
    // stand before, Qt would append the submenu at the end.
    pFile->insertMenu(m_actionTable.Find("save"), m_pRecentMenu);
    // Fills the new menu from the settings, so the files of earlier runs are offered before
    // anything is loaded in this one.
    ShowRecentFiles();
    // The axes and colour maps, also the frequency ruler's context menu.
    m_actionTable.Menu(TMenuName::View)->addSeparator();
    // The same QMenu object is hung here and used by the ruler, not a copy: its entries and their
    // ticks are shared, so a choice made in one place shows in the other. addMenu does not take
    // ownership of it.
    m_actionTable.Menu(TMenuName::View)->addMenu(DisplayMenu);
    TSelectionTool& tool = *m_pSelect;
    // Gives the tool the tool bar's own buttons for some of its commands. The names asked for here
    // and in the next five lines belong to rows with bToolBar set; a row that loses that flag has
    // no place in the tool bar, and the pointer taken here must be thought of too.
    tool.ModeButton = m_actionTable.ToolButton("rectangleTool");
    tool.EraseButton = m_actionTable.ToolButton("erase");
    tool.BandButton = m_actionTable.ToolButton("playBand");
    tool.GainButton = m_actionTable.ToolButton("gain");
    tool.CopyButton = m_actionTable.ToolButton("copy");
    tool.RepairButton = m_actionTable.ToolButton("repair");
    // Which channel of stereo content the selection's edits act on, beside the edits.
    tool.ChannelChoice = new QComboBox(ToolBar);
    // The order is part of the meaning: the connection below turns the index into a channel number
    // by subtracting 1. An item put in or moved here shifts the channels unless that sum changes
    // with it.
    tool.ChannelChoice->addItems(
        {QStringLiteral("Both"), QStringLiteral("Left"), QStringLiteral("Right")});
    tool.ChannelChoice->setToolTip(
        QStringLiteral("Which picture of stereo content the selection's edits and a "
                       "selection-bound Apply change, and which channel Band plays: both, the "
                       "left (L, upper) or the right (R, lower)"));
    // With the keyboard focus, the box would take letters for itself: L would pick "Left" instead
    // of reaching the window's Loop command, and the arrow keys would change the channel. Without
    // it, the box is worked by the mouse and the window's one-letter keys go on working.
    tool.ChannelChoice->setFocusPolicy(Qt::NoFocus);
    // The tool bar takes the box over and answers with an action standing for it. The action is
    // kept because a widget in a QToolBar is shown and hidden through its action, not by its own
    // setVisible.
    tool.ChannelAction = ToolBar->addWidget(tool.ChannelChoice);
    // Hidden at first, since a choice of channel means nothing until there is stereo content.
    tool.ChannelAction->setVisible(false);
    // Index to channel: Both 0 gives -1, Left 1 gives 0, Right 2 gives 1, so -1 stands for both
    // pictures. The connection is made after the items are added, because the first item put into
    // an empty box moves its index from -1 to 0 and emits this signal; connected earlier, the tool
    // would get a SetChannel call while the bar is still being built.
    connect(tool.ChannelChoice, &QComboBox::currentIndexChanged, this,
            [&tool](int i) { tool.SetChannel(i - 1); });
    // The way the tool's mode reaches the menu and the tool bar: given a mode, it ticks the action
    // of the matching row. It captures the window, so the tool must not call it once the window's
    // action table is gone.
    tool.fnModeShown = [this](TSelectionTool::TMode mode) {
        using TMode = TSelectionTool::TMode;
        // Maps each mode to its row's pName. The last branch takes whatever the others leave,
        // which is Partial; a mode added to TMode needs a branch of its own, or it would be shown
        // as the partial tool.
        const char* pName = mode == TMode::Grid        ? "gridTool"
                            : mode == TMode::Rectangle ? "rectangleTool"
                            : mode == TMode::Brush     ? "brushTool"
                            : mode == TMode::Lasso     ? "lassoTool"
                            : mode == TMode::Wand      ? "wandTool"
                                                       : "partialTool";
        // The result of Find is used unchecked, so each name above must be a row of the table.
        // setChecked emits toggled but not triggered: showing a mode is not the same as the user
        // choosing its entry, which would ask the tool to set the mode again.
        m_actionTable.Find(pName)->setChecked(true);
    };
    // Called once by hand, because the tool already had its mode before this function was
    // assigned; otherwise the starting mode would show no tick until the first change.
    tool.fnModeShown(tool.Mode());
}

// The actions exist from BuildMenusAndTools() on. Callers have to allow for null when the name is
// not a row's pName.
QAction* TForm1::Action(const char* pName) const { return m_actionTable.Find(pName); }

// Puts the help together from three sources: the table's keys, the display menu's shortcuts and
// the fixed mouse lines. The first two are read from the live actions, so a key changed in its row
// or menu is right here without further work, while kMouseHelp has to be kept in step by hand.
// Each line is two spaces, the keys, a tab and the text; ShowKeysHelp() sets the tab stop that
// lines up the second column.
QString TForm1::KeysHelpText() const {
    QString sDisplay;
    // Goes through the menu's own entries and does not descend into submenus. Separators and
    // entries without a shortcut are passed over, as they have no key to list.
    for (const QAction* pAction : DisplayMenu->actions())
        if (!pAction->shortcut().isEmpty())
            sDisplay += QStringLiteral("  ") +
                        pAction->shortcut().toString(QKeySequence::NativeText) + '\t' +
                        pAction->text() + '\n';
    // The "Display" heading is written even when no entry of that menu has a shortcut. The order
    // here is the order read in the dialog.
    return m_actionTable.KeysText() + QStringLiteral("Display\n") + sDisplay +
           QString::fromUtf8(kMouseHelp);
}

// Shows the help text in a modal dialog. The dialog is a local, and the text, buttons and layout
// are its children, so they go with it when the function returns; nothing is kept between two
// openings, and the text is made afresh each time.
void TForm1::ShowKeysHelp() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("keysHelp"));
    dialog.setWindowTitle(QStringLiteral("Keys and mouse"));
    auto* pText = new QPlainTextEdit(KeysHelpText(), &dialog);
    pText->setReadOnly(true);
    // The stop is measured in widths of the font's own x, so the columns hold at other font sizes:
    // an x of 7 pixels gives 7 * 24 = 168 pixels. Key text wider than that pushes its description
    // on to the next stop, at twice the distance.
    pText->setTabStopDistance(pText->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A Close button has the reject role, so the box answers it with rejected, not accepted;
    // connecting accepted instead would leave the button without effect.
    connect(pButtons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(&dialog);
    pLayout->addWidget(pText);
    pLayout->addWidget(pButtons);
    dialog.resize(560, 520);
    // Runs its own event loop until the dialog is closed. show() would not do here: it returns at
    // once, and the local dialog would be destroyed straight away.
    dialog.exec();
}

// Reads the settings on each call instead of keeping a copy, so the store is the one place the
// list lives. A key never written gives an empty list. QSettings() without arguments finds its
// store by the application's and organisation's names, which have to be set before this is called.
QStringList TForm1::RecentFiles() const { return QSettings().value(kRecentKey).toStringList(); }

// The name first, once, the oldest going past the eighth.
void TForm1::RememberRecent(const QString& sName) {
    // A copy to work on: nothing is stored until the list is put back below.
    QStringList names = RecentFiles();
    // The absolute path makes one entry of a file named once relatively and once in full, and
    // keeps the entry usable when the program is next started from another folder. Symbolic links
    // are not resolved, so a link and its target count as two files.
    const QString sFull = QFileInfo(sName).absoluteFilePath();
    // Removing before prepending turns a repeated load into a move to the front: with a, b, c
    // stored, loading c gives c, a, b. The other way round, the new entry would be removed as
    // well.
    names.removeAll(sFull);
    // With eight names stored, a new one makes nine and the last is dropped. The loop below, in
    // place of a single removal, also shortens a longer list found in the settings, as after
    // kMostRecent has been lowered.
    names.prepend(sFull);
    while (names.size() > kMostRecent) names.removeLast();
    // Has to come before ShowRecentFiles(), which takes no list but reads the settings again; in
    // the other order the menu would lag one load behind.
    QSettings().setValue(kRecentKey, names);
    ShowRecentFiles();
}

// Builds the submenu anew from the stored list rather than changing single entries, so numbering
// and order follow the list. It is called when the menu is made and after each name remembered.
void TForm1::ShowRecentFiles() {
    // Also deletes the old entries, which the menu owns, and with them their connections; without
    // it each call would add the list once more below the old one.
    m_pRecentMenu->clear();
    const QStringList names = RecentFiles();
    for (int i = 0; i < names.size(); ++i) {
        // A copy for the lambda below to capture by value: the list itself is gone when this
        // function returns, long before an entry is clicked.
        const QString sName = names[i];
        // The first entry reads "1 " and the file's name, with 1 as its mnemonic. The number is
        // put in before the name is joined on, so a file name that itself holds "%1" is left as it
        // is.
        QAction* pAction = m_pRecentMenu->addAction(QStringLiteral("&%1 ").arg(i + 1) +
                                                    ShownName(QFileInfo(sName).fileName()));
        // The full path, because two entries from different folders can have the same file name
        // and would look alike in the menu.
        pAction->setToolTip(ShownName(sName));
        pAction->setStatusTip(ShownName(sName));
        // Loads by the stored name, not by the form made for display. The answer of LoadFile is
        // not looked at here, so an entry whose file no longer loads stays in the list until newer
        // names push it out.
        connect(pAction, &QAction::triggered, this, [this, sName] { LoadFile(sName); });
    }
    // Greyed while the list is empty, as at a first start, so that it does not open on nothing;
    // the same line enables it again once a name has been remembered.
    m_pRecentMenu->setEnabled(!names.isEmpty());
}

} // namespace tessaly

// The window's commands as one table: each row is one command, and its menu entry, its keys,
// its tool bar button and its hint all come from that row; Help lists the keys from the same
// rows. TForm1::ActionRows (MainWindowActions.cpp) holds the window's table.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;
class QWidget;

namespace tessaly {

enum class TMenuName { File, Edit, Select, View, Play, Help };
// The tool bar's pictures, drawn here (no image files).
enum class TToolIcon { None, Grid, Rectangle, Brush, Lasso, Wand, Partial };

struct TActionRow {
    const char* pName = ""; // the action's object name, for tests and for other code
    TMenuName menu = TMenuName::Edit;
    QString sText{};               // as the menu shows it, & before the mnemonic
    QString sHint{};               // what it does; the keys are added in brackets
    QList<QKeySequence> keys{};    // each works in the whole window; the first shows in the menu
    std::function<void()> fnRun{}; // what it does; empty: pControl is clicked
    // A panel control that does the same: its hint is the row's, and without fnRun the command
    // clicks it (so that a disabled button stays so for its keys).
    QAbstractButton* pControl = nullptr;
    bool bCheckable = false; // ticked in the menu as pControl (a check box) is, both ways
    bool bToolMode = false;  // one of the tool modes, exactly one ticked (fnRun chooses it)
    bool bToolBar = false;   // also a tool bar button: its icon, else sToolText, else sText
    TToolIcon icon = TToolIcon::None;
    QString sToolText{};
    // Keys that work only when no control has a use for them (Home in a field moves its
    // cursor, not the play position): TActionTable::RunUnclaimedKey runs them.
    bool bUnclaimedKeys = false;
    QString sOtherKeys{}; // keys handled elsewhere, named in the hint and in Help
    bool bSeparatorAfter = false;
};

// The actions of a table, made once: children of the window (their keys work there), in the
// menu bar's menus in the rows' order and in the tool bar.
class TActionTable {
public:
    void Build(QWidget* pWindow, QMenuBar* pMenuBar, QToolBar* pToolBar,
               std::vector<TActionRow> rows);
    QAction* Find(const char* pName) const;
    // The tool bar's button of a row; null for a row not in the tool bar.
    QToolButton* ToolButton(const char* pName) const;
    QMenu* Menu(TMenuName menu) const { return m_menus[static_cast<int>(menu)]; }
    // Runs the row whose unclaimed key this is; false when none.
    bool RunUnclaimedKey(const QKeyEvent* pEvent) const;
    // Every command with its keys, menu by menu, for Help.
    QString KeysText() const;
    // The keys of a row as the hints name them ("E, Delete").
    static QString KeysOf(const TActionRow& row);

private:
    QAction* MakeAction(QWidget* pWindow, const TActionRow& row);

    std::vector<TActionRow> m_rows;
    std::vector<QAction*> m_actions; // one a row
    QToolBar* m_pToolBar = nullptr;
    QMenu* m_menus[6] = {};
};

} // namespace tessaly

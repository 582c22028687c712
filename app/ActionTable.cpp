/*
 * Turns a list of command rows into one QAction a row and puts it in a menu, on the window for its
 * keys and, if asked, in the tool bar. Build keeps the rows and calls MakeAction for each, so
 * m_rows[i] and m_actions[i] belong together; the lookups by name and by key rely on that shared
 * index. Until Build has run both are empty and a lookup finds nothing. Choosing an action runs
 * the row's function or clicks its panel control.
 */
#include "ActionTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace tessaly {
namespace {

// Indexed by TMenuName's value, so the order must follow the enum, from File at 0 to Help at 5.
const char* const kMenuTitles[] = {"&File", "&Edit", "&Select", "&View", "&Play", "&Help"};

QIcon DrawnIcon(TToolIcon icon) {
    constexpr int kSide = 20;
    QPixmap pixmap(kSide, kSide);
    // A new QPixmap holds undefined pixels; without this fill they would show behind the drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    switch (icon) {
    case TToolIcon::Grid: // a lattice with one node moved
        for (int i = 0; i < 3; ++i) {
            painter.drawLine(3 + 7 * i, 3, 3 + 7 * i, 17);
            painter.drawLine(3, 3 + 7 * i, 17, 3 + 7 * i);
        }
        painter.setBrush(QColor(200, 40, 40));
        painter.drawEllipse(QPointF(10, 10), 2.5, 2.5);
        break;
    case TToolIcon::Rectangle:
        painter.setPen(QPen(QColor(0, 90, 160), 1.5, Qt::DashLine));
        painter.drawRect(QRectF(3, 5, 14, 10));
        break;
    case TToolIcon::Brush:
        painter.setBrush(QColor(0, 150, 200));
        painter.drawEllipse(QPointF(10, 10), 6, 6);
        break;
    case TToolIcon::Lasso: // a dashed loop
        painter.setPen(QPen(QColor(0, 90, 160), 1.5, Qt::DashLine));
        painter.drawPolygon(QPolygonF(
            {QPointF(3, 9), QPointF(9, 3), QPointF(17, 6), QPointF(15, 15), QPointF(6, 17)}));
        break;
    case TToolIcon::Wand: // a stick with a star at its tip
        painter.drawLine(QPointF(4, 17), QPointF(12, 9));
        painter.setPen(QPen(QColor(220, 150, 0), 1.5));
        painter.drawLine(QPointF(14, 3), QPointF(14, 11));
        painter.drawLine(QPointF(10, 7), QPointF(18, 7));
        break;
    case TToolIcon::Partial: // a gliding line and its overtones
        painter.setPen(QPen(QColor(0, 120, 60), 1.5));
        // Line m climbs 0.6 * m across the icon, so the lines fan out: y goes from 14 to 13.4 for
        // m = 1 and from 4 to 2.2 for m = 3.
        for (int m = 1; m <= 3; ++m)
            painter.drawLine(QPointF(3, 19 - 5 * m), QPointF(17, 19 - 5.6 * m));
        break;
    case TToolIcon::None:
        break;
    }
    return QIcon(pixmap);
}

QString Hint(const TActionRow& row) {
    const QString sKeys = TActionTable::KeysOf(row);
    return sKeys.isEmpty() ? row.sHint : row.sHint + QStringLiteral(" (") + sKeys + ')';
}

} // namespace

// Unclaimed keys are listed like the others, so hints and Help name them too.
QString TActionTable::KeysOf(const TActionRow& row) {
    QStringList keys;
    for (const QKeySequence& key : row.keys) keys << key.toString(QKeySequence::NativeText);
    if (!row.sOtherKeys.isEmpty()) keys << row.sOtherKeys;
    return keys.join(QStringLiteral(", "));
}

QAction* TActionTable::MakeAction(QWidget* pWindow, const TActionRow& row) {
    auto* pAction = new QAction(row.sText, pWindow);
    pAction->setObjectName(QString::fromUtf8(row.pName));
    pAction->setToolTip(Hint(row));
    pAction->setStatusTip(row.sHint);
    if (!row.bUnclaimedKeys) {
        pAction->setShortcuts(row.keys);
        pAction->setShortcutContext(Qt::WindowShortcut);
        pWindow->addAction(pAction); // the keys work wherever the focus is in the window
    } else if (!row.keys.isEmpty()) {
        // Shown in the menu without taking the key from the controls that use it.
        pAction->setText(row.sText + '\t' + row.keys.first().toString(QKeySequence::NativeText));
    }
    if (row.icon != TToolIcon::None) pAction->setIcon(DrawnIcon(row.icon));
    if (row.pControl) row.pControl->setToolTip(Hint(row));
    // The two-way link does not loop, because setChecked emits no triggered. With the control off,
    // choosing the entry sends true, the control differs and is clicked, and its toggled(true)
    // finds the action already ticked.
    if (row.bCheckable && row.pControl) {
        pAction->setCheckable(true);
        pAction->setChecked(row.pControl->isChecked());
        QAbstractButton* pControl = row.pControl;
        QObject::connect(pAction, &QAction::triggered, pControl, [pControl](bool bChecked) {
            if (pControl->isChecked() != bChecked) pControl->click();
        });
        QObject::connect(pControl, &QAbstractButton::toggled, pAction, &QAction::setChecked);
    } else {
        // Copied into the connection, so the action does not depend on the row later. A row that
        // gets here needs fnRun or pControl, since the fallback clicks pControl without a null
        // check.
        const std::function<void()> fnRun =
            row.fnRun ? row.fnRun : [pControl = row.pControl] { pControl->click(); };
        QObject::connect(pAction, &QAction::triggered, pWindow, [fnRun] { fnRun(); });
    }
    if (row.bToolMode) pAction->setCheckable(true);
    return pAction;
}

// To be called once per table: m_actions is only appended to, and a second run would break its
// match with m_rows.
void TActionTable::Build(QWidget* pWindow, QMenuBar* pMenuBar, QToolBar* pToolBar,
                         std::vector<TActionRow> rows) {
    m_rows = std::move(rows);
    m_pToolBar = pToolBar;
    for (int i = 0; i < 6; ++i) m_menus[i] = pMenuBar->addMenu(QString::fromUtf8(kMenuTitles[i]));
    auto* pModes = new QActionGroup(pWindow);
    pModes->setExclusive(true);
    for (const TActionRow& row : m_rows) {
        QAction* pAction = MakeAction(pWindow, row);
        m_actions.push_back(pAction);
        Menu(row.menu)->addAction(pAction);
        if (row.bSeparatorAfter) Menu(row.menu)->addSeparator();
        if (row.bToolMode) pModes->addAction(pAction);
    }
    // The tool modes first, then the commands, in the rows' order.
    for (const bool bModes : {true, false}) {
        if (!bModes) pToolBar->addSeparator();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const TActionRow& row = m_rows[i];
            if (!row.bToolBar || row.bToolMode != bModes) continue;
            pToolBar->addAction(m_actions[i]);
            // The button exists only once addAction has run, and is looked up by pName. Names must
            // be unique, since Find returns the first match.
            QToolButton* pButton = ToolButton(row.pName);
            if (row.icon == TToolIcon::None && !row.sToolText.isEmpty())
                pButton->setText(row.sToolText);
            pButton->setFocusPolicy(Qt::NoFocus); // the keys reach them from anywhere
        }
    }
}

QAction* TActionTable::Find(const char* pName) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (qstrcmp(m_rows[i].pName, pName) == 0) return m_actions[i];
    return nullptr;
}

QToolButton* TActionTable::ToolButton(const char* pName) const {
    QAction* pAction = Find(pName);
    return pAction && m_pToolBar ? qobject_cast<QToolButton*>(m_pToolBar->widgetForAction(pAction))
                                 : nullptr;
}

bool TActionTable::RunUnclaimedKey(const QKeyEvent* pEvent) const {
    // A key on the keypad carries KeypadModifier, which would keep its Home from matching a row's
    // Home. Other modifiers stay, so Ctrl+Home is a different key.
    const QKeySequence pressed(QKeyCombination(pEvent->modifiers() & ~Qt::KeypadModifier,
                                               static_cast<Qt::Key>(pEvent->key())));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].bUnclaimedKeys && m_rows[i].keys.contains(pressed)) {
            // The first row with the key wins, and the answer is true even if its action is
            // disabled and trigger() does nothing.
            m_actions[i]->trigger();
            return true;
        }
    return false;
}

// The outer loop goes by menu, so a menu's rows come together even where the table mixes them.
// Rows without keys are left out, and a menu with none left gets no heading.
QString TActionTable::KeysText() const {
    QString sText;
    for (int m = 0; m < 6; ++m) {
        QString sMenu;
        for (const TActionRow& row : m_rows) {
            const QString sKeys = KeysOf(row);
            if (static_cast<int>(row.menu) != m || sKeys.isEmpty()) continue;
            sMenu += QStringLiteral("  ") + sKeys + QStringLiteral("\t") +
                     QString(row.sText).remove('&') + '\n';
        }
        if (!sMenu.isEmpty()) sText += QString::fromUtf8(kMenuTitles[m]).remove('&') + '\n' + sMenu;
    }
    return sText;
}

} // namespace tessaly

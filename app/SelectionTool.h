// TSelectionTool: selecting a region of time x frequency in the paint boxes and the edits of
// it, beside the grid. The window is in one of six tool modes: the grid (the default: the
// mouse moves nodes), the rectangle, the brush, the lasso, the magic wand or the partial (the
// mouse makes the region). Keys: G, S, P, A, W and H switch, Ctrl+A selects everything, Escape
// drops a paste under way or the selection, [ and ] size the brush. The keys, the menus and the
// tool bar's buttons are the window's table of actions (MainWindowActions.cpp).
//
// Selecting: with the rectangle a left drag draws a rectangle (alone; with Shift added, with
// Ctrl taken away), a left click without a drag clears; with the brush the left button paints,
// and in either the right button paints with the brush, a round stamp of the brush's size in
// box pixels (with Ctrl it takes away). One selection stands for the same
// columns and rows of both pictures of stereo content: it is drawn in both boxes and every
// edit changes both (or the one picture Channel() chooses). It is drawn as an outline over the
// picture through the view's one mapping, so it follows zoom and scroll, and it is kept for the
// picture's size: a picture of another size, or a Load, clears it.
//
// Edits, each one step of the history (Undo, Redo): Erase (E, Delete), Gain by a number of dB
// (D, asked in a dialog), Fade in and out over its time (I, O), Repair from what surrounds it
// (R: across time or frequency by its shape, Shift+R across time, Ctrl+R across frequency; the
// readout says which), Copy (C, Ctrl+C) and Paste
// (Ctrl+V: the copied region follows the pointer, its top left corner at the pointer's column
// and row, until a click drops it). Z zooms to the selection's columns (the grid is laid over
// them), B plays the selection's band alone over its columns, and Play plays the selection's
// stretch of time.
#pragma once

#include "Repair.h"
#include "Selection.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMouseEvent;
class QAction;
class QComboBox;
class QPainter;
class QToolButton;

namespace tessaly {

class PaintBox;
class TForm1;
class TFrequencyRuler;
struct TApplyBounds;

class TSelectionTool : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinBrush = 1, kMaxBrush = 200; // the brush's radius, box pixels
    static constexpr double kBrushStep = 1.25;           // a press of [ or ]
    enum class TMode { Grid, Rectangle, Brush, Lasso, Wand, Partial };

    explicit TSelectionTool(TForm1& form);
    ~TSelectionTool() override;

    TMode Mode() const { return m_mode; }
    void SetMode(TMode mode);
    // The rectangle or the brush (SetSelecting(true) chooses the rectangle).
    bool Selecting() const { return m_mode != TMode::Grid; }
    void SetSelecting(bool bSelecting) { SetMode(bSelecting ? TMode::Rectangle : TMode::Grid); }
    // Told each mode chosen, for the tool bar to show it.
    std::function<void(TMode)> fnModeShown;
    const TSelection& Selection() const { return m_selection; }
    int BrushRadius() const { return m_iBrush; }
    bool Pasting() const { return m_bPasting; }

    // The tool bar's buttons of the rectangle tool and of the edits (set by the window).
    QToolButton* ModeButton = nullptr;
    QToolButton* EraseButton = nullptr;
    QToolButton* BandButton = nullptr;
    QToolButton* GainButton = nullptr;
    QToolButton* CopyButton = nullptr;
    QToolButton* RepairButton = nullptr;
    // Asks for the gain in dB (the last one given first); none when cancelled. A test may
    // answer instead of the dialog.
    std::function<std::optional<double>(double dLast)> fnAskGain;

    // The modes that select with the left button besides the rectangle and the brush: a lasso
    // (a free-hand drag, or corners clicked one by one and a double-click closing them), the
    // magic wand (the pixels joined to the clicked one within the tolerance, over the columns in
    // view, with Alt over the whole picture) and a partial with its overtones (followed over
    // the time selection, else the columns in view). Shift adds, Ctrl takes away, alone the
    // selection is replaced. A rectangle selection's edges can be dragged.
    // The wand's tolerance in dB (6 at first; T asks for it). A test may answer instead of
    // the dialog.
    double WandTolerance() const { return m_dWandDb; }
    std::function<std::optional<double>(double dLast)> fnAskTolerance;
    void AskTolerance();
    // Ctrl+I: every pixel not selected, and none that was.
    void Invert();
    // A band dragged on the frequency ruler, from ruler y0 to y1 (the box the drag began in):
    // the rows between over all time, or over the time selection's columns.
    void SelectBand(int y0, int y1, Qt::KeyboardModifiers modifiers);
    // Exact bounds (Ctrl+B): T0 T1 F0 F1 in seconds and Hz asked, snapped to columns and bins
    // by the edit command's rule; fnAskBounds answers instead of the dialog in tests.
    std::function<std::optional<QString>(const QString& sLast)> fnAskBounds;
    void AskBounds();
    // The partial's highest multiple K (0: up to the top) and width W in Hz (0: its own),
    // asked by Shift+H; fnAskPartial answers instead of the dialog in tests.
    std::function<std::optional<QString>(const QString& sLast)> fnAskPartial;
    void AskPartial();
    // The selection's bounds and pixel count as the readout tells them; empty with none.
    QString Summary() const;
    // Which picture of stereo content the selection's edits and a selection-bound Apply act
    // on: -1 both (as at first), 0 the left (upper box), 1 the right; the tool bar's choice.
    int Channel() const { return m_iChannel; }
    void SetChannel(int iChannel);
    QComboBox* ChannelChoice = nullptr;
    QAction* ChannelAction = nullptr; // the choice's place in the tool bar
    // The choice shown with stereo content; mono content is edited whole.
    void ShowChannelChoice(bool bStereo);
    // What an Apply keeps to: the selection while one stands, else everything.
    TApplyBounds ApplyBounds() const;

    // The commands.
    void SelectAll();
    // Escape (before the time selection): a paste under way is dropped, else the selection;
    // false when there was neither.
    bool Escape();
    void Erase();
    void Gain();
    // I and O: a fade in or out over the selection's columns (Document::FadePixels).
    void Fade(bool bIn);
    // R: the selected pixels filled from the pixels around them (Document::RepairPixels), the
    // mode said in the readout.
    void Repair(TRepairAcross across);
    void Copy();
    void StartPaste();
    void ZoomToSelection();
    void PlayBand();
    // [ and ]: the brush's radius times the factor, by at least a pixel, within its range.
    void SizeBrush(double dFactor);
    // A new content: nothing selected.
    void ContentChanged();
    // The first and last column of the selection, whose time Play plays (before a time
    // selection); false with nothing selected.
    bool PlayedColumns(int& x0, int& x1) const;

private:
    bool MouseEvent(PaintBox* pBox, QMouseEvent* pEvent);
    void Press(PaintBox* pBox, QMouseEvent* pEvent);
    void Release(PaintBox* pBox, QPoint at);
    void Stamp(PaintBox* pBox, QPoint at);
    void StampAlong(PaintBox* pBox, QPoint from, QPoint to);
    void DrawOverlay(PaintBox* pBox, QPainter& painter);
    void DrawOutline(PaintBox* pBox, QPainter& painter, const TSelection& region, bool bPasted);
    void DropPaste(PaintBox* pBox, QPoint at);
    std::optional<double> GainRange() const;
    // Fits the selection to picture a's size (a picture of another size clears it).
    void FitToPicture();
    void ShowChange();
    // The lasso, wand and partial (SelectionShapes.cpp).
    void BuildTools();
    bool PressTool(PaintBox* pBox, QMouseEvent* pEvent);
    void CloseLasso();
    void ClickWand(PaintBox* pBox, QPoint at, bool bWhole);
    void ClickPartial(PaintBox* pBox, QPoint at);
    void TakeRegion(const TSelection& region);
    TLevelScale Scale() const;
    const Bitmap& PictureOf(const PaintBox* pBox) const;
    TFrequencyRuler* FrequencyRuler() const;
    // A rectangle's edge grabbed: 0 none, else which (1 left, 2 right, 3 top, 4 bottom).
    int EdgeUnder(PaintBox* pBox, QPoint at) const;
    void DragEdge(PaintBox* pBox, QPoint at);

    TForm1& m_form;
    TMode m_mode = TMode::Grid;
    TSelection m_selection;
    TPictureClip m_clip;
    bool m_bPasting = false;
    // A drag under way: the box, where it began and is now, and what it does.
    enum class Drag { None, Rectangle, Brush, Lasso, Edge };
    Drag m_drag = Drag::None;
    PaintBox* m_pDragBox = nullptr;
    QPoint m_from, m_to;
    bool m_bAdd = true;      // adds, or takes away
    bool m_bReplace = false; // a rectangle alone: the selection before it goes
    PaintBox* m_pHoverBox = nullptr;
    QPoint m_hover{-1, -1};
    int m_iBrush = 8;
    double m_dWandDb = 6.0;
    int m_iChannel = -1;
    int m_iHighest = 0;      // the partial's highest multiple, 0 up to the top
    double m_dWidthHz = 0.0; // the partial's width, 0 its own
    QString m_sLastBounds;
    int m_iBandFrom = -1, m_iBandTo = -1; // a band drag on the frequency ruler, ruler y
    std::vector<QPoint> m_lasso;          // the corners so far, in m_pDragBox's pixels
    bool m_bLassoClicks = false; // corners clicked one by one, waiting for the double-click
    int m_iEdge = 0;             // the edge dragged
    int m_rect[4] = {};          // the rectangle whose edge is dragged: x0, x1, y0, y1 inclusive
    double m_dLastGain = -6.0;
};

} // namespace tessaly

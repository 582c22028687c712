#include "SelectionTool.h"

#include "Busy.h"
#include "MainWindow.h"
#include "Parse.h"
#include "Playback.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessaly {
namespace {

constexpr int kClickSlop = 3; // box pixels a press may move and still be a click

// The outline's two colours, alternating every three pixels so that it shows on any grey.
constexpr QRgb kSelectedInk[2] = {qRgb(0, 255, 255), qRgb(0, 0, 160)};
constexpr QRgb kPastedInk[2] = {qRgb(255, 140, 0), qRgb(60, 0, 0)};

// The box pixels from corner a to corner b, both included, whichever comes first.
QRect Spanned(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Box y from which row r is shown: the first box pixel whose row (RowUnder) is r or below.
int FirstBoxY(const TPictureView& view, int r, int iBoxHeight) {
    return static_cast<int>(std::ceil(view.YOf(r, iBoxHeight)));
}

} // namespace

TSelectionTool::TSelectionTool(TForm1& form) : QObject(&form), m_form(form) {
    BuildTools();
    for (PaintBox* pBox : {m_form.PaintBox1, m_form.PaintBox2}) {
        pBox->onMouseFilter = [this, pBox](QMouseEvent* pEvent) {
            return MouseEvent(pBox, pEvent);
        };
        pBox->onOverlay = [this, pBox](QPainter& painter) { DrawOverlay(pBox, painter); };
    }
    fnAskGain = [this](double dLast) -> std::optional<double> {
        bool bOk = false;
        const double dDb =
            QInputDialog::getDouble(&m_form, QStringLiteral("Gain"),
                                    QStringLiteral("Gain of the selection, dB (below 0: quieter):"),
                                    dLast, -200.0, 200.0, 1, &bOk);
        return bOk ? std::optional<double>(dDb) : std::nullopt;
    };
}

TSelectionTool::~TSelectionTool() = default;

void TSelectionTool::SetMode(TMode mode) {
    m_mode = mode;
    m_lasso.clear();
    m_bLassoClicks = false;
    if (fnModeShown) fnModeShown(mode);
    ShowChange();
}

void TSelectionTool::FitToPicture() {
    const Bitmap& picture = m_form.Doc().PictureA();
    m_selection.SetSize(picture.Width(), picture.Height());
}

void TSelectionTool::ShowChange() {
    m_form.PaintBox1->update();
    m_form.PaintBox2->update();
}

void TSelectionTool::ContentChanged() {
    m_selection.Clear();
    m_bPasting = false;
    ShowChange();
}

void TSelectionTool::SizeBrush(double dFactor) {
    const double dRadius = std::round(m_iBrush * dFactor);
    // At least a pixel either way: rounded, a small brush would stay as it is.
    const int iStep = dRadius != m_iBrush ? 0 : dFactor > 1 ? 1 : -1;
    m_iBrush = std::clamp(static_cast<int>(dRadius) + iStep, kMinBrush, kMaxBrush);
    ShowChange();
}

// Presses while a paste is under way drop it, in either mode; otherwise the grid has the mouse
// unless selecting. Moves without a button go on to the readout.
bool TSelectionTool::MouseEvent(PaintBox* pBox, QMouseEvent* pEvent) {
    const QPoint at = pEvent->position().toPoint();
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (m_bPasting) {
            if (pEvent->button() == Qt::LeftButton) DropPaste(pBox, at);
            return true;
        }
        if (!Selecting()) return false;
        Press(pBox, pEvent);
        return true;
    case QEvent::MouseMove:
        m_pHoverBox = pBox;
        m_hover = at;
        if (m_drag == Drag::Brush) StampAlong(m_pDragBox, m_to, at);
        if (m_drag == Drag::Lasso && pBox == m_pDragBox &&
            (at - m_lasso.back()).manhattanLength() >= 2)
            m_lasso.push_back(at);
        if (m_drag == Drag::Edge) DragEdge(m_pDragBox, at);
        if (m_drag != Drag::None) m_to = at;
        if (m_bPasting || Selecting()) ShowChange();
        return pEvent->buttons() != Qt::NoButton && (m_drag != Drag::None || Selecting());
    case QEvent::MouseButtonRelease:
        if (m_drag == Drag::None) return Selecting();
        Release(pBox, at);
        return true;
    default:
        return false;
    }
}

void TSelectionTool::Press(PaintBox* pBox, QMouseEvent* pEvent) {
    if (m_drag != Drag::None || m_form.Doc().PictureA().IsEmpty()) return;
    FitToPicture();
    const bool bCtrl = pEvent->modifiers() & Qt::ControlModifier;
    const bool bShift = pEvent->modifiers() & Qt::ShiftModifier;
    m_from = m_to = pEvent->position().toPoint();
    const bool bLassoClicks = m_bLassoClicks && m_mode == TMode::Lasso;
    if (!bLassoClicks) {
        m_pDragBox = pBox;
        m_bAdd = !bCtrl;
        m_bReplace = !bCtrl && !bShift;
    }
    if (pEvent->button() == Qt::RightButton ||
        (pEvent->button() == Qt::LeftButton && m_mode == TMode::Brush)) {
        m_drag = Drag::Brush;
        m_pDragBox = pBox;
        m_bAdd = !bCtrl;
        Stamp(pBox, m_from);
    } else if (pEvent->button() == Qt::LeftButton && !PressTool(pBox, pEvent)) {
        m_iEdge = !bCtrl && !bShift ? EdgeUnder(pBox, m_from) : 0;
        m_drag = m_iEdge ? Drag::Edge : Drag::Rectangle;
        if (m_iEdge) m_selection.Bounds(m_rect[0], m_rect[1], m_rect[2], m_rect[3]);
    }
    ShowChange();
}

// A rectangle covers every pixel whose column a box pixel inside it stands for, and every row
// its box rows show; a plain click (no drag) clears.
void TSelectionTool::Release(PaintBox* pBox, QPoint at) {
    const Drag drag = m_drag;
    m_drag = Drag::None;
    if (drag == Drag::Lasso) { // a drag closes itself; a click waits for more corners
        if ((at - m_from).manhattanLength() >= kClickSlop && m_lasso.size() >= 3) CloseLasso();
        else m_bLassoClicks = true;
        ShowChange();
        return;
    }
    if (drag == Drag::Edge && (at - m_from).manhattanLength() < kClickSlop) {
        m_selection.Clear(); // a plain click on an edge clears, as anywhere else
        ShowChange();
        return;
    }
    if (drag != Drag::Rectangle || pBox != m_pDragBox) {
        ShowChange();
        return;
    }
    const bool bClick = (at - m_from).manhattanLength() < kClickSlop;
    if (m_bReplace) m_selection.Clear();
    if (!bClick) {
        const TPictureView view = m_form.View();
        const int W = pBox->Width(), H = pBox->Height();
        const QRect r = Spanned(m_from, at);
        const int x0 = view.ColumnUnder(r.left(), W), x1 = view.ColumnUnder(r.right(), W) + 1;
        // Down to the last row the rectangle's bottom pixel shows: zoomed out in frequency (or
        // where an axis draws rows closer) a box row shows several.
        const int y0 = view.RowUnder(r.top(), H);
        const int y1 = std::max(view.RowUnder(r.bottom(), H) + 1, view.RowUnder(r.bottom() + 1, H));
        if (m_bAdd) m_selection.AddRect(x0, y0, x1, y1);
        else m_selection.RemoveRect(x0, y0, x1, y1);
    }
    ShowChange();
}

// A round stamp in box pixels: an ellipse in the picture's columns and rows.
void TSelectionTool::Stamp(PaintBox* pBox, QPoint at) {
    const TPictureView view = m_form.View();
    const int W = std::max(pBox->Width(), 1), H = std::max(pBox->Height(), 1);
    const double dX = view.ColumnAt(at.x() + 0.5, W);
    const double dY = view.RowAt(at.y() + 0.5, H);
    const double dRx = static_cast<double>(m_iBrush) * view.Columns() / W;
    if (view.Axis() == TFrequencyAxis::Linear) {
        const double dRy = view.RowAt(m_iBrush, H) - view.RowAt(0, H);
        if (m_bAdd) m_selection.AddEllipse(dX, dY, dRx, dRy);
        else m_selection.RemoveEllipse(dX, dY, dRx, dRy);
        return;
    }
    // Rows drawn higher or lower than others: round on the screen, row by row, each row's
    // columns whose middles lie within the circle at the height its middle is drawn; always the
    // pixel under the middle.
    const double dCentreY = at.y() + 0.5, dR = m_iBrush;
    const int r0 = static_cast<int>(std::floor(view.RowAt(dCentreY - dR, H)));
    const int r1 = static_cast<int>(std::floor(view.RowAt(dCentreY + dR, H)));
    const auto change = [&](int x0, int y, int x1) {
        if (m_bAdd) m_selection.AddRect(x0, y, x1, y + 1);
        else m_selection.RemoveRect(x0, y, x1, y + 1);
    };
    for (int r = r0; r <= r1; ++r) {
        const double dy = view.YOf(r + 0.5, H) - dCentreY;
        if (std::abs(dy) >= dR) continue;
        const double dHalf = std::sqrt(dR * dR - dy * dy) * view.Columns() / W; // columns
        const int x0 = static_cast<int>(std::ceil(dX - dHalf - 0.5));
        const int x1 = static_cast<int>(std::floor(dX + dHalf - 0.5)) + 1;
        if (x0 < x1) change(x0, r, x1);
    }
    const int iUnderX = static_cast<int>(std::floor(dX)),
              iUnderY = static_cast<int>(std::floor(dY));
    change(iUnderX, iUnderY, iUnderX + 1);
}

// Stamps half a radius apart along a move, so that a quick stroke leaves no gaps.
void TSelectionTool::StampAlong(PaintBox* pBox, QPoint from, QPoint to) {
    const QPoint d = to - from;
    const double dLength = std::hypot(d.x(), d.y());
    const int n = std::max(1, static_cast<int>(std::ceil(dLength / std::max(1.0, m_iBrush / 2.0))));
    for (int i = 1; i <= n; ++i) Stamp(pBox, from + d * (static_cast<double>(i) / n));
}

void TSelectionTool::DrawOverlay(PaintBox* pBox, QPainter& painter) {
    if (m_form.Doc().PictureA().IsEmpty()) return;
    FitToPicture();
    DrawOutline(pBox, painter, m_selection, false);
    if (m_drag == Drag::Rectangle && pBox == m_pDragBox) {
        painter.setPen(QPen(QColor(255, 255, 0), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        const QRect r = Spanned(m_from, m_to);
        painter.drawRect(r.left(), r.top(), r.width() - 1, r.height() - 1);
    }
    if (!m_lasso.empty() && pBox == m_pDragBox) {
        painter.setPen(QPen(QColor(255, 255, 0), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        QPolygon line(static_cast<int>(m_lasso.size()),
                      reinterpret_cast<const int*>(m_lasso.data()));
        if (m_bLassoClicks && pBox == m_pHoverBox && m_hover.x() >= 0) line << m_hover;
        painter.drawPolyline(line);
    }
    if (m_bPasting && pBox == m_pHoverBox && m_hover.x() >= 0) {
        const TPictureView view = m_form.View();
        TSelection placed;
        placed.SetSize(m_selection.Width(), m_selection.Height());
        placed.SetRuns(PlacedRuns(m_clip, view.ColumnUnder(m_hover.x(), pBox->Width()),
                                  view.RowUnder(m_hover.y(), pBox->Height()), placed.Width(),
                                  placed.Height()));
        DrawOutline(pBox, painter, placed, true);
    } else if (Selecting() && pBox == m_pHoverBox && m_hover.x() >= 0) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(m_hover) + QPointF(0.5, 0.5), m_iBrush, m_iBrush);
    }
}

// The pixels of the box that show a selected pixel and touch one that does not (or the box's
// edge), through the view's mapping: box pixel (x, y) shows the columns from ColumnUnder(x) up
// to ColumnUnder(x + 1) (at least the one), row RowUnder(y). Zoomed out, a selection narrower
// than a box pixel still shows.
void TSelectionTool::DrawOutline(PaintBox* pBox, QPainter& painter, const TSelection& region,
                                 bool bPasted) {
    const int W = pBox->Width(), H = pBox->Height(), N = region.Height();
    if (region.IsEmpty() || W <= 0 || H <= 0 || N <= 0) return;
    const TPictureView view = m_form.View();
    // Zoomed out a box pixel shows many columns: their spans are counted as where they begin
    // and end in box rows, then summed down the rows once, so that a paint costs the spans in
    // view plus the box's pixels, not the spans times their heights.
    std::vector<std::uint8_t> in(static_cast<std::size_t>(W) * H, 0);
    std::vector<int> edges(static_cast<std::size_t>(H) + 1);
    // The box row each picture row starts at, asked of the view once a paint: a wand's region
    // in noise holds hundreds of spans a column.
    std::vector<int> firstY(static_cast<std::size_t>(N) + 1);
    for (int r = 0; r <= N; ++r) firstY[r] = std::clamp(FirstBoxY(view, r, H), 0, H);
    for (int x = 0; x < W; ++x) {
        const int c0 = view.ColumnUnder(x, W), c1 = std::max(c0 + 1, view.ColumnUnder(x + 1, W));
        std::fill(edges.begin(), edges.end(), 0);
        for (int c = std::max(c0, 0); c < std::min(c1, region.Width()); ++c)
            for (const TSelection::TSpan& s : region.Column(c)) {
                const int ya = firstY[s.y0], yb = firstY[s.y1];
                if (ya >= yb) continue;
                ++edges[ya];
                --edges[yb];
            }
        for (int y = 0, iCovering = 0; y < H; ++y) {
            iCovering += edges[y];
            if (iCovering > 0) in[static_cast<std::size_t>(y) * W + x] = 1;
        }
    }
    const auto at = [&](int x, int y) {
        return x >= 0 && x < W && y >= 0 && y < H && in[static_cast<std::size_t>(y) * W + x];
    };
    QImage outline(W, H, QImage::Format_ARGB32_Premultiplied);
    outline.fill(Qt::transparent);
    const QRgb* pInk = bPasted ? kPastedInk : kSelectedInk;
    for (int y = 0; y < H; ++y) {
        auto* pRow = reinterpret_cast<QRgb*>(outline.scanLine(y));
        for (int x = 0; x < W; ++x)
            if (at(x, y) && !(at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1)))
                pRow[x] = pInk[(x + y) / 3 % 2];
    }
    painter.drawImage(0, 0, outline);
}

void TSelectionTool::SelectAll() {
    if (m_form.Doc().PictureA().IsEmpty()) return;
    FitToPicture();
    m_selection.SelectAll();
    ShowChange();
}

bool TSelectionTool::Escape() {
    if (!m_lasso.empty()) {
        m_lasso.clear();
        m_bLassoClicks = false;
        m_drag = Drag::None;
    } else if (m_bPasting) {
        m_bPasting = false;
    } else if (!m_selection.IsEmpty()) {
        m_selection.Clear();
    } else {
        return false;
    }
    ShowChange();
    return true;
}

void TSelectionTool::Erase() {
    FitToPicture();
    if (m_form.BothImages() && m_form.m_document.ErasePixels(m_selection.Runs()))
        m_form.ShowPictures();
}

// The range field as typed (the locale's decimal separator or a point); a gain in log scale
// needs a range above 0 (1 stands in for it in linear scale, where it is not read).
std::optional<double> TSelectionTool::GainRange() const {
    QString sRange = m_form.RangeEdit->text();
    sRange.replace(QLocale().decimalPoint(), QStringLiteral("."));
    const std::optional<double> dRange = ParseDouble(sRange.toStdString());
    if (!m_form.LogCheck->isChecked()) return 1.0;
    return dRange && *dRange > 0 ? dRange : std::nullopt;
}

void TSelectionTool::Fade(bool bIn) {
    FitToPicture();
    const std::optional<double> dRange = GainRange();
    if (!m_form.BothImages() || m_selection.IsEmpty() || !dRange) return;
    if (m_form.m_document.FadePixels(m_selection.Runs(), bIn, *dRange,
                                     m_form.LogCheck->isChecked()))
        m_form.ShowPictures();
}

void TSelectionTool::Gain() {
    FitToPicture();
    const std::optional<double> dRange = GainRange();
    if (!m_form.BothImages() || m_selection.IsEmpty() || !dRange) return;
    const bool bLog = m_form.LogCheck->isChecked();
    const std::optional<double> dDb = fnAskGain ? fnAskGain(m_dLastGain) : std::nullopt;
    if (!dDb || !std::isfinite(*dDb)) return;
    m_dLastGain = *dDb;
    if (m_form.m_document.GainPixels(m_selection.Runs(), *dDb, *dRange, bLog))
        m_form.ShowPictures();
}

void TSelectionTool::Repair(TRepairAcross across) {
    FitToPicture();
    const std::optional<double> dRange = GainRange();
    if (!m_form.BothImages() || m_selection.IsEmpty() || !dRange) return;
    const TPixelRuns runs = m_selection.Runs();
    const TRepairAcross chosen = ChosenAcross(runs, across);
    bool bRepaired = false;
    {
        BusyScope busy;
        BarProgress progress(m_form.ProgressBar1, m_form.BusyShown(), QStringLiteral("Repairing"));
        bRepaired = m_form.m_document.RepairPixels(runs, chosen, *dRange,
                                                   m_form.LogCheck->isChecked(), &progress);
    }
    if (!bRepaired) return;
    m_form.ShowPictures();
    m_form.StatusLine->setText(chosen == TRepairAcross::Time
                                   ? QStringLiteral("Repaired across time")
                                   : QStringLiteral("Repaired across frequency"));
}

void TSelectionTool::Copy() {
    FitToPicture();
    if (m_selection.IsEmpty()) return;
    TPictureClip clip = m_form.m_document.CopyPixels(m_selection);
    if (!clip.IsEmpty()) m_clip = std::move(clip);
}

void TSelectionTool::StartPaste() {
    if (m_clip.IsEmpty() || m_form.Doc().PictureA().IsEmpty()) return;
    m_bPasting = true;
    ShowChange();
}

// The pasted pixels are the selection afterwards, for the next edit.
void TSelectionTool::DropPaste(PaintBox* pBox, QPoint at) {
    m_bPasting = false;
    FitToPicture();
    const TPictureView view = m_form.View();
    const int x = view.ColumnUnder(at.x(), pBox->Width());
    const int y = view.RowUnder(at.y(), pBox->Height());
    if (m_form.BothImages() && m_form.m_document.PastePixels(m_clip, x, y)) {
        m_selection.SetRuns(PlacedRuns(m_clip, x, y, m_selection.Width(), m_selection.Height()));
        m_form.ShowPictures();
    }
    ShowChange();
}

// At least as many columns as the closest zoom shows, the selection in their middle.
void TSelectionTool::ZoomToSelection() {
    FitToPicture();
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!m_selection.Bounds(x0, x1, y0, y1)) return;
    TPictureView view = m_form.View();
    const int n = x1 - x0 + 1;
    const int iShown = std::max(n, view.FewestColumns(m_form.PaintBox1->Width()));
    view.Show(x0 - (iShown - n) / 2, iShown);
    m_form.ShowView(view);
}

bool TSelectionTool::PlayedColumns(int& x0, int& x1) const {
    int y0 = 0, y1 = 0;
    const Bitmap& picture = m_form.Doc().PictureA();
    return m_selection.Width() == picture.Width() && m_selection.Height() == picture.Height() &&
           m_selection.Bounds(x0, x1, y0, y1);
}

// The sound of the selection alone is made for each press, and played as Play plays (Play
// stops it); the cursor runs from the selection's first column.
void TSelectionTool::PlayBand() {
    FitToPicture();
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!m_form.BothImages() || !m_selection.Bounds(x0, x1, y0, y1)) return;
    const std::optional<TSoundSettings> settings = m_form.SoundSettings();
    if (!settings) return;
    m_form.StopSoundGoing();
    int iFrames = 0;
    std::unique_ptr<std::int16_t[]> pBand;
    m_form.RunLong(QStringLiteral("Making the selection's sound"),
                   QStringLiteral("Play cancelled: nothing played"), [&](Progress* pProgress) {
                       pBand = m_form.m_document.SelectionSound(m_selection, *settings, pProgress,
                                                                iFrames);
                       return pBand != nullptr;
                   });
    // The cursor's frames: the band's first sample is that of column x0's frame.
    if (pBand)
        m_form.PlayApart(std::move(pBand), iFrames, *settings,
                         static_cast<std::int64_t>(x0) * settings->iBlock);
}

} // namespace tessaly

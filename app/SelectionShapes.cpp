// The selection tool's lasso, magic wand and partial, the rectangle's edges dragged, Invert and
// the readout of the selection (SelectionTool.h).
#include "SelectionTool.h"

#include "Document.h"
#include "MainWindow.h"
#include "Parse.h"
#include "PictureScale.h"
#include "Rulers.h"
#include "SelectionOfParts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

constexpr int kEdgeSlop = 3; // box pixels from a rectangle's edge that grab it

QString Seconds(double d) { return QString::number(d, 'f', 3) + QStringLiteral(" s"); }
QString Hertz(double d) { return QString::number(d, 'f', 0) + QStringLiteral(" Hz"); }

} // namespace

// The TSelectionTool constructor calls this before it sets the mouse hooks. Each question is a
// function that returns no value when its dialog is cancelled; the Ask methods test that it is set
// before calling it, and leave their values alone when nothing comes back.
void TSelectionTool::BuildTools() {
    fnAskTolerance = [this](double dLast) -> std::optional<double> {
        bool bOk = false;
        const double dDb = QInputDialog::getDouble(
            &m_form, QStringLiteral("Magic wand"),
            QStringLiteral("Levels within this many dB of the clicked one:"), dLast, 0.0, 200.0, 1,
            &bOk);
        return bOk ? std::optional<double>(dDb) : std::nullopt;
    };
    // Title and label are captured by value because the inner function is kept and called long
    // after BuildTools has returned; the last text comes in anew with each call.
    const auto askText = [this](const QString& sTitle, const QString& sLabel) {
        return [this, sTitle, sLabel](const QString& sLast) -> std::optional<QString> {
            bool bOk = false;
            const QString sText =
                QInputDialog::getText(&m_form, sTitle, sLabel, QLineEdit::Normal, sLast, &bOk);
            return bOk ? std::optional<QString>(sText) : std::nullopt;
        };
    };
    fnAskBounds = askText(QStringLiteral("Exact bounds"),
                          QStringLiteral("Times T0 T1 in seconds and frequencies F0 F1 in Hz:"));
    fnAskPartial = askText(
        QStringLiteral("Partial"),
        QStringLiteral("Highest multiple K (0: up to the top) and width W in Hz (0: its own):"));
    FrequencyRuler()->onPress = [this](int y, Qt::KeyboardModifiers) {
        m_iBandFrom = m_iBandTo = y;
    };
    FrequencyRuler()->onDrag = [this](int y, Qt::KeyboardModifiers) { m_iBandTo = y; };
    FrequencyRuler()->onRelease = [this](int y, Qt::KeyboardModifiers modifiers) {
        // A release within a pixel of the press counts as a click and selects nothing. A negative
        // start means that no band is under way.
        if (m_iBandFrom >= 0 && std::abs(y - m_iBandFrom) >= 2)
            SelectBand(m_iBandFrom, y, modifiers);
        m_iBandFrom = -1;
    };
}

TFrequencyRuler* TSelectionTool::FrequencyRuler() const { return m_form.FrequencyRuler; }

// The numbers of a line, separated by spaces (the locale's decimal separator or a point).
static std::vector<double> NumbersOf(QString sText) {
    sText.replace(QLocale().decimalPoint(), QStringLiteral("."));
    std::vector<double> numbers;
    for (const QString& sWord : sText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const std::optional<double> d = ParseDouble(sWord.toStdString());
        // One unreadable word empties the whole list, so that the callers' size checks refuse the
        // line instead of taking the remaining numbers in the wrong places.
        if (!d) return {};
        numbers.push_back(*d);
    }
    return numbers;
}

// The box is chosen by where the band began, so a drag that runs into the other box still belongs
// to the first. Ruler y is compared directly with the boxes' y(), so both must be measured from
// the same top.
void TSelectionTool::SelectBand(int y0, int y1, Qt::KeyboardModifiers modifiers) {
    if (m_form.Doc().PictureA().IsEmpty()) return;
    FitToPicture();
    PaintBox* pBox = m_form.PaintBox1;
    if (m_form.Stereo() && y0 >= m_form.PaintBox2->y()) pBox = m_form.PaintBox2;
    const TPictureView view = m_form.View();
    const int H = pBox->Height();
    const int r0 = view.RowUnder(std::min(y0, y1) - pBox->y(), H);
    // One past the last row, since AddRect leaves out its end row and column.
    const int r1 = view.RowUnder(std::max(y0, y1) - pBox->y(), H) + 1;
    int x0 = 0, x1 = m_selection.Width();
    if (m_form.HasSelection()) { // the columns whose middles lie in the time selection
        // Column c has its middle at c + 0.5 and is taken when from <= middle < to. From 2.6 to
        // 5.5 gives x0 = 3 and x1 = 5, so columns 3 and 4; from 2.6 to 3.2 holds no middle and
        // gives 3 and 3, an empty span.
        x0 = static_cast<int>(std::ceil(m_form.SelectionFrom() - 0.5));
        x1 = static_cast<int>(std::ceil(m_form.SelectionTo() - 0.5));
    }
    TSelection band;
    band.SetSize(m_selection.Width(), m_selection.Height());
    band.AddRect(x0, r0, x1, r1);
    // Ctrl takes the band away, Shift adds it, and neither key replaces the selection; with both,
    // Ctrl wins. TakeRegion reads these two flags, so they must be set before it is called.
    m_bAdd = !(modifiers & Qt::ControlModifier);
    m_bReplace = !(modifiers & (Qt::ControlModifier | Qt::ShiftModifier));
    TakeRegion(band);
    // A band drawn in Grid mode changes to Rectangle; other modes stay. SetMode also drops the
    // corners of a lasso under way.
    SetMode(m_mode == TMode::Grid ? TMode::Rectangle : m_mode);
    ShowChange();
}

// The new selection replaces the old one whatever keys are held. Seconds and Hz need the rate to
// become columns and rows, hence the return without one.
void TSelectionTool::AskBounds() {
    if (m_form.Doc().PictureA().IsEmpty() || m_form.RulerRate() <= 0) return;
    const std::optional<QString> sText = fnAskBounds ? fnAskBounds(m_sLastBounds) : std::nullopt;
    if (!sText) return;
    const std::vector<double> d = NumbersOf(*sText);
    // A reversed pair is refused, not swapped, while equal ends pass. The text is remembered only
    // after this check, so a refused line is not offered again.
    if (d.size() != 4 || d[0] > d[1] || d[2] > d[3]) return;
    m_sLastBounds = *sText;
    FitToPicture();
    TSelectionPart part;
    part.rect = {d[0], d[1], d[2], d[3]};
    m_selection =
        SelectionOfParts({part}, false, m_form.Doc().PictureA(), m_form.RulerRate(), Scale());
    SetMode(m_mode == TMode::Grid ? TMode::Rectangle : m_mode);
    ShowChange();
}

// Only stores K and W for the next ClickPartial; the present selection is not recomputed.
void TSelectionTool::AskPartial() {
    const QString sLast = QStringLiteral("%1 %2").arg(m_iHighest).arg(m_dWidthHz);
    const std::optional<QString> sText = fnAskPartial ? fnAskPartial(sLast) : std::nullopt;
    if (!sText) return;
    const std::vector<double> d = NumbersOf(*sText);
    // The range and whole-number checks come before the cast to int below: 2.5 is refused rather
    // than cut to 2, and a huge number never reaches the cast.
    if (d.size() != 2 || d[0] < 0 || d[0] > 100000 || d[0] != std::floor(d[0]) || d[1] < 0) return;
    m_iHighest = static_cast<int>(d[0]);
    m_dWidthHz = d[1];
}

void TSelectionTool::AskTolerance() {
    const std::optional<double> dDb = fnAskTolerance ? fnAskTolerance(m_dWandDb) : std::nullopt;
    // Checked here as well as by the dialog's limits, since fnAskTolerance may be any function.
    // The value takes effect at the next wand click.
    if (dDb && std::isfinite(*dDb) && *dDb >= 0) m_dWandDb = *dDb;
}

void TSelectionTool::Invert() {
    if (m_form.Doc().PictureA().IsEmpty()) return;
    FitToPicture();
    m_selection.Invert();
    ShowChange();
}

QString TSelectionTool::Summary() const {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const Bitmap& picture = m_form.Doc().PictureA();
    // Being const, this cannot call FitToPicture; a selection whose size differs from the
    // picture's gives an empty text, as an empty selection does.
    if (m_selection.Width() != picture.Width() || m_selection.Height() != picture.Height() ||
        !m_selection.Bounds(x0, x1, y0, y1))
        return {};
    const int N = picture.Height(), iRate = m_form.RulerRate();
    QString sText = QStringLiteral("selected ");
    // Rows count downwards from the highest frequency, so the bottom row y1 gives the lower
    // frequency and comes first. Without a rate only the pixel count is shown.
    if (iRate > 0)
        sText += Seconds(SecondsOfColumn(x0, N, iRate)) + QStringLiteral(" to ") +
                 Seconds(SecondsOfColumn(x1, N, iRate)) + QStringLiteral(", ") +
                 Hertz(HertzAtRow(y1, N, iRate)) + QStringLiteral(" to ") +
                 Hertz(HertzAtRow(y0, N, iRate)) + QStringLiteral(", ");
    return sText + QStringLiteral("%1 pixels").arg(m_selection.Pixels());
}

TApplyBounds TSelectionTool::ApplyBounds() const {
    const Bitmap& picture = m_form.Doc().PictureA();
    // An empty selection, or one of another size than the picture, gives a default result, and the
    // chosen channel is then not passed on either.
    if (m_selection.IsEmpty() || m_selection.Width() != picture.Width() ||
        m_selection.Height() != picture.Height())
        return {};
    return {&m_selection, m_iChannel};
}

void TSelectionTool::ShowChannelChoice(bool bStereo) {
    if (ChannelAction) ChannelAction->setVisible(bStereo);
    // Going back to one picture resets the channel, so that a choice made in stereo does not
    // linger while its control is hidden.
    if (!bStereo) SetChannel(-1);
}

void TSelectionTool::SetChannel(int iChannel) {
    m_iChannel = std::clamp(iChannel, -1, 1);
    m_form.m_document.SetEditedChannel(m_iChannel);
    // The list's index is the channel plus one: -1, 0 and 1 are entries 0, 1 and 2. m_iChannel is
    // set first, so if the list's change signal leads back here, the two already agree and the
    // call goes no deeper.
    if (ChannelChoice && ChannelChoice->currentIndex() != m_iChannel + 1)
        ChannelChoice->setCurrentIndex(m_iChannel + 1);
    ShowChange();
}

TLevelScale TSelectionTool::Scale() const {
    const std::optional<double> dRange = GainRange();
    // In log scale an unreadable range, or one not above 0, falls back to 60 dB, so the wand and
    // the partial still work where Fade, Gain and Repair do nothing.
    return {dRange.value_or(60.0), m_form.LogCheck->isChecked()};
}

const Bitmap& TSelectionTool::PictureOf(const PaintBox* pBox) const {
    return pBox == m_form.PaintBox2 && m_form.Stereo() ? m_form.Doc().PictureB()
                                                       : m_form.Doc().PictureA();
}

// The region replaces the selection, is added to it or taken away, as the press said.
void TSelectionTool::TakeRegion(const TSelection& region) {
    // Clearing comes before adding, so that a replacing press leaves just the region.
    if (m_bReplace) m_selection.Clear();
    if (m_bAdd) m_selection.Add(region);
    else m_selection.Remove(region);
}

// The left button with the lasso, the wand or the partial; false for the rectangle's.
bool TSelectionTool::PressTool(PaintBox* pBox, QMouseEvent* pEvent) {
    const QPoint at = pEvent->position().toPoint();
    switch (m_mode) {
    case TMode::Wand:
        // Alt widens the search from the columns in view to the whole picture.
        ClickWand(pBox, at, pEvent->modifiers() & Qt::AltModifier);
        return true;
    case TMode::Partial:
        ClickPartial(pBox, at);
        return true;
    case TMode::Lasso:
        break;
    default:
        return false;
    }
    // Corners are being set by single clicks in this box. A double click closes the outline and
    // adds no corner, because its first press has already added one.
    if (m_bLassoClicks && pBox == m_pDragBox) {
        if (pEvent->type() == QEvent::MouseButtonDblClick) {
            CloseLasso();
            return true;
        }
        // m_drag stays None here, so the release that follows does not reach Release and the
        // corners keep waiting.
        m_lasso.push_back(at);
        return true;
    }
    // The first corner starts as a drag: moves append corners, and Release either closes the
    // outline or turns to setting corners by clicks.
    m_lasso = {at};
    m_bLassoClicks = false;
    m_drag = Drag::Lasso;
    return true;
}

// Corners in box pixels become places of the picture: a box pixel's middle at (x + 0.5, y + 0.5).
void TSelectionTool::CloseLasso() {
    PaintBox* pBox = m_pDragBox;
    const std::vector<QPoint> corners = std::move(m_lasso);
    // A moved-from vector has no promised content; DrawOverlay and Escape take an empty m_lasso to
    // mean that no lasso is under way.
    m_lasso.clear();
    m_bLassoClicks = false;
    // Fewer than three corners enclose nothing, so the selection stays as it was, even when the
    // press was to replace it.
    if (!pBox || corners.size() < 3) {
        ShowChange();
        return;
    }
    const TPictureView view = m_form.View();
    const int W = std::max(pBox->Width(), 1), H = std::max(pBox->Height(), 1);
    std::vector<TSelection::TPlace> places;
    places.reserve(corners.size());
    for (const QPoint& p : corners)
        places.push_back({view.ColumnAt(p.x() + 0.5, W), view.RowAt(p.y() + 0.5, H)});
    TSelection region;
    region.SetSize(m_selection.Width(), m_selection.Height());
    region.AddPolygon(places);
    TakeRegion(region);
    ShowChange();
}

void TSelectionTool::ClickWand(PaintBox* pBox, QPoint at, bool bWhole) {
    const TPictureView view = m_form.View();
    const Bitmap& picture = PictureOf(pBox);
    const int x = view.ColumnUnder(at.x(), pBox->Width());
    const int y = view.RowUnder(at.y(), pBox->Height());
    // The end column is exclusive in both cases.
    const int xFrom = bWhole ? 0 : view.First(),
              xTo = bWhole ? picture.Width() : view.First() + view.Columns();
    TakeRegion(WandRegion(picture, Scale(), x, y, m_dWandDb, xFrom, xTo));
    ShowChange();
}

void TSelectionTool::ClickPartial(PaintBox* pBox, QPoint at) {
    const TPictureView view = m_form.View();
    const Bitmap& picture = PictureOf(pBox);
    TPartialRequest request;
    request.x = view.ColumnUnder(at.x(), pBox->Width());
    // Bins count upwards from the bottom row, and the half makes a row's middle a whole bin. With
    // 512 rows, the bottom row's middle 511.5 gives 511 - 511.5 + 0.5 = 0, and the top row's 0.5
    // gives 511.
    request.dBin = picture.Height() - 1 - view.RowAt(at.y() + 0.5, pBox->Height()) + 0.5;
    request.xFrom = view.First();
    request.xTo = view.First() + view.Columns();
    request.iHighest = m_iHighest;
    const int iRate = m_form.RulerRate();
    // The rows share out half the rate, so a bin is rate / (2 * height) Hz wide: 100 Hz at 44100
    // with 512 rows is about 2.3 bins. Without a rate the request keeps its default width.
    if (iRate > 0) request.dWidthBins = m_dWidthHz * 2.0 * picture.Height() / iRate;
    if (m_form.HasSelection()) { // the columns whose middles lie in the time selection
        request.xFrom = static_cast<int>(std::ceil(m_form.SelectionFrom() - 0.5));
        request.xTo = static_cast<int>(std::ceil(m_form.SelectionTo() - 0.5));
        // A click outside the time selection is moved to its nearest column. The inner max keeps
        // the upper bound from falling below the lower when the selection holds no column's
        // middle, for which std::clamp is undefined.
        request.x = std::clamp(request.x, request.xFrom, std::max(request.xFrom, request.xTo - 1));
    }
    TakeRegion(PartialRegion(picture, Scale(), request));
    ShowChange();
}

// A rectangle selection's edge within a few box pixels of the pointer.
int TSelectionTool::EdgeUnder(PaintBox* pBox, QPoint at) const {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Bounds gives the last column and row themselves, hence the + 1. The selection is a full
    // rectangle exactly when it has as many pixels as its bounds: 10 by 4 with 39 selected has no
    // edges to grab. The product is taken in long long so that a large picture does not overflow
    // int.
    if (!m_selection.Bounds(x0, x1, y0, y1) ||
        m_selection.Pixels() != static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1))
        return 0;
    const TPictureView view = m_form.View();
    const int W = pBox->Width(), H = pBox->Height();
    const double left = view.XOf(x0, W), right = view.XOf(x1 + 1, W);
    const double top = view.YOf(y0, H), bottom = view.YOf(y1 + 1, H);
    const bool bAcross = at.y() >= top - kEdgeSlop && at.y() <= bottom + kEdgeSlop;
    const bool bAlong = at.x() >= left - kEdgeSlop && at.x() <= right + kEdgeSlop;
    // The result is 1 left, 2 right, 3 top, 4 bottom, as DragEdge reads it from m_iEdge. At a
    // corner the left or right edge wins, being tested first.
    if (bAcross && std::abs(at.x() - left) <= kEdgeSlop) return 1;
    if (bAcross && std::abs(at.x() - right) <= kEdgeSlop) return 2;
    if (bAlong && std::abs(at.y() - top) <= kEdgeSlop) return 3;
    if (bAlong && std::abs(at.y() - bottom) <= kEdgeSlop) return 4;
    return 0;
}

// The grabbed edge follows the pointer; the rectangle stays at least a pixel wide and high.
void TSelectionTool::DragEdge(PaintBox* pBox, QPoint at) {
    const TPictureView view = m_form.View();
    // Rounded to the nearest border between columns, not to the column under the pointer: 7.6
    // moves the edge to 8.
    const int c = static_cast<int>(std::lround(view.ColumnAt(at.x(), pBox->Width())));
    const int r = static_cast<int>(std::lround(view.RowAt(at.y(), pBox->Height())));
    // m_rect holds the bounds Press saved, in the order x0, x1, y0, y1 with the last ones
    // included, whereas AddRect takes x0, y0, x1, y1 with exclusive ends. Starting from the saved
    // rectangle at each move lets an edge be dragged back without loss.
    int x0 = m_rect[0], x1 = m_rect[1] + 1, y0 = m_rect[2], y1 = m_rect[3] + 1;
    // With columns 10 to 19, x1 is 20, so a left edge dragged to 25 stops at 19 and one column
    // remains.
    if (m_iEdge == 1) x0 = std::min(c, x1 - 1);
    else if (m_iEdge == 2) x1 = std::max(c, x0 + 1);
    else if (m_iEdge == 3) y0 = std::min(r, y1 - 1);
    else if (m_iEdge == 4) y1 = std::max(r, y0 + 1);
    m_selection.Clear();
    m_selection.AddRect(x0, y0, x1, y1);
    ShowChange();
}

} // namespace tessaly

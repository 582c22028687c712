#include "PictureView.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

void TPictureView::SetPictureWidth(int iWidth) {
    if (iWidth == m_iPictureWidth) return;
    m_iPictureWidth = std::max(0, iWidth);
    ShowWhole();
}

void TPictureView::SetPictureSize(int iWidth, int iHeight) {
    SetPictureWidth(iWidth);
    if (std::max(0, iHeight) == m_iPictureHeight) return;
    m_iPictureHeight = std::max(0, iHeight);
    m_bAllRows = true;
}

void TPictureView::SetAxis(TFrequencyAxis axis, int iRate) {
    if (axis == m_axis && iRate == m_iRate) return;
    const double dTop = TopRow(), dBottom = BottomRow();
    m_axis = axis;
    m_iRate = std::max(0, iRate);
    if (!m_bAllRows) ShowRows(dTop, dBottom);
}

double TPictureView::TopRow() const { return m_bAllRows ? 0.0 : m_dTopRow; }

double TPictureView::BottomRow() const { return m_bAllRows ? Scale().BottomPlace() : m_dBottomRow; }

void TPictureView::ShowRows(double dTop, double dBottom) {
    const TRowScale scale = Scale();
    ShowValues(scale, scale.ValueOf(dTop), scale.ValueOf(dBottom));
}

void TPictureView::ValuesInView(const TRowScale& scale, double& dTop, double& dBottom) const {
    dTop = scale.ValueOf(TopRow());
    dBottom = scale.ValueOf(BottomRow());
}

// Held within the axis's values from the top edge to its bottom place, the span kept where it
// fits.
void TPictureView::ShowValues(const TRowScale& scale, double dTop, double dBottom) {
    const double dLowest = scale.ValueOf(0.0), dHighest = scale.ValueOf(scale.BottomPlace());
    const double dSpan = std::min(dBottom - dTop, dHighest - dLowest);
    if (!(dSpan > 0) || dSpan >= dHighest - dLowest) {
        m_bAllRows = true;
        return;
    }
    dTop = std::clamp(dTop, dLowest, dHighest - dSpan);
    m_bAllRows = false;
    m_dTopRow = scale.PlaceOf(dTop);
    m_dBottomRow = scale.PlaceOf(dTop + dSpan);
}

bool TPictureView::ZoomRows(double dFactor, double dAnchorY, int iBoxHeight) {
    if (m_iPictureHeight == 0 || iBoxHeight <= 0 || !(dFactor > 0)) return false;
    const TRowScale scale = Scale();
    double dTop = 0, dBottom = 0;
    ValuesInView(scale, dTop, dBottom);
    const double dAnchor = dTop + dAnchorY * (dBottom - dTop) / iBoxHeight;
    // The row under the anchor no higher than kMaxPixelsPerRow box pixels.
    const double dAnchorRow = std::floor(scale.PlaceOf(dAnchor));
    const double dRowValue = scale.ValueOf(dAnchorRow + 1) - scale.ValueOf(dAnchorRow);
    const double dLeast = dRowValue * iBoxHeight / kMaxPixelsPerRow;
    const double dSpan = std::max((dBottom - dTop) / dFactor, dLeast);
    const double dNewTop = dAnchor - dAnchorY * dSpan / iBoxHeight;
    const bool bAllBefore = m_bAllRows;
    const double dTopBefore = m_dTopRow, dBottomBefore = m_dBottomRow;
    ShowValues(scale, dNewTop, dNewTop + dSpan);
    if (m_bAllRows != bAllBefore) return true;
    return !m_bAllRows && (std::abs(m_dTopRow - dTopBefore) > 1e-9 ||
                           std::abs(m_dBottomRow - dBottomBefore) > 1e-9);
}

void TPictureView::LatticeRows(int& iTop, int& iEnd) const {
    iTop = 0;
    iEnd = m_iPictureHeight;
    if (m_bAllRows) return;
    // A hair inside, so that a row edge come back from the axis's values a little off counts
    // as the edge it is.
    constexpr double kHair = 1e-6;
    iTop = std::clamp(static_cast<int>(std::floor(m_dTopRow + kHair)), 0, m_iPictureHeight);
    iEnd = std::clamp(static_cast<int>(std::ceil(m_dBottomRow - kHair)), iTop, m_iPictureHeight);
    if (iEnd == iTop) { // at least a row
        iEnd = std::min(m_iPictureHeight, iTop + 1);
        iTop = iEnd - 1;
    }
}

int TPictureView::RowScrollValue() const {
    if (m_bAllRows) return 0;
    const TRowScale scale = Scale();
    const double dLowest = scale.ValueOf(0.0), dHighest = scale.ValueOf(scale.BottomPlace());
    return static_cast<int>(
        std::lround((scale.ValueOf(m_dTopRow) - dLowest) / (dHighest - dLowest) * kRowScrollSteps));
}

int TPictureView::RowScrollPage() const {
    if (m_bAllRows) return kRowScrollSteps;
    const TRowScale scale = Scale();
    double dTop = 0, dBottom = 0;
    ValuesInView(scale, dTop, dBottom);
    const double dAll = scale.ValueOf(scale.BottomPlace()) - scale.ValueOf(0.0);
    return std::max(1, static_cast<int>(std::lround((dBottom - dTop) / dAll * kRowScrollSteps)));
}

bool TPictureView::RowScrollTo(int iValue) {
    if (m_bAllRows || iValue == RowScrollValue()) return false;
    const TRowScale scale = Scale();
    double dTop = 0, dBottom = 0;
    ValuesInView(scale, dTop, dBottom);
    const double dLowest = scale.ValueOf(0.0), dHighest = scale.ValueOf(scale.BottomPlace());
    // The ends exactly, whatever the steps' rounding.
    const double dSpan = dBottom - dTop;
    const double dNewTop = iValue <= 0 ? dLowest
                           : iValue >= RowScrollMax()
                               ? dHighest - dSpan
                               : dLowest + (dHighest - dLowest) * iValue / kRowScrollSteps;
    ShowValues(scale, dNewTop, dNewTop + dSpan);
    return true;
}

void TPictureView::ShowWhole() {
    m_iFirst = 0;
    m_iColumns = m_iPictureWidth;
}

void TPictureView::Show(int iFirst, int iColumns) {
    m_iColumns = std::clamp(iColumns, std::min(1, m_iPictureWidth), m_iPictureWidth);
    m_iFirst = std::clamp(iFirst, 0, m_iPictureWidth - m_iColumns);
}

int TPictureView::FewestColumns(int iBoxWidth) const {
    const int iFewest = std::max(1, iBoxWidth / kMaxPixelsPerColumn);
    return std::min(iFewest, m_iPictureWidth);
}

bool TPictureView::Zoom(double dFactor, double dAnchorX, int iBoxWidth) {
    if (m_iPictureWidth == 0 || iBoxWidth <= 0 || !(dFactor > 0)) return false;
    const double dAnchor = ColumnAt(dAnchorX, iBoxWidth);
    const double dWanted = std::round(m_iColumns / dFactor);
    const int iColumns =
        static_cast<int>(std::clamp(dWanted, static_cast<double>(FewestColumns(iBoxWidth)),
                                    static_cast<double>(m_iPictureWidth)));
    // The anchor column stays under the same box x.
    const double dFirst = dAnchor - dAnchorX * iColumns / iBoxWidth;
    const int iFirstBefore = m_iFirst, iColumnsBefore = m_iColumns;
    Show(static_cast<int>(
             std::lround(std::clamp(dFirst, 0.0, static_cast<double>(m_iPictureWidth)))),
         iColumns);
    return m_iFirst != iFirstBefore || m_iColumns != iColumnsBefore;
}

bool TPictureView::ScrollTo(int iFirst) {
    const int iBefore = m_iFirst;
    Show(iFirst, m_iColumns);
    return m_iFirst != iBefore;
}

double TPictureView::ColumnAt(double x, int iBoxWidth) const {
    return m_iFirst + x * m_iColumns / std::max(iBoxWidth, 1);
}

double TPictureView::XOf(double dColumn, int iBoxWidth) const {
    return m_iColumns == 0 ? 0.0 : (dColumn - m_iFirst) * std::max(iBoxWidth, 1) / m_iColumns;
}

int TPictureView::ColumnUnder(int x, int iBoxWidth) const {
    return static_cast<int>(std::floor(ColumnAt(x, iBoxWidth)));
}

// All rows on the Linear axis, the values are the rows: y * N / H exactly.
double TPictureView::RowAt(double y, int iBoxHeight) const {
    if (RowsAsLaid()) return y * m_iPictureHeight / std::max(iBoxHeight, 1);
    const TRowScale scale = Scale();
    double dTop = 0, dBottom = 0;
    ValuesInView(scale, dTop, dBottom);
    return scale.PlaceOf(dTop + y * (dBottom - dTop) / std::max(iBoxHeight, 1));
}

double TPictureView::YOf(double dRow, int iBoxHeight) const {
    if (m_iPictureHeight <= 0) return 0.0;
    if (RowsAsLaid()) return dRow * std::max(iBoxHeight, 1) / m_iPictureHeight;
    const TRowScale scale = Scale();
    double dTop = 0, dBottom = 0;
    ValuesInView(scale, dTop, dBottom);
    return (scale.ValueOf(dRow) - dTop) * std::max(iBoxHeight, 1) / (dBottom - dTop);
}

int TPictureView::RowUnder(int y, int iBoxHeight) const {
    return static_cast<int>(std::floor(RowAt(y, iBoxHeight)));
}

bool operator==(const TPictureView& a, const TPictureView& b) {
    return a.PictureWidth() == b.PictureWidth() && a.PictureHeight() == b.PictureHeight() &&
           a.First() == b.First() && a.Columns() == b.Columns() && a.Axis() == b.Axis() &&
           a.Rate() == b.Rate() && a.AllRows() == b.AllRows() && a.TopRow() == b.TopRow() &&
           a.BottomRow() == b.BottomRow();
}

} // namespace tessaly

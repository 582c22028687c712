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
    m_iPictureHeight = std::max(0, iHeight);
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

double TPictureView::RowAt(double y, int iBoxHeight) const {
    return y * m_iPictureHeight / std::max(iBoxHeight, 1);
}

double TPictureView::YOf(double dRow, int iBoxHeight) const {
    return m_iPictureHeight <= 0 ? 0.0 : dRow * std::max(iBoxHeight, 1) / m_iPictureHeight;
}

int TPictureView::RowUnder(int y, int iBoxHeight) const {
    return static_cast<int>(std::floor(RowAt(y, iBoxHeight)));
}

bool operator==(const TPictureView& a, const TPictureView& b) {
    return a.PictureWidth() == b.PictureWidth() && a.PictureHeight() == b.PictureHeight() &&
           a.First() == b.First() && a.Columns() == b.Columns();
}

} // namespace tessaly

#include "GridedImage.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <string>

namespace tessaly {
namespace {

// Positions become pixels by truncation toward zero. A node may stand anywhere (a grid file can
// put it at 1e308); what is drawn of it is held within a range that any int and the painter
// take, far outside every paint box.
constexpr double kPaintReach = 1 << 24;
int Pixel(double d) {
    return static_cast<int>(std::trunc(std::clamp(d, -kPaintReach, kPaintReach)));
}

QPoint PointOf(const TGridNode& node) { return {Pixel(node.GetX()), Pixel(node.GetY())}; }

// Lines and outlines of exactly one pixel, never blended.
void UsePen(QPainter& painter, QRgb colour) {
    QPen pen(QColor::fromRgb(colour));
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
}

} // namespace

void TGridNode::SetPosition(double x, double y, bool bLayout) {
    m_dX = x;
    m_dY = y;
    if (!bLayout) m_bMoved = true;
}

bool TGridNode::HitTest(int x, int y) const {
    return m_dX - m_iHalfWidth <= x && x <= m_dX + m_iHalfWidth && m_dY - m_iHalfHeight <= y &&
           y <= m_dY + m_iHalfHeight;
}

// Rectangles span (left, top) to (right, bottom) with the right and bottom edge left out, and
// lines leave out their end point; QPainter draws an outline one pixel wider than its rectangle
// and a line with both ends, so the sizes below are one less.
void TGridNode::DrawMarker(QPainter& painter) const {
    const double X = m_dX, Y = m_dY;
    const int hw = m_iHalfWidth, hh = m_iHalfHeight;
    UsePen(painter, qRgb(255, 255, 255));
    painter.drawRect(Pixel(X - hw), Pixel(Y - hh), Pixel(X + hw + 1) - Pixel(X - hw) - 1,
                     Pixel(Y + hh + 1) - Pixel(Y - hh) - 1);
    painter.drawLine(Pixel(X), Pixel(Y - hh - 3), Pixel(X), Pixel(Y + hh + 3) - 1);
    painter.drawLine(Pixel(X - hw - 3), Pixel(Y), Pixel(X + hw + 3) - 1, Pixel(Y));
    UsePen(painter, qRgb(0, 0, 0));
    painter.drawRect(Pixel(X - hw - 1), Pixel(Y - hh - 1), Pixel(X + hw + 2) - Pixel(X - hw - 1) - 1,
                     Pixel(Y + hh + 2) - Pixel(Y - hh - 1) - 1);
}

TGridedImage::TGridedImage(PaintSurface* pPaintBox)
    : m_pBitmap(std::make_unique<Bitmap>()), m_pPaintBox(pPaintBox) {}

void TGridedImage::ClearGrid() {
    m_ppNodes.clear();
    m_pDragged = nullptr;
}

void TGridedImage::SetGridSize(int dimX, int dimY) {
    ClearGrid();
    if (dimX < 2 || dimY < 2) return;
    const int W = m_pPaintBox->Width(), H = m_pPaintBox->Height();
    m_iDimX = dimX;
    m_iDimY = dimY;
    m_ppNodes.assign(dimX, std::vector<TGridNode>(dimY));
    for (int i = 0; i < dimX; ++i)
        for (int j = 0; j < dimY; ++j)
            m_ppNodes[i][j].SetPosition(static_cast<double>(i) * W / (dimX - 1),
                                        static_cast<double>(j) * H / (dimY - 1), true);
    m_iGridWidth = W;
    m_iGridHeight = H;
}

void TGridedImage::PlaceNode(int i, int j, double x, double y, bool bMoved) {
    m_ppNodes[i][j].SetPosition(x, y, !bMoved);
}

void TGridedImage::Paint() {
    if (!HasGrid()) return;
    const int W = m_pPaintBox->Width(), H = m_pPaintBox->Height();
    if (m_pPaintBox->Device()) { // a surface without pixels only gives the lattice its size
        QPainter painter(m_pPaintBox->Device());
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Corners (0, 0) and (W - 1, H - 1), the right and bottom edge left out.
        if (!m_pBitmap->IsEmpty() && W > 1 && H > 1)
            m_pPaintBox->DrawImage(painter, QRect(0, 0, W - 1, H - 1), m_pBitmap->Image());
        UsePen(painter, qRgb(255, 255, 255));
        for (int i = 1; i < m_iDimX; ++i)
            for (int j = 1; j < m_iDimY; ++j) { // the bottom and right edge of every cell
                painter.drawLine(PointOf(m_ppNodes[i - 1][j]), PointOf(m_ppNodes[i][j]));
                painter.drawLine(PointOf(m_ppNodes[i][j]), PointOf(m_ppNodes[i][j - 1]));
            }
        for (int i = 1; i < m_iDimX; ++i)
            painter.drawLine(PointOf(m_ppNodes[i - 1][0]), PointOf(m_ppNodes[i][0]));
        for (int j = 1; j < m_iDimY; ++j)
            painter.drawLine(PointOf(m_ppNodes[0][j - 1]), PointOf(m_ppNodes[0][j]));
        for (const std::vector<TGridNode>& column : m_ppNodes)
            for (const TGridNode& node : column) node.DrawMarker(painter);
    }
    m_pPaintBox->SetHint(std::to_string(m_pBitmap->Width()) + " X " +
                         std::to_string(m_pBitmap->Height()));
    m_pPaintBox->Changed();
}

void TGridedImage::MouseDown(int x, int y) {
    if (!HasGrid()) return;
    m_pDragged = nullptr;
    for (std::vector<TGridNode>& column : m_ppNodes)
        for (TGridNode& node : column)
            if (node.HitTest(x, y)) {
                m_pDragged = &node; // a later column overrides: the rightmost wins
                break;
            }
}

void TGridedImage::MouseMove(int x, int y) {
    if (!m_pDragged) return;
    m_pDragged->SetPosition(x, y, false);
    if (QPaintDevice* pDevice = m_pPaintBox->Device()) { // the old marker and the lines stay
        QPainter painter(pDevice);                       // until the next full paint
        m_pDragged->DrawMarker(painter);
    }
    m_pPaintBox->Changed();
}

void TGridedImage::MouseUp(int x, int y) {
    if (!m_pDragged) return;
    m_pDragged->SetPosition(x, y, false);
    m_pDragged = nullptr;
    Paint();
}

void TGridedImage::Resize() {
    if (!HasGrid() || m_iGridWidth == 0 || m_iGridHeight == 0) return;
    const double fx = static_cast<double>(m_pPaintBox->Width()) / m_iGridWidth;
    const double fy = static_cast<double>(m_pPaintBox->Height()) / m_iGridHeight;
    if (fx == 0.0 || fy == 0.0) return; // keep the last non-zero size to scale from
    for (std::vector<TGridNode>& column : m_ppNodes)
        for (TGridNode& node : column) node.SetPosition(node.GetX() * fx, node.GetY() * fy, true);
    m_iGridWidth = m_pPaintBox->Width();
    m_iGridHeight = m_pPaintBox->Height();
}

} // namespace tessaly

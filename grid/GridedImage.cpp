#include "GridedImage.h"

#include <QPen>
#include <QPolygon>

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

QPoint PointAt(const QPointF& p) { return {Pixel(p.x()), Pixel(p.y())}; }

// A node's look at a place: its marker and hit box there.
TGridNode MarkerAt(const QPointF& p) {
    TGridNode node;
    node.SetPosition(p.x(), p.y(), true);
    return node;
}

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
    painter.drawRect(Pixel(X - hw - 1), Pixel(Y - hh - 1),
                     Pixel(X + hw + 2) - Pixel(X - hw - 1) - 1,
                     Pixel(Y + hh + 2) - Pixel(Y - hh - 1) - 1);
}

TGridedImage::TGridedImage(PaintSurface* pPaintBox)
    : m_pOwnBitmap(std::make_unique<Bitmap>()), m_pBitmap(m_pOwnBitmap.get()),
      m_pPaintBox(pPaintBox) {}

void TGridedImage::ShowPicture(Bitmap* pPicture) {
    m_pBitmap = pPicture ? pPicture : m_pOwnBitmap.get();
}

void TGridedImage::ClearGrid() {
    m_ppNodes.clear();
    m_pDragged = nullptr;
}

void TGridedImage::SetGridSize(int dimX, int dimY) {
    ClearGrid();
    m_bUnapplied = false;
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
    m_gridFrame = View();
}

void TGridedImage::PlaceNode(int i, int j, double x, double y, bool bMoved) {
    m_ppNodes[i][j].SetPosition(x, y, !bMoved);
    m_bUnapplied = m_bUnapplied || bMoved;
}

namespace {

// The view of the picture's size, held to the whole picture while it was made for another
// width.
TPictureView HeldToPicture(const TPictureView& view, const Bitmap& picture) {
    TPictureView held = view;
    held.SetPictureSize(picture.Width(), picture.Height());
    return held;
}

} // namespace

TPictureView TGridedImage::View() const { return HeldToPicture(m_view, *m_pBitmap); }

TPictureView TGridedImage::GridFrame() const { return HeldToPicture(m_gridFrame, *m_pBitmap); }

void TGridedImage::SetView(const TPictureView& view) {
    const TPictureView before = View();
    m_view = view;
    if (View() == before) return;
    if (HasGrid() && !m_bUnapplied) SetGridSize(m_iDimX, m_iDimY);
}

bool TGridedImage::ColumnsOnView() const {
    const TPictureView view = View(), frame = GridFrame();
    return view.First() == frame.First() && view.Columns() == frame.Columns();
}

void TGridedImage::FrameRows(double& dTop, double& dEnd) const {
    int iTop = 0, iEnd = 0;
    GridFrame().LatticeRows(iTop, iEnd);
    dTop = iTop;
    dEnd = iEnd;
}

bool TGridedImage::LatticeIsOnView() const {
    double dTop = 0, dEnd = 0;
    FrameRows(dTop, dEnd);
    return ColumnsOnView() && View().RowsAsLaid() && dTop == 0 && dEnd == m_pBitmap->Height();
}

double TGridedImage::LatticeX(double x) const {
    const TPictureView frame = GridFrame();
    if (ColumnsOnView() || frame.Columns() == 0) return x;
    const int W = m_pPaintBox->Width();
    return frame.XOf(View().ColumnAt(x, W), W);
}

double TGridedImage::LatticeY(double y) const {
    double dTop = 0, dEnd = 0;
    FrameRows(dTop, dEnd);
    if (View().RowsAsLaid() && dTop == 0 && dEnd == m_pBitmap->Height()) return y;
    const int H = m_pPaintBox->Height();
    if (dEnd <= dTop) return y;
    return (View().RowAt(y, H) - dTop) * H / (dEnd - dTop);
}

QPointF TGridedImage::ShownPoint(double x, double y) const {
    if (LatticeIsOnView()) return {x, y};
    const TPictureView view = View(), frame = GridFrame();
    const int W = m_pPaintBox->Width(), H = m_pPaintBox->Height();
    const double dX = ColumnsOnView() ? x : view.XOf(frame.ColumnAt(x, W), W);
    double dTop = 0, dEnd = 0;
    FrameRows(dTop, dEnd);
    const bool bRowsAsLaid = view.RowsAsLaid() && dTop == 0 && dEnd == m_pBitmap->Height();
    if (H == 0 || bRowsAsLaid) return {dX, y};
    return {dX, view.YOf(dTop + y * (dEnd - dTop) / H, H)};
}

QPointF TGridedImage::Shown(const TGridNode& node) const {
    return ShownPoint(node.GetX(), node.GetY());
}

// Straight in the picture, so straight on the screen while the rows are laid evenly, and
// whenever it keeps to one column or one row (a row is at one height across the box); else, on
// a Log or Mel axis, a polyline of short straight pieces, each a few box pixels long.
void TGridedImage::DrawEdge(QPainter& painter, const TGridNode& a, const TGridNode& b) const {
    const QPoint from = PointAt(Shown(a)), to = PointAt(Shown(b));
    if (View().Axis() == TFrequencyAxis::Linear || a.GetX() == b.GetX() || a.GetY() == b.GetY()) {
        painter.drawLine(from, to);
        return;
    }
    const double dLength = std::hypot(to.x() - from.x(), to.y() - from.y());
    const int iPieces = std::clamp(static_cast<int>(dLength / 4), 1, 256);
    QPolygon curve(iPieces + 1);
    curve[0] = from;
    for (int k = 1; k < iPieces; ++k) {
        const double t = static_cast<double>(k) / iPieces;
        curve[k] = PointAt(
            ShownPoint(a.GetX() + t * (b.GetX() - a.GetX()), a.GetY() + t * (b.GetY() - a.GetY())));
    }
    curve[iPieces] = to;
    painter.drawPolyline(curve);
}

QPointF TGridedImage::ShownAt(int i, int j) const { return Shown(m_ppNodes[i][j]); }

QPointF TGridedImage::PicturePlaceOf(int i, int j) const {
    const TGridNode& node = m_ppNodes[i][j];
    const int H = std::max(m_pPaintBox->Height(), 1);
    double dTop = 0, dEnd = 0;
    FrameRows(dTop, dEnd);
    return {GridFrame().ColumnAt(node.GetX(), m_pPaintBox->Width()),
            dTop + node.GetY() * (dEnd - dTop) / H};
}

QPointF TGridedImage::Reachable(const QPointF& p) const {
    if (m_reach.isEmpty() || m_reach.contains(PointAt(p))) return p;
    return {std::clamp<double>(p.x(), m_reach.left(), m_reach.right()),
            std::clamp<double>(p.y(), m_reach.top(), m_reach.bottom())};
}

bool TGridedImage::DraggedNode(int& i, int& j) const {
    for (int a = 0; a < static_cast<int>(m_ppNodes.size()); ++a)
        for (int b = 0; b < static_cast<int>(m_ppNodes[a].size()); ++b)
            if (&m_ppNodes[a][b] == m_pDragged) {
                i = a;
                j = b;
                return true;
            }
    return false;
}

void TGridedImage::Paint() {
    if (!HasGrid()) return;
    const int W = m_pPaintBox->Width(), H = m_pPaintBox->Height();
    if (m_pPaintBox->Device()) { // a surface without pixels only gives the lattice its size
        m_pPaintBox->BeginFullPaint();
        QPainter painter(m_pPaintBox->Device());
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Corners (0, 0) and (W - 1, H - 1), the right and bottom edge left out.
        if (!m_pBitmap->IsEmpty() && W > 1 && H > 1) {
            painter.drawImage(QPoint(0, 0),
                              m_reduced.Render(*m_pBitmap, View(), QSize(W - 1, H - 1), m_colours));
        }
        const auto edge = [&](int i0, int j0, int i1, int j1) {
            DrawEdge(painter, m_ppNodes[i0][j0], m_ppNodes[i1][j1]);
        };
        UsePen(painter, qRgb(255, 255, 255));
        for (int i = 1; i < m_iDimX; ++i)
            for (int j = 1; j < m_iDimY; ++j) { // the bottom and right edge of every cell
                edge(i - 1, j, i, j);
                edge(i, j, i, j - 1);
            }
        for (int i = 1; i < m_iDimX; ++i) edge(i - 1, 0, i, 0);
        for (int j = 1; j < m_iDimY; ++j) edge(0, j - 1, 0, j);
        for (const std::vector<TGridNode>& column : m_ppNodes)
            for (const TGridNode& node : column) MarkerAt(Shown(node)).DrawMarker(painter);
        // Nodes out of reach, once more where they can be grabbed.
        for (const std::vector<TGridNode>& column : m_ppNodes)
            for (const TGridNode& node : column)
                if (Reachable(Shown(node)) != Shown(node))
                    MarkerAt(Reachable(Shown(node))).DrawMarker(painter);
    }
    m_pPaintBox->SetHint(std::to_string(m_pBitmap->Width()) + " X " +
                         std::to_string(m_pBitmap->Height()));
    m_pPaintBox->Changed();
}

// Of several nodes under the press, the one in the rightmost column wins, within it the
// topmost. bAtReach: only nodes out of reach, where they are drawn for grabbing.
TGridNode* TGridedImage::NodeShownAt(int x, int y, bool bAtReach) {
    const bool bOnView = LatticeIsOnView();
    TGridNode* pHit = nullptr;
    for (std::vector<TGridNode>& column : m_ppNodes)
        for (TGridNode& node : column) {
            const QPointF shown = Shown(node);
            const QPointF place = bAtReach ? Reachable(shown) : shown;
            if (bAtReach && place == shown) continue;
            const bool bHit =
                bOnView && !bAtReach ? node.HitTest(x, y) : MarkerAt(place).HitTest(x, y);
            if (bHit) {
                pHit = &node; // a later column overrides: the rightmost wins
                break;
            }
        }
    return pHit;
}

void TGridedImage::MouseDown(int x, int y) {
    if (!HasGrid()) return;
    // Nodes out of reach are drawn last, over the others: grabbed first.
    m_pDragged = m_reach.isEmpty() ? nullptr : NodeShownAt(x, y, true);
    if (!m_pDragged) m_pDragged = NodeShownAt(x, y, false);
}

void TGridedImage::MouseMove(int x, int y) {
    if (!m_pDragged) return;
    m_pDragged->SetPosition(LatticeX(x), LatticeY(y), false);
    m_bUnapplied = true;
    if (QPaintDevice* pDevice = m_pPaintBox->Device()) { // the old marker and the lines stay
        QPainter painter(pDevice);                       // until the next full paint
        MarkerAt(Shown(*m_pDragged)).DrawMarker(painter);
    }
    m_pPaintBox->Changed();
}

void TGridedImage::MouseUp(int x, int y) {
    if (!m_pDragged) return;
    m_pDragged->SetPosition(LatticeX(x), LatticeY(y), false);
    m_bUnapplied = true;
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

#include "PaintBox.h"

#include "Rulers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace tessaly {

PaintBox::PaintBox(QWidget* pParent) : QWidget(pParent) {
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

QPaintDevice* PaintBox::Device() {
    if (m_surface.size() != size()) {
        m_surface = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        m_surface.fill(Qt::black);
    }
    return &m_surface;
}

// What lies beside the picture (its last column and row, the margin) keeps nothing of earlier
// paints: lines and markers out there are drawn anew each time.
void PaintBox::BeginFullPaint() {
    Device();
    QPainter painter(&m_surface);
    const int W = Width(), H = Height();
    painter.fillRect(std::max(W - 1, 0), 0, m_surface.width(), m_surface.height(), Qt::black);
    painter.fillRect(0, std::max(H - 1, 0), m_surface.width(), m_surface.height(), Qt::black);
}

void PaintBox::Changed() {
    m_bSurfaceCurrent = true;
    if (m_bPainting) return; // shown by the paint event under way
    update();
}

void PaintBox::SetCursorX(double dX) {
    if (dX == m_dCursorX) return;
    m_dCursorX = dX;
    Changed();
}

void PaintBox::SetTimeMarks(double dPlayX, double dFromX, double dToX) {
    if (dPlayX == m_dPlayX && dFromX == m_dFromX && dToX == m_dToX) return;
    m_dPlayX = dPlayX;
    m_dFromX = dFromX;
    m_dToX = dToX;
    update(); // the surface stays as the grid left it
}

// The grid paints the whole surface when it has nothing to show for the widget's size (first
// shown, resized); otherwise the surface is shown as the grid last left it.
void PaintBox::paintEvent(QPaintEvent*) {
    if ((!m_bSurfaceCurrent || m_surface.size() != size()) && onPaint) {
        m_bPainting = true;
        onPaint();
        m_bPainting = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, *static_cast<QImage*>(Device()));
    const int iBottom = std::max(Height() - 2, 0);
    if (m_dFromX >= 0 && m_dToX > m_dFromX)
        painter.fillRect(QRectF(m_dFromX, 0, m_dToX - m_dFromX, iBottom + 1), SelectionShade());
    if (m_dPlayX >= 0) {
        painter.setPen(PlayPositionColour());
        const int x = static_cast<int>(m_dPlayX);
        painter.drawLine(x, 0, x, iBottom);
    }
    if (m_dCursorX >= 0) {
        painter.setPen(QColor(255, 200, 0));
        const int x = static_cast<int>(m_dCursorX);
        painter.drawLine(x, 0, x, std::max(Height() - 2, 0));
    }
    if (onOverlay) onOverlay(painter);
    if (!m_sLabel.isEmpty()) {
        const QRect place(3, 3, 14, 14);
        painter.fillRect(place, QColor(0, 0, 0, 160));
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(place, Qt::AlignCenter, m_sLabel);
    }
}

void PaintBox::SetLabel(const QString& sLabel) {
    if (sLabel == m_sLabel) return;
    m_sLabel = sLabel;
    update();
}

void PaintBox::mousePressEvent(QMouseEvent* pEvent) {
    if (onMouseFilter && onMouseFilter(pEvent)) return;
    if (onMouseDown)
        onMouseDown(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
}

void PaintBox::mouseMoveEvent(QMouseEvent* pEvent) {
    if (onMouseFilter && onMouseFilter(pEvent)) return;
    const QPoint p = pEvent->position().toPoint();
    if (pEvent->buttons() == Qt::NoButton) {
        if (onHover) onHover(p.x(), p.y());
    } else if (onMouseMove) {
        onMouseMove(p.x(), p.y());
    }
}

void PaintBox::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (onMouseFilter && onMouseFilter(pEvent)) return;
    if (onMouseUp) onMouseUp(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
}

void PaintBox::leaveEvent(QEvent* pEvent) {
    QWidget::leaveEvent(pEvent);
    if (onHover) onHover(-1, -1);
}

void PaintBox::wheelEvent(QWheelEvent* pEvent) {
    if (onWheel) onWheel(pEvent);
    else QWidget::wheelEvent(pEvent);
}

} // namespace tessaly

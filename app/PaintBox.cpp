#include "PaintBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace tessaly {

PaintBox::PaintBox(QWidget* pParent) : QWidget(pParent) {
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QPaintDevice* PaintBox::Device() {
    if (m_surface.size() != size()) {
        m_surface = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        m_surface.fill(Qt::black);
    }
    return &m_surface;
}

void PaintBox::Changed() {
    if (m_bPainting) return; // shown by the paint event under way
    m_bShowOnly = true;
    update();
}

void PaintBox::paintEvent(QPaintEvent*) {
    // Uncovered or resized: the grid paints the whole surface anew, as a paint box is asked to.
    if (!m_bShowOnly && onPaint) {
        m_bPainting = true;
        onPaint();
        m_bPainting = false;
    }
    m_bShowOnly = false;
    QPainter painter(this);
    painter.drawImage(0, 0, *static_cast<QImage*>(Device()));
}

void PaintBox::mousePressEvent(QMouseEvent* pEvent) {
    if (onMouseDown) onMouseDown(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
}

void PaintBox::mouseMoveEvent(QMouseEvent* pEvent) {
    if (onMouseMove && pEvent->buttons() != Qt::NoButton)
        onMouseMove(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
}

void PaintBox::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (onMouseUp) onMouseUp(pEvent->position().toPoint().x(), pEvent->position().toPoint().y());
}

} // namespace tessaly

// PaintBox: the widget a grid image is drawn in. It holds the picture the grid draws on (its
// PaintSurface), shows it, and forwards mouse presses, moves and releases of any button.
#pragma once

#include "PaintSurface.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace tessaly {

class PaintBox : public QWidget, public PaintSurface {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* pParent);

    // PaintSurface
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    QPaintDevice* Device() override;
    void SetHint(const std::string& sHint) override { setToolTip(QString::fromStdString(sHint)); }
    // The grid drew on the surface itself: show the surface as it is (a full paint would wipe
    // the trail of markers a drag leaves).
    void Changed() override;

    // Called on every paint of the widget, and for mouse events with the position.
    std::function<void()> onPaint;
    std::function<void(int, int)> onMouseDown, onMouseMove, onMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    QImage m_surface;      // what the grid draws on, the widget's size
    bool m_bPainting = false;
    bool m_bShowOnly = false; // the next paint event shows the surface without a full paint
};

} // namespace tessaly

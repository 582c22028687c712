// PaintBox: the widget a grid image is drawn in. It holds the picture the grid draws on (its
// PaintSurface), shows it, and forwards mouse presses, moves and releases of any button, the
// pointer's moves without a button (for the readout) and the wheel.
//
// The lattice spans the widget less a margin at the right and at the bottom, so that the last
// column and row of nodes (one past the picture's last pixel) show and are grabbed whole.
// Overlays (the playback cursor, the play position, the time selection) are drawn over the surface
// when it is shown, never into it.
#pragma once

#include "PaintSurface.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <functional>

class QMouseEvent;
class QPainter;
class QWheelEvent;

namespace tessaly {

class PaintBox : public QWidget, public PaintSurface {
    Q_OBJECT
public:
    static constexpr int kMargin = 5;

    explicit PaintBox(QWidget* pParent);

    // PaintSurface
    int Width() const override { return std::max(0, width() - kMargin); }
    int Height() const override { return std::max(0, height() - kMargin); }
    QPaintDevice* Device() override;
    void SetHint(const std::string& sHint) override { setToolTip(QString::fromStdString(sHint)); }
    // The grid drew on the surface itself: show it as it is (a full paint would wipe the trail
    // of markers a drag leaves). Every paint of the grid ends here.
    void Changed() override;
    void BeginFullPaint() override;

    // The playback cursor at box x (a vertical line over the picture); negative: none.
    void SetCursorX(double dX);
    double CursorX() const { return m_dCursorX; }
    // The play position (a line) and the time selection [from, to) (shaded), at box x;
    // negative: none.
    void SetTimeMarks(double dPlayX, double dFromX, double dToX);
    double PlayX() const { return m_dPlayX; }
    double SelectionFromX() const { return m_dFromX; }
    double SelectionToX() const { return m_dToX; }
    // The channel the box shows ("L", "R"), written in its top left corner; empty: none.
    void SetLabel(const QString& sLabel);
    const QString& Label() const { return m_sLabel; }

    // Called on every paint of the widget, and for mouse events with the position.
    std::function<void()> onPaint;
    std::function<void(int, int)> onMouseDown, onMouseMove, onMouseUp;
    std::function<void(int, int)> onHover; // no button held; (-1, -1) when the pointer leaves
    std::function<void(QWheelEvent*)> onWheel;
    // Sees every press, move and release first; true takes it (the callbacks above do not see
    // it). Drawn over the picture and the cursor on every paint, never into the surface.
    std::function<bool(QMouseEvent*)> onMouseFilter;
    std::function<void(QPainter&)> onOverlay;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    QImage m_surface; // what the grid draws on, the widget's size
    bool m_bPainting = false;
    bool m_bSurfaceCurrent = false; // the grid drew the surface: a paint event shows it as it is
    double m_dCursorX = -1.0;
    double m_dPlayX = -1.0, m_dFromX = -1.0, m_dToX = -1.0;
    QString m_sLabel;
};

} // namespace tessaly

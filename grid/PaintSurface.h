// PaintSurface: where a grid image is drawn. A surface is an off-screen picture of the paint
// box's size that the grid draws into whenever it likes (a full paint, or a marker while a node
// is dragged); Changed() then tells the owner to show it. The window's paint box implements it
// over its backing picture, tests and the command line over a plain QImage.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include <string>

namespace tessaly {

class PaintSurface {
public:
    virtual ~PaintSurface() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The device to draw on; valid until the surface's size changes. Null for a surface that
    // only gives the lattice its size (nothing is drawn).
    virtual QPaintDevice* Device() = 0;
    // The hint the surface shows when the mouse rests on it.
    virtual void SetHint(const std::string& sHint) = 0;
    // Something was drawn: show it.
    virtual void Changed() {}
    // A full paint of the grid begins. A surface larger than the lattice's area may clear what
    // lies outside the picture's rectangle; the picture's own area is never erased.
    virtual void BeginFullPaint() {}
};

// A surface of a size and nothing to draw on: the command line's warp needs the paint box's
// size to scale the lattice by, never a picture of it.
class SizeSurface : public PaintSurface {
public:
    SizeSurface(int iWidth, int iHeight) : m_iWidth(iWidth), m_iHeight(iHeight) {}
    int Width() const override { return m_iWidth; }
    int Height() const override { return m_iHeight; }
    QPaintDevice* Device() override { return nullptr; }
    void SetHint(const std::string&) override {}

private:
    int m_iWidth, m_iHeight;
};

// A surface over its own QImage, for tests.
class ImageSurface : public PaintSurface {
public:
    ImageSurface(int iWidth, int iHeight) : m_image(iWidth, iHeight, QImage::Format_RGB32) {
        m_image.fill(0xff000000u);
    }
    int Width() const override { return m_image.width(); }
    int Height() const override { return m_image.height(); }
    QPaintDevice* Device() override { return &m_image; }
    void SetHint(const std::string& sHint) override { m_sHint = sHint; }
    void Changed() override { ++m_iChanges; }

    // A new size; the picture is black afterwards.
    void SetSize(int iWidth, int iHeight) {
        m_image = QImage(iWidth, iHeight, QImage::Format_RGB32);
        m_image.fill(0xff000000u);
    }
    const QImage& Image() const { return m_image; }
    const std::string& Hint() const { return m_sHint; }
    int Changes() const { return m_iChanges; }

private:
    QImage m_image;
    std::string m_sHint;
    int m_iChanges = 0;
};

} // namespace tessaly

// Pictures that must be refused unread, made byte by byte from small pictures Qt writes: JPEG
// headers the decoder rejects, a JPEG of hundreds of scans, a PNG and an XBM that declare far
// more pixels than they hold.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <string>
#include <vector>

namespace tessaly::test {

inline QByteArray Encoded(const QImage& image, const char* pFormat, bool bProgressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, pFormat);
    writer.setProgressiveScanWrite(bProgressive);
    writer.write(image);
    return bytes;
}

// The grey picture the program keeps of a colour one: each pixel's luma (0.299 red + 0.587
// green + 0.114 blue), truncated.
inline QImage GreyImage(const QImage& colours) {
    const QImage rgb = colours.convertToFormat(QImage::Format_RGB32);
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            grey.scanLine(y)[x] =
                static_cast<uchar>((299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000);
        }
    return grey;
}

inline QImage Colours(int iWidth, int iHeight) {
    QImage image(iWidth, iHeight, QImage::Format_RGB32);
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x) image.setPixel(x, y, qRgb(16 * x, 16 * y, 90));
    return image;
}

// A 16 x 16 baseline JPEG whose frame header (FF C0, length, precision, height, width, the
// component count, then per component its id, sampling factors and table) is altered at
// byte iAt of the header (from the FF) to iValue.
inline QByteArray JpegWithFrameByte(int iAt, int iValue) {
    QByteArray jpeg = Encoded(Colours(16, 16), "JPEG");
    const qsizetype iFrame = jpeg.indexOf("\xff\xc0");
    if (iFrame < 0) return {};
    jpeg[iFrame + iAt] = static_cast<char>(iValue);
    return jpeg;
}

// A progressive JPEG of iSide x iSide pixels whose last scan is repeated until the picture
// has iScans scans. One colour beyond 16 pixels, so that a large picture is a small file.
inline QByteArray JpegOfScans(int iScans, int iSide = 16) {
    QImage image = Colours(16, 16);
    if (iSide != 16) {
        image = QImage(iSide, iSide, QImage::Format_RGB32);
        image.fill(qRgb(100, 120, 140));
    }
    const QByteArray jpeg = Encoded(image, "JPEG", true);
    const qsizetype iLast = jpeg.lastIndexOf("\xff\xda");
    const qsizetype iEnd = jpeg.size() - 2; // the end marker
    if (iLast < 0) return {};
    const QByteArray scan = jpeg.mid(iLast, iEnd - iLast);
    const int iHas = static_cast<int>(jpeg.count("\xff\xda"));
    return jpeg.left(iEnd) + scan.repeated(std::max(0, iScans - iHas)) + jpeg.mid(iEnd);
}

// A one-bit PNG of iWidth x iHeight, all black: a few kilobytes per hundred million pixels.
inline QByteArray BlackPng(int iWidth, int iHeight) {
    QImage image(iWidth, iHeight, QImage::Format_Mono);
    image.fill(0);
    return Encoded(image, "PNG");
}

inline QByteArray Xbm(int iWidth, int iHeight) {
    return QStringLiteral(
               "#define b_width %1\n#define b_height %2\nstatic char b_bits[] = {\n0x00 };\n")
        .arg(iWidth)
        .arg(iHeight)
        .toLatin1();
}

} // namespace tessaly::test

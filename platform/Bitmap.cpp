#include "Bitmap.h"

#include <QImageReader>
#include <QImageWriter>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "BmpCheck.h"
#include "FileName.h"
#include "FileWrite.h"
#include "Memory.h"

namespace tessaly {

Bitmap::Bitmap(int iWidth, int iHeight) { SetSize(iWidth, iHeight); }

namespace {

// Pictures from this size on get their pixels from MapLarge: a long sound's spectrogram is
// hundreds of megabytes, drawn by several threads at once.
constexpr std::size_t kLargePictureBytes = 8u << 20;

void ReleaseLarge(void* pInfo) { delete static_cast<LargeArray<std::uint32_t>*>(pInfo); }

QImage NewPicture(int iWidth, int iHeight) {
    const std::size_t iBytes = static_cast<std::size_t>(iWidth) * iHeight * 4;
    if (iBytes < kLargePictureBytes) return QImage(iWidth, iHeight, QImage::Format_RGB32);
    auto* pPixels = new LargeArray<std::uint32_t>(
        TryNewLargeArray<std::uint32_t>(static_cast<std::size_t>(iWidth) * iHeight));
    if (!*pPixels) {
        delete pPixels;
        return QImage();
    }
    return QImage(reinterpret_cast<uchar*>(pPixels->get()), iWidth, iHeight,
                  static_cast<qsizetype>(iWidth) * 4, QImage::Format_RGB32, ReleaseLarge, pPixels);
}

} // namespace

bool Bitmap::SetSize(int iWidth, int iHeight, bool bClear) {
    if (iWidth <= 0 || iHeight <= 0) {
        m_image = QImage();
        return true;
    }
    QImage image = NewPicture(iWidth, iHeight);
    if (image.isNull()) return false; // the memory could not be had
    if (bClear) image.fill(0xff000000u);
    m_image = std::move(image);
    return true;
}

Color Bitmap::Pixel(int x, int y) const {
    if (!Contains(x, y)) return kNoPixel;
    return ColorFromRaw(Row(y)[x]);
}

void Bitmap::SetPixel(int x, int y, Color c) {
    if (Contains(x, y)) Row(y)[x] = RawFromColor(c);
}

void Bitmap::FillRect(int x0, int y0, int x1, int y1, Color c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, Width());
    y1 = std::min(y1, Height());
    const std::uint32_t raw = RawFromColor(c);
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* pRow = Row(y);
        for (int x = x0; x < x1; ++x) pRow[x] = raw;
    }
}

void Bitmap::SetImage(const QImage& image) {
    m_image = image.format() == QImage::Format_RGB32 ? image
                                                     : image.convertToFormat(QImage::Format_RGB32);
}

namespace {

// Bytes a reader needs for the picture it announces: the decoded image in its own format and,
// unless that is RGB32 already, the RGB32 copy made of it. 0 when the reader cannot tell.
std::size_t DecodingBytes(QImageReader& reader) {
    const QSize size = reader.size(); // a picture stored top row first may say a negative height
    if (size.width() == 0 || size.height() == 0) return 0;
    const QImage::Format format = reader.imageFormat();
    const std::size_t iPixels =
        static_cast<std::size_t>(std::abs(static_cast<long long>(size.width()))) *
        static_cast<std::size_t>(std::abs(static_cast<long long>(size.height())));
    const int iBits =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const std::size_t iDecoded = iPixels * static_cast<std::size_t>(std::max(iBits, 8)) / 8;
    return iDecoded + (format == QImage::Format_RGB32 ? 0 : iPixels * 4);
}

} // namespace

QImage ReadPicture(const QString& sFileName, const char* pFormat, QString* pError) {
    QFile file;
    QString sReason;
    if (!OpenToRead(file, sFileName, &sReason)) {
        if (pError) *pError = sReason;
        return QImage();
    }
    QImageReader reader(&file, pFormat);
    reader.setAllocationLimit(Bitmap::kReadLimitMb);
    const std::size_t iBytes = DecodingBytes(reader);
    if (iBytes > 0 && !MemoryAvailableFor(iBytes)) {
        sReason = QStringLiteral("the picture is %1 x %2 pixels, more than the memory available")
                      .arg(std::abs(reader.size().width()))
                      .arg(std::abs(reader.size().height()));
    } else if (reader.format().toLower() == "bmp" && !BmpFileHoldsEveryPixel(sFileName, sReason)) {
        // sReason says what is missing
    } else {
        QImage image = reader.read();
        if (!image.isNull()) return image;
        sReason = reader.errorString();
    }
    if (pError) *pError = sReason;
    return QImage();
}

bool Bitmap::Read(const QString& sFileName, const char* pFormat, QString* pError) {
    const QImage image = ReadPicture(sFileName, pFormat, pError);
    if (image.isNull()) return false;
    Bitmap picture;
    picture.SetImage(image);
    if (picture.IsEmpty()) { // no memory for the RGB32 copy
        if (pError) *pError = QStringLiteral("Not enough memory");
        return false;
    }
    m_image = std::move(picture.m_image);
    return true;
}

namespace {

bool AllGrey(const QImage& image) {
    const int w = image.width(), h = image.height(); // out of the loops: calls into Qt
    for (int y = 0; y < h; ++y) {
        const auto* pRow = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = pRow[x];
            if ((((c >> 8) ^ c) & 0xff) != 0 || (((c >> 16) ^ c) & 0xff) != 0) return false;
        }
    }
    return true;
}

void PutLe(QByteArray& bytes, std::uint32_t v, int iBytes) {
    for (int i = 0; i < iBytes; ++i) bytes.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// An all-grey picture as an 8-bit BMP with a grey palette: a quarter of the 32-bit picture,
// written a few rows at a time without a second copy of the picture.
bool WriteGreyBmp(const QImage& image, QIODevice& file) {
    const int w = image.width(), h = image.height();
    const int iRowBytes = (w + 3) & ~3;
    const std::uint32_t iPixelBytes = static_cast<std::uint32_t>(iRowBytes) * h;
    const std::uint32_t iOffset = 14 + 40 + 256 * 4;
    QByteArray header;
    header.append("BM");
    PutLe(header, iOffset + iPixelBytes, 4);
    PutLe(header, 0, 4);
    PutLe(header, iOffset, 4);
    for (std::uint32_t v : {40u, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)})
        PutLe(header, v, 4);
    PutLe(header, 1, 2);  // planes
    PutLe(header, 8, 2);  // bits per pixel
    for (std::uint32_t v : {0u, iPixelBytes, 2835u, 2835u, 256u, 0u}) PutLe(header, v, 4);
    for (int v = 0; v < 256; ++v) PutLe(header, static_cast<std::uint32_t>(v) * 0x010101u, 4);

    bool bOk = file.write(header) == header.size();
    constexpr int kRowsAtATime = 64;
    std::vector<char> rows(static_cast<std::size_t>(iRowBytes) * kRowsAtATime, 0);
    for (int y0 = h - 1; bOk && y0 >= 0; y0 -= kRowsAtATime) { // the bottom row comes first
        const int n = std::min(kRowsAtATime, y0 + 1);
        for (int k = 0; k < n; ++k) {
            const auto* pRow = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y0 - k));
            char* pOut = rows.data() + static_cast<std::size_t>(k) * iRowBytes;
            for (int x = 0; x < w; ++x) pOut[x] = static_cast<char>(pRow[x] & 0xff);
        }
        const qint64 iBytes = static_cast<qint64>(n) * iRowBytes;
        bOk = file.write(rows.data(), iBytes) == iBytes;
    }
    return bOk;
}

} // namespace

bool Bitmap::Write(const QString& sFileName, const char* pFormat, QString* pError) const {
    const bool bBmp = std::strcmp(pFormat, "BMP") == 0;
    const bool bGrey = !m_image.isNull() && AllGrey(m_image);
    return WriteFileAtomically(
        sFileName,
        [&](QIODevice& file, QString& sReason) {
            if (bGrey && bBmp) return WriteGreyBmp(m_image, file);
            QImageWriter writer(&file, pFormat);
            // A grey picture as an 8-bit grey PNG: a quarter of the pixels, read back the same.
            if (writer.write(bGrey ? m_image.convertToFormat(QImage::Format_Grayscale8) : m_image))
                return true;
            sReason = writer.errorString();
            return false;
        },
        pError);
}

bool Bitmap::LoadBmp(const QString& sFileName, QString* pError) {
    return Read(sFileName, "BMP", pError);
}

bool Bitmap::Load(const QString& sFileName, QString* pError) {
    return Read(sFileName, nullptr, pError);
}

bool Bitmap::SaveBmp(const QString& sFileName, QString* pError) const {
    return Write(sFileName, "BMP", pError);
}

bool Bitmap::Save(const QString& sFileName, QString* pError) const {
    const bool bPng = sFileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    return Write(sFileName, bPng ? "PNG" : "BMP", pError);
}

} // namespace tessaly

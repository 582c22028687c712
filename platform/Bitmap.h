// Bitmap: a 32-bit picture over a QImage (Format_RGB32).
//
// Colours cross this interface as 0x00BBGGRR: red in the lowest byte, green in the second, blue
// in the third. Rows are reached directly for speed through Row(), in the image's own layout
// (0xFFRRGGBB per pixel, see RawFromColor/ColorFromRaw); Pixel() and SetPixel() are the
// per-pixel forms, safe for any coordinate.
#pragma once

#include <QImage>
#include <QString>

#include "FileWrite.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tessaly {

using Color = std::uint32_t; // 0x00BBGGRR

constexpr Color Grey(int v) { return static_cast<Color>(v) * 0x010101u; }
constexpr int RedOf(Color c) { return static_cast<int>(c & 0xff); }
constexpr int GreenOf(Color c) { return static_cast<int>((c >> 8) & 0xff); }
constexpr int BlueOf(Color c) { return static_cast<int>((c >> 16) & 0xff); }

// A pixel in the image's layout (opaque 0xFFRRGGBB) and back.
constexpr std::uint32_t RawFromColor(Color c) {
    return 0xff000000u | ((c & 0xffu) << 16) | (c & 0xff00u) | ((c >> 16) & 0xffu);
}
constexpr Color ColorFromRaw(std::uint32_t raw) {
    return ((raw >> 16) & 0xffu) | (raw & 0xff00u) | ((raw & 0xffu) << 16);
}

// A picture's pixels as plain memory, row y at Row(y), in the image's layout. Taken once on
// the calling thread and handed to workers: asking the picture for its rows makes Qt check
// for shared data, which must not run on several threads at once. Valid until the picture
// changes size or is assigned to.
template <class Pixel> struct PixelRowsOf {
    Pixel* pBits = nullptr;
    int iWidth = 0;
    int iHeight = 0;
    int iStride = 0; // pixels from one row to the next

    Pixel* Row(int y) const { return pBits + static_cast<std::size_t>(y) * iStride; }
    bool Contains(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(iWidth) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(iHeight);
    }
};
using PixelRows = PixelRowsOf<std::uint32_t>;
using ConstPixelRows = PixelRowsOf<const std::uint32_t>;

// Reads a BMP, PNG or JPEG picture, told by its content whatever the file is named; anything
// else is refused unread. Checked first against what it declares, before decoding: a header
// the reader can not read, a size beyond Bitmap::kMostPixels or the memory available, a BMP
// whose file does not hold every pixel, a JPEG of more than kMostJpegScans scans. The empty
// image, with the reason in *pError, when it cannot be read. iMostPixels stands in for
// Bitmap::kMostPixels where the program reads back a picture it wrote itself (an undo step of
// a sound longer than two hours).
QImage ReadPicture(const QString& sFileName, QString* pError = nullptr,
                   std::size_t iMostPixels = 0);

class Bitmap {
public:
    // What Pixel() answers for a coordinate outside the image.
    static constexpr Color kNoPixel = 0xffffffffu;

    Bitmap() = default;
    Bitmap(int iWidth, int iHeight);

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    bool IsEmpty() const { return m_image.isNull(); }

    // New size; the content is black afterwards (undefined with bClear false, for a caller
    // that draws every pixel). False (and the bitmap unchanged) when the memory for it cannot
    // be had.
    bool SetSize(int iWidth, int iHeight, bool bClear = true);

    bool Contains(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(Width()) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(Height());
    }
    Color Pixel(int x, int y) const;
    void SetPixel(int x, int y, Color c); // ignored outside the image

    // The rectangle [x0, x1) x [y0, y1), clipped to the image.
    void FillRect(int x0, int y0, int x1, int y1, Color c);

    PixelRows Rows() {
        return {reinterpret_cast<std::uint32_t*>(m_image.bits()), Width(), Height(), Stride()};
    }
    ConstPixelRows Rows() const {
        return {reinterpret_cast<const std::uint32_t*>(m_image.constBits()), Width(), Height(),
                Stride()};
    }

    std::uint32_t* Row(int y) { return reinterpret_cast<std::uint32_t*>(m_image.scanLine(y)); }
    const std::uint32_t* Row(int y) const {
        return reinterpret_cast<const std::uint32_t*>(m_image.constScanLine(y));
    }

    // Reading, through ReadPicture: BMP, PNG and JPEG, told by their content whatever the
    // name (LoadBmp, for the undo steps, reads the same). The picture becomes RGB32 (an 8-bit
    // BMP's palette is resolved). False, with the reason in *pError, when the file cannot be
    // read; the bitmap is then unchanged.
    // iMostPixels: as for ReadPicture.
    bool LoadBmp(const QString& sFileName, QString* pError = nullptr, std::size_t iMostPixels = 0);
    bool Load(const QString& sFileName, QString* pError = nullptr);

    // Writing: SaveBmp writes a BMP whatever the name; Save writes PNG for a name ending in
    // ".png" (any case) and BMP otherwise. Either way the file is replaced only once complete:
    // a failed write leaves the earlier file as it was. An all-grey picture (a spectrogram) becomes
    // an 8-bit BMP with a grey palette (or an 8-bit grey PNG), a quarter of the size; it reads back
    // the same.
    bool SaveBmp(const QString& sFileName, QString* pError = nullptr) const;
    bool Save(const QString& sFileName, QString* pError = nullptr) const;
    // Pictures that belong together (the two of a stereo sound), each written as Save writes
    // it: every file is replaced, or none is and *pFailed is the
    // index of the one that failed.
    static bool SaveTogether(const std::vector<std::pair<const Bitmap*, QString>>& pictures,
                             QString* pError = nullptr, int* pFailed = nullptr);

    const QImage& Image() const { return m_image; }
    // Takes over an image of any format (converted to RGB32).
    void SetImage(const QImage& image);

    // Largest picture read, in megabytes of RGB32 pixels. Qt's own default (128 MB) is below
    // a long sound's spectrogram; a picture larger than this is refused as unreadable.
    static constexpr int kReadLimitMb = 4096;
    // Largest picture read, in pixels: the spectrogram of the longest sound the program is
    // for, two hours of 44.1 kHz. A spectrogram has a pixel for every sample of its channel
    // whatever the block (block N: N rows, a column every N samples), so this holds that sound
    // at any block: 9687 columns of 32768 rows, or 310077 columns of 1024.
    static constexpr std::size_t kMostPixels = std::size_t{2} * 3600 * 44100;

private:
    int Stride() const { return static_cast<int>(m_image.bytesPerLine() / 4); }
    bool Read(const QString& sFileName, QString* pError, std::size_t iMostPixels);
    ContentWriter Writer(const char* pFormat) const;
    static const char* FormatFor(const QString& sFileName);

    QImage m_image;
};

} // namespace tessaly

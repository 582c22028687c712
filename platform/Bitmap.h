// Bitmap: a grey picture, one byte a pixel, over a QImage (Format_Grayscale8).
//
// Colours cross this interface as 0x00BBGGRR: red in the lowest byte, green in the second, blue
// in the third. A colour becomes grey where it enters (GreyOfColor); Pixel() answers grey
// colours. Rows are reached directly for speed through Row(), one grey byte a pixel; Pixel()
// and SetPixel() are the per-pixel forms, safe for any coordinate.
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

// The grey a colour is read as: its luma (0.299 red + 0.587 green + 0.114 blue), truncated to a
// whole step, as the warp's smoothing reads it. A grey (v, v, v) gives v exactly.
constexpr std::uint8_t GreyOfColor(Color c) {
    return static_cast<std::uint8_t>((299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c)) / 1000);
}

// A picture's grey bytes as plain memory, row y at Row(y). Taken once on
// the calling thread and handed to workers: asking the picture for its rows makes Qt check
// for shared data, which must not run on several threads at once. Valid until the picture
// changes size or is assigned to.
template <class Pixel> struct PixelRowsOf {
    Pixel* pBits = nullptr;
    int iWidth = 0;
    int iHeight = 0;
    int iStride = 0; // values from one row to the next (bytes for a picture)

    Pixel* Row(int y) const { return pBits + static_cast<std::size_t>(y) * iStride; }
    bool Contains(int x, int y) const {
        return static_cast<unsigned>(x) < static_cast<unsigned>(iWidth) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(iHeight);
    }
};
using PixelRows = PixelRowsOf<std::uint8_t>;
using ConstPixelRows = PixelRowsOf<const std::uint8_t>;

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

    PixelRows Rows() { return {m_image.bits(), Width(), Height(), Stride()}; }
    ConstPixelRows Rows() const { return {m_image.constBits(), Width(), Height(), Stride()}; }

    std::uint8_t* Row(int y) { return m_image.scanLine(y); }
    const std::uint8_t* Row(int y) const { return m_image.constScanLine(y); }

    // Reading, through ReadPicture: BMP, PNG and JPEG, told by their content whatever the
    // name (LoadBmp, for the undo steps, reads the same). The picture becomes grey (an 8-bit
    // BMP's palette is resolved, a colour made grey by GreyOfColor). False, with the reason in
    // *pError, when the file cannot be read; the bitmap is then unchanged.
    // iMostPixels: as for ReadPicture.
    bool LoadBmp(const QString& sFileName, QString* pError = nullptr, std::size_t iMostPixels = 0);
    bool Load(const QString& sFileName, QString* pError = nullptr);

    // Writing: SaveBmp writes a BMP whatever the name; Save writes PNG for a name ending in
    // ".png" (any case) and BMP otherwise. Either way the file is replaced only once complete:
    // a failed write leaves the earlier file as it was. The picture becomes an 8-bit BMP with a
    // grey palette (or an 8-bit grey PNG); it reads back the same.
    bool SaveBmp(const QString& sFileName, QString* pError = nullptr) const;
    bool Save(const QString& sFileName, QString* pError = nullptr) const;
    // Pictures that belong together (the two of a stereo sound), each written as Save writes
    // it: every file is replaced, or none is and *pFailed is the
    // index of the one that failed.
    static bool SaveTogether(const std::vector<std::pair<const Bitmap*, QString>>& pictures,
                             QString* pError = nullptr, int* pFailed = nullptr);

    // The picture as a Format_Grayscale8 image (shared, not copied).
    const QImage& Image() const { return m_image; }
    // Takes over an image of any format, made grey by GreyOfColor (a grey image is shared, not
    // copied). The bitmap is empty afterwards when the memory for the grey copy cannot be had.
    void SetImage(QImage image);

    // Largest picture read, in megabytes as Qt counts them. Qt's own default (128 MB) is below
    // a long sound's spectrogram; a picture larger than this is refused as unreadable.
    static constexpr int kReadLimitMb = 4096;
    // Largest picture read, in pixels: the spectrogram of the longest sound the program is
    // for, two hours of 44.1 kHz. A spectrogram has a pixel for every sample of its channel
    // whatever the block (block N: N rows, a column every N samples), so this holds that sound
    // at any block: 9687 columns of 32768 rows, or 310077 columns of 1024.
    static constexpr std::size_t kMostPixels = std::size_t{2} * 3600 * 44100;

private:
    int Stride() const { return static_cast<int>(m_image.bytesPerLine()); }
    bool Read(const QString& sFileName, QString* pError, std::size_t iMostPixels);
    ContentWriter Writer(const char* pFormat) const;
    static const char* FormatFor(const QString& sFileName);

    QImage m_image;
};

} // namespace tessaly

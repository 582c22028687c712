#include "Bitmap.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "BmpCheck.h"
#include "FileName.h"
#include "FileWrite.h"
#include "JpegCheck.h"
#include "Memory.h"
#include "Parallel.h"

namespace tessaly {

Bitmap::Bitmap(int iWidth, int iHeight) { SetSize(iWidth, iHeight); }

namespace {

// Pictures from this size on get their pixels from MapLarge: a long sound's spectrogram is
// hundreds of megabytes, drawn by several threads at once.
constexpr std::size_t kLargePictureBytes = 8u << 20;

void ReleaseLarge(void* pInfo) { delete static_cast<LargeArray<std::uint8_t>*>(pInfo); }

// Rows start on 4-byte boundaries, as Qt lays out its own grey images.
qsizetype RowBytes(int iWidth) { return (static_cast<qsizetype>(iWidth) + 3) & ~qsizetype{3}; }

QImage NewPicture(int iWidth, int iHeight) {
    const std::size_t iBytes = static_cast<std::size_t>(RowBytes(iWidth)) * iHeight;
    if (iBytes < kLargePictureBytes) return QImage(iWidth, iHeight, QImage::Format_Grayscale8);
    auto* pPixels = new LargeArray<std::uint8_t>(TryNewLargeArray<std::uint8_t>(iBytes));
    if (!*pPixels) {
        delete pPixels;
        return QImage();
    }
    return QImage(pPixels->get(), iWidth, iHeight, RowBytes(iWidth), QImage::Format_Grayscale8,
                  ReleaseLarge, pPixels);
}

// Whether entry i of the colour table is the grey (i, i, i) for every entry: the 8-bit grey
// BMPs this program writes.
bool IsGreyPalette(const QList<QRgb>& table) {
    for (int i = 0; i < table.size(); ++i)
        if ((table[i] & 0xffffffu) != static_cast<QRgb>(i) * 0x010101u) return false;
    return !table.isEmpty();
}

Color ColorOfRgb(QRgb rgb) {
    return static_cast<Color>(qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16);
}

// An image of any other format made grey, row by row into a picture of its own.
QImage GreyCopy(const QImage& image) {
    const int w = image.width(), h = image.height();
    QImage grey = NewPicture(w, h);
    if (grey.isNull()) return grey;
    if (image.format() == QImage::Format_Indexed8) {
        std::uint8_t greyOf[256] = {};
        const QList<QRgb> table = image.colorTable();
        for (int i = 0; i < std::min<int>(256, table.size()); ++i)
            greyOf[i] = GreyOfColor(ColorOfRgb(table[i]));
        for (int y = 0; y < h; ++y) {
            const uchar* pIn = image.constScanLine(y);
            uchar* pOut = grey.scanLine(y);
            for (int x = 0; x < w; ++x) pOut[x] = greyOf[pIn[x]];
        }
        return grey;
    }
    const bool b32 =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    const QImage rgb = b32 ? image : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) return QImage();
    for (int y = 0; y < h; ++y) {
        const auto* pIn = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* pOut = grey.scanLine(y);
        for (int x = 0; x < w; ++x) pOut[x] = GreyOfColor(ColorOfRgb(pIn[x]));
    }
    return grey;
}

} // namespace

bool Bitmap::SetSize(int iWidth, int iHeight, bool bClear) {
    if (iWidth <= 0 || iHeight <= 0) {
        m_image = QImage();
        return true;
    }
    QImage image = NewPicture(iWidth, iHeight);
    if (image.isNull()) return false; // the memory could not be had
    if (bClear) std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
    m_image = std::move(image);
    return true;
}

Color Bitmap::Pixel(int x, int y) const {
    if (!Contains(x, y)) return kNoPixel;
    return Grey(Row(y)[x]);
}

void Bitmap::SetPixel(int x, int y, Color c) {
    if (Contains(x, y)) Row(y)[x] = GreyOfColor(c);
}

void Bitmap::FillRect(int x0, int y0, int x1, int y1, Color c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, Width());
    y1 = std::min(y1, Height());
    if (x0 >= x1) return;
    const std::uint8_t v = GreyOfColor(c);
    for (int y = y0; y < y1; ++y) std::memset(Row(y) + x0, v, static_cast<std::size_t>(x1 - x0));
}

void Bitmap::SetImage(QImage image) {
    if (image.isNull()) {
        m_image = QImage();
        return;
    }
    // A grey image, or the grey palette of the 8-bit BMPs written here, is taken as it is.
    if (image.format() == QImage::Format_Indexed8 && IsGreyPalette(image.colorTable()) &&
        image.colorTable().size() == 256)
        image.reinterpretAsFormat(QImage::Format_Grayscale8);
    m_image = image.format() == QImage::Format_Grayscale8 ? std::move(image) : GreyCopy(image);
}

namespace {

// The picture kinds the program reads, told by their first bytes whatever the file is named.
// Null for anything else: Qt's other readers (XBM, XPM, PBM, GIF, ICO, ...) are never asked,
// so a few bytes of text can not declare a picture of gigabytes.
const char* KindOf(QByteArrayView head) {
    if (head.startsWith("BM")) return "BMP";
    if (head.startsWith("\x89PNG\r\n\x1a\n")) return "PNG";
    if (head.startsWith("\xff\xd8\xff")) return "JPEG";
    return nullptr;
}

// What a reader's header says of the picture, checked before anything of it is used: a header
// the reader could not read leaves size (-1, -1) and the format undefined.
struct Declared {
    int iWidth = 0;
    int iHeight = 0; // a BMP stored top row first says a negative height: this is its magnitude
    std::size_t iBytes = 0; // the decoded image in its own format, plus the grey copy of it
};

bool ReadDeclared(QImageReader& reader, Declared& declared, QString& sReason) {
    const QSize size = reader.size();
    if (size.width() <= 0 || size.height() == 0 || size.height() == INT_MIN) {
        sReason = reader.error() == QImageReader::UnknownError
                      ? QStringLiteral("the picture's header can not be read")
                      : reader.errorString();
        return false;
    }
    const QImage::Format format = reader.imageFormat();
    if (format < QImage::Format_Invalid || format >= QImage::NImageFormats) {
        sReason = QStringLiteral("the picture's header names no pixel format");
        return false;
    }
    declared.iWidth = size.width();
    declared.iHeight = std::abs(size.height());
    const std::size_t iPixels = static_cast<std::size_t>(declared.iWidth) * declared.iHeight;
    const int iBits =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    // A colour image of fewer than 32 bits a pixel passes through RGB32 on its way to grey.
    const bool bGrey = format == QImage::Format_Grayscale8 || format == QImage::Format_Indexed8;
    declared.iBytes = iPixels * static_cast<std::size_t>(std::max(iBits, 8)) / 8 +
                      (bGrey ? iPixels : iPixels * (iBits == 32 ? 1 : 5));
    return true;
}

// False, with the reason, for a picture larger than the program has use for or than the
// machine can hold beside its other work.
bool DeclaredSizeFits(const Declared& declared, std::size_t iMostPixels, QString& sReason) {
    const QString sSize = QStringLiteral("the picture is %1 x %2 pixels, more than ")
                              .arg(declared.iWidth)
                              .arg(declared.iHeight);
    // Half of the physical memory available at most: the window keeps the picture beside the
    // one shown, and a warp or a conversion needs as much again.
    if (!MemoryAvailableFor(declared.iBytes, 2)) {
        sReason = sSize + QStringLiteral("the memory available");
        return false;
    }
    if (static_cast<std::size_t>(declared.iWidth) * declared.iHeight >
        std::max(iMostPixels, Bitmap::kMostPixels)) {
        sReason = sSize + QStringLiteral("the %1 of a two-hour sound's spectrogram")
                              .arg(static_cast<qulonglong>(Bitmap::kMostPixels));
        return false;
    }
    return true;
}

// The checks on the file's bytes as they are, then the decoding of those very bytes.
QImage DecodePicture(QByteArrayView bytes, std::size_t iMostPixels, QString& sReason) {
    const char* pKind = KindOf(bytes.first(std::min<qsizetype>(bytes.size(), 8)));
    if (!pKind) {
        sReason = QStringLiteral("it is no BMP, PNG or JPEG picture");
        return QImage();
    }
    QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, pKind);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(Bitmap::kReadLimitMb);
    Declared declared;
    if (!ReadDeclared(reader, declared, sReason) ||
        !DeclaredSizeFits(declared, iMostPixels, sReason))
        return QImage();
    if (!BmpHoldsEveryPixel(bytes, sReason) ||
        !JpegScansWithinBound(bytes, declared.iWidth, declared.iHeight, sReason))
        return QImage();
    QImage image = reader.read();
    if (image.isNull()) sReason = reader.errorString();
    return image;
}

// The headers a BMP or PNG reader needs before the pixels (a BMP's palette included).
constexpr qint64 kHeadBytes = 64 * 1024;

// A BMP of plain rows or a PNG decoded as the reader reads the file, a piece at a time: a long
// sound's picture is hundreds of megabytes, never held twice. The checks read the headers.
QImage DecodeFromFile(QFile& file, QByteArrayView head, const char* pKind, std::size_t iMostPixels,
                      QString& sReason) {
    QImageReader reader(&file, pKind);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(Bitmap::kReadLimitMb);
    Declared declared;
    if (!ReadDeclared(reader, declared, sReason) ||
        !DeclaredSizeFits(declared, iMostPixels, sReason) ||
        !BmpHoldsEveryPixel(head, file.size(), sReason))
        return QImage();
    QImage image = reader.read();
    if (image.isNull()) sReason = reader.errorString();
    return image;
}

// Whether the file is still the one whose state was taken (its size and times).
bool Unchanged(int fd, const struct stat& before) {
    struct stat now {};
    return fstat(fd, &now) == 0 && now.st_size == before.st_size &&
           now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// The file read, never mapped: another program that saves over it while it is read (cutting
// it short first) only makes the read come short, and the picture is then refused as changed
// while read. JPEGs and run-length BMPs, whose checks walk every byte, are read whole (they are
// compressed); the others as the reader goes. A FIFO or a device under a picture's name is
// refused, never waited on.
QImage ReadFilePicture(const QString& sFileName, std::size_t iMostPixels, QString& sReason) {
    QFile file;
    if (!OpenToRead(file, sFileName, &sReason)) return QImage();
    struct stat info {};
    if (fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        sReason = QStringLiteral("it is not a regular file");
        return QImage();
    }
    if (info.st_size == 0) {
        sReason = QStringLiteral("the file is empty");
        return QImage();
    }
    const QByteArray head = file.read(kHeadBytes);
    const char* pKind = KindOf(QByteArrayView(head).first(std::min<qsizetype>(head.size(), 8)));
    QImage image;
    if (!pKind) {
        sReason = QStringLiteral("it is no BMP, PNG or JPEG picture");
        return QImage();
    }
    if (std::strcmp(pKind, "JPEG") == 0 || BmpNeedsEveryByte(head)) {
        QByteArray bytes;
        if (!MemoryAvailableFor(static_cast<std::size_t>(info.st_size))) {
            sReason = QStringLiteral("the file is larger than the memory available");
            return QImage();
        }
        bytes = head + file.readAll();
        image = DecodePicture(bytes, iMostPixels, sReason);
    } else if (file.seek(0)) {
        image = DecodeFromFile(file, head, pKind, iMostPixels, sReason);
    } else {
        sReason = file.errorString();
    }
    if (!Unchanged(file.handle(), info)) {
        sReason = QStringLiteral("it changed while it was read");
        return QImage();
    }
    return image;
}

} // namespace

QImage ReadPicture(const QString& sFileName, QString* pError, std::size_t iMostPixels) {
    QString sReason;
    QImage image = ReadFilePicture(sFileName, iMostPixels, sReason);
    if (image.isNull() && pError) *pError = sReason;
    return image;
}

bool Bitmap::Read(const QString& sFileName, QString* pError, std::size_t iMostPixels) {
    QImage image = ReadPicture(sFileName, pError, iMostPixels);
    if (image.isNull()) return false;
    Bitmap picture;
    picture.SetImage(std::move(image));
    if (picture.IsEmpty()) { // no memory for the grey copy
        if (pError) *pError = QStringLiteral("Not enough memory");
        return false;
    }
    m_image = std::move(picture.m_image);
    return true;
}

namespace {

void PutLe(QByteArray& bytes, std::uint32_t v, int iBytes) {
    for (int i = 0; i < iBytes; ++i) bytes.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The picture as an 8-bit BMP with a grey palette, written a few rows at a time without a second
// copy of the picture. A row is padded with zeros to a multiple of 4 bytes.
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
    PutLe(header, 1, 2); // planes
    PutLe(header, 8, 2); // bits per pixel
    for (std::uint32_t v : {0u, iPixelBytes, 2835u, 2835u, 256u, 0u}) PutLe(header, v, 4);
    for (int v = 0; v < 256; ++v) PutLe(header, static_cast<std::uint32_t>(v) * 0x010101u, 4);

    bool bOk = file.write(header) == header.size();
    constexpr int kRowsAtATime = 64;
    std::vector<char> rows(static_cast<std::size_t>(iRowBytes) * kRowsAtATime, 0);
    for (int y0 = h - 1; bOk && y0 >= 0; y0 -= kRowsAtATime) { // the bottom row comes first
        const int n = std::min(kRowsAtATime, y0 + 1);
        for (int k = 0; k < n; ++k)
            std::memcpy(rows.data() + static_cast<std::size_t>(k) * iRowBytes,
                        image.constScanLine(y0 - k), static_cast<std::size_t>(w));
        const qint64 iBytes = static_cast<qint64>(n) * iRowBytes;
        bOk = file.write(rows.data(), iBytes) == iBytes;
    }
    return bOk;
}

void PutBe(std::string& bytes, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A PNG chunk: length, type, data and the CRC of type and data.
bool WritePngChunk(QIODevice& file, const char* pType, const std::string& data) {
    std::string chunk;
    PutBe(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(pType, 4);
    chunk += data;
    const auto* pCrcd = reinterpret_cast<const Bytef*>(chunk.data() + 4);
    PutBe(chunk, static_cast<std::uint32_t>(crc32(0, pCrcd, static_cast<uInt>(data.size() + 4))));
    return file.write(chunk.data(), static_cast<qint64>(chunk.size())) ==
           static_cast<qint64>(chunk.size());
}

// One band of rows, each behind filter byte 0 (none: the fastest, and on spectrograms no
// larger than the others at this level), deflated raw at level 1 with matches of runs only
// (Z_RLE: on spectrograms, whose greys repeat along a row, both quicker and smaller than the
// default search). Every band but the last
// ends on a byte boundary (Z_SYNC_FLUSH), so the bands, compressed apart on several threads,
// follow one another as a single deflate stream. adler is the Adler-32 of the band's bytes.
struct PngBand {
    std::string deflated;
    uLong adler = 0;
    uLong iBytes = 0;
};

PngBand DeflateBand(const QImage& image, int y0, int y1, bool bLast) {
    const int w = image.width();
    std::string raw(static_cast<std::size_t>(y1 - y0) * (w + 1), '\0');
    for (int y = y0; y < y1; ++y)
        std::memcpy(raw.data() + static_cast<std::size_t>(y - y0) * (w + 1) + 1,
                    image.constScanLine(y), static_cast<std::size_t>(w));
    PngBand band;
    band.iBytes = static_cast<uLong>(raw.size());
    band.adler =
        adler32(1, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
    band.deflated.resize(deflateBound(&z, band.iBytes) + 16);
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
    z.avail_out = static_cast<uInt>(band.deflated.size());
    const int iResult = deflate(&z, bLast ? Z_FINISH : Z_SYNC_FLUSH);
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
    if (iResult != (bLast ? Z_STREAM_END : Z_OK)) throw std::bad_alloc(); // its room was made above
    return band;
}

// The picture as an 8-bit grey PNG, its bands compressed on every worker: Qt's writer
// takes one thread and its default level, several times as long as the BMP.
bool WriteGreyPng(const QImage& image, QIODevice& file) {
    const int w = image.width(), h = image.height();
    std::string ihdr;
    PutBe(ihdr, static_cast<std::uint32_t>(w));
    PutBe(ihdr, static_cast<std::uint32_t>(h));
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, deflate, no interlace
    if (file.write("\x89PNG\r\n\x1a\n", 8) != 8 || !WritePngChunk(file, "IHDR", ihdr)) return false;
    if (!WritePngChunk(file, "IDAT", std::string("\x78\x01", 2))) return false; // zlib, level 1
    constexpr int kBandRows = 32;
    const int iBands = (h + kBandRows - 1) / kBandRows;
    const int iBatch = 4 * Workers(); // bands in memory at a time
    uLong adler = 1;
    for (int b0 = 0; b0 < iBands; b0 += iBatch) {
        const int b1 = std::min(iBands, b0 + iBatch);
        std::vector<PngBand> bands(b1 - b0);
        ParallelForOrThrow(b0, b1, [&](int b, int) {
            bands[b - b0] = DeflateBand(image, b * kBandRows, std::min(h, (b + 1) * kBandRows),
                                        b == iBands - 1);
        });
        for (const PngBand& band : bands) {
            if (!WritePngChunk(file, "IDAT", band.deflated)) return false;
            adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.iBytes));
        }
    }
    std::string trailer;
    PutBe(trailer, static_cast<std::uint32_t>(adler));
    return WritePngChunk(file, "IDAT", trailer) && WritePngChunk(file, "IEND", std::string());
}

} // namespace

// The writer reads the picture when it runs, not when it is made: the picture may change between.
ContentWriter Bitmap::Writer(const char* pFormat) const {
    return [this, pFormat](QIODevice& file, QString& sReason) {
        if (m_image.isNull()) {
            sReason = QStringLiteral("the picture is empty");
            return false;
        }
        if (std::strcmp(pFormat, "BMP") == 0) return WriteGreyBmp(m_image, file);
        try {
            return WriteGreyPng(m_image, file);
        } catch (const std::bad_alloc&) {
            sReason = QStringLiteral("Not enough memory");
            return false;
        }
    };
}

const char* Bitmap::FormatFor(const QString& sFileName) {
    return sFileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
}

bool Bitmap::LoadBmp(const QString& sFileName, QString* pError, std::size_t iMostPixels) {
    return Read(sFileName, pError, iMostPixels);
}

bool Bitmap::Load(const QString& sFileName, QString* pError) { return Read(sFileName, pError, 0); }

bool Bitmap::SaveBmp(const QString& sFileName, QString* pError) const {
    return WriteFileAtomically(sFileName, Writer("BMP"), pError);
}

bool Bitmap::Save(const QString& sFileName, QString* pError) const {
    return WriteFileAtomically(sFileName, Writer(FormatFor(sFileName)), pError);
}

bool Bitmap::SaveTogether(const std::vector<std::pair<const Bitmap*, QString>>& pictures,
                          QString* pError, int* pFailed) {
    std::vector<FileToWrite> files;
    for (const auto& [pPicture, sFileName] : pictures)
        files.push_back({sFileName, pPicture->Writer(FormatFor(sFileName))});
    return WriteFilesTogether(files, pError, pFailed);
}

} // namespace tessaly

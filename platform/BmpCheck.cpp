#include "BmpCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace tessaly {
namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kCoreHeaderBytes = 12; // the oldest info header: 16-bit sizes, no compression
constexpr int kInfoHeaderBytes = 40;
constexpr std::uint32_t kUncompressed = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

std::uint32_t U16(QByteArrayView b, qsizetype i) {
    return static_cast<std::uint8_t>(b[i]) | (static_cast<std::uint8_t>(b[i + 1]) << 8);
}
std::uint32_t U32(QByteArrayView b, qsizetype i) { return U16(b, i) | (U16(b, i + 2) << 16); }

struct BmpShape {
    std::int64_t iOffset = 0; // of the first pixel byte
    std::int64_t iWidth = 0;
    std::int64_t iHeight = 0; // rows, whatever their order
    std::uint32_t iBits = 0;
    std::uint32_t iCompression = kUncompressed;

    bool IsRunLength() const { return iCompression == kRle8 || iCompression == kRle4; }
    bool IsPlain() const { return iCompression == kUncompressed || iCompression == kBitFields; }
};

// The info header sizes of the BMP kinds there are: the oldest (16-bit sizes), then the
// Windows and OS/2 ones, which all begin with the same 40-byte layout.
bool KnownInfoSize(std::uint32_t iBytes) {
    for (std::uint32_t k : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (iBytes == k) return true;
    return false;
}

// The shape the headers declare; none, with the reason, for a file that begins like a BMP but
// whose header this check cannot vouch for (Qt's reader would then guess at its layout and may
// leave pixels undefined, so such a file is refused as well).
std::optional<BmpShape> ShapeOf(QByteArrayView b, QString& sReason) {
    const std::uint32_t iInfoBytes = b.size() >= kFileHeaderBytes + 4 ? U32(b, 14) : 0;
    if (!KnownInfoSize(iInfoBytes)) {
        sReason = QStringLiteral("its header is of no kind of BMP this program reads");
        return std::nullopt;
    }
    if (b.size() < kFileHeaderBytes + std::min<std::uint32_t>(iInfoBytes, kInfoHeaderBytes)) {
        sReason = QStringLiteral("the file is cut short in its header");
        return std::nullopt;
    }
    BmpShape s;
    s.iOffset = U32(b, 10);
    if (iInfoBytes == kCoreHeaderBytes) {
        s.iWidth = static_cast<std::int16_t>(U16(b, 18));
        s.iHeight = std::abs(static_cast<std::int16_t>(U16(b, 20))); // negative: top row first
        s.iBits = U16(b, 24);
    } else {
        s.iWidth = static_cast<std::int32_t>(U32(b, 18));
        s.iHeight = std::llabs(static_cast<std::int32_t>(U32(b, 22)));
        s.iBits = U16(b, 28);
        s.iCompression = U32(b, 30);
    }
    if (s.iWidth <= 0 || s.iHeight <= 0) {
        sReason = QStringLiteral("its header declares no pixels");
        return std::nullopt;
    }
    // The pixels cannot begin before the headers, the colour masks and the palette end,
    // whatever the offset field says: a reader goes on from there.
    std::int64_t iColours = 0;
    if (s.iBits <= 8) {
        const std::uint32_t iUsed = iInfoBytes >= kInfoHeaderBytes ? U32(b, 46) : 0;
        iColours = iUsed != 0 ? iUsed : std::int64_t(1) << s.iBits;
    }
    const bool bMasks = iInfoBytes == kInfoHeaderBytes && s.iCompression == kBitFields;
    const std::int64_t iHeadersEnd = kFileHeaderBytes + iInfoBytes + (bMasks ? 12 : 0) +
                                     iColours * (iInfoBytes == kCoreHeaderBytes ? 3 : 4);
    s.iOffset = std::max(s.iOffset, iHeadersEnd);
    return s;
}

// Walks a run-length stream (8 or 4 bits a pixel) without decoding it: empty when it writes
// every pixel of the picture, else what is wrong with it. Escapes: 0 0 ends a row, 0 1 ends the
// picture, 0 2 dx dy jumps ahead (leaving pixels unwritten, whatever follows), 0 n (n >= 3) is
// a literal run padded to 16 bits.
QString RunsFault(QByteArrayView b, const BmpShape& s) {
    const std::int64_t w = s.iWidth, h = s.iHeight, n = b.size();
    std::int64_t x = 0, y = 0, iWritten = 0;
    const auto write = [&](int iPixels) {
        iWritten += std::clamp<std::int64_t>(w - x, 0, iPixels);
        x += iPixels;
    };
    const QString sCut = QStringLiteral("its run-length data are cut short");
    bool bEnded = false; // by 0 1, not by the end of the file
    for (std::int64_t i = s.iOffset; i + 1 < n && y < h && !bEnded;) {
        const int iCount = static_cast<std::uint8_t>(b[i]);
        const int iCode = static_cast<std::uint8_t>(b[i + 1]);
        i += 2;
        if (iCount > 0) {
            write(iCount);
        } else if (iCode == 0) { // end of the row
            x = 0;
            ++y;
        } else if (iCode == 1) {
            bEnded = true;
        } else if (iCode == 2) {
            return QStringLiteral("its run-length data jump over pixels");
        } else {
            const std::int64_t iBytes = s.iCompression == kRle4 ? (iCode + 1) / 2 : iCode;
            i += iBytes + (iBytes & 1);
            if (i > n) return sCut; // a literal run the file's end cuts off
            write(iCode);
        }
    }
    if (iWritten >= w * h) return {};
    return bEnded ? QStringLiteral("its run-length data end before every pixel is written") : sCut;
}

QString CutShort(std::int64_t iRowsHeld, std::int64_t iRows) {
    return QStringLiteral("the file is cut short (%1 of %2 rows)").arg(iRowsHeld).arg(iRows);
}

// The check on the headers' shape, with the file's size (plain rows) or its bytes (runs).
bool Holds(const BmpShape& s, std::int64_t iFileSize, QByteArrayView bytes, QString& sReason) {
    if (s.IsRunLength()) {
        sReason = RunsFault(bytes, s);
        return sReason.isEmpty();
    }
    if (!s.IsPlain()) return true;
    // Rows are counted, not multiplied out: a hostile header's rows times their bytes may not
    // fit any integer.
    const std::int64_t iRowBytes = (s.iWidth * s.iBits + 31) / 32 * 4; // below 2^47
    if (iRowBytes == 0) return true;
    const std::int64_t iRowsHeld = std::max<std::int64_t>(0, iFileSize - s.iOffset) / iRowBytes;
    if (iRowsHeld >= s.iHeight) return true;
    sReason = CutShort(iRowsHeld, s.iHeight);
    return false;
}

} // namespace

bool IsBmp(QByteArrayView bytes) { return bytes.startsWith("BM"); }

bool BmpHoldsEveryPixel(QByteArrayView bytes, QString& sReason) {
    if (!IsBmp(bytes)) return true;
    const std::optional<BmpShape> shape = ShapeOf(bytes, sReason);
    return shape && Holds(*shape, bytes.size(), bytes, sReason);
}

bool BmpHoldsEveryPixel(QByteArrayView head, std::int64_t iFileSize, QString& sReason) {
    if (!IsBmp(head)) return true;
    const std::optional<BmpShape> shape = ShapeOf(head, sReason);
    return shape && Holds(*shape, iFileSize, head, sReason);
}

bool BmpNeedsEveryByte(QByteArrayView head) {
    QString sIgnored;
    const std::optional<BmpShape> shape = IsBmp(head) ? ShapeOf(head, sIgnored) : std::nullopt;
    return shape && shape->IsRunLength();
}

} // namespace tessaly

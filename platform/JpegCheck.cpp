#include "JpegCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessaly {
namespace {

constexpr std::uint8_t kMarker = 0xff, kStuffed = 0x00, kStartOfScan = 0xda, kEnd = 0xd9;

std::uint8_t At(QByteArrayView b, qsizetype i) { return static_cast<std::uint8_t>(b[i]); }

// Restarts (RST0..7), the start of the stream and TEM carry no length.
bool Standalone(std::uint8_t code) { return (code >= 0xd0 && code <= 0xd8) || code == 0x01; }

// The first 0xFF at or after i, or the size.
qsizetype NextFf(QByteArrayView b, qsizetype i) {
    if (i >= b.size()) return b.size();
    const void* p = std::memchr(b.data() + i, kMarker, static_cast<std::size_t>(b.size() - i));
    return p ? static_cast<const char*>(p) - b.data() : b.size();
}

// Where the entropy-coded data that begins at i ends: at the first marker that is neither a
// restart nor a stuffed zero (0xFF fill bytes before a marker belong to it).
qsizetype EndOfEntropyData(QByteArrayView b, qsizetype i) {
    for (i = NextFf(b, i); i + 1 < b.size(); i = NextFf(b, i)) {
        const std::uint8_t code = At(b, i + 1);
        if (code == kMarker) ++i;
        else if (code == kStuffed || (code >= 0xd0 && code <= 0xd7)) i += 2;
        else return i;
    }
    return b.size();
}

} // namespace

int JpegScanCount(QByteArrayView b) {
    if (b.size() < 2 || At(b, 0) != kMarker || At(b, 1) != 0xd8) return 0;
    int iScans = 0;
    qsizetype i = 2;
    while (true) {
        i = NextFf(b, i); // the decoder skips stray bytes between segments the same way
        if (i + 1 >= b.size()) break;
        const std::uint8_t code = At(b, i + 1);
        if (code == kEnd) break;
        if (code == kMarker || code == kStuffed || Standalone(code)) {
            i += code == kMarker ? 1 : 2;
            continue;
        }
        if (i + 3 >= b.size()) break;
        const qsizetype iLength = (At(b, i + 2) << 8) | At(b, i + 3); // counts itself
        if (iLength < 2) break;
        i += 2 + iLength;
        if (code == kStartOfScan) {
            ++iScans;
            i = EndOfEntropyData(b, i);
        }
    }
    return iScans;
}

bool JpegScansWithinBound(QByteArrayView bytes, int iWidth, int iHeight, QString& sReason) {
    const std::uint64_t iPixels =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(iWidth) * iHeight);
    const auto iMost = static_cast<int>(std::min<std::uint64_t>(
        kMostJpegScans, std::max<std::uint64_t>(1, kMostJpegScanPixels / iPixels)));
    const int iScans = JpegScanCount(bytes);
    if (iScans <= iMost) return true;
    sReason = QStringLiteral("the JPEG picture is made of %1 scans, more than the %2 a picture of "
                             "%3 x %4 pixels may have")
                  .arg(iScans)
                  .arg(iMost)
                  .arg(iWidth)
                  .arg(iHeight);
    return false;
}

} // namespace tessaly

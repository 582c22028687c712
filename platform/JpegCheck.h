// Whether a JPEG file's scans are few enough to decode. Each scan of a progressive JPEG is a
// pass of the decoder over the whole picture, and the decoder can not be stopped within one:
// a few hundred kilobytes of repeated scans would keep it busy for minutes.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace tessaly {

// A progressive encoder splits each component's coefficients into a handful of scans (10 for
// a colour picture by libjpeg's default script, 6 for grey); even a script giving every one
// of the 64 coefficients of three components a scan of its own makes 192. A scan of an
// 8000 x 8000 picture costs about 10 ms of one core, so this many stay within seconds.
constexpr int kMostJpegScans = 300;

// The scans (start-of-scan segments) of a JPEG stream up to its end marker, found by walking
// its segments and, after each scan header, the entropy-coded data to the next marker that
// is neither a restart nor a stuffed 0xFF. Bytes that begin no JPEG stream hold 0 scans.
int JpegScanCount(QByteArrayView bytes);

// False, with the reason, for a JPEG stream of more than kMostJpegScans scans.
bool JpegScansWithinBound(QByteArrayView bytes, QString& sReason);

} // namespace tessaly

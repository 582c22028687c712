// Whether a JPEG file's scans are few enough to decode. Each scan of a progressive JPEG is a
// pass of the decoder over the whole picture, and the decoder can not be stopped within one:
// a few hundred kilobytes of repeated scans would keep it busy for minutes.
#pragma once

#include "Bitmap.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace tessaly {

// A progressive encoder splits each component's coefficients into a handful of scans (10 for
// a colour picture by libjpeg's default script, 6 for grey); even a script giving every one
// of the 64 coefficients of three components a scan of its own makes 192. Beyond this many a
// JPEG is refused whatever its size: each scan also costs its own setting up.
constexpr int kMostJpegScans = 300;

// Scans times pixels: a scan is a pass over the whole picture (a refinement scan of 8000 x
// 8000 pixels takes about 90 ms of one core here; the 10 scans of that picture as written
// progressive, 1.1 s in all). This allows the largest picture read with a dozen scans, a few
// seconds of decoding, and a picture of a tenth of that size with ten times as many.
constexpr std::uint64_t kMostJpegScanPixels = 12 * std::uint64_t{Bitmap::kMostPixels};

// The scans (start-of-scan segments) of a JPEG stream up to its end marker, found by walking
// its segments and, after each scan header, the entropy-coded data to the next marker that
// is neither a restart nor a stuffed 0xFF. Bytes that begin no JPEG stream hold 0 scans.
int JpegScanCount(QByteArrayView bytes);

// False, with the reason, for a JPEG stream of more scans than kMostJpegScans, or than
// kMostJpegScanPixels allow for a picture of iWidth x iHeight.
bool JpegScansWithinBound(QByteArrayView bytes, int iWidth, int iHeight, QString& sReason);

} // namespace tessaly

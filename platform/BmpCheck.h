// Whether a BMP file holds every pixel its header promises. Qt's reader stops quietly at the
// end of the file, and the rows it did not reach are whatever the memory held, so a picture cut
// short must be refused before it is read.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace tessaly {

// False, with the reason, for a file that begins as a BMP ("BM") and either has a header of no
// known kind (its layout would be guessed at) or promises pixels it does not hold: rows past
// the end of the file, or a run-length stream that ends (or is cut off) before every pixel is
// written or that jumps over pixels. True for everything else, files that are no BMP at all among
// them: those are left to the reader to refuse.
bool BmpHoldsEveryPixel(QByteArrayView bytes, QString& sReason);

// The same check from the file's first bytes (its headers) and its size, for a BMP whose rows
// are not run-length coded: those need every byte (BmpNeedsEveryByte).
bool BmpHoldsEveryPixel(QByteArrayView head, std::int64_t iFileSize, QString& sReason);
bool BmpNeedsEveryByte(QByteArrayView head);

} // namespace tessaly

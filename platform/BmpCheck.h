// Whether a BMP file holds every pixel its header promises. Qt's reader stops quietly at the
// end of the file, and the rows it did not reach are whatever the memory held, so a picture cut
// short must be refused before it is read.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace tessaly {

// False, with the reason, when the header promises pixels the file does not hold: uncompressed
// rows past the end of the file, or a run-length stream that ends (or is cut off) before every
// pixel is written. True for everything else, including files that are no BMP at all: those
// are left to the reader to refuse.
bool BmpHoldsEveryPixel(QByteArrayView bytes, QString& sReason);
bool BmpFileHoldsEveryPixel(const QString& sFileName, QString& sReason);

} // namespace tessaly

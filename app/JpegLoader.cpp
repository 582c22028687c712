#include "JpegLoader.h"

#include <QImageReader>

#include "Bitmap.h"

namespace tessaly {

TJpegLoader JpegLoader;

void TJpegLoader::Bind() {
    m_bAvailable = QImageReader::supportedImageFormats().contains("jpeg");
}

QImage TJpegLoader::LoadBitmapHandle(const QString& sFileName) const {
    if (!m_bAvailable) return QImage();
    QImageReader reader(sFileName, "JPEG");
    reader.setAllocationLimit(Bitmap::kReadLimitMb);
    return reader.read();
}

} // namespace tessaly

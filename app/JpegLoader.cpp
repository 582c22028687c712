/*
 * Reads pictures through ReadPicture once Bind has found Qt's "jpeg" format; until then each load
 * returns an empty image and an error text.
 */
#include "JpegLoader.h"

#include "Bitmap.h"

#include <QImageReader>

namespace tessaly {

TJpegLoader JpegLoader;

void TJpegLoader::Bind() { m_bAvailable = QImageReader::supportedImageFormats().contains("jpeg"); }

QImage TJpegLoader::LoadBitmapHandle(const QString& sFileName, QString* pError) const {
    if (m_bAvailable) return ReadPicture(sFileName, pError);
    if (pError) *pError = QStringLiteral("no JPEG decoder is installed");
    return QImage();
}

} // namespace tessaly

// TJpegLoader: JPEG pictures through the decoder Qt loads as an image plugin. Bound at
// start-up: available exactly when Qt can read JPEG.
#pragma once

#include <QImage>
#include <QString>

namespace tessaly {

class TJpegLoader {
public:
    // Looks for the decoder; call once the application object exists.
    void Bind();
    bool IsAvailable() const { return m_bAvailable; }
    // The decoded picture, owned by the caller; an empty image, with the reason in *pError,
    // when there is none (no decoder, or whatever ReadPicture refuses). Read as its content
    // says, like every picture: a PNG or BMP under a JPEG name reads as well.
    QImage LoadBitmapHandle(const QString& sFileName, QString* pError = nullptr) const;

private:
    bool m_bAvailable = false;
};

extern TJpegLoader JpegLoader;

} // namespace tessaly

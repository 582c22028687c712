// Pictures on any bytes, read as the program reads them (the cut-short check, then Qt's reader).
#include "Bitmap.h"
#include "BmpCheck.h"
#include "FuzzSupport.h"

#include <QImageReader>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    QString sReason;
    BmpHoldsEveryPixel(
        QByteArrayView(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(iSize)),
        sReason);
    const QString sName = QString::fromStdString(fuzz::AsFile(pData, iSize, ".bmp"));
    // A few bytes of run-length data may rightly ask for gigabytes; that is the memory check's
    // business, not the fuzzer's.
    const QSize declared = QImageReader(sName, "BMP").size();
    if (static_cast<long long>(declared.width()) * declared.height() > (256 << 10)) return 0;
    Bitmap picture;
    if (picture.LoadBmp(sName)) {
        std::uint32_t iSum = 0; // every pixel readable, none left undefined
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) iSum += picture.Pixel(x, y);
        fuzz::Consume(iSum);
    }
    return 0;
}

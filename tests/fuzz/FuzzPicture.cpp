// Any bytes, read as the window and the command line read a picture: the kind told by the
// content (BMP, PNG, JPEG or refused), the header checks, the scan count, then Qt's decoder.
#include "Bitmap.h"
#include "FuzzSupport.h"
#include "JpegCheck.h"

#include <QImageReader>
#include <QtGlobal>

#include <cstdio>

namespace {

void ReadAsTheProgramsDo(const QString& sName) {
    using namespace tessaly;
    // A few bytes may rightly declare a picture of a billion pixels; refusing it is the size
    // check's business, decoding it in full would only slow the fuzzer down.
    const QSize declared = QImageReader(sName).size();
    if (static_cast<long long>(declared.width()) * declared.height() > (256 << 10)) return;
    Bitmap picture;
    QString sError;
    if (picture.Load(sName, &sError)) {
        std::uint32_t iSum = 0; // every pixel readable, none left undefined
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) iSum += picture.Pixel(x, y);
        fuzz::Consume(iSum);
    } else if (sError.isEmpty()) {
        __builtin_trap(); // a refusal always says why
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    // The decoders' warnings for every broken input would be most of the run's time.
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    fuzz::Consume(previous);
    fuzz::Consume(JpegScanCount(
        QByteArrayView(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(iSize))));
    // The name says nothing of the content: the kind comes from the bytes.
    const std::string sFile = fuzz::AsFile(pData, iSize, ".png");
    ReadAsTheProgramsDo(QString::fromStdString(sFile));
    std::remove(sFile.c_str()); // nothing left behind when the run ends
    return 0;
}

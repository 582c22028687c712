// Sound with rebuilt phases from any small picture: the first bytes choose the block size, the
// width, the range (any finite double, negative and huge ones too) and the scale, the rest are
// pixels, colours and all. The sound must have the promised length and no sample outside 16
// bits' reach; a picture with any light in it must not come back silent, whatever the range.
#include "FuzzSupport.h"
#include "Spectrogram.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    fuzz::SynthesisHeader header;
    if (!header.Read(pData, iSize, 40)) return 0;
    static fuzz::Silent silent;
    SetMessages(&silent);
    const int N = header.N, W = header.W;
    const double dRange = header.dRange;
    const bool bLog = header.bLog;
    constexpr std::size_t kHeader = fuzz::SynthesisHeader::kHeader;
    Bitmap picture(W, N - (pData[0] & 4 ? 3 : 0)); // a picture lower than the block, too
    bool bLight = false;
    std::size_t k = kHeader;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < W; ++x, k += 3) {
            const std::uint8_t r = k < iSize ? pData[k] : 0, g = k + 1 < iSize ? pData[k + 1] : 0,
                               b = k + 2 < iSize ? pData[k + 2] : 0;
            picture.SetPixel(x, y, static_cast<Color>(r | g << 8 | b << 16));
            bLight = bLight || picture.Row(y)[x] > 0; // the grey the picture keeps of it
        }
    int iLength = N;
    const auto p = MakeSound({.pImageA = &picture,
                              .rangeDb = dRange,
                              .iBlockSize = iLength,
                              .logScale = bLog,
                              .phase = PhaseModel::Rebuilt},
                             iLength);
    if (!p || iLength != N * W) std::abort();
    bool bSound = false;
    for (int i = 0; i < iLength; ++i) bSound = bSound || p[i] != 0;
    if (bLight && !bSound) std::abort();
    fuzz::Consume(p[0]);
    return 0;
}

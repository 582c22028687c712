// The warp with node positions straight from the input: every finite double, the largest and
// the smallest among them, over a small picture, nearest and smoothed; then the lattice is
// painted on a real surface, far-off nodes and all.
#include "GridedImage.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    constexpr int kDim = 3;
    constexpr std::size_t kNodeBytes = 2 * sizeof(double) + 1;
    if (iSize < 2) return 0;
    ImageSurface box(20 + pData[0] % 40, 10 + pData[1] % 30);
    TGridedImage image(&box);
    image.GetBitmap()->SetSize(41, 29);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 41; ++x)
            image.GetBitmap()->SetPixel(x, y, Grey((x * 7 + y * 13) & 0xff));
    image.SetGridSize(kDim, kDim);
    std::size_t k = 2;
    for (int i = 0; i < kDim && k + kNodeBytes <= iSize; ++i)
        for (int j = 0; j < kDim && k + kNodeBytes <= iSize; ++j, k += kNodeBytes) {
            double x, y;
            std::memcpy(&x, pData + k, sizeof x);
            std::memcpy(&y, pData + k + sizeof x, sizeof y);
            if (!std::isfinite(x) || !std::isfinite(y))
                continue; // grid files hold finite numbers only
            image.PlaceNode(i, j, x, y, pData[k + 2 * sizeof(double)] & 1);
        }
    image.Warp(nullptr, pData[0] & 1);
    return 0;
}

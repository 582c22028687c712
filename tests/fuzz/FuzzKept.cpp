// Sound that keeps its source, from any small source and pictures: the first bytes choose the
// block size, the width, the range (any finite double), the scale, whether the source is deep
// (floats at the 16-bit scale, a byte more a sample below its step) and whether and with what
// highest level its drawing is known, then come the source's samples, the picture as made
// (whose fingerprints the source keeps) and, column by column, whether it was edited and its
// new pixels. The sound must have the source's length, and every sample whose frames are all
// unedited columns must be the source's (past the pictures too).
#include "FuzzSupport.h"
#include "Spectrogram.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    fuzz::SynthesisHeader header;
    if (!header.Read(pData, iSize, 24)) return 0;
    static fuzz::Silent silent;
    SetMessages(&silent);
    const int N = header.N, W = header.W;
    const double dRange = header.dRange;
    const bool bLog = header.bLog;
    constexpr std::size_t kHeader = fuzz::SynthesisHeader::kHeader;
    std::size_t k = kHeader;
    const auto next = [&] { return k < iSize ? pData[k++] : std::uint8_t(0); };

    SoundSource source;
    source.N = N;
    source.iChannels = 1;
    source.iFrames = N * (W + 1) + (pData[0] & 4 ? N / 2 : 0);
    source.bDeep = (pData[0] & 8) != 0;
    // How the picture was drawn, as a Load records it (a highest level the analysis can find:
    // not 0), so that changed columns are drawn again and weighed pixel by pixel.
    if (pData[0] & 16)
        source.drawing = {.bKnown = true,
                          .highest = {1.0 + 20.0 * (pData[0] >> 5), 0.0},
                          .dRangeDb = dRange,
                          .bLog = bLog};
    if (source.bDeep) source.deep.resize(source.iFrames);
    else source.pSamples.reset(new std::int16_t[source.iFrames]);
    for (int t = 0; t < source.iFrames; ++t) {
        const auto v = static_cast<std::int16_t>(next() << 8 | next());
        if (source.bDeep) source.deep[t] = v + next() / 256.0f;
        else source.pSamples[t] = v;
    }
    const auto sourceSample = [&](int t) -> double {
        return source.bDeep ? source.deep[t] : source.pSamples[t];
    };
    Bitmap made(W, N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < W; ++x) made.SetPixel(x, y, Grey(next()));
    source.columnsA = ColumnFingerprints(made);
    Bitmap edited = made;
    std::vector<bool> changed(W, false);
    for (int x = 0; x < W; ++x) {
        if (next() % 4 != 0) continue;
        changed[x] = true;
        for (int y = 0; y < N; ++y) edited.SetPixel(x, y, Grey(next()));
    }
    SoundSamples sound;
    if (!MakeSound({.pImageA = &edited,
                    .rangeDb = dRange,
                    .iBlockSize = N,
                    .logScale = bLog,
                    .phase = PhaseModel::Kept,
                    .pSource = &source},
                   sound))
        std::abort();
    const int iLength = sound.iFrames;
    if (iLength != source.iFrames) std::abort();
    const std::vector<bool> seen = ChangedColumns(edited, source.columnsA);
    for (int t = 0; t < iLength; ++t) {
        const int x = t / N; // frames x - 1 and x hold sample t
        bool bNearEdit = false;
        for (int d = -3; d <= 2; ++d)
            bNearEdit = bNearEdit || (x + d >= 0 && x + d < W && seen[x + d]);
        if (!bNearEdit && sound[t] != sourceSample(t)) std::abort();
    }
    fuzz::Consume(sound[0]);
    return 0;
}

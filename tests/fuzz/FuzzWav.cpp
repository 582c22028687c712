// The WAV header and sample reader on any bytes, for each answer to the channel question.
#include "FuzzSupport.h"
#include "Wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    static fuzz::Silent silent;
    SetMessages(&silent);
    const std::string sName = fuzz::AsFile(pData, iSize, ".wav");
    WavFormat format;
    int iOffset = 0;
    ReadWavHeader(sName, format, iOffset);
    const int iChoice = iSize > 0 ? pData[0] % 3 : 1;
    SetChooseChannel([iChoice](const std::string&, int* pChannel) { *pChannel = iChoice; });
    int iFrames = 0, iChannels = 0, iRate = 0;
    std::unique_ptr<std::int16_t[]> pSamples = LoadWavSamples(sName, iFrames, iChannels, iRate);
    if (pSamples) { // every value the reader promises is there to be read
        int iSum = 0;
        for (long long i = 0; i < static_cast<long long>(iFrames) * iChannels; ++i)
            iSum += pSamples[i];
        fuzz::Consume(iSum);
    }
    return 0;
}

// The loader of every kind of sound file (the WAV reader or libsndfile, as it decides) on any
// bytes, for each answer to the channel question; and wavinfo's description of them.
#include "FuzzSupport.h"
#include "SoundFile.h"
#include "Wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    static fuzz::Silent silent;
    SetMessages(&silent);
    // libsndfile tells the kind from the bytes, never the name.
    const std::string sName = fuzz::AsFile(pData, iSize, ".sound");
    SoundFileInfo info;
    std::string sMessage;
    ReadSoundFileInfo(sName, info, sMessage);
    const int iChoice = iSize > 0 ? pData[iSize - 1] % 3 : 1;
    SetChooseChannel([iChoice](const std::string&, int* pChannel) { *pChannel = iChoice; });
    SoundSamples sound;
    int iChannels = 0, iRate = 0;
    if (LoadSound(sName, sound, iChannels, iRate)) { // every value promised is there to be read
        double dSum = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(sound.iFrames) * sound.iChannels; ++i)
            dSum += sound[i];
        fuzz::Consume(dSum);
        if (std::unique_ptr<std::int16_t[]> p = sound.Rounded16()) fuzz::Consume(p[0]);
    }
    return 0;
}

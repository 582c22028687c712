// wavinfo: what a sound file holds, as the readers see it.
#include "Commands.h"
#include "SoundFile.h"

#include <cstdio>

namespace tessaly::cli {

// Each fact on its own line, all of them or none: a refused file prints nothing on stdout.
int WavInfo(int argc, char** argv, CliMessages&) {
    const CommandLine line = ParseWords(argc, argv, {}, {});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 1) return UsageError("wavinfo takes IN.wav");
    const std::string& sName = line.positional[0];
    SoundFileInfo info;
    std::string sMessage;
    if (!ReadSoundFileInfo(sName, info, sMessage)) {
        ShowError(sMessage, true);
        return kExitRefused;
    }
    const std::string sFrames = info.iFrames < 0 ? "unknown" : std::to_string(info.iFrames);
    std::printf("format %s\ndepth %s\nchannels %d\nrate %d\nframes %s\n", info.sFormat.c_str(),
                info.sDepth.c_str(), info.iChannels, info.iSampleRate, sFrames.c_str());
    if (info.bWavReader)
        std::printf("data offset %d\ndata size %d\n", info.iDataOffset, info.iDataSize);
    return 0;
}

} // namespace tessaly::cli

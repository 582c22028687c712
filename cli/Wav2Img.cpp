// wav2img: a sound's spectrogram pictures.
#include "CommandSupport.h"
#include "Commands.h"

namespace tessaly::cli {

int Wav2Img(int argc, char** argv, CliMessages& messages) {
    const CommandLine line =
        ParseWords(argc, argv, {{"--out-b", 1}, {"--block", 1}, {"--range", 1}, {"--channel", 1}},
                   {"--linear"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2) return UsageError("wav2img takes IN.wav and OUT_a");
    std::string sError;
    const std::optional<Settings> settings = ReadSettings(line, sError);
    if (!settings) return UsageError(sError);

    if (!AnswerChannelQuestion(line)) return UsageError("--channel takes left, stereo or right");
    const auto itOutB = line.options.find("--out-b");
    std::vector<std::string> outputs = {line.positional[1]};
    if (itOutB != line.options.end()) outputs.push_back(itOutB->second[0]);
    // Both output names are checked against the sound before the analysis starts, so a clash costs
    // no work and overwrites nothing.
    if (!OutputsApartFromInputs({line.positional[0]}, outputs)) return kExitRefused;

    Bitmap imageA, imageB;
    int iChannels = 0, iRate = 0;
    std::unique_ptr<Progress> pProgress = MakeProgress();
    // The block setting is doubled for this call: an iBlock of 512 is passed as 1024.
    SoundToImages(line.positional[0], &imageA, &imageB, iChannels, iRate, settings->dRange,
                  2 * settings->iBlock, settings->bLog, pProgress.get());
    pProgress.reset();
    // Failure is recognised by a message having been shown or by picture a being empty; either way
    // nothing is saved.
    if (messages.AnyShown() || imageA.IsEmpty()) return kExitRefused;

    auto itB = line.options.find("--out-b");
    // A pair is saved only when two channels were used and --out-b names a second file. With one
    // channel --out-b has no effect and picture a is saved alone.
    const bool bSaved = iChannels == 2 && itB != line.options.end()
                            ? SavePair(imageA, line.positional[1], imageB, itB->second[0])
                            : SavePicture(imageA, line.positional[1]);
    if (!bSaved) return kExitRefused;
    // The result is told only once it is written.
    std::printf("sample rate %d Hz, %d channel(s) used\n", iRate, iChannels);
    TellChannelsOfMany(line.positional[0], iChannels);
    // Two channels without --out-b still count as success, so the dropped picture is mentioned
    // here.
    if (iChannels == 2 && itB == line.options.end())
        std::printf("second channel not written: no --out-b given\n");
    return 0;
}

} // namespace tessaly::cli

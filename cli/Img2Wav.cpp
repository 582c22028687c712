// img2wav: the sound of one picture or a stereo pair, by a phase model or keeping the sound
// the pictures were made from.
#include "CommandSupport.h"
#include "Commands.h"

#include <cstdio>

namespace tessaly::cli {
namespace {

// A missing --phase and the word simple give the same model, so the caller cannot tell them apart
// from the result and looks in the options itself. An unknown word gives nullopt, which becomes a
// usage error.
std::optional<PhaseModel> ReadPhase(const CommandLine& line) {
    auto it = line.options.find("--phase");
    if (it == line.options.end() || it->second[0] == "simple") return PhaseModel::Simple;
    if (it->second[0] == "rebuilt") return PhaseModel::Rebuilt;
    return std::nullopt;
}

// The original the pictures were made from, analysed again with the same settings: its
// samples and which columns of its pictures the given ones still are. False after a message.
bool ReadOriginal(const std::string& sName, const Settings& settings, SoundSource& source,
                  CliMessages& messages) {
    // AnalyseSound fills these pictures and counts too, but they are dropped on return; what the
    // caller keeps is source.
    Bitmap a, b;
    int iChannels = 0, iRate = 0;
    return AnalyseSound(sName, settings, a, b, iChannels, iRate, source, messages);
}

} // namespace

int Img2Wav(int argc, char** argv, CliMessages& messages) {
    const CommandLine line = ParseWords(argc, argv,
                                        {{"--in-b", 1},
                                         {"--block", 1},
                                         {"--range", 1},
                                         {"--rate", 1},
                                         {"--phase", 1},
                                         {"--original", 1},
                                         {"--channel", 1},
                                         {"--bits", 1}},
                                        {"--linear", "--no-clip"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2) return UsageError("img2wav takes IN_a and OUT.wav");
    std::string sError;
    const std::optional<Settings> settings = ReadSettings(line, sError);
    if (!settings) return UsageError(sError);
    const std::optional<PhaseModel> phase = ReadPhase(line);
    if (!phase) return UsageError("--phase takes simple or rebuilt");
    const auto itOriginal = line.options.find("--original");
    const bool bOriginal = itOriginal != line.options.end();
    // The test is for the word being present, not for its value, so --original with --phase simple
    // is refused as well, although simple is also the default.
    if (bOriginal && line.options.count("--phase"))
        return UsageError("--original and --phase do not go together");
    if (line.options.count("--channel") && !bOriginal)
        return UsageError("--channel goes with --original");
    if (!AnswerChannelQuestion(line)) return UsageError("--channel takes left, stereo or right");
    const auto itBits = line.options.find("--bits");
    const bool bBits = itBits != line.options.end();
    std::string sKindError;
    // Without --bits the kind starts from 16; with --original it is chosen again further down,
    // once the source has been read.
    std::optional<SoundFileKind> kind =
        SoundFileKindFor(line.positional[1], bBits ? itBits->second[0] : "16", sKindError);
    if (!kind) return UsageError(line.positional[1] + ": " + sKindError);

    std::vector<std::string> inputs = {line.positional[0]};
    if (const auto it = line.options.find("--in-b"); it != line.options.end())
        inputs.push_back(it->second[0]);
    // The original is listed as an input beside the pictures, so the output name is checked
    // against it too before any file is loaded or written.
    if (bOriginal) inputs.push_back(itOriginal->second[0]);
    if (!OutputsApartFromInputs(inputs, {line.positional[1]})) return kExitRefused;
    Bitmap imageA, imageB;
    if (!LoadPicture(imageA, line.positional[0])) return kExitRefused;
    auto itB = line.options.find("--in-b");
    const bool bStereo = itB != line.options.end();
    if (bStereo && !LoadPicture(imageB, itB->second[0])) return kExitRefused;
    // The sound's length comes from picture a: b would be cut or padded with silence.
    if (bStereo && !SameWidths(imageA, line.positional[0], imageB, itB->second[0]))
        return kExitRefused;
    // Stays as constructed when there is no --original. It is still passed on below, but then with
    // the model from --phase instead of PhaseModel::Kept.
    SoundSource source;
    if (bOriginal && !ReadOriginal(itOriginal->second[0], *settings, source, messages))
        return kExitRefused;
    // This has to follow ReadOriginal, which is handed source to fill. A given --bits wins over
    // the original's own kind.
    if (bOriginal && !bBits) kind = KindKeeping(source.ownKind, line.positional[1]);
    // The original's rate is used only when --rate is absent. For a 48000 Hz original that means
    // 48000; with --rate given, or with no original, it is settings->iRate.
    const int iRate =
        bOriginal && !line.options.count("--rate") ? source.iSampleRate : settings->iRate;

    SoundSamples sound;
    if (!MakeSoundOfPictures(imageA, imageB, bStereo, *settings,
                             bOriginal ? PhaseModel::Kept : *phase, source, sound))
        return kExitRefused;
    // The frame count and the report on what was kept come after this, so a failed save prints
    // neither.
    if (!SaveSoundTellingClips(line.positional[1], *kind, sound, iRate, line.Has("--no-clip")))
        return kExitRefused;
    std::printf("%d frames, %d channel(s) at %d Hz\n", sound.iFrames, bStereo ? 2 : 1, iRate);
    if (bOriginal) TellWhatWasKept(source, imageA, imageB, bStereo, settings->iBlock);
    return 0;
}

} // namespace tessaly::cli

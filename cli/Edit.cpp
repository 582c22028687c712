// edit: the pixels of a rectangle of time and frequency erased, gained or repaired from what
// surrounds them, in pictures or in a sound's pictures with the sound itself kept outside the
// edit.
#include "CommandSupport.h"
#include "Commands.h"
#include "Parse.h"
#include "PictureScale.h"
#include "PixelEdits.h"
#include "Repair.h"
#include "TimeBandRect.h"

#include <cstdio>

namespace tessaly::cli {
namespace {

// What the edit command does to the pixels of its rectangle.
struct PixelEdit {
    bool bErase = false;  // else a gain of dGainDb, or a repair
    bool bRepair = false; // across time or frequency, or as the region's shape says
    TRepairAcross across = TRepairAcross::Auto;
    double dGainDb = 0.0;
    TTimeBandRect rect;
};

// --erase, --gain DB or --repair [--across time|frequency], and --rect T0 T1 F0 F1 with
// T0 <= T1 and F0 <= F1.
std::optional<PixelEdit> ReadPixelEdit(const CommandLine& line, std::string& sError) {
    PixelEdit edit;
    edit.bErase = line.Has("--erase");
    edit.bRepair = line.Has("--repair");
    const auto itGain = line.options.find("--gain");
    if (edit.bRepair && (edit.bErase || itGain != line.options.end())) {
        sError = "--repair goes alone: not with --erase or --gain";
        return std::nullopt;
    }
    if (!edit.bRepair && edit.bErase == (itGain != line.options.end())) {
        sError = edit.bErase ? "--erase and --gain do not go together"
                             : "edit takes --erase or --gain DB";
        return std::nullopt;
    }
    if (const auto itAcross = line.options.find("--across"); itAcross != line.options.end()) {
        const std::string& sAcross = itAcross->second[0];
        if (!edit.bRepair) sError = "--across goes with --repair";
        else if (sAcross == "time") edit.across = TRepairAcross::Time;
        else if (sAcross == "frequency") edit.across = TRepairAcross::Frequency;
        else sError = "--across takes time or frequency";
        if (!sError.empty()) return std::nullopt;
    }
    if (!edit.bErase && !edit.bRepair) {
        const std::optional<double> dDb = ParseDouble(itGain->second[0]);
        if (!dDb) {
            sError = "--gain takes a number of decibels";
            return std::nullopt;
        }
        edit.dGainDb = *dDb;
    }
    const auto itRect = line.options.find("--rect");
    if (itRect == line.options.end()) {
        sError = "edit takes --rect T0 T1 F0 F1";
        return std::nullopt;
    }
    double d[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> dValue = ParseDouble(itRect->second[i]);
        if (!dValue) {
            sError = "--rect takes the times T0 T1 in seconds and the frequencies F0 F1 in Hz";
            return std::nullopt;
        }
        d[i] = *dValue;
    }
    edit.rect = {d[0], d[1], d[2], d[3]};
    if (d[0] > d[1]) sError = "--rect: T0 is after T1";
    else if (d[2] > d[3]) sError = "--rect: F0 is above F1";
    if (!sError.empty()) return std::nullopt;
    return edit;
}

// The options that go with a sound, or with pictures, as IN is; empty when all fit.
std::string EditKindError(const CommandLine& line, bool bSound) {
    const std::string& sOut = line.positional[1];
    const bool bSoundOut = IsSoundSaveName(sOut);
    if (bSound) {
        if (!bSoundOut) return "the edit of a sound is written to a .wav or .flac";
        if (line.options.count("--rate")) return "--rate goes with pictures: a sound has its own";
        if (line.options.count("--in-b") || line.options.count("--out-b"))
            return "--in-b and --out-b go with pictures: --channel chooses a sound's channels";
        return "";
    }
    if (IsSoundFileName(sOut)) return "the edit of a picture is written to a picture";
    if (line.options.count("--channel")) return "--channel goes with a sound";
    if (line.options.count("--in-b") != line.options.count("--out-b"))
        return "--in-b and --out-b go together";
    return "";
}

std::string Number(double d) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", d);
    return s;
}

// The runs of the rectangle over a picture iWidth columns wide and N high; none, after a
// message saying where the picture's columns and bins lie, when no pixel is in it.
TPixelRuns RectRuns(const PixelEdit& edit, const std::string& sName, int iWidth, int N, int iRate,
                    TRectPixels& pixels) {
    pixels = PixelsInRect(edit.rect, iWidth, N, iRate);
    if (!pixels.IsEmpty()) return RunsOf(pixels, N);
    ShowError("The rectangle holds no pixel of " + sName + ": its columns' centres lie from " +
              Number(SecondsOfColumn(0, N, iRate)) + " s to " +
              Number(SecondsOfColumn(iWidth - 1, N, iRate)) + " s, its bins from 0 Hz to " +
              Number(HertzAtRow(0, N, iRate)) + " Hz.");
    return {};
}

// Rows are bins only in a picture as high as the block.
bool HeightFitsBlock(const Bitmap& picture, const std::string& sName, int N) {
    if (picture.Height() == N) return true;
    ShowError("Can not edit " + sName + ": it is " + std::to_string(picture.Height()) +
              " pixels high, a picture of block " + std::to_string(N) + " is " + std::to_string(N) +
              " (--block).");
    return false;
}

void ApplyEdit(Bitmap& picture, const TPixelRuns& runs, const PixelEdit& edit,
               const Settings& settings) {
    if (edit.bErase) ErasePixels(picture, runs);
    else if (edit.bRepair) RepairPixels(picture, runs, edit.across, settings.dRange, settings.bLog);
    else GainPixels(picture, runs, edit.dGainDb, settings.dRange, settings.bLog);
}

// A repair also says which way it filled the pixels.
void TellEdited(const TRectPixels& pixels, int N, int iRate, const PixelEdit& edit,
                const TPixelRuns& runs) {
    std::printf("columns %d to %d (%s s to %s s), bins %d to %d (%s Hz to %s Hz) edited\n",
                pixels.x0, pixels.x1, Number(SecondsOfColumn(pixels.x0, N, iRate)).c_str(),
                Number(SecondsOfColumn(pixels.x1, N, iRate)).c_str(), pixels.k0, pixels.k1,
                Number(HertzAtRow(N - 1 - pixels.k0, N, iRate)).c_str(),
                Number(HertzAtRow(N - 1 - pixels.k1, N, iRate)).c_str());
    if (edit.bRepair)
        std::printf("repaired across %s\n",
                    ChosenAcross(runs, edit.across) == TRepairAcross::Time ? "time" : "frequency");
}

int EditPictures(const CommandLine& line, const Settings& settings, const PixelEdit& edit) {
    const std::string &sIn = line.positional[0], &sOut = line.positional[1];
    const auto itInB = line.options.find("--in-b");
    const bool bStereo = itInB != line.options.end();
    const int N = settings.iBlock;
    Bitmap a, b;
    if (!LoadPicture(a, sIn) || !HeightFitsBlock(a, sIn, N)) return kExitRefused;
    if (bStereo) {
        const std::string& sInB = itInB->second[0];
        if (!LoadPicture(b, sInB) || !HeightFitsBlock(b, sInB, N) || !SameWidths(a, sIn, b, sInB))
            return kExitRefused;
    }
    TRectPixels pixels;
    const TPixelRuns runs = RectRuns(edit, sIn, a.Width(), N, settings.iRate, pixels);
    if (runs.empty()) return kExitRefused;
    ApplyEdit(a, runs, edit, settings);
    if (bStereo) ApplyEdit(b, runs, edit, settings);
    const bool bSaved =
        bStereo ? SavePair(a, sOut, b, line.options.at("--out-b")[0]) : SavePicture(a, sOut);
    if (!bSaved) return kExitRefused;
    TellEdited(pixels, N, settings.iRate, edit, runs);
    return 0;
}

// The sound's pictures edited and the sound made again from them, kept wherever they are as
// the analysis made them: the edit's columns and a frame either side are all that change.
int EditSound(const CommandLine& line, const Settings& settings, const PixelEdit& edit,
              CliMessages& messages) {
    const std::string &sIn = line.positional[0], &sOut = line.positional[1];
    const int N = settings.iBlock;
    Bitmap a, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    if (!AnalyseSound(sIn, settings, a, b, iChannels, iRate, source, messages)) return kExitRefused;
    TRectPixels pixels;
    const TPixelRuns runs = RectRuns(edit, sIn, a.Width(), N, iRate, pixels);
    if (runs.empty()) return kExitRefused;
    const bool bStereo = iChannels == 2;
    ApplyEdit(a, runs, edit, settings);
    if (bStereo) ApplyEdit(b, runs, edit, settings);

    SoundSamples sound;
    if (!MakeSoundOfPictures(a, b, bStereo, settings, PhaseModel::Kept, source, sound) ||
        !SaveSound(sOut, KindKeeping(source.ownKind, sOut), sound, iRate))
        return kExitRefused;
    TellEdited(pixels, N, iRate, edit, runs);
    std::printf("%d frames, %d channel(s) at %d Hz\n", sound.iFrames, iChannels, iRate);
    TellChannelsOfMany(sIn, iChannels);
    TellWhatWasKept(source, a, b, bStereo, N);
    return 0;
}

} // namespace

// IN a sound (by its ending, as the window's Load tells it) or a picture.
int Edit(int argc, char** argv, CliMessages& messages) {
    const CommandLine line = ParseWords(argc, argv,
                                        {{"--gain", 1},
                                         {"--rect", 4},
                                         {"--in-b", 1},
                                         {"--out-b", 1},
                                         {"--block", 1},
                                         {"--range", 1},
                                         {"--rate", 1},
                                         {"--channel", 1},
                                         {"--across", 1}},
                                        {"--erase", "--repair", "--linear"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2) return UsageError("edit takes IN and OUT");
    std::string sError;
    const std::optional<PixelEdit> edit = ReadPixelEdit(line, sError);
    if (!edit) return UsageError(sError);
    const std::optional<Settings> settings = ReadSettings(line, sError);
    if (!settings) return UsageError(sError);
    if (settings->dRange <= 0) return UsageError("--range takes a number of decibels above 0");
    const bool bSound = IsSoundFileName(line.positional[0]);
    if (sError = EditKindError(line, bSound); !sError.empty()) return UsageError(sError);
    if (!AnswerChannelQuestion(line)) return UsageError("--channel takes left, stereo or right");
    return bSound ? EditSound(line, *settings, *edit, messages)
                  : EditPictures(line, *settings, *edit);
}

} // namespace tessaly::cli

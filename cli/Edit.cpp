// edit: the pixels of a selection (rectangles, bands, polygons, wand clicks, partials) erased,
// gained or repaired from what surrounds them, in pictures or in a sound's pictures with the
// sound itself kept outside the edit.
#include "CommandSupport.h"
#include "Commands.h"
#include "Parse.h"
#include "PictureScale.h"
#include "PixelEdits.h"
#include "Repair.h"
#include "SelectionWords.h"
#include "Wav.h"

#include <cmath>
#include <cstdio>

namespace tessaly::cli {
namespace {

// What the edit command does to the pixels of its selection, and to which pictures.
struct PixelEdit {
    bool bErase = false;  // else a gain of dGainDb, or a repair
    bool bRepair = false; // across time or frequency, or as the region's shape says
    TRepairAcross across = TRepairAcross::Auto;
    double dGainDb = 0.0;
    SelectionWords selection;
    int iChannel = -1; // 0 picture a (left), 1 picture b (right), -1 both
};

// --erase, --gain DB or --repair [--across time|frequency], and at least one selection.
std::optional<PixelEdit> ReadPixelEdit(const CommandLine& line, SelectionWords selection,
                                       std::string& sError) {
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
    if (selection.parts.empty()) {
        sError = "edit takes --rect T0 T1 F0 F1 or another selection (--band, --polygon, "
                 "--wand, --partial)";
        return std::nullopt;
    }
    edit.selection = std::move(selection);
    if (auto it = line.options.find("--channel"); it != line.options.end()) {
        const std::string& sChannel = it->second[0];
        if (sChannel == "left") edit.iChannel = 0;
        else if (sChannel == "right") edit.iChannel = 1;
        else if (sChannel != "stereo") {
            sError = "--channel takes left, stereo or right";
            return std::nullopt;
        }
    }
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
    if (line.options.count("--channel") && !line.options.count("--in-b"))
        return "--channel goes with a sound or a pair of pictures (--in-b)";
    if (line.options.count("--in-b") != line.options.count("--out-b"))
        return "--in-b and --out-b go together";
    return "";
}

std::string Number(double d) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", d);
    return s;
}

// The selection over the picture (read for the wand and the partial); empty, after a message
// saying where the picture's columns and bins lie, when it holds no pixel.
TSelection Selected(const PixelEdit& edit, const std::string& sName, const Bitmap& picture,
                    int iRate, const Settings& settings) {
    const TSelection selection = SelectionOfParts(edit.selection.parts, edit.selection.bInvert,
                                                  picture, iRate, {settings.dRange, settings.bLog});
    if (!selection.IsEmpty()) return selection;
    const int iWidth = picture.Width(), N = picture.Height();
    const bool bOneRect = edit.selection.parts.size() == 1 && edit.selection.OnlyRects();
    ShowError(std::string(bOneRect ? "The rectangle" : "The selection") + " holds no pixel of " +
              sName + ": its columns' centres lie from " + Number(SecondsOfColumn(0, N, iRate)) +
              " s to " + Number(SecondsOfColumn(iWidth - 1, N, iRate)) +
              " s, its bins from 0 Hz to " + Number(HertzAtRow(0, N, iRate)) + " Hz.");
    return selection;
}

// Rows are bins only in a picture as high as the block.
bool HeightFitsBlock(const Bitmap& picture, const std::string& sName, int N) {
    if (picture.Height() == N) return true;
    ShowError("Can not edit " + sName + ": it is " + std::to_string(picture.Height()) +
              " pixels high, a picture of block " + std::to_string(N) + " is " + std::to_string(N) +
              " (--block).");
    return false;
}

// The chosen pictures (both, or the one of --channel; a mono content has a only) edited.
void ApplyEdit(Bitmap& a, Bitmap& b, bool bStereo, const TPixelRuns& runs, const PixelEdit& edit,
               const Settings& settings) {
    for (int k = 0; k < (bStereo ? 2 : 1); ++k) {
        if (bStereo && edit.iChannel >= 0 && edit.iChannel != k) continue;
        Bitmap& picture = k == 0 ? a : b;
        if (edit.bErase) ErasePixels(picture, runs);
        else if (edit.bRepair)
            RepairPixels(picture, runs, edit.across, settings.dRange, settings.bLog);
        else GainPixels(picture, runs, edit.dGainDb, settings.dRange, settings.bLog);
    }
}

// The picture the wand and the partial read: the one edited alone, else a.
const Bitmap& ReadPicture(const Bitmap& a, const Bitmap& b, bool bStereo, const PixelEdit& edit) {
    return bStereo && edit.iChannel == 1 ? b : a;
}

// The selection's bounds and pixels; a repair also says which way it filled them.
void TellEdited(const TSelection& selection, int N, int iRate, const PixelEdit& edit) {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    selection.Bounds(x0, x1, y0, y1);
    const int k0 = N - 1 - y1, k1 = N - 1 - y0;
    std::printf("columns %d to %d (%s s to %s s), bins %d to %d (%s Hz to %s Hz) edited\n", x0, x1,
                Number(SecondsOfColumn(x0, N, iRate)).c_str(),
                Number(SecondsOfColumn(x1, N, iRate)).c_str(), k0, k1,
                Number(HertzAtRow(N - 1 - k0, N, iRate)).c_str(),
                Number(HertzAtRow(N - 1 - k1, N, iRate)).c_str());
    std::printf("%lld pixels selected\n", selection.Pixels());
    if (edit.bRepair)
        std::printf("repaired across %s\n",
                    ChosenAcross(selection.Runs(), edit.across) == TRepairAcross::Time
                        ? "time"
                        : "frequency");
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
    const TSelection selection =
        Selected(edit, sIn, ReadPicture(a, b, bStereo, edit), settings.iRate, settings);
    if (selection.IsEmpty()) return kExitRefused;
    ApplyEdit(a, b, bStereo, selection.Runs(), edit, settings);
    const bool bSaved =
        bStereo ? SavePair(a, sOut, b, line.options.at("--out-b")[0]) : SavePicture(a, sOut);
    if (!bSaved) return kExitRefused;
    TellEdited(selection, N, settings.iRate, edit);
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
    const bool bStereo = iChannels == 2;
    const TSelection selection =
        Selected(edit, sIn, ReadPicture(a, b, bStereo, edit), iRate, settings);
    if (selection.IsEmpty()) return kExitRefused;
    const TPixelRuns runs = selection.Runs();
    ApplyEdit(a, b, bStereo, runs, edit, settings);
    // An erase or a gain is kept as what it does to the source's values, whatever greys it
    // leaves; a repair's pixels are new material, read from the greys.
    RegionGains gains;
    for (int k = 0; k < (bStereo ? 2 : 1) && !edit.bRepair; ++k)
        if (!bStereo || edit.iChannel < 0 || edit.iChannel == k)
            for (const TPixelRun& run : runs)
                gains.Add(k, run.x, run.y0, run.y1,
                          edit.bErase ? 0.0 : std::pow(10.0, edit.dGainDb / 20.0));

    SoundSamples sound;
    if (!MakeSoundOfPictures(a, b, bStereo, settings, PhaseModel::Kept, source, sound,
                             edit.bRepair ? nullptr : &gains) ||
        !SaveSoundTellingClips(sOut, KindKeeping(source.ownKind, sOut), sound, iRate,
                               line.Has("--no-clip")))
        return kExitRefused;
    TellEdited(selection, N, iRate, edit);
    std::printf("%d frames, %d channel(s) at %d Hz\n", sound.iFrames, iChannels, iRate);
    TellChannelsOfMany(sIn, iChannels);
    TellWhatWasKept(source, a, b, bStereo, N, edit.bRepair ? nullptr : &gains);
    return 0;
}

} // namespace

// IN a sound (by its ending, as the window's Load tells it) or a picture.
int Edit(int argc, char** argv, CliMessages& messages) {
    SelectionWords selection;
    if (std::string sError; !TakeSelectionWords(argc, argv, selection, sError))
        return UsageError(sError);
    const CommandLine line = ParseWords(argc, argv,
                                        {{"--gain", 1},
                                         {"--in-b", 1},
                                         {"--out-b", 1},
                                         {"--block", 1},
                                         {"--range", 1},
                                         {"--rate", 1},
                                         {"--channel", 1},
                                         {"--across", 1}},
                                        {"--erase", "--repair", "--linear", "--no-clip"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2) return UsageError("edit takes IN and OUT");
    std::string sError;
    const std::optional<PixelEdit> edit = ReadPixelEdit(line, std::move(selection), sError);
    if (!edit) return UsageError(sError);
    const std::optional<Settings> settings = ReadSettings(line, sError);
    if (!settings) return UsageError(sError);
    if (settings->dRange <= 0) return UsageError("--range takes a number of decibels above 0");
    const bool bSound = IsSoundFileName(line.positional[0]);
    if (sError = EditKindError(line, bSound); !sError.empty()) return UsageError(sError);
    // A stereo sound is read whole: --channel chooses the picture edited, not the channels read.
    SetChooseChannel([](const std::string&, int* pChannel) { *pChannel = 1; });
    return bSound ? EditSound(line, *settings, *edit, messages)
                  : EditPictures(line, *settings, *edit);
}

} // namespace tessaly::cli

// tessaly-cli: the conversions without a window, for batch work and scripts.
//
//   tessaly-cli wav2img IN.wav OUT_a.bmp [--out-b OUT_b.bmp] [--block N] [--range DB] [--linear]
//                       [--channel left|stereo|right]
//   tessaly-cli img2wav IN_a [--in-b IN_b] OUT.wav|OUT.flac [--bits 16|24|float] [--block N]
//                       [--range DB] [--linear] [--rate HZ]
//                       [--phase simple|rebuilt | --original SOURCE.wav [--channel ...]]
//   tessaly-cli wavinfo IN.wav
//   tessaly-cli warp IN OUT --grid GRID.json [--resample]
//   tessaly-cli grid --box W H --dim X Y OUT.json
//   tessaly-cli edit IN OUT --erase|--gain DB --rect T0 T1 F0 F1 [--in-b IN_b --out-b OUT_b]
//                    [--rate HZ] [--block N] [--range DB] [--linear] [--channel ...]
//   tessaly-cli --help | --version
// Every command also takes --threads N.
//
// The program's messages go to stderr; the exit status is 0 on success, 1 when a message
// refused the work, 2 for a command line that does not parse.
#include "Bitmap.h"
#include "Block.h"
#include "FileName.h"
#include "FileWrite.h"
#include "GridFile.h"
#include "GridedImage.h"
#include "Messages.h"
#include "Parallel.h"
#include "Parse.h"
#include "PictureScale.h"
#include "PixelEdits.h"
#include "SoundFile.h"
#include "Spectrogram.h"
#include "TerminalProgress.h"
#include "TimeBandRect.h"
#include "Wav.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tessaly {
namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  tessaly-cli wav2img IN.wav OUT_a.bmp [--out-b OUT_b.bmp] [--block N] [--range DB]\n"
    "                      [--linear] [--channel left|stereo|right]\n"
    "  tessaly-cli img2wav IN_a [--in-b IN_b] OUT.wav|OUT.flac [--bits 16|24|float]\n"
    "                      [--block N] [--range DB] [--linear] [--rate HZ]\n"
    "                      [--phase simple|rebuilt]\n"
    "                      [--original SOURCE.wav [--channel left|stereo|right]]\n"
    "  tessaly-cli wavinfo IN.wav\n"
    "  tessaly-cli warp IN OUT --grid GRID.json [--resample]\n"
    "  tessaly-cli grid --box W H --dim X Y OUT.json\n"
    "  tessaly-cli edit IN OUT --erase|--gain DB --rect T0 T1 F0 F1\n"
    "                   [--in-b IN_b --out-b OUT_b] [--rate HZ] [--block N] [--range DB]\n"
    "                   [--linear] [--channel left|stereo|right]\n"
    "  tessaly-cli --help | --version\n"
    "Grid files: {\"box\":[W,H],\"dim\":[X,Y],\"nodes\":[[x,y,moved],...]}, nodes column by\n"
    "column, in pixels of a paint box of W x H over which the picture is stretched.\n"
    "Block sizes are the window's: 32 to 16384, a power of two (frames are twice as long).\n"
    "Pictures ending in .png are written as PNG, all others as BMP.\n"
    "Sounds are read from WAV of every depth, AIFF, FLAC, Ogg Vorbis, Opus and MP3; of a file\n"
    "of more than two channels, left is the first, right the second. img2wav writes FLAC for\n"
    "a name ending in .flac, else WAV; 16-bit unless --bits says 24 or float (WAV only); with\n"
    "--original and no --bits, at the original's own depth (24 for a float one as FLAC).\n"
    "--phase rebuilt rebuilds the phases from the picture: closer to the original sound, and\n"
    "many times slower than the simple phase model (the default).\n"
    "--original keeps the sound the pictures were made from wherever they are unchanged (its\n"
    "pictures are made again with the same block, range and scale to tell which columns are)\n"
    "and rebuilds only the edited stretches; the rate is the original's unless --rate is given.\n"
    "edit erases to black (--erase) or makes louder or quieter (--gain DB) the pixels of a\n"
    "rectangle of time T0..T1 s and frequency F0..F1 Hz: column x when its frame's centre\n"
    "(x + 1) N / rate lies in [T0, T1], bin k (row N - 1 - k) when k rate / 2N lies in\n"
    "[F0, F1], the rectangle cut to the picture. In log scale a gain shifts the greys by\n"
    "DB x 255 / range, in linear scale it multiplies them by 10^(DB / 20); rounded, held to\n"
    "0..255. IN and OUT are pictures N rows high (--in-b and --out-b for the second of a\n"
    "stereo pair), or IN is a sound (by its ending) and OUT a .wav or .flac: the sound is\n"
    "analysed at its own rate, edited, and made again with the sound itself kept wherever\n"
    "its pictures are unchanged (as img2wav --original does), at its own depth, so that only\n"
    "the edited stretch changes.\n"
    "--threads N (1 to 64), with any command, sets the worker threads; without it the\n"
    "TESSALY_THREADS environment variable does, else the CPUs the process may use. The\n"
    "results are the same whatever the number.\n";

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Prints every message and remembers that one was shown: a message means the work was refused.
class CliMessages : public Messages {
public:
    void Error(const std::string& sText, bool) override { Print(sText); }
    void Notice(const std::string& sText) override { Print(sText); }
    void PlatformError(const std::string& sText) override { Print(sText); }
    bool AnyShown() const { return m_bShown; }

private:
    void Print(const std::string& sText) {
        std::fprintf(stderr, "%s\n", sText.c_str());
        m_bShown = true;
    }
    bool m_bShown = false;
};

// The words of a command: positional arguments, valued options (--name value...) and flags.
struct CommandLine {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> flags;
    std::string sError;

    bool Has(const std::string& sFlag) const {
        for (const std::string& f : flags)
            if (f == sFlag) return true;
        return false;
    }
};

bool IsOption(const std::string& sWord) { return sWord.rfind("--", 0) == 0; }

// valued: each option that takes values, with how many. A value may not look like an option
// (a forgotten value would swallow the next option), and no option may be given twice.
CommandLine ParseWords(int argc, char** argv, const std::map<std::string, int>& valued,
                       const std::vector<std::string>& allowedFlags) {
    CommandLine line;
    for (int i = 2; i < argc && line.sError.empty(); ++i) {
        const std::string word = argv[i];
        if (!IsOption(word)) {
            line.positional.push_back(word);
            continue;
        }
        if (line.options.count(word) || line.Has(word)) {
            line.sError = word + " is given twice";
        } else if (auto it = valued.find(word); it != valued.end()) {
            std::vector<std::string> values;
            for (int k = 0; k < it->second && i + 1 < argc && !IsOption(argv[i + 1]); ++k)
                values.push_back(argv[++i]);
            if (static_cast<int>(values.size()) < it->second)
                line.sError = word + " needs " + std::to_string(it->second) + " value(s)";
            else line.options[word] = std::move(values);
        } else if (std::find(allowedFlags.begin(), allowedFlags.end(), word) !=
                   allowedFlags.end()) {
            line.flags.push_back(word);
        } else {
            line.sError = "unknown option " + word;
        }
    }
    return line;
}

int UsageError(const std::string& sWhy) {
    std::fprintf(stderr, "tessaly-cli: %s\n%s", sWhy.c_str(), kUsage);
    return kExitUsage;
}

// The settings the window's fields hold, from the options.
struct Settings {
    int iBlock = 1024;
    double dRange = 60.0;
    bool bLog = true;
    int iRate = 44100;
};

std::optional<Settings> ReadSettings(const CommandLine& line, std::string& sError) {
    Settings settings;
    if (auto it = line.options.find("--block"); it != line.options.end()) {
        const std::optional<int> iBlock = ParseInt(it->second[0]);
        if (!iBlock || *iBlock < 32 || *iBlock > 16384 || (*iBlock & (*iBlock - 1)) != 0) {
            sError = "--block takes a power of two from 32 to 16384";
            return std::nullopt;
        }
        settings.iBlock = *iBlock;
    }
    if (auto it = line.options.find("--range"); it != line.options.end()) {
        const std::optional<double> dRange = ParseDouble(it->second[0]);
        if (!dRange) {
            sError = "--range takes a number of decibels";
            return std::nullopt;
        }
        settings.dRange = *dRange;
    }
    if (auto it = line.options.find("--rate"); it != line.options.end()) {
        const std::optional<int> iRate = ParseInt(it->second[0]);
        if (!iRate) {
            sError = "--rate takes a sample rate in Hz";
            return std::nullopt;
        }
        if (!SampleRateInRange(*iRate)) {
            sError = RateRefusal(*iRate);
            return std::nullopt;
        }
        settings.iRate = *iRate;
    }
    settings.bLog = !line.Has("--linear");
    return settings;
}

// Progress on stderr only where somebody watches it.
std::unique_ptr<Progress> MakeProgress() {
    if (isatty(STDERR_FILENO)) return std::make_unique<TerminalProgress>();
    return std::make_unique<Progress>();
}

bool SavePicture(const Bitmap& picture, const std::string& sName) {
    QString sError;
    if (picture.Save(NameFromBytes(sName), &sError)) return true;
    ShowPlatformError(CanNotWrite(sName, sError.toStdString()));
    return false;
}

// Both pictures of a stereo sound, or neither: a failure leaves both earlier files.
bool SavePair(const Bitmap& a, const std::string& sNameA, const Bitmap& b,
              const std::string& sNameB) {
    QString sError;
    int iFailed = 0;
    if (Bitmap::SaveTogether({{&a, NameFromBytes(sNameA)}, {&b, NameFromBytes(sNameB)}}, &sError,
                             &iFailed))
        return true;
    ShowPlatformError(CanNotWrite(iFailed == 0 ? sNameA : sNameB, sError.toStdString()));
    return false;
}

bool LoadPicture(Bitmap& picture, const std::string& sName) {
    QString sError;
    if (picture.Load(NameFromBytes(sName), &sError)) return true;
    ShowPlatformError(CanNotRead(sName, sError.toStdString()));
    return false;
}

// The channel question of a stereo file answered from --channel (stereo when not given);
// false for an answer that is none of the three.
bool AnswerChannelQuestion(const CommandLine& line) {
    int iChoice = 1;
    if (auto it = line.options.find("--channel"); it != line.options.end()) {
        const std::map<std::string, int> choices = {{"left", 0}, {"stereo", 1}, {"right", 2}};
        auto found = choices.find(it->second[0]);
        if (found == choices.end()) return false;
        iChoice = found->second;
    }
    SetChooseChannel([iChoice](const std::string&, int* pChannel) { *pChannel = iChoice; });
    return true;
}

// Which channels of a file of more than two were used: the answer's, said, never a silent mix.
void TellChannelsOfMany(const std::string& sName, int iUsed) {
    SoundFileInfo info;
    std::string sReason;
    if (!ReadSoundFileInfo(sName, info, sReason) || info.iChannels <= 2) return;
    if (iUsed == 2) std::printf("channels 1 and 2 of %d used\n", info.iChannels);
    else std::printf("channel %d of %d used\n", ChannelChoice == 2 ? 2 : 1, info.iChannels);
}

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

    Bitmap imageA, imageB;
    int iChannels = 0, iRate = 0;
    std::unique_ptr<Progress> pProgress = MakeProgress();
    SoundToImages(line.positional[0], &imageA, &imageB, iChannels, iRate, settings->dRange,
                  2 * settings->iBlock, settings->bLog, pProgress.get());
    pProgress.reset();
    if (messages.AnyShown() || imageA.IsEmpty()) return kExitRefused;

    auto itB = line.options.find("--out-b");
    const bool bSaved = iChannels == 2 && itB != line.options.end()
                            ? SavePair(imageA, line.positional[1], imageB, itB->second[0])
                            : SavePicture(imageA, line.positional[1]);
    if (!bSaved) return kExitRefused;
    // The result is told only once it is written.
    std::printf("sample rate %d Hz, %d channel(s) used\n", iRate, iChannels);
    TellChannelsOfMany(line.positional[0], iChannels);
    if (iChannels == 2 && itB == line.options.end())
        std::printf("second channel not written: no --out-b given\n");
    return 0;
}

std::optional<PhaseModel> ReadPhase(const CommandLine& line) {
    auto it = line.options.find("--phase");
    if (it == line.options.end() || it->second[0] == "simple") return PhaseModel::Simple;
    if (it->second[0] == "rebuilt") return PhaseModel::Rebuilt;
    return std::nullopt;
}

// How much of the original stands in the sound written.
void TellWhatWasKept(const SoundSource& source, const Bitmap& a, const Bitmap& b, bool bStereo,
                     int N) {
    if (!SourceFitsPictures(source, &a, &b, bStereo, N)) {
        std::printf("the original does not fit these pictures (its channels, block or length): "
                    "phases rebuilt throughout\n");
        return;
    }
    for (int c = 0; c < (bStereo ? 2 : 1); ++c) {
        const std::vector<bool> changed =
            ChangedColumns(c == 0 ? a : b, c == 0 ? source.columnsA : source.columnsB);
        const long long iChanged = std::count(changed.begin(), changed.end(), true);
        std::printf("picture %c: %lld of %zu columns changed\n", c == 0 ? 'a' : 'b', iChanged,
                    changed.size());
    }
}

// False, after saying so, for a stereo pair of pictures of unequal widths.
bool SameWidths(const Bitmap& a, const std::string& sNameA, const Bitmap& b,
                const std::string& sNameB) {
    if (a.Width() == b.Width()) return true;
    ShowError("The pictures differ in width: " + sNameA + " is " + std::to_string(a.Width()) +
              " pixels wide, " + sNameB + " " + std::to_string(b.Width()) + ".");
    return false;
}

// The original the pictures were made from, analysed again with the same settings: its
// samples and which columns of its pictures the given ones still are. False after a message.
bool ReadOriginal(const std::string& sName, const Settings& settings, SoundSource& source,
                  CliMessages& messages) {
    Bitmap a, b;
    int iChannels = 0, iRate = 0;
    std::unique_ptr<Progress> pProgress = MakeProgress();
    SoundToImages(sName, &a, &b, iChannels, iRate, settings.dRange, 2 * settings.iBlock,
                  settings.bLog, pProgress.get(), &source);
    return !messages.AnyShown() && source.HasSamples();
}

// The kind an original's kept samples are written back as by the output's ending: the
// original's depth (24 bits for a float original written as FLAC, which holds no floats).
SoundFileKind KindKeeping(SoundFileKind original, const std::string& sOutput) {
    const char* pDepth = original == SoundFileKind::WavFloat ? "float"
                         : IsDeepKind(original)              ? "24"
                                                             : "16";
    std::string sReason;
    if (const std::optional<SoundFileKind> kind = SoundFileKindFor(sOutput, pDepth, sReason))
        return *kind;
    return *SoundFileKindFor(sOutput, "24", sReason);
}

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
                                        {"--linear"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2) return UsageError("img2wav takes IN_a and OUT.wav");
    std::string sError;
    const std::optional<Settings> settings = ReadSettings(line, sError);
    if (!settings) return UsageError(sError);
    const std::optional<PhaseModel> phase = ReadPhase(line);
    if (!phase) return UsageError("--phase takes simple or rebuilt");
    const auto itOriginal = line.options.find("--original");
    const bool bOriginal = itOriginal != line.options.end();
    if (bOriginal && line.options.count("--phase"))
        return UsageError("--original and --phase do not go together");
    if (line.options.count("--channel") && !bOriginal)
        return UsageError("--channel goes with --original");
    if (!AnswerChannelQuestion(line)) return UsageError("--channel takes left, stereo or right");
    const auto itBits = line.options.find("--bits");
    const bool bBits = itBits != line.options.end();
    std::string sKindError;
    std::optional<SoundFileKind> kind =
        SoundFileKindFor(line.positional[1], bBits ? itBits->second[0] : "16", sKindError);
    if (!kind) return UsageError(line.positional[1] + ": " + sKindError);

    Bitmap imageA, imageB;
    if (!LoadPicture(imageA, line.positional[0])) return kExitRefused;
    auto itB = line.options.find("--in-b");
    const bool bStereo = itB != line.options.end();
    if (bStereo && !LoadPicture(imageB, itB->second[0])) return kExitRefused;
    // The sound's length comes from picture a: b would be cut or padded with silence.
    if (bStereo && !SameWidths(imageA, line.positional[0], imageB, itB->second[0]))
        return kExitRefused;
    SoundSource source;
    if (bOriginal && !ReadOriginal(itOriginal->second[0], *settings, source, messages))
        return kExitRefused;
    if (bOriginal && !bBits) kind = KindKeeping(source.ownKind, line.positional[1]);
    const int iRate =
        bOriginal && !line.options.count("--rate") ? source.iSampleRate : settings->iRate;

    std::unique_ptr<Progress> pProgress = MakeProgress();
    const SoundRequest request{.pImageA = &imageA,
                               .pImageB = &imageB,
                               .stereo = bStereo,
                               .rangeDb = settings->dRange,
                               .iBlockSize = settings->iBlock,
                               .logScale = settings->bLog,
                               .phase = bOriginal ? PhaseModel::Kept : *phase,
                               .pSource = &source,
                               .pProgress = pProgress.get()};
    SoundSamples sound;
    const bool bMade = MakeSound(request, sound);
    pProgress.reset();
    if (!bMade) return kExitRefused;
    if (!SaveSound(line.positional[1], *kind, sound, iRate)) return kExitRefused;
    std::printf("%d frames, %d channel(s) at %d Hz\n", sound.iFrames, bStereo ? 2 : 1, iRate);
    if (bOriginal) TellWhatWasKept(source, imageA, imageB, bStereo, settings->iBlock);
    return 0;
}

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
    std::printf("format %s\ndepth %s\nchannels %d\nrate %d\nframes %lld\n", info.sFormat.c_str(),
                info.sDepth.c_str(), info.iChannels, info.iSampleRate, info.iFrames);
    if (info.bWavReader)
        std::printf("data offset %d\ndata size %d\n", info.iDataOffset, info.iDataSize);
    return 0;
}

int Warp(int argc, char** argv, CliMessages& messages) {
    const CommandLine line = ParseWords(argc, argv, {{"--grid", 1}}, {"--resample"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2 || !line.options.count("--grid"))
        return UsageError("warp takes IN, OUT and --grid GRID.json");
    GridState grid;
    std::string sError;
    if (!ReadGridFile(line.options.at("--grid")[0], grid, sError)) {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return kExitRefused;
    }
    SizeSurface box(grid.iBoxWidth, grid.iBoxHeight); // the lattice's scale, no pixels
    TGridedImage image(&box);
    if (!LoadPicture(*image.GetBitmap(), line.positional[0])) return kExitRefused;
    image.SetGridSize(grid.iDimX, grid.iDimY);
    for (int i = 0; i < grid.iDimX; ++i)
        for (int j = 0; j < grid.iDimY; ++j) {
            const GridNodeState& n = grid.nodes[static_cast<std::size_t>(i) * grid.iDimY + j];
            image.PlaceNode(i, j, n.x, n.y, n.bMoved);
        }
    std::unique_ptr<Progress> pProgress = MakeProgress();
    const std::unique_ptr<Bitmap> pWarped = image.Warped(pProgress.get(), line.Has("--resample"));
    pProgress.reset();
    if (!pWarped) {
        if (!messages.AnyShown()) ShowError("Can not warp " + line.positional[0]);
        return kExitRefused;
    }
    return SavePicture(*pWarped, line.positional[1]) ? 0 : kExitRefused;
}

int Grid(int argc, char** argv, CliMessages&) {
    const CommandLine line = ParseWords(argc, argv, {{"--box", 2}, {"--dim", 2}}, {});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 1 || !line.options.count("--box") || !line.options.count("--dim"))
        return UsageError("grid takes --box W H, --dim X Y and OUT.json");
    const std::vector<std::string>& box = line.options.at("--box");
    const std::vector<std::string>& dim = line.options.at("--dim");
    const std::optional<int> w = ParseInt(box[0]), h = ParseInt(box[1]);
    const std::optional<int> x = ParseInt(dim[0]), y = ParseInt(dim[1]);
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxBoxSide || *h > kMaxBoxSide)
        return UsageError("--box takes a width and a height from 1 to " +
                          std::to_string(kMaxBoxSide));
    if (!x || !y || *x < kMinDim || *y < kMinDim || *x > kMaxDim || *y > kMaxDim)
        return UsageError("--dim takes columns and rows of nodes from " + std::to_string(kMinDim) +
                          " to " + std::to_string(kMaxDim));
    std::string sError;
    if (!WriteGridFile(line.positional[0], RegularGrid(*w, *h, *x, *y), sError)) {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return kExitRefused;
    }
    return 0;
}

// What the edit command does to the pixels of its rectangle.
struct PixelEdit {
    bool bErase = false; // else a gain of dGainDb
    double dGainDb = 0.0;
    TTimeBandRect rect;
};

// --erase or --gain DB, and --rect T0 T1 F0 F1 with T0 <= T1 and F0 <= F1.
std::optional<PixelEdit> ReadPixelEdit(const CommandLine& line, std::string& sError) {
    PixelEdit edit;
    edit.bErase = line.Has("--erase");
    const auto itGain = line.options.find("--gain");
    if (edit.bErase == (itGain != line.options.end())) {
        sError = edit.bErase ? "--erase and --gain do not go together"
                             : "edit takes --erase or --gain DB";
        return std::nullopt;
    }
    if (!edit.bErase) {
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

bool EndsInAnyCase(const std::string& sName, const std::string& sEnding) {
    if (sName.size() < sEnding.size()) return false;
    for (std::size_t i = 0; i < sEnding.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(sName[sName.size() - sEnding.size() + i])) !=
            sEnding[i])
            return false;
    return true;
}

// The options that go with a sound, or with pictures, as IN is; empty when all fit.
std::string EditKindError(const CommandLine& line, bool bSound) {
    const std::string& sOut = line.positional[1];
    const bool bSoundOut = EndsInAnyCase(sOut, ".wav") || EndsInAnyCase(sOut, ".flac");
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
    else GainPixels(picture, runs, edit.dGainDb, settings.dRange, settings.bLog);
}

void TellEdited(const TRectPixels& pixels, int N, int iRate) {
    std::printf("columns %d to %d (%s s to %s s), bins %d to %d (%s Hz to %s Hz) edited\n",
                pixels.x0, pixels.x1, Number(SecondsOfColumn(pixels.x0, N, iRate)).c_str(),
                Number(SecondsOfColumn(pixels.x1, N, iRate)).c_str(), pixels.k0, pixels.k1,
                Number(HertzAtRow(N - 1 - pixels.k0, N, iRate)).c_str(),
                Number(HertzAtRow(N - 1 - pixels.k1, N, iRate)).c_str());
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
    TellEdited(pixels, N, settings.iRate);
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
    std::unique_ptr<Progress> pProgress = MakeProgress();
    SoundToImages(sIn, &a, &b, iChannels, iRate, settings.dRange, 2 * N, settings.bLog,
                  pProgress.get(), &source);
    if (messages.AnyShown() || a.IsEmpty() || !source.HasSamples()) return kExitRefused;
    TRectPixels pixels;
    const TPixelRuns runs = RectRuns(edit, sIn, a.Width(), N, iRate, pixels);
    if (runs.empty()) return kExitRefused;
    const bool bStereo = iChannels == 2;
    ApplyEdit(a, runs, edit, settings);
    if (bStereo) ApplyEdit(b, runs, edit, settings);

    const SoundRequest request{.pImageA = &a,
                               .pImageB = &b,
                               .stereo = bStereo,
                               .rangeDb = settings.dRange,
                               .iBlockSize = N,
                               .logScale = settings.bLog,
                               .phase = PhaseModel::Kept,
                               .pSource = &source,
                               .pProgress = pProgress.get()};
    SoundSamples sound;
    const bool bMade = MakeSound(request, sound);
    pProgress.reset();
    if (!bMade || !SaveSound(sOut, KindKeeping(source.ownKind, sOut), sound, iRate))
        return kExitRefused;
    TellEdited(pixels, N, iRate);
    std::printf("%d frames, %d channel(s) at %d Hz\n", sound.iFrames, iChannels, iRate);
    TellChannelsOfMany(sIn, iChannels);
    TellWhatWasKept(source, a, b, bStereo, N);
    return 0;
}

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
                                         {"--channel", 1}},
                                        {"--erase", "--linear"});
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

// --help (-h) and --version answer wherever they stand, before anything is checked.
std::optional<int> AnswerQuestions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (word == "--version") {
            std::printf("tessaly-cli %s\n", TESSALY_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

// Takes --threads N out of the words after the command and fixes the worker count from it;
// false, with sError, for a value that is no count or an option given twice.
bool TakeThreadsOption(int& argc, char** argv, std::string& sError) {
    std::optional<int> iThreads;
    int iKept = 2;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) != "--threads") {
            argv[iKept++] = argv[i];
            continue;
        }
        if (iThreads) {
            sError = "--threads is given twice";
            return false;
        }
        iThreads = i + 1 < argc ? ParseWorkerCount(argv[++i]) : std::nullopt;
        if (!iThreads) {
            sError =
                "--threads takes a number of threads from 1 to " + std::to_string(kMostWorkers);
            return false;
        }
    }
    argc = std::min(argc, iKept);
    if (iThreads) SetWorkerCount(*iThreads);
    return true;
}

int Run(int argc, char** argv) {
    if (const std::optional<int> iAnswered = AnswerQuestions(argc, argv)) return *iAnswered;
    if (argc < 2) return UsageError("no command given");
    if (std::string sError; !TakeThreadsOption(argc, argv, sError)) return UsageError(sError);
    CliMessages messages;
    SetMessages(&messages);
    const std::string sCommand = argv[1];
    int iResult = kExitUsage;
    if (sCommand == "wav2img") iResult = Wav2Img(argc, argv, messages);
    else if (sCommand == "img2wav") iResult = Img2Wav(argc, argv, messages);
    else if (sCommand == "wavinfo") iResult = WavInfo(argc, argv, messages);
    else if (sCommand == "warp") iResult = Warp(argc, argv, messages);
    else if (sCommand == "grid") iResult = Grid(argc, argv, messages);
    else if (sCommand == "edit") iResult = Edit(argc, argv, messages);
    else iResult = UsageError("unknown command " + sCommand);
    SetMessages(nullptr);
    return iResult;
}

} // namespace
} // namespace tessaly

int main(int argc, char** argv) {
    tessaly::PrepareProcessForWrites();
    tessaly::SetBlockFileWriter(&tessaly::WriteBytesAtomically);
    QCoreApplication application(argc, argv);
    try {
        return tessaly::Run(argc, argv);
    } catch (const std::bad_alloc&) { // what the operations' own checks did not foresee
        std::fprintf(stderr, "Not enough memory!\n");
        return tessaly::kExitRefused;
    }
}

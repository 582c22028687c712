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
#include "SoundFile.h"
#include "Spectrogram.h"
#include "TerminalProgress.h"
#include "Wav.h"

#include <QCoreApplication>

#include <algorithm>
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
    if (bStereo && imageB.Width() != imageA.Width()) {
        ShowError("The pictures differ in width: " + line.positional[0] + " is " +
                  std::to_string(imageA.Width()) + " pixels wide, " + itB->second[0] + " " +
                  std::to_string(imageB.Width()) + ".");
        return kExitRefused;
    }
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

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
//   tessaly-cli edit IN OUT --erase|--gain DB|--repair [--across time|frequency]
//                    SELECTION... [--invert] [--in-b IN_b --out-b OUT_b]
//                    [--rate HZ] [--block N] [--range DB] [--linear] [--channel ...]
//   tessaly-cli --help | --version
// Every command also takes --threads N.
//
// The program's messages go to stderr; the exit status is 0 on success, 1 when a message
// refused the work, 2 for a command line that does not parse.
//
// Each command lives in its own file (Commands.h) beside the one parser of their words
// (CommandLine.h) and what they share (CommandSupport.h).
#include "Block.h"
#include "Commands.h"
#include "FileWrite.h"
#include "Parallel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <string>

namespace tessaly::cli {
namespace {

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

// The commands by name; a new command is a row here and its own file.
struct Command {
    const char* pName;
    int (*fnRun)(int argc, char** argv, CliMessages& messages);
};
constexpr Command kCommands[] = {{"wav2img", Wav2Img}, {"img2wav", Img2Wav}, {"wavinfo", WavInfo},
                                 {"warp", Warp},       {"grid", Grid},       {"edit", Edit}};

int Run(int argc, char** argv) {
    if (const std::optional<int> iAnswered = AnswerQuestions(argc, argv)) return *iAnswered;
    if (argc < 2) return UsageError("no command given");
    if (std::string sError; !TakeThreadsOption(argc, argv, sError)) return UsageError(sError);
    CliMessages messages;
    SetMessages(&messages);
    const std::string sCommand = argv[1];
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command& c) { return sCommand == c.pName; });
    const int iResult = it != std::end(kCommands) ? it->fnRun(argc, argv, messages)
                                                  : UsageError("unknown command " + sCommand);
    SetMessages(nullptr);
    return iResult;
}

} // namespace
} // namespace tessaly::cli

int main(int argc, char** argv) {
    tessaly::PrepareProcessForWrites();
    tessaly::SetBlockFileWriter(&tessaly::WriteBytesAtomically);
    QCoreApplication application(argc, argv);
    try {
        return tessaly::cli::Run(argc, argv);
    } catch (const std::bad_alloc&) { // what the operations' own checks did not foresee
        std::fprintf(stderr, "Not enough memory!\n");
        return tessaly::cli::kExitRefused;
    }
}

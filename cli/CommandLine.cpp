/*
 * Sorts the words after the command name into positionals, valued options and flags, then turns
 * those into settings and an answer to the channel question. ParseWords comes first and leaves its
 * first complaint in sError, which a command checks before using the rest. ReadSettings and
 * AnswerChannelQuestion read an option's first value without testing that it exists, relying on
 * ParseWords to store an option only with its full count. The channel answer is not returned but
 * installed as a callback through SetChooseChannel, so it has to be in place before a sound is
 * read.
 */
#include "CommandLine.h"

#include "Parse.h"
#include "Wav.h"

#include <algorithm>

namespace tessaly::cli {

// Nothing ties this text to the option tables the commands hand to ParseWords, so an option added,
// renamed or given another number of values there has to be changed here by hand.
const char kUsage[] =
    "usage:\n"
    "  tessaly-cli wav2img IN.wav OUT_a.bmp [--out-b OUT_b.bmp] [--block N] [--range DB]\n"
    "                      [--linear] [--channel left|stereo|right]\n"
    "  tessaly-cli img2wav IN_a [--in-b IN_b] OUT.wav|OUT.flac [--bits 16|24|float]\n"
    "                      [--block N] [--range DB] [--linear] [--rate HZ]\n"
    "                      [--phase simple|rebuilt]\n"
    "                      [--original SOURCE.wav [--channel left|stereo|right]] [--no-clip]\n"
    "  tessaly-cli wavinfo IN.wav\n"
    "  tessaly-cli warp IN OUT --grid GRID.json [--resample]\n"
    "  tessaly-cli grid --box W H --dim X Y OUT.json\n"
    "  tessaly-cli edit IN OUT --erase|--gain DB|--repair [--across time|frequency]\n"
    "                   SELECTION... [--invert]\n"
    "                   [--in-b IN_b --out-b OUT_b] [--rate HZ] [--block N] [--range DB]\n"
    "                   [--linear] [--channel left|stereo|right] [--no-clip]\n"
    "    SELECTION: --rect T0 T1 F0 F1 | --band F0 F1 | --polygon T,F T,F T,F ... |\n"
    "               --wand T F DB | --partial T0 T1 F [--overtones K] [--width HZ]\n"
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
    "A kept sound is made in floats: what an edit lifts past full scale is kept in a float WAV;\n"
    "a 16- or 24-bit file clips it, and the count of samples clipped is printed (--no-clip:\n"
    "nothing is written, the status is 1).\n"
    "edit erases to black (--erase) or makes louder or quieter (--gain DB) the pixels of a\n"
    "selection: the union of its parts, each any number of times, all others with --invert.\n"
    "Column x stands for its frame's centre (x + 1) N / rate s, bin k (row N - 1 - k) for\n"
    "k rate / 2N Hz. --rect: the columns in [T0, T1] by the bins in [F0, F1]; --band: the\n"
    "bins in [F0, F1] over all columns; --polygon: the pixels whose (time, frequency) lies\n"
    "inside the corners' polygon; --wand: the pixels 8-connected to the one nearest (T, F)\n"
    "through levels within DB of its level; --partial: the peak nearest F at the column\n"
    "nearest T0 followed to T1 (the peak nearest the last within 2 bins, until it falls 24 dB\n"
    "below the first), with its multiples up to K (every one below the top by default),\n"
    "each HZ wide (by default its own width, at least 5 bins). Levels are the greys read\n"
    "through --range and --linear. Cut to the picture. In log scale a gain shifts the greys by\n"
    "DB x 255 / range, in linear scale it multiplies them by 10^(DB / 20); rounded, held to\n"
    "0..255. --repair fills the pixels from those around them: across time (partials\n"
    "continued, the noise floor drawn through) for a rectangle of fewer columns than rows,\n"
    "else across frequency (from the rows above and below); --across chooses.\n"
    "IN and OUT are pictures N rows high (--in-b and --out-b for the second of a\n"
    "stereo pair), or IN is a sound (by its ending) and OUT a .wav or .flac: the sound is\n"
    "analysed at its own rate, edited, and made again with the sound itself kept wherever\n"
    "its pictures are unchanged (as img2wav --original does), at its own depth, so that only\n"
    "the edited stretch changes. With stereo, one selection stands for both pictures, read\n"
    "from a (the wand and the partial); --channel left or right edits that picture alone\n"
    "(and right reads b).\n"
    "--threads N (1 to 64), with any command, sets the worker threads; without it the\n"
    "TESSALY_THREADS environment variable does, else the CPUs the process may use. The\n"
    "results are the same whatever the number.\n";

// Matches the whole word with its dashes, and looks at flags only: a valued option such as --rate
// is found in options instead.
bool CommandLine::Has(const std::string& sFlag) const {
    return std::find(flags.begin(), flags.end(), sFlag) != flags.end();
}

namespace {

// With a start position of 0, rfind can match only at the beginning, so this is a prefix test. A
// single dash does not count, which lets negative numbers through as values, as in "--gain -6".
bool IsOption(const std::string& sWord) { return sWord.rfind("--", 0) == 0; }

} // namespace

// Positionals and options may be mixed in any order: "a.wav --block 512 b.bmp --linear" gives the
// positionals a.wav and b.bmp, the option --block with 512 and the flag --linear.
CommandLine ParseWords(int argc, char** argv, const std::map<std::string, int>& valued,
                       const std::vector<std::string>& allowedFlags) {
    CommandLine line;
    // Starts at 2 because argv[1] is the command's name. The test of sError ends the loop at the
    // first complaint, so a later one can not replace it.
    for (int i = 2; i < argc && line.sError.empty(); ++i) {
        const std::string word = argv[i];
        if (!IsOption(word)) {
            line.positional.push_back(word);
            continue;
        }
        // Tested before the lookup, since storing the option again would silently replace its
        // earlier values.
        if (line.options.count(word) || line.Has(word)) {
            line.sError = word + " is given twice";
        } else if (auto it = valued.find(word); it != valued.end()) {
            std::vector<std::string> values;
            // Stops at the end of the line or at the next option, and ++i consumes each value so
            // that the outer loop does not take it for a positional. For "--box 640 --dim 8 8" one
            // value is gathered, --dim stops the loop, and the count of 2 is not reached.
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

// Returns the status so that a command can leave with "return UsageError(...)". The reason is
// passed as an argument, not as the format, so a percent sign in a user's word is printed as it
// is.
int UsageError(const std::string& sWhy) {
    std::fprintf(stderr, "tessaly-cli: %s\n%s", sWhy.c_str(), kUsage);
    return kExitUsage;
}

// An option not given leaves the default of Settings in place. The first bad value ends the
// reading with its reason in sError; on success sError is left untouched.
std::optional<Settings> ReadSettings(const CommandLine& line, std::string& sError) {
    Settings settings;
    if (auto it = line.options.find("--block"); it != line.options.end()) {
        const std::optional<int> iBlock = ParseInt(it->second[0]);
        // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 &
        // 999 is 992. Zero would pass that test too, so the lower bound has to stay. The check for
        // an empty result comes first because the others read the value.
        if (!iBlock || *iBlock < 32 || *iBlock > 16384 || (*iBlock & (*iBlock - 1)) != 0) {
            sError = "--block takes a power of two from 32 to 16384";
            return std::nullopt;
        }
        settings.iBlock = *iBlock;
    }
    if (auto it = line.options.find("--range"); it != line.options.end()) {
        // Only the form of the number is checked here, not its sign; Edit itself refuses a range
        // of 0 or less.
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
        // Kept apart from the parse above so that a number outside the limits gets its own message
        // instead of being called no number.
        if (!SampleRateInRange(*iRate)) {
            sError = RateRefusal(*iRate);
            return std::nullopt;
        }
        settings.iRate = *iRate;
    }
    settings.bLog = !line.Has("--linear");
    return settings;
}

// The choice is 0 for left, 1 for stereo and 2 for right. An unknown word returns before the
// callback is set, so whatever answer was installed earlier stays.
bool AnswerChannelQuestion(const CommandLine& line) {
    int iChoice = 1;
    if (auto it = line.options.find("--channel"); it != line.options.end()) {
        const std::map<std::string, int> choices = {{"left", 0}, {"stereo", 1}, {"right", 2}};
        auto found = choices.find(it->second[0]);
        if (found == choices.end()) return false;
        iChoice = found->second;
    }
    // The choice is captured by value because the callback is called after this function has
    // returned. It ignores the file's name, so every file asked about gets the same answer.
    SetChooseChannel([iChoice](const std::string&, int* pChannel) { *pChannel = iChoice; });
    return true;
}

} // namespace tessaly::cli

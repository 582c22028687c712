// The words every command of tessaly-cli is given, parsed one way: positional arguments,
// valued options and flags; the settings the window's fields hold; the exit statuses and the
// messages printed on stderr.
#pragma once

#include "Messages.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::cli {

// The text --help prints and a command line that does not parse ends with.
extern const char kUsage[];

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

    bool Has(const std::string& sFlag) const;
};

// The words after the command (argv[2] on). valued: each option that takes values, with how
// many. A value may not look like an option (a forgotten value would swallow the next option),
// and no option may be given twice.
CommandLine ParseWords(int argc, char** argv, const std::map<std::string, int>& valued,
                       const std::vector<std::string>& allowedFlags);

// Says why on stderr, with the usage; the status of a command line that does not parse.
int UsageError(const std::string& sWhy);

// The settings the window's fields hold, from the options.
struct Settings {
    int iBlock = 1024;
    double dRange = 60.0;
    bool bLog = true;
    int iRate = 44100;
};

// --block, --range, --rate and --linear, each checked as the window's fields are.
std::optional<Settings> ReadSettings(const CommandLine& line, std::string& sError);

// The channel question of a stereo file answered from --channel (stereo when not given);
// false for an answer that is none of the three.
bool AnswerChannelQuestion(const CommandLine& line);

} // namespace tessaly::cli

// Saves onto targets of every kind, alone or two together, with a writer that may give up
// part-way. Input: per target a kind byte and a name-length byte, then a byte of choices
// (two targets or one; does the writer fail, after how many bytes), then the content.
// What must hold: a save succeeds exactly when every target is new, a regular file the user may
// write, or a link to one, and the writer finishes; a success leaves the new content at every
// target, a failure leaves every target as it was; no other file is ever left in the folder.
#include "FileWrite.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum Kind : int {
    kNew,
    kRegular,
    kReadOnly,
    kFolder,
    kFifo,
    kLinkToNothing,
    kLinkToRegular,
    kLinkToFolder,
    kLinkLoop,
    kInMissingFolder,
    kKinds
};

// One scratch folder per process in TMPDIR (or /tmp), removed at exit; emptied before every
// input.
const fs::path& Scratch() {
    static const fs::path* pDir = [] { // never destroyed: the exit handler still needs it
        std::string sTemplate = (fs::temp_directory_path() / "tessaly-fuzz-write-XXXXXX").string();
        if (!::mkdtemp(sTemplate.data())) std::abort();
        std::atexit([] { fs::remove_all(Scratch()); });
        return new fs::path(sTemplate);
    }();
    return *pDir;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What stands at a name: its kind, a link's text, a regular file's bytes.
std::string Describe(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status)) return "link " + fs::read_symlink(path).string();
    if (fs::is_directory(status)) return "folder";
    if (fs::is_fifo(status)) return "FIFO";
    if (fs::is_regular_file(status)) return "file " + ReadAll(path);
    return "nothing";
}

// A broken rule ends the run at once; the input reproduces the folder, so it goes first.
void Check(bool bHolds) {
    if (bHolds) return;
    fs::remove_all(Scratch());
    __builtin_trap();
}

struct Target {
    fs::path path;    // the name saved to
    fs::path content; // where the new content lands: the name, or the file a link names
    bool bMayWrite = false;
};

// Sets up a target of the kind under a name of 1 to 256 bytes (256: too long for any folder).
Target Make(int iKind, int iNameLength, char cName, int iIndex) {
    const fs::path& dir = Scratch();
    const std::string sName(static_cast<std::size_t>(iNameLength), cName);
    const fs::path aside = dir / ("aside" + std::to_string(iIndex));
    Target t{dir / sName, dir / sName, false};
    const bool bNameFits = iNameLength <= 255;
    std::error_code error;
    switch (iKind) {
    case kNew:
        t.bMayWrite = bNameFits;
        break;
    case kRegular:
    case kReadOnly:
        if (!bNameFits) break;
        std::ofstream(t.path, std::ios::binary) << "earlier " << iIndex;
        if (iKind == kReadOnly) ::chmod(t.path.c_str(), 0444);
        t.bMayWrite = iKind == kRegular || ::geteuid() == 0; // root may, as with cp
        break;
    case kFolder:
        fs::create_directory(t.path, error);
        break;
    case kFifo:
        ::mkfifo(t.path.c_str(), 0644);
        break;
    case kLinkToNothing:
        fs::create_symlink(aside, t.path, error);
        break;
    case kLinkToRegular:
        std::ofstream(aside, std::ios::binary) << "aside " << iIndex;
        fs::create_symlink(aside, t.path, error);
        t.content = aside;
        t.bMayWrite = bNameFits;
        break;
    case kLinkToFolder:
        fs::create_directory(aside, error);
        fs::create_symlink(aside, t.path, error);
        break;
    case kLinkLoop:
        fs::create_symlink(sName, t.path, error);
        break;
    case kInMissingFolder:
        t.path = t.content = dir / "missing" / sName;
        break;
    }
    return t;
}

// The whole folder, with what stands at every name.
std::set<std::string> Snapshot() {
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(Scratch()))
        entries.insert(entry.path().filename().string() + ": " + Describe(entry.path()));
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    if (iSize < 5) return 0;
    for (const auto& entry : fs::directory_iterator(Scratch())) fs::remove_all(entry.path());
    const bool bTwo = pData[4] & 1, bWriterFails = pData[4] & 2;
    const std::string sContent(reinterpret_cast<const char*>(pData + 5), iSize - 5);
    const std::size_t iFailAfter = pData[4] >> 2;

    std::vector<Target> targets;
    for (int i = 0; i < (bTwo ? 2 : 1); ++i)
        targets.push_back(Make(pData[2 * i] % kKinds, 1 + pData[2 * i + 1], "ab"[i], i));
    const std::set<std::string> before = Snapshot();

    const auto writer = [&](QIODevice& file, QString& sReason) {
        if (!bWriterFails)
            return file.write(sContent.data(), sContent.size()) == qint64(sContent.size());
        const std::size_t n = std::min(iFailAfter, sContent.size());
        file.write(sContent.data(), static_cast<qint64>(n));
        sReason = QStringLiteral("gave up");
        return false;
    };
    bool bSaved = false;
    if (bTwo) {
        bSaved = WriteFilesTogether({{QString::fromStdString(targets[0].path.string()), writer},
                                     {QString::fromStdString(targets[1].path.string()), writer}});
    } else {
        bSaved = WriteFileAtomically(QString::fromStdString(targets[0].path.string()), writer);
    }

    const bool bMayWrite =
        std::all_of(targets.begin(), targets.end(), [](const Target& t) { return t.bMayWrite; });
    Check(bSaved == (bMayWrite && !bWriterFails));
    if (!bSaved) {
        Check(Snapshot() == before);
        return 0;
    }
    std::set<std::string> after = before;
    for (const Target& t : targets) {
        Check(ReadAll(t.content) == sContent);
        const std::string sName = t.content.filename().string();
        for (auto it = after.begin(); it != after.end();)
            it = it->rfind(sName + ": ", 0) == 0 ? after.erase(it) : std::next(it);
        after.insert(sName + ": file " + sContent);
    }
    Check(Snapshot() == after);
    return 0;
}

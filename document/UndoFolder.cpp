#include "UndoFolder.h"

#include "FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

const QString kUndoPrefix = QStringLiteral("tessaly-undo-");
const QString kUndoLockName = QStringLiteral("lock");
const QString kSourceFileName = QStringLiteral("source");
const QString kLoadedSourceName = QStringLiteral(".source.loaded");

namespace {

// A folder without its lock file may belong to a document starting this very moment.
constexpr int kUnlockedFolderGraceSeconds = 60;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// "_N_a" or "_N_b", N in decimal without leading zeros.
bool IsStepName(const QString& sName) {
    static const QRegularExpression step(QStringLiteral("^_(0|[1-9][0-9]*)_[ab]$"));
    return step.match(sName).hasMatch();
}

// The names in the open folder (without "." and ".."); nothing when it cannot be listed.
std::optional<std::vector<std::string>> Entries(int iFolder) {
    const int iCopy = ::dup(iFolder); // the listing closes its own descriptor
    DIR* pDir = iCopy >= 0 ? ::fdopendir(iCopy) : nullptr;
    if (!pDir) {
        if (iCopy >= 0) ::close(iCopy);
        return std::nullopt;
    }
    ::rewinddir(pDir); // the copy shares the position of the descriptor it was made from
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir);
        if (!pEntry) break;
        const std::string sName = pEntry->d_name;
        if (sName != "." && sName != "..") names.push_back(sName);
    }
    const bool bComplete = errno == 0;
    ::closedir(pDir);
    if (!bComplete) return std::nullopt;
    return names;
}

// Whether every entry is a regular file of this user by a name a document writes (a link of
// such a name is not: a document never makes one).
bool HoldsOnlyUndoFiles(int iFolder, const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(), [iFolder](const std::string& sName) {
        struct stat info {};
        return IsUndoFileName(QFile::decodeName(sName.c_str())) &&
               ::fstatat(iFolder, sName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    });
}

// The mount a descriptor lies on; 0 where the system does not tell. A bind mount of the
// same file system keeps st_dev, only the mount id tells it apart.
std::uint64_t MountOf(int fd) {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID))
        return 0;
    return info.stx_mnt_id;
}

// The parent's entry pName opened as a folder without following a link, when it is a folder
// of this user on the parent's own mount; otherwise not open.
int OpenOwnFolder(int iParent, const char* pName, struct stat& info) {
    struct stat parentInfo {};
    if (::fstat(iParent, &parentInfo) != 0) return -1;
    const int fd = ::openat(iParent, pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_dev != parentInfo.st_dev || MountOf(fd) != MountOf(iParent)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Unlinks the document's files in the open folder, then the folder by its name in the parent.
// Each name is unlinked itself (a file swapped for a link meanwhile loses the link, never the
// file it names); anything else in the folder keeps the folder.
bool RemoveOpenFolder(int iParent, const char* pName, int iFolder) {
    const std::optional<std::vector<std::string>> names = Entries(iFolder);
    if (!names || !HoldsOnlyUndoFiles(iFolder, *names)) return false;
    for (const std::string& sName : *names)
        if (::unlinkat(iFolder, sName.c_str(), 0) != 0 && errno != ENOENT) return false;
    return ::unlinkat(iParent, pName, AT_REMOVEDIR) == 0;
}

void RemoveIfStale(const QString& sParent, int iParent, const std::string& sName) {
    struct stat info {};
    const Descriptor folder(OpenOwnFolder(iParent, sName.c_str(), info));
    if (!folder.IsOpen()) return;
    const std::optional<std::vector<std::string>> entries = Entries(folder.Get());
    if (!entries || !HoldsOnlyUndoFiles(folder.Get(), *entries)) return;
    const bool bLocked =
        std::find(entries->begin(), entries->end(), kUndoLockName.toStdString()) != entries->end();
    if (!bLocked && std::time(nullptr) - info.st_mtime < kUnlockedFolderGraceSeconds) return;
    QLockFile lock(QDir(sParent).filePath(QFile::decodeName(sName.c_str())) + '/' + kUndoLockName);
    lock.setStaleLockTime(0); // in use as long as its process runs, however long
    if (!lock.tryLock(0)) return;
    lock.unlock();
    // The lock went by the folder's name: that name must still be the folder looked into.
    struct stat now {};
    if (::fstatat(iParent, sName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != info.st_dev || now.st_ino != info.st_ino)
        return;
    RemoveOpenFolder(iParent, sName.c_str(), folder.Get());
}

// Why an existing private folder is not private; empty when it is.
QString NotPrivate(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return QStringLiteral("a link stands where the folder should be");
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("not a folder");
    if (info.st_uid != ::geteuid()) return QStringLiteral("the folder belongs to another user");
    if ((info.st_mode & 07777) != 0700)
        return QStringLiteral("the folder is open to others (mode %1, not 700)")
            .arg(info.st_mode & 07777, 0, 8);
    return QString();
}

} // namespace

bool IsUndoFileName(const QString& sName) {
    if (sName == kUndoLockName || sName == kSourceFileName || IsStepName(sName)) return true;
    // Beside its target, an atomic write's part file: "." NAME "." and six characters.
    static const QRegularExpression part(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = part.match(sName);
    return match.hasMatch() &&
           (IsStepName(match.captured(1)) || match.captured(1) == kSourceFileName);
}

QString DefaultUndoParent(QString& sProblem, bool bNotTheCache) {
    const QString sCache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!bNotTheCache && !sCache.isEmpty() && QDir().mkpath(sCache)) return sCache;
    // In the shared temporary folder anyone may plant a name before us: the folder is made
    // 0700 (the umask can only take rights away) and taken only when it is still that.
    const QString sOwn =
        QDir(QDir::tempPath()).filePath(QStringLiteral("tessaly-%1").arg(::geteuid()));
    const QByteArray path = QFile::encodeName(sOwn);
    struct stat info {};
    if ((::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) ||
        ::lstat(path.constData(), &info) != 0) {
        sProblem = sOwn + ": " + SystemReason(errno);
        return QString();
    }
    sProblem = NotPrivate(info);
    if (!sProblem.isEmpty()) {
        sProblem = sOwn + ": " + sProblem;
        return QString();
    }
    return sOwn;
}

void RemoveStaleUndoFolders(const QString& sParent) {
    const Descriptor parent(
        ::open(QFile::encodeName(sParent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsOpen()) return;
    const std::optional<std::vector<std::string>> names = Entries(parent.Get());
    if (!names) return;
    for (const std::string& sName : *names)
        if (QFile::decodeName(sName.c_str()).startsWith(kUndoPrefix))
            RemoveIfStale(sParent, parent.Get(), sName);
}

bool DeleteUndoFolder(const QString& sFolder) {
    const QFileInfo folder(QDir::cleanPath(sFolder));
    const Descriptor parent(
        ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsOpen()) return false;
    const QByteArray name = QFile::encodeName(folder.fileName());
    struct stat info {};
    const Descriptor own(OpenOwnFolder(parent.Get(), name.constData(), info));
    return own.IsOpen() && RemoveOpenFolder(parent.Get(), name.constData(), own.Get());
}

} // namespace tessaly

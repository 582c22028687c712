#include "FileWrite.h"
#include "FileName.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// The names of the unfinished files, for a signal handler that may run on any thread at any
// moment: fixed slots read without locks or allocation. A slot is taken (kFilling), named, then
// published (kHeld); the handler claims a held slot before it unlinks the name, so it never reads
// a name half-written into a slot being reused.
//
// A name is held before its file is made and let go only after the file is gone or renamed,
// so a signal at any moment finds every file there is (unlinking a name already gone does no
// harm). What is left open: a SIGKILL or a power cut leaves any part file, as ever.
enum : int { kFree, kFilling, kHeld };
struct PartSlot {
    std::atomic<int> iState{kFree};
    char sPath[PATH_MAX];
};
constexpr int kPartSlots = 32;
PartSlot g_partSlots[kPartSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

// The slot now holding the name; -1 when none is free or the name is too long, and the file is
// then only not removed on a signal.
int HoldName(const QByteArray& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPartSlots; ++i) {
        int iFree = kFree;
        if (!g_partSlots[i].iState.compare_exchange_strong(iFree, kFilling)) continue;
        std::memcpy(g_partSlots[i].sPath, path.constData(), static_cast<std::size_t>(path.size()));
        g_partSlots[i].sPath[path.size()] = '\0';
        g_partSlots[i].iState.store(kHeld);
        return i;
    }
    return -1;
}

void ReleaseName(int& iSlot) {
    if (iSlot < 0) return;
    int iHeld = kHeld;
    g_partSlots[iSlot].iState.compare_exchange_strong(iHeld, kFree); // fails only while ending
    iSlot = -1;
}

void RemovePartsAndEnd(int iSignal) {
    for (PartSlot& slot : g_partSlots) {
        int iHeld = kHeld;
        if (slot.iState.compare_exchange_strong(iHeld, kFilling)) ::unlink(slot.sPath);
    }
    // SA_RESETHAND has put back the default action: the signal raised here is delivered as
    // the handler returns and ends the process as it would have ended without us.
    ::raise(iSignal);
}

// Where a save lands and whether it may: a link is followed to the file it names.
struct Target {
    QByteArray path;
    QString sRefusal; // empty when the file may be replaced
    bool bExists = false;
};

// A name that cannot even be looked at (no such folder, a folder that may not be searched) is
// let through: making the file beside it fails with the system's reason.
Target Examine(const QByteArray& name) {
    Target target{name, {}, false};
    if (name.isEmpty()) { // a name holding U+0000 names no file
        target.sRefusal = SystemReason(ENOENT);
        return target;
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return target;
    if (S_ISLNK(st.st_mode)) {
        // A link to nothing is refused rather than its target made, as cp refuses: the name
        // it points at may lie anywhere, and whoever planted the link chose it.
        char* pReal = ::realpath(name.constData(), nullptr);
        if (!pReal) {
            target.sRefusal = errno == ENOENT
                                  ? QStringLiteral("a symbolic link to a file that does not exist")
                                  : SystemReason(errno);
            return target;
        }
        target.path = pReal;
        std::free(pReal);
        if (::stat(target.path.constData(), &st) != 0) return target;
    }
    target.bExists = true;
    if (S_ISDIR(st.st_mode)) target.sRefusal = SystemReason(EISDIR);
    else if (!S_ISREG(st.st_mode)) target.sRefusal = QStringLiteral("not a regular file");
    else if (::faccessat(AT_FDCWD, target.path.constData(), W_OK, AT_EACCESS) != 0)
        target.sRefusal = SystemReason(errno);
    return target;
}

// The folder a name lies in, as a path of its own.
QByteArray FolderOf(const QByteArray& path) {
    const qsizetype iSlash = path.lastIndexOf('/');
    return iSlash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(iSlash, 1));
}

// The folder's entries on the disk as well, so that a rename outlives a power cut. The new
// file is in place whatever this meets, so a folder that cannot be flushed fails nothing.
void FlushFolderOf(const QByteArray& path) {
    const int fd = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The pattern of the file beside the target: ".NAME.XXXXXX", hidden. The name, a dot, the six
// random characters and a '~' for the kept earlier file (see KeepEarlier) must fit the folder's
// longest name, so a long name's stem is cut, at the start of a UTF-8 character.
QByteArray PartPattern(const QByteArray& target) {
    const qsizetype iSlash = target.lastIndexOf('/');
    const QByteArray folder = FolderOf(target);
    QByteArray stem = target.mid(iSlash + 1);
    long iLongest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (iLongest <= 0) iLongest = NAME_MAX;
    qsizetype iRoom = static_cast<qsizetype>(iLongest) - 9;
    if (stem.size() > iRoom) {
        while (iRoom > 0 && (static_cast<unsigned char>(stem[iRoom]) & 0xc0) == 0x80) --iRoom;
        stem.truncate(iRoom);
    }
    return target.left(iSlash + 1) + '.' + stem + ".XXXXXX";
}

// The file beside the target, written without a buffer of its own so that every failure is
// seen where it happens, with the system's reason (Qt's file classes lose it for a write that
// stops part-way, and report "Unknown error").
class PartFile : public QIODevice {
public:
    // A relative target stays relative, its part file too: Qt's idea of the current folder has
    // lost every byte of its name that is not UTF-8.
    explicit PartFile(const QString& sTarget)
        : m_target(Examine(QByteArray::fromStdString(NameBytes(sTarget)))) {}
    ~PartFile() override {
        if (m_fd >= 0) ::close(m_fd);
        Remove(m_part, m_iPartSlot);
        Remove(m_earlier, m_iEarlierSlot);
    }

    // bCreated: false when nothing could be made in the target's folder.
    bool Create(bool& bCreated) {
        bCreated = !m_target.sRefusal.isEmpty(); // a refused target: its folder is not at fault
        if (bCreated) return Refused(m_target.sRefusal);
        const mode_t mode = ModeFor(m_target.path);
        m_fd = MakeUnique(PartPattern(m_target.path), m_part, m_iPartSlot);
        if (m_fd < 0) return Failed();
        bCreated = true;
        ::fchmod(m_fd, mode);
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // On the disk before anything is renamed.
    bool Flush() {
        const bool bFlushed = ::fsync(m_fd) == 0;
        const int iErrno = errno;
        const bool bClosed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!bFlushed) errno = iErrno;
        return (bFlushed && bClosed) || Failed();
    }

    // The earlier target under a second name, a hard link, until every file of a set is in
    // place: the target itself never goes missing. Where links cannot be made (a file system
    // without them), a failed set can not put this file back; the caller carries on.
    void KeepEarlier() {
        if (!m_target.bExists) return;
        const QByteArray earlier = m_part + '~'; // the random endings never end in '~'
        m_iEarlierSlot = HoldName(earlier);
        if (::link(m_target.path.constData(), earlier.constData()) != 0) {
            ReleaseName(m_iEarlierSlot);
            return;
        }
        m_earlier = earlier;
    }

    // The target looked at again just before: it may have become a FIFO or read-only since.
    bool Replace() {
        const Target now = Examine(m_target.path);
        if (!now.sRefusal.isEmpty()) return Refused(now.sRefusal);
        if (::rename(m_part.constData(), m_target.path.constData()) != 0) return Failed();
        m_part.clear();
        ReleaseName(m_iPartSlot);
        m_bReplaced = true;
        FlushFolderOf(m_target.path);
        return true;
    }

    // After a later file of the set failed: the earlier file back, or no file where none was.
    void PutBack() {
        if (!m_bReplaced) return;
        if (!m_earlier.isEmpty()) {
            if (::rename(m_earlier.constData(), m_target.path.constData()) == 0) {
                m_earlier.clear();
                ReleaseName(m_iEarlierSlot);
            }
        } else if (!m_target.bExists) {
            ::unlink(m_target.path.constData());
        }
    }

    const QString& Reason() const { return m_sReason; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* pData, qint64 iBytes) override {
        for (qint64 iDone = 0; iDone < iBytes;) {
            const ssize_t n =
                ::write(m_fd, pData + iDone, static_cast<std::size_t>(iBytes - iDone));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                Failed();
                return -1;
            }
            iDone += n;
        }
        return iBytes;
    }

private:
    bool Failed() { return Refused(SystemReason(errno)); }
    bool Refused(const QString& sReason) {
        if (m_sReason.isEmpty()) m_sReason = sReason;
        return false;
    }

    // mkstemp's work, with the name held before the file exists: a fresh file for the pattern
    // ending in "XXXXXX", its name in name and held in iSlot; -1 with errno when none can be
    // made. (A signal while a name that is already taken is held, before it is let go, would
    // remove that other file: one in 62^6 names, for a moment.)
    static int MakeUnique(QByteArray pattern, QByteArray& name, int& iSlot) {
        static const char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int iTry = 0; iTry < 100; ++iTry) {
            unsigned char random[6] = {};
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
                return -1;
            for (int k = 0; k < 6; ++k) pattern[pattern.size() - 6 + k] = kLetters[random[k] % 62];
            iSlot = HoldName(pattern);
            const int fd =
                ::open(pattern.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                name = pattern;
                return fd;
            }
            const int iErrno = errno;
            ReleaseName(iSlot);
            errno = iErrno;
            if (iErrno != EEXIST) return -1;
        }
        return -1;
    }

    static void Remove(QByteArray& name, int& iSlot) {
        if (!name.isEmpty()) ::unlink(name.constData());
        name.clear();
        ReleaseName(iSlot);
    }

    // An existing file keeps its permissions; a new one gets what the user's umask allows.
    static mode_t ModeFor(const QByteArray& target) {
        struct stat st {};
        if (::stat(target.constData(), &st) == 0) return st.st_mode & 07777;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }

    Target m_target;
    QByteArray m_part;    // the file beside, in the file system's encoding, while it exists
    QByteArray m_earlier; // the earlier target's second name, while it exists
    int m_iPartSlot = -1, m_iEarlierSlot = -1;
    int m_fd = -1;
    bool m_bReplaced = false;
    QString m_sReason;
};

// The whole content on the file; sReason gets the writer's own reason when it has one.
bool WriteContent(PartFile& file, const ContentWriter& write, QString& sReason) {
    return write(file, sReason) && file.Reason().isEmpty();
}

QString ReasonOf(const PartFile& file, const QString& sWriterReason) {
    if (!file.Reason().isEmpty()) return file.Reason();
    if (!sWriterReason.isEmpty()) return sWriterReason;
    return QStringLiteral("the file could not be completed");
}

} // namespace

bool WriteFileAtomically(const QString& sFileName, const ContentWriter& write, QString* pError,
                         bool* pCreated) {
    PartFile file(sFileName);
    QString sReason;
    bool bCreated = false;
    const bool bWritten = file.Create(bCreated) && WriteContent(file, write, sReason) &&
                          file.Flush() && file.Replace();
    if (pCreated) *pCreated = bCreated;
    if (!bWritten && pError) *pError = ReasonOf(file, sReason);
    return bWritten;
}

bool WriteBytesAtomically(const char* pFileName, const unsigned char* pBytes, std::size_t iBytes) {
    const auto iSize = static_cast<qint64>(iBytes);
    return WriteFileAtomically(NameFromBytes(pFileName), [=](QIODevice& device, QString&) {
        return device.write(reinterpret_cast<const char*>(pBytes), iSize) == iSize;
    });
}

// The renames come last and one after the other. If one fails (the target turned into a
// directory meanwhile, an I/O error), those already done are put back from the kept earlier
// files. What is left open: a crash, SIGKILL or power cut between the first and the last
// rename (a few system calls) leaves the set mixed, and a SIGTERM there removes the kept
// earlier files with the part files, leaving the new files renamed so far.
bool WriteFilesTogether(const std::vector<FileToWrite>& files, QString* pError, int* pFailed) {
    std::vector<std::unique_ptr<PartFile>> parts;
    const auto fail = [&](std::size_t i, const QString& sReason) {
        if (pError) *pError = ReasonOf(*parts[i], sReason);
        if (pFailed) *pFailed = static_cast<int>(i);
        return false;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        parts.push_back(std::make_unique<PartFile>(files[i].sFileName));
        QString sReason;
        bool bCreated = false;
        if (!parts[i]->Create(bCreated) || !WriteContent(*parts[i], files[i].write, sReason) ||
            !parts[i]->Flush())
            return fail(i, sReason);
    }
    for (const std::unique_ptr<PartFile>& pPart : parts) pPart->KeepEarlier();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i]->Replace()) continue;
        for (std::size_t j = 0; j < i; ++j) parts[j]->PutBack();
        return fail(i, {});
    }
    return true;
}

void PrepareProcessForWrites() {
    std::signal(SIGXFSZ, SIG_IGN);
    for (int iSignal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction earlier {};
        if (::sigaction(iSignal, nullptr, &earlier) != 0) continue;
        if ((earlier.sa_flags & SA_SIGINFO) || earlier.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = RemovePartsAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(iSignal, &action, nullptr);
    }
}

QString SystemReason(int iErrno) { return QString::fromLocal8Bit(std::strerror(iErrno)); }

std::string CanNotWrite(const std::string& sFileName, const std::string& sReason) {
    return "Can not write " + sFileName + ": " + sReason;
}

std::string CanNotRead(const std::string& sFileName, const std::string& sReason) {
    return "Can not read " + sFileName + ": " + sReason;
}

} // namespace tessaly

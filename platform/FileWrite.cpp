#include "FileWrite.h"
#include "FileName.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// The file beside the target, written without a buffer of its own so that every failure is
// seen where it happens, with the system's reason (Qt's file classes lose it for a write that
// stops part-way, and report "Unknown error").
class PartFile : public QIODevice {
public:
    explicit PartFile(const QString& sTarget) : m_sTarget(sTarget) {}
    ~PartFile() override {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_part.empty()) ::unlink(m_part.c_str());
    }

    bool Create() {
        // Relative to the current folder when the target is: Qt's idea of that folder has lost
        // every byte of its name that is not UTF-8.
        const QFileInfo target(m_sTarget);
        std::string part =
            NameBytes(QDir(target.path()).filePath('.' + target.fileName() + ".XXXXXX"));
        m_fd = ::mkstemp(part.data());
        if (m_fd < 0) return Failed();
        m_part = part;
        ::fchmod(m_fd, ModeFor(target));
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // Flushed to the disk, then put in the target's place.
    bool Commit() {
        if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
            m_fd = -1;
            return Failed();
        }
        m_fd = -1;
        if (::rename(m_part.c_str(), NameBytes(m_sTarget).c_str()) != 0) return Failed();
        m_part.clear();
        return true;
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
    bool Failed() {
        if (m_sReason.isEmpty()) m_sReason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    // An existing file keeps its permissions; a new one gets what the user's umask allows.
    static mode_t ModeFor(const QFileInfo& target) {
        struct stat st {};
        if (::stat(NameBytes(target.filePath()).c_str(), &st) == 0) return st.st_mode & 07777;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0666 & ~mask;
    }

    QString m_sTarget;
    std::string m_part; // the file beside, as the system names it, while it exists
    int m_fd = -1;
    QString m_sReason;
};

// Writes through a symbolic link land in the file it names, as an editor's save does.
QString Resolved(const QString& sFileName) {
    const std::string name = NameBytes(sFileName);
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return sFileName;
    char* pTarget = ::realpath(name.c_str(), nullptr); // null for a link to nothing
    if (!pTarget) return sFileName;
    const QString sTarget = NameFromBytes(pTarget);
    std::free(pTarget);
    return sTarget;
}

} // namespace

bool WriteFileAtomically(const QString& sFileName, const ContentWriter& write, QString* pError,
                         bool* pCreated) {
    PartFile file(Resolved(sFileName));
    QString sReason;
    const bool bCreated = file.Create();
    if (pCreated) *pCreated = bCreated;
    if (bCreated && write(file, sReason) && file.Reason().isEmpty() && file.Commit()) return true;
    if (!file.Reason().isEmpty() || sReason.isEmpty()) sReason = file.Reason();
    if (sReason.isEmpty()) sReason = QStringLiteral("the file could not be completed");
    if (pError) *pError = sReason;
    return false;
}

std::string CanNotWrite(const std::string& sFileName, const std::string& sReason) {
    return "Can not write " + sFileName + ": " + sReason;
}

std::string CanNotRead(const std::string& sFileName, const std::string& sReason) {
    return "Can not read " + sFileName + ": " + sReason;
}

} // namespace tessaly

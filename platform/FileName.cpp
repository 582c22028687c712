#include "FileName.h"
#include "FileWrite.h"

#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

constexpr char16_t kKeptByteBase = 0xdc00; // U+DC80..U+DCFF hold the bytes 0x80..0xff
constexpr char16_t kReplacement = 0xfffd;

// The code point of the well-formed UTF-8 sequence at the start of bytes, with its length;
// length 0 for a byte that starts none (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
int Utf8Sequence(std::string_view bytes, char32_t& cCode) {
    // The caller must pass at least one byte. When the answer is 0, cCode may already hold a
    // partial value and must not be used.
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    int iLength = 0;
    char32_t cLeast = 0;
    if (b0 < 0x80) {
        cCode = b0;
        return 1;
    } else if (b0 >= 0xc2 && b0 <= 0xdf) {
        iLength = 2, cCode = b0 & 0x1f, cLeast = 0x80;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        iLength = 3, cCode = b0 & 0x0f, cLeast = 0x800;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        iLength = 4, cCode = b0 & 0x07, cLeast = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < static_cast<std::size_t>(iLength)) return 0;
    for (int i = 1; i < iLength; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cCode = (cCode << 6) | (b & 0x3f);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below the least
    // value 0x800 for three bytes, and ED A0 80 decodes to the surrogate U+D800.
    if (cCode < cLeast || cCode > 0x10ffff || (cCode >= 0xd800 && cCode <= 0xdfff)) return 0;
    return iLength;
}

void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

bool IsKeptByte(char16_t c) { return c >= kKeptByteBase + 0x80 && c <= kKeptByteBase + 0xff; }

// The entries of the folder whose names Qt shows as sShown.
QStringList EntriesShownAs(const QString& sFolder, const QString& sShown) {
    // A folder that cannot be opened gives the same empty list as one without a match.
    QStringList found;
    DIR* pDir = ::opendir(NameBytes(sFolder).c_str());
    if (!pDir) return found;
    while (const dirent* pEntry = ::readdir(pDir))
        if (QFile::decodeName(pEntry->d_name) == sShown) found << NameFromBytes(pEntry->d_name);
    ::closedir(pDir);
    return found;
}

} // namespace

QString NameFromBytes(std::string_view bytes) {
    QString sName;
    sName.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t c = 0;
        const int iLength = Utf8Sequence(bytes, c);
        if (iLength == 0) {
            sName +=
                QChar(static_cast<char16_t>(kKeptByteBase + static_cast<unsigned char>(bytes[0])));
            // Only one byte is dropped, so the next may still start a good sequence: E2 41 becomes
            // U+DCE2 followed by 'A'.
            bytes.remove_prefix(1);
            continue;
        }
        if (c >= 0x10000) {
            sName += QChar(QChar::highSurrogate(c));
            sName += QChar(QChar::lowSurrogate(c));
        } else {
            sName += QChar(static_cast<char16_t>(c));
        }
        bytes.remove_prefix(static_cast<std::size_t>(iLength));
    }
    return sName;
}

std::string NameBytes(const QString& sName) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(sName.size()));
    const qsizetype n = sName.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = sName[i].unicode();
        // Pairs are taken before kept bytes, because the low half of a real pair can also lie in
        // U+DC80..U+DCFF and would otherwise be written as a single byte.
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(sName[i + 1].unicode())) {
            PutUtf8(bytes, QChar::surrogateToUcs4(c, sName[++i].unicode()));
        } else if (IsKeptByte(c)) {
            bytes += static_cast<char>(c - kKeptByteBase);
        } else if (c == 0) {
            return std::string(); // cut there, it would name another file
        } else {
            // A surrogate that is neither paired nor a kept byte has no UTF-8 form, so it is
            // written as U+FFFD.
            PutUtf8(bytes, QChar::isSurrogate(c) ? kReplacement : c);
        }
    }
    return bytes;
}

bool EntryExists(const QString& sName) {
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // entry.
    struct stat st {};
    return ::lstat(NameBytes(sName).c_str(), &st) == 0;
}

QString ShownName(const QString& sName) {
    QString sShown = sName;
    for (QChar& c : sShown)
        if (IsKeptByte(c.unicode())) c = QChar(kReplacement);
    return sShown;
}

bool OpenToRead(QFile& file, const QString& sName, QString* pError) {
    // Not blocking: a FIFO without a writer would hold the open for ever.
    const int fd = ::open(NameBytes(sName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    int iError = fd < 0 ? errno : 0;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) iError = EISDIR;
    // A FIFO, a socket or a device would keep a read waiting for as long as its writer is
    // silent: only a regular file is read.
    const bool bIrregular = fd >= 0 && iError == 0 && !S_ISREG(st.st_mode);
    if (fd >= 0 && iError == 0 && !bIrregular) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    }
    if (pError)
        *pError = bIrregular    ? QStringLiteral("it is not a regular file")
                  : iError != 0 ? SystemReason(iError)
                                : file.errorString();
    if (fd >= 0) ::close(fd);
    return false;
}

QString NameOfUrl(const QUrl& url) {
    if (!url.isLocalFile()) return QString();
    const QString sHost = url.host();
    if (!sHost.isEmpty() && sHost != QStringLiteral("localhost")) return url.toLocalFile();
    // The escapes are decoded to bytes, not text, so %FF arrives as the byte 0xFF and is kept as
    // U+DCFF.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return NameFromBytes(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
}

std::optional<QString> ListedName(const QString& sName) {
    if (!sName.contains(QChar(kReplacement)) || EntryExists(sName)) return sName;
    // Part by part from the root (or the current folder), so that a folder shown with U+FFFD
    // is found as well as the file in it.
    const QStringList parts = sName.split('/');
    QString sDone; // the parts found so far, with a '/' after them unless none
    for (qsizetype k = 0; k < parts.size(); ++k) {
        QString sNext = sDone + parts[k];
        // An entry whose name really contains U+FFFD is preferred to one merely shown that way.
        if (parts[k].contains(QChar(kReplacement)) && !EntryExists(sNext)) {
            const QStringList found =
                EntriesShownAs(sDone.isEmpty() ? QStringLiteral(".") : sDone, parts[k]);
            // Two entries that differ only in undecodable bytes look alike when shown, so no
            // answer is given rather than a guess.
            if (found.size() > 1) return std::nullopt;
            if (found.size() == 1) sNext = sDone + found[0]; // none: a file to be made so
        }
        // For "/a/b" the parts are "", "a" and "b", and sDone grows from "/" to "/a/" to "/a/b";
        // the empty first part keeps the path absolute.
        sDone = k + 1 < parts.size() ? sNext + '/' : sNext;
    }
    return sDone;
}

} // namespace tessaly

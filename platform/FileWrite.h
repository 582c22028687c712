// Every file the program writes goes through WriteFileAtomically: the bytes go to a file beside
// the target, are flushed, and only a complete file is renamed over the target; the folder is
// flushed after the rename. A write that
// fails anywhere (no room, the folder gone, a file-size limit) leaves the earlier file byte for
// byte and no partial file beside it.
//
// Only a regular file is ever replaced. A target that exists and is a directory, a device, a
// FIFO or a socket, one the user could not write in place (access(W_OK), so root may replace a
// read-only file, as cp does), or a symbolic link to nothing is refused with the reason, and
// nothing is written. A link to a regular file is written through: the file it names gets the
// new content and the link stays.
#pragma once

#include <QIODevice>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tessaly {

// write puts the whole content on the device; false (with the reason in sReason, or the
// device's own error) when it cannot. False, with the reason in *pError, when the file could
// not be written; the target is then as it was. *pCreated is false when not even the file
// beside the target could be made (its folder missing or not writable by the user).
using ContentWriter = std::function<bool(QIODevice& device, QString& sReason)>;
bool WriteFileAtomically(const QString& sFileName, const ContentWriter& write,
                         QString* pError = nullptr, bool* pCreated = nullptr);

// WriteFileAtomically for a writer below this layer, which knows only the standard library
// (signal/'s Block files, through SetBlockFileWriter): the name in the file system's bytes.
bool WriteBytesAtomically(const char* pFileName, const unsigned char* pBytes, std::size_t iBytes);

// Files that belong together (the two pictures of a stereo sound): every one is written and
// flushed before any target is touched, so a failure while writing (no room, a file-size limit,
// a refused target) leaves every target as it was. *pFailed is the index of the file
// that failed.
struct FileToWrite {
    QString sFileName;
    ContentWriter write;
};
bool WriteFilesTogether(const std::vector<FileToWrite>& files, QString* pError = nullptr,
                        int* pFailed = nullptr);

// Called once at the start of a program, before any file is written. A file-size limit then
// fails the write with "File too large" instead of killing the process, and SIGTERM, SIGHUP or
// SIGINT during a save remove the unfinished files beside their targets before the process ends
// as the signal would end it. A signal the process was started with ignored stays ignored.
void PrepareProcessForWrites();

// The system's text for an errno value, as the messages give it ("No space left on device").
QString SystemReason(int iErrno);

// The texts of the messages for files that cannot be written or read: the name and the reason.
std::string CanNotWrite(const std::string& sFileName, const std::string& sReason);
std::string CanNotRead(const std::string& sFileName, const std::string& sReason);

} // namespace tessaly

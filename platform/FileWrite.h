// Every file the program writes goes through WriteFileAtomically: the bytes go to a file beside
// the target, are flushed, and only a complete file is renamed over the target. A write that
// fails anywhere (no room, the folder gone, a file-size limit) leaves the earlier file byte for
// byte and no partial file beside it.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>
#include <string>

namespace tessaly {

// write puts the whole content on the device; false (with the reason in sReason, or the
// device's own error) when it cannot. False, with the reason in *pError, when the file could
// not be written; the target is then as it was. *pCreated tells whether the file beside the
// target could be made at all (the folder exists and may be written).
using ContentWriter = std::function<bool(QIODevice& device, QString& sReason)>;
bool WriteFileAtomically(const QString& sFileName, const ContentWriter& write,
                         QString* pError = nullptr, bool* pCreated = nullptr);

// The texts of the messages for files that cannot be written or read: the name and the reason.
std::string CanNotWrite(const std::string& sFileName, const std::string& sReason);
std::string CanNotRead(const std::string& sFileName, const std::string& sReason);

} // namespace tessaly

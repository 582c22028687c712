// File names between the system and Qt. To Linux a name is bytes (any but '/' and NUL); to Qt it
// is text, and Qt's own conversion (QFile::encodeName/decodeName, UTF-8 whatever the locale)
// turns every byte that is not UTF-8 into U+FFFD: "out\xff.bmp" would be written as
// "out\xef\xbf\xbd.bmp", and a file with an old Latin-1 name could not be opened at all.
//
// Here a name keeps its bytes inside a QString: valid UTF-8 is decoded as such, and every other
// byte b (always 0x80 or above) becomes the lone surrogate U+DC00 + b, which no valid UTF-8 can
// produce. NameBytes undoes it exactly. Such a QString must never be handed to a Qt class that
// opens or lists files by name (QFile(name), QImageReader(name), QFileInfo::exists...): those
// encode it the lossy way. Open through OpenToRead and write through WriteFileAtomically.
#pragma once

#include <QFile>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QUrl;

namespace tessaly {

QString NameFromBytes(std::string_view bytes);
// The name's bytes; a lone surrogate that is no kept byte (not made by NameFromBytes) becomes
// U+FFFD, as Qt writes it. Empty, naming no file, for a name holding U+0000.
std::string NameBytes(const QString& sName);

// Whether the name's bytes name an entry of the file system (a link to nothing is one).
bool EntryExists(const QString& sName);

// The name for people to read: kept bytes shown as U+FFFD.
QString ShownName(const QString& sName);

// Opens the file the name's bytes name, read-only (file has no name of its own then), never
// waiting on it. False, with the system's reason in *pError, when it cannot be opened, and
// with "it is not a regular file" for a folder, a FIFO, a socket or a device.
bool OpenToRead(QFile& file, const QString& sName, QString* pError = nullptr);

// The local file a URL names, its percent-escaped bytes kept (QUrl::toLocalFile decodes them
// as UTF-8); empty for a URL that is no local file.
QString NameOfUrl(const QUrl& url);

// A name as Qt's file dialogs give it, where each byte of a file's name that is not UTF-8 is
// shown as U+FFFD: the file it stands for, found again in its folder by that shown form. The
// name itself when it names a file as it is or holds no U+FFFD; nullopt when several files of
// one folder are shown alike, so the name cannot tell which is meant.
std::optional<QString> ListedName(const QString& sName);

} // namespace tessaly

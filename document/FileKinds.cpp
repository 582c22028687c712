/*
 * Sorts a name by its ending, trying sound before pictures; JPEG is known to loading alone, so
 * "a.jpg" loads as Jpeg but saves as None.
 */
#include "FileKinds.h"

#include "FileName.h"
#include "SoundFile.h"

namespace tessaly {
namespace {

bool EndsIn(const QString& sName, const char* pEnding) {
    // The endings passed in include the dot, so a name like "mybmp" does not match.
    return sName.endsWith(QLatin1String(pEnding), Qt::CaseInsensitive);
}

} // namespace

TLoadKind LoadKindOf(const QString& sName) {
    if (IsSoundFileName(NameBytes(sName))) return TLoadKind::Sound;
    if (EndsIn(sName, ".bmp")) return TLoadKind::Bmp;
    if (EndsIn(sName, ".png")) return TLoadKind::Png;
    if (EndsIn(sName, ".jpg") || EndsIn(sName, ".jpeg")) return TLoadKind::Jpeg;
    return TLoadKind::None;
}

TSaveKind SaveKindOf(const QString& sName) {
    if (IsSoundSaveName(NameBytes(sName))) return TSaveKind::Sound;
    if (EndsIn(sName, ".bmp") || EndsIn(sName, ".png")) return TSaveKind::Picture;
    return TSaveKind::None;
}

} // namespace tessaly

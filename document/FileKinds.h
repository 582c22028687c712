// What a file is taken as by its name's ending, in any case: the one rule Load, Save, a drop
// and the command line all ask.
#pragma once

#include <QString>

namespace tessaly {

enum class TLoadKind { None, Sound, Bmp, Png, Jpeg };
// A sound by the sound readers' endings (SoundFileEndings), or a BMP, PNG or JPEG picture
// (.jpg, .jpeg); None for any other name.
TLoadKind LoadKindOf(const QString& sName);

enum class TSaveKind { None, Sound, Picture };
// A sound for .wav and .flac, the picture for .bmp and .png; None for any other name.
TSaveKind SaveKindOf(const QString& sName);

} // namespace tessaly

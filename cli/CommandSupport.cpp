/*
 * Carries the steps the commands share: reading and writing pictures, turning a sound into
 * pictures and back, and reporting the outcome. The edit of a sound calls AnalyseSound,
 * MakeSoundOfPictures, SaveSoundTellingClips and then the Tell functions. The SoundSource filled
 * by the first is what the later steps keep samples from and compare columns with. The loading and
 * saving helpers show their own message before returning false, so a caller has only to return its
 * exit status.
 */
#include "CommandSupport.h"

#include "FileName.h"
#include "Messages.h"
#include "TerminalProgress.h"
#include "Wav.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly::cli {

// Both branches return an object, so callers can pass its pointer on without a null test.
std::unique_ptr<Progress> MakeProgress() {
    if (isatty(STDERR_FILENO)) return std::make_unique<TerminalProgress>();
    return std::make_unique<Progress>();
}

bool SavePicture(const Bitmap& picture, const std::string& sName) {
    QString sError;
    if (picture.Save(NameFromBytes(sName), &sError)) return true;
    ShowPlatformError(CanNotWrite(sName, sError.toStdString()));
    return false;
}

bool SavePair(const Bitmap& a, const std::string& sNameA, const Bitmap& b,
              const std::string& sNameB) {
    QString sError;
    int iFailed = 0;
    if (Bitmap::SaveTogether({{&a, NameFromBytes(sNameA)}, {&b, NameFromBytes(sNameB)}}, &sError,
                             &iFailed))
        return true;
    // iFailed is the place of the failed picture in the list given to SaveTogether: 0 is a,
    // anything else b.
    ShowPlatformError(CanNotWrite(iFailed == 0 ? sNameA : sNameB, sError.toStdString()));
    return false;
}

// Compares device and inode, not names, so "x.wav" and "./x.wav" count as the same file, as do
// hard and symbolic links. It has to run before the first output is written.
bool OutputsApartFromInputs(const std::vector<std::string>& inputs,
                            const std::vector<std::string>& outputs) {
    for (const std::string& sOut : outputs) {
        struct stat out {};
        if (::stat(sOut.c_str(), &out) != 0) continue; // nothing there yet: no input either
        for (const std::string& sIn : inputs) {
            struct stat in {};
            // An input that can not be examined matches nothing and is passed over here.
            if (::stat(sIn.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
                in.st_ino == out.st_ino) {
                ShowError(CanNotWrite(sOut, "it is the same file as " + sIn));
                return false;
            }
        }
    }
    return true;
}

bool LoadPicture(Bitmap& picture, const std::string& sName) {
    QString sError;
    if (picture.Load(NameFromBytes(sName), &sError)) return true;
    ShowPlatformError(CanNotRead(sName, sError.toStdString()));
    return false;
}

bool SameWidths(const Bitmap& a, const std::string& sNameA, const Bitmap& b,
                const std::string& sNameB) {
    if (a.Width() == b.Width()) return true;
    ShowError("The pictures differ in width: " + sNameA + " is " + std::to_string(a.Width()) +
              " pixels wide, " + sNameB + " " + std::to_string(b.Width()) + ".");
    return false;
}

bool AnalyseSound(const std::string& sName, const Settings& settings, Bitmap& a, Bitmap& b,
                  int& iChannels, int& iRate, SoundSource& source, const CliMessages& messages) {
    std::unique_ptr<Progress> pProgress = MakeProgress();
    // The analysis takes the frame length, twice the block: a block of 1024 goes in as 2048.
    SoundToImages(sName, &a, &b, iChannels, iRate, settings.dRange, 2 * settings.iBlock,
                  settings.bLog, pProgress.get(), &source);
    // Success is read from what the analysis left behind. AnyShown never goes back to false, so a
    // message printed earlier in the run also makes this fail. Picture b is not tested, since a
    // mono sound fills only a.
    return !messages.AnyShown() && !a.IsEmpty() && source.HasSamples();
}

bool MakeSoundOfPictures(const Bitmap& a, const Bitmap& b, bool bStereo, const Settings& settings,
                         PhaseModel phase, const SoundSource& source, SoundSamples& sound,
                         const PixelGains* pGains) {
    // The request holds bare pointers, so this owner has to live until MakeSound returns. The
    // block goes in undoubled here, unlike in AnalyseSound.
    std::unique_ptr<Progress> pProgress = MakeProgress();
    const SoundRequest request{.pImageA = &a,
                               .pImageB = &b,
                               .stereo = bStereo,
                               .rangeDb = settings.dRange,
                               .iBlockSize = settings.iBlock,
                               .logScale = settings.bLog,
                               .phase = phase,
                               .pSource = &source,
                               .pProgress = pProgress.get(),
                               .pGains = pGains};
    return MakeSound(request, sound);
}

bool SaveSoundTellingClips(const std::string& sName, SoundFileKind kind, const SoundSamples& sound,
                           int iRate, bool bNoClip) {
    // Counted before the save so that bNoClip can refuse while an earlier file of that name is
    // still untouched.
    const long long iClipped = ClippedSamples(sound, kind);
    const std::string sDepth = IsDeepKind(kind) ? "24-bit" : "16-bit";
    const bool bFlac = kind == SoundFileKind::Flac16 || kind == SoundFileKind::Flac24;
    // FLAC holds no floats, so for a FLAC name the advice has to point to another file type, not
    // just to another depth.
    const std::string sKeeps =
        bFlac ? "a float WAV (--bits float) keeps them" : "--bits float keeps them";
    if (iClipped > 0 && bNoClip) {
        ShowError(std::to_string(iClipped) + " samples pass full scale and would clip in a " +
                  sDepth + " file: " + sName + " not written (" + sKeeps + ")");
        return false;
    }
    if (!SaveSound(sName, kind, sound, iRate)) return false;
    // Told only after the save has succeeded, so the line never speaks of a file that was not
    // written.
    if (iClipped > 0)
        std::printf("%lld samples clipped at full scale in the %s file (%s)\n", iClipped,
                    sDepth.c_str(), sKeeps.c_str());
    return true;
}

// Asks for the original's depth first and falls back to 24 bits when the ending does not allow it:
// a float original stays float in out.wav and becomes 24-bit in out.flac.
SoundFileKind KindKeeping(SoundFileKind original, const std::string& sOutput) {
    const char* pDepth = original == SoundFileKind::WavFloat ? "float"
                         : IsDeepKind(original)              ? "24"
                                                             : "16";
    std::string sReason;
    if (const std::optional<SoundFileKind> kind = SoundFileKindFor(sOutput, pDepth, sReason))
        return *kind;
    // Dereferenced without a test, so sOutput must already be known to end in .wav or .flac, as
    // EditKindError makes sure for the edit of a sound.
    return *SoundFileKindFor(sOutput, "24", sReason);
}

void TellChannelsOfMany(const std::string& sName, int iUsed) {
    SoundFileInfo info;
    std::string sReason;
    // The file's information is read again just for this line; if that fails nothing is said and
    // the command's status is unaffected.
    if (!ReadSoundFileInfo(sName, info, sReason) || info.iChannels <= 2) return;
    if (iUsed == 2) std::printf("channels 1 and 2 of %d used\n", info.iChannels);
    else std::printf("channel %d of %d used\n", ChannelChoice == 2 ? 2 : 1, info.iChannels);
}

void TellWhatWasKept(const SoundSource& source, const Bitmap& a, const Bitmap& b, bool bStereo,
                     int N, const PixelGains* pGains) {
    // Comes before the column counts, which mean something only when the source and the pictures
    // match in channels, block and length.
    if (!SourceFitsPictures(source, &a, &b, bStereo, N)) {
        std::printf("the original does not fit these pictures (its channels, block or length): "
                    "phases rebuilt throughout\n");
        return;
    }
    for (int c = 0; c < (bStereo ? 2 : 1); ++c) {
        std::vector<bool> changed =
            ChangedColumns(c == 0 ? a : b, c == 0 ? source.columnsA : source.columnsB);
        // An edit known by its region changed its columns, whatever greys it left.
        for (std::size_t x = 0; x < changed.size() && pGains; ++x)
            if (pGains->Touches(c, static_cast<int>(x))) changed[x] = true;
        // Counted after the edit's own columns are marked, so a column whose greys came out the
        // same is still included if the gains touch it.
        const long long iChanged = std::count(changed.begin(), changed.end(), true);
        std::printf("picture %c: %lld of %zu columns changed\n", c == 0 ? 'a' : 'b', iChanged,
                    changed.size());
    }
}

} // namespace tessaly::cli

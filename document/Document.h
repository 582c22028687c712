// Document: what the window shows and edits, kept below the window: the content (pictures a
// and b, the stereo flag, the loaded file's name and rate, the sound it came from), its history
// (the undo folder with its lock, the step files, the counters) and the sound made of it for
// playing. Every command is complete or changes nothing; what goes wrong is said through the
// platform's Messages, and the Progress given moves while the work runs.
//
// History: step n is the files "_N_a" (and, for stereo content, "_N_b") in the undo folder.
// Steps 0 .. UndoCount() - 1 hold the pictures before each Apply still to undo, the newest last;
// steps UndoCount() + 1 .. UndoCount() + RedoCount() the pictures each undone Apply made, the
// next one to redo first. While there are steps to redo, the pictures shown are on disk as step
// UndoCount(): the first Undo writes them there before it counts down. A new Apply or a Load
// drops the redo steps with their files.
#pragma once

#include "Bitmap.h"
#include "GridedImage.h"
#include "PlayStream.h"
#include "PreparedSound.h"
#include "Progress.h"
#include "Repair.h"
#include "Selection.h"
#include "SoundFile.h"
#include "Spectrogram.h"
#include "WarpRecord.h"
#include "WavePeaks.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLockFile;

namespace tessaly {

// What a Load reads a sound with: the panel's fields as the window read them, no value where
// one does not parse (a sound's Load then ends silently; a picture's needs none).
struct TLoadSettings {
    std::optional<int> iBlock;    // N: a sound's pictures get N rows, frames of 2N samples
    std::optional<double> dRange; // dB the greys span in log scale
    bool bLog = true;
    // A JPEG picture decoded, or the empty image with the reason; null: none can be.
    std::function<QImage(const QString& sName, QString* pError)> fnReadJpeg;
};

// What an Apply may change: with a selection (of the pictures' size, not empty) only its pixels
// take the warp's, every other keeps its grey, and iChannel 0 (1) warps picture a (b) alone,
// -1 both. Without one, every pixel of both pictures as the warp makes it.
struct TApplyBounds {
    const TSelection* pSelection = nullptr;
    int iChannel = -1;
};

class Document {
public:
    // sUndoParent: the folder in which the document makes its own undo folder, "tessaly-undo-"
    // and a unique ending (the user's cache folder when empty). Folders there left by runs
    // that died are removed first. Without a folder there is no history (UndoProblem says why).
    explicit Document(const QString& sUndoParent = QString());
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The content. The pictures stay at these addresses for the document's life (a view may
    // show them in place); only the commands change them.
    Bitmap* PictureA() { return &m_pictureA; }
    Bitmap* PictureB() { return &m_pictureB; }
    const Bitmap& PictureA() const { return m_pictureA; }
    const Bitmap& PictureB() const { return m_pictureB; }
    bool Stereo() const { return m_bStereo; }
    // Whether the content came from a sound, and that sound's rate (0 for a picture).
    bool FromSound() const { return m_bFromSound; }
    int SampleRate() const { return m_iSampleRate; }
    const QString& LoadedName() const { return m_sLoadedName; } // empty before any Load

    // The history.
    const QString& UndoDir() const { return m_sUndoDir; } // ends with '/'; empty: no history
    const QString& UndoProblem() const { return m_sUndoProblem; }
    int UndoCount() const { return m_iUndoCount; }
    int RedoCount() const { return m_iRedoCount; }
    QString StepFile(int n, char cChannel) const;

    // The sound made for playing (PreparedSound.h): kept until the content changes or how it
    // is made does. Setting the phases or the keeping of the original lets it go.
    const PreparedSound& Prepared() const { return m_prepared; }
    void SetPhaseModel(PhaseModel model) { m_prepared.SetPhaseModel(model); }
    void SetKeepOriginal(bool bKeep) { m_prepared.SetKeepOriginal(bKeep); }
    bool HasSound() const { return m_prepared.HasSound(); }
    const std::int16_t* Sound() const { return m_prepared.Sound(); }
    int SoundFrames() const { return m_prepared.SoundFrames(); }
    int SoundRate() const { return m_prepared.SoundRate(); }
    int SoundBlock() const { return m_prepared.SoundBlock(); }
    bool PrepareSound(const TSoundSettings& settings, Progress* pProgress) {
        return m_prepared.PrepareSound(settings, pProgress);
    }
    // Runs before the sound goes, whatever the reason: a playback of it must stop there (and
    // a stream of it end: it reads the pictures as they are).
    std::function<void()> fnBeforeSoundGoes;
    void ReleaseSound() { m_prepared.Release(); }
    bool PrepareStream(const TSoundSettings& settings, Progress* pProgress) {
        return m_prepared.PrepareStream(settings, pProgress);
    }
    bool HasStream() const { return m_prepared.HasStream(); }
    std::unique_ptr<PlayStream> OpenStream(std::int64_t iFrom, std::int64_t iTo, bool bLoop,
                                           PlayStream::Shape shape = {}) const {
        return m_prepared.OpenStream(iFrom, iTo, bLoop, shape);
    }
    std::int64_t StreamFrames() const { return m_prepared.StreamFrames(); }
    int StreamChannels() const { return m_prepared.StreamChannels(); }
    // With the loaded sound kept (a 16-bit source whose pictures carry no moved material): the
    // samples of the kept sound that the edits drove to full scale, 32767 or -32768 where the
    // source's sample is not; the stretches around the changed columns are made to count them
    // (the rest is the source's). -1 where the sound is not kept so, or can not be made.
    std::int64_t ClippedByEdits(const TSoundSettings& settings) {
        return m_prepared.ClippedByEdits(settings);
    }
    // Whether the pictures are other than those loaded (an Undo back to them counts as a change).
    bool ChangedSinceLoad() const { return m_prepared.ChangedSinceLoad(); }
    bool StreamLevelExact() const { return m_prepared.StreamLevelExact(); }
    static constexpr int kExactPeakColumns = PreparedSound::kExactPeakColumns;

    // The commands; false, nothing changed, when one does not complete.
    // Load: WAV, BMP, PNG or JPEG by the name's ending. The history of the earlier content goes.
    bool Load(const QString& sName, const TLoadSettings& settings, Progress* pProgress);
    // The mesh warp of picture a by movesA (and b by movesB, in stereo), the pictures before it
    // kept as a step while there is a history. No node moved: nothing to warp, no step.
    // With a selection (TApplyBounds) only its pixels take the warp's.
    bool Apply(const TGridMoves& movesA, const TGridMoves& movesB, bool bResample,
               Progress* pProgress, const TApplyBounds& bounds = {});
    bool Undo();
    bool Redo();
    // Edits of the selected pixels, each one step of the history as an Apply is, in both
    // pictures of stereo content (a selection stands for the same time and frequencies in
    // each); the pixels outside the runs are left as they are. False, nothing changed, when
    // there is no picture, nothing to change or the step can not be kept.
    // Erase: black. Gain: GainPixels' rule. Paste: the clip's column 0 and row 0 at (x, y), cut
    // to the pictures.
    // Which picture of stereo content the edits of selected pixels change: -1 both (as at
    // first), 0 a (left), 1 b (right); mono content has a alone whatever it says.
    void SetEditedChannel(int iChannel) { m_iEditedChannel = iChannel; }
    int EditedChannel() const { return m_iEditedChannel; }
    bool ErasePixels(const TPixelRuns& runs);
    bool GainPixels(const TPixelRuns& runs, double dDb, double dRange, bool bLog);
    bool PastePixels(const TPictureClip& clip, int x, int y);
    // A fade in (out) over the runs' columns x0 .. x1: column x a gain of the amplitude factor
    // (x - x0 + 1/2) / (x1 - x0 + 1) (out: (x1 - x + 1/2) / (x1 - x0 + 1)) by GainPixels' rule,
    // the share of the selection's time its middle has gone (has left).
    bool FadePixels(const TPixelRuns& runs, bool bIn, double dRange, bool bLog);
    // Repair of the selected pixels from the pixels around them (RepairedPixels' rule, each
    // picture from its own pixels), made aside while the bar moves: a cancel, like a failure,
    // changes nothing; so does a repair that changes no pixel (nothing known around them).
    bool RepairPixels(const TPixelRuns& runs, TRepairAcross across, double dRange, bool bLog,
                      Progress* pProgress);
    // The selected pixels of the pictures; empty when nothing is selected or memory runs out.
    TPictureClip CopyPixels(const TSelection& selection) const;
    // The sound of the selected pixels alone, everything else black (with one channel edited,
    // the other silent), over the selection's
    // columns only (made with the phases set, rebuilt where the original is kept: the source
    // has other columns), N x columns frames into iFrames; null after a message or a cancel.
    std::unique_ptr<std::int16_t[]> SelectionSound(const TSelection& selection,
                                                   const TSoundSettings& settings,
                                                   Progress* pProgress, int& iFrames);
    // The sound of the pictures written as the kind (16-bit WAV, deeper WAV or FLAC); a deep
    // source's kept sound at its own resolution.
    // Where some of its samples would clip in the kind (a kept sound lifted past full scale
    // saved at 16 or 24 bits), whenClipping(kind, count) is asked before anything is written:
    // the kind to write instead (the same: clipped), or none to write nothing (false). The
    // count of samples clipped in what was written goes to *pClipped.
    using ClippingQuestion =
        std::function<std::optional<SoundFileKind>(SoundFileKind kind, long long iClipped)>;
    bool SaveSound(const QString& sName, SoundFileKind kind, const TSoundSettings& settings,
                   Progress* pProgress, const ClippingQuestion& whenClipping = nullptr,
                   long long* pClipped = nullptr);
    // The kind of file that holds the loaded sound's samples as they were read (its depth, and
    // FLAC for a FLAC file): what a Save keeping the original writes the source back as, bit for
    // bit. None without a sound of the content's own.
    std::optional<SoundFileKind> SourceKind() const;
    // Picture a under the name; in stereo picture b beside it, "_b" before the extension.
    // A ".png" name is written as PNG, any other as BMP.
    bool SavePictures(const QString& sName) const;
    // Whether the pictures shown are other than those last saved (or loaded): an Apply or an
    // edit since, or an Undo or Redo to pictures not saved. Going back by Undo to the pictures
    // saved is no unsaved work.
    bool Unsaved() const { return m_iShownStamp != m_iSavedStamp; }

    // The waveform beside the pictures: the loaded sound's, made within its Load from the
    // samples read; for a picture, that of the sound made for Play once there is one; else
    // none (empty).
    const TWavePeaks& Waveform() const;

    // The warps the pictures shown went through since the Load, Undo and Redo followed.
    const TWarpRecord& Warps() const { return m_warps; }

    // Every step file goes, the counters become 0; the folder stays.
    void ClearHistory();
    // The history and its folder go (the program ends); UndoDir() still names it.
    void RemoveHistory();

private:
    void SetUpHistory(const QString& sUndoParent);
    bool ReadSound(const QString& sName, const TLoadSettings& settings, Progress* pProgress);
    bool ReadPicture(const QString& sName, const TLoadSettings& settings);
    void KeepSource(SoundSource source);
    // One step of the history, for Apply and every edit of pixels alike. BeginStep keeps the
    // pictures as they are (unless they are on disk already: steps to redo lie above them);
    // false after a message, nothing changed. CommitStep then drops the steps to redo, counts
    // the step, lets the sound go (a stream reads the pictures until it has stopped) and
    // records what the step does, before the caller changes the pictures. AbandonStep, in its
    // place, removes what BeginStep wrote when the change can not be made.
    bool BeginStep();
    void CommitStep(TAppliedWarp done);
    void AbandonStep();
    bool SaveStep(int n);
    bool ReadStep(int n, Bitmap (&pictures)[2]) const;
    void RemoveStep(int n);
    void DropRedoSteps();
    void TakePictures(Bitmap (&pictures)[2]);
    // An edit in place of the pictures as one step of the history.
    // pGained: what the edit does to the source's values under it, where that is known.
    bool EditPictures(const std::function<void(Bitmap& picture, int k)>& edit,
                      std::shared_ptr<const TGainedRegion> pGained = nullptr);

    // The content.
    Bitmap m_pictureA, m_pictureB;
    int m_iEditedChannel = -1;
    // The pictures as loaded, for the bypass: the sound as it was made the same way.
    Bitmap m_loadedA, m_loadedB;
    bool m_bStereo = false;
    bool m_bFromSound = false;
    int m_iSampleRate = 0;
    QString m_sLoadedName;
    SoundSource m_source;     // what the pictures were made from, while the content stands
    TWavePeaks m_loadedPeaks; // of the sound loaded
    // Of the sound made, for a picture's content: made when first asked for.
    mutable TWavePeaks m_madePeaks;
    mutable const std::int16_t* m_pPeaksMadeOf = nullptr; // the sound m_madePeaks was made of
    TWarpRecord m_warps;

    // The history.
    QString m_sUndoDir;
    // Tells other documents the folder is in use; held from the folder's making to its removal.
    std::unique_ptr<QLockFile> m_pUndoLock;
    QString m_sUndoProblem;
    int m_iUndoCount = 0;
    int m_iRedoCount = 0;
    // Which pictures are shown, as stamps: a new one for every Apply or edit, the stamp of each
    // history position by UndoCount() (or one for the pictures now, without a history); the
    // stamp of the pictures last saved or loaded.
    std::vector<std::uint64_t> m_stamps{0};
    std::uint64_t m_iNextStamp = 1;
    std::uint64_t m_iShownStamp = 0;
    mutable std::uint64_t m_iSavedStamp = 0; // a save changes nothing of the content
    void NewPicturesShown();
    void HistoryPositionShown();
    // The sizes of the pictures each step was written with (a, then b), by step number; also
    // how far step files may lie.
    std::vector<std::array<QSize, 2>> m_stepSizes;
    // And a hash of each picture written (its columns' fingerprints), that the step read back
    // must give: a step file changed at the same size, or another picture put in its place,
    // is refused.
    std::vector<std::array<std::uint64_t, 2>> m_stepPrints;
    bool m_bStepWritten = false; // by BeginStep, for AbandonStep

    // The sound made for playing, of the content above.
    PreparedSound m_prepared{{.pA = &m_pictureA,
                              .pB = &m_pictureB,
                              .pStereo = &m_bStereo,
                              .pLoadedA = &m_loadedA,
                              .pLoadedB = &m_loadedB,
                              .pSource = &m_source,
                              .pWarps = &m_warps}};
};

} // namespace tessaly

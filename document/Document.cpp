#include "Document.h"
#include "MemoryRefusal.h"

#include "FileKinds.h"
#include "FileName.h"
#include "FileWrite.h"
#include "Messages.h"
#include "Synthesis.h"
#include "UndoFolder.h"
#include "Wav.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace tessaly {
namespace {

// Text for the messages and the layers below: a file name as the system's bytes (FileName.h).
std::string Text(const QString& s) { return NameBytes(s); }

QSize PictureSize(const Bitmap& picture) { return QSize(picture.Width(), picture.Height()); }

// The picture's columns' fingerprints folded into one.
std::uint64_t PictureHash(const Bitmap& picture) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint64_t print : ColumnFingerprints(picture))
        h = (h ^ print) * 0x100000001b3ull;
    return h;
}

QString SizeMismatch(const QSize& found, const QSize& kept) {
    return QStringLiteral("the step holds a picture of %1 x %2, not the %3 x %4 that was kept")
        .arg(found.width())
        .arg(found.height())
        .arg(kept.width())
        .arg(kept.height());
}

bool AnyNodeMoved(const TGridMoves& moves) {
    for (const std::vector<TGridNode>& column : moves.nodes)
        for (const TGridNode& node : column)
            if (node.IsMoved()) return true;
    return false;
}

} // namespace

Document::Document(const QString& sUndoParent) {
    m_prepared.fnBeforeSoundGoes = [this] {
        if (fnBeforeSoundGoes) fnBeforeSoundGoes();
        m_pPeaksMadeOf = nullptr; // a new sound may come at the same address
    };
    SetUpHistory(sUndoParent);
}

Document::~Document() { RemoveHistory(); }

// Each document has an undo folder of its own, made fresh (mode 0700); a folder that cannot be
// made leaves it without a history, and UndoProblem says why.
void Document::SetUpHistory(const QString& sUndoParent) {
    QString sParent = sUndoParent.isEmpty() ? DefaultUndoParent(m_sUndoProblem) : sUndoParent;
    if (sParent.isEmpty()) return;
    RemoveStaleUndoFolders(sParent);
    QByteArray folder = QFile::encodeName(QDir(sParent).filePath(kUndoPrefix + "XXXXXX"));
    bool bMade = ::mkdtemp(folder.data()) != nullptr;
    // A cache folder that is there but takes no new folder (read-only) is passed over as a
    // missing one is.
    if (!bMade && sUndoParent.isEmpty()) {
        sParent = DefaultUndoParent(m_sUndoProblem, true);
        if (sParent.isEmpty()) return;
        RemoveStaleUndoFolders(sParent);
        folder = QFile::encodeName(QDir(sParent).filePath(kUndoPrefix + "XXXXXX"));
        bMade = ::mkdtemp(folder.data()) != nullptr;
    }
    if (!bMade) {
        m_sUndoProblem = sParent + ": " + SystemReason(errno);
        return;
    }
    const QString sFolder = QFile::decodeName(folder);
    auto pLock = std::make_unique<QLockFile>(QDir(sFolder).filePath(kUndoLockName));
    pLock->setStaleLockTime(0);
    if (!pLock->tryLock(0)) {
        m_sUndoProblem = sFolder + ": the folder can not be locked";
        DeleteUndoFolder(sFolder);
        return;
    }
    m_pUndoLock = std::move(pLock);
    m_sUndoDir = sFolder + '/';
}

QString Document::StepFile(int n, char cChannel) const {
    return m_sUndoDir + QStringLiteral("_%1_%2").arg(n).arg(QChar(cChannel));
}

void Document::ClearHistory() {
    if (m_sUndoDir.isEmpty()) return;
    // Every step written since the last clearing, and on up to the first number without a
    // picture a file (as the steps were always cleared).
    for (int n = 0;; ++n) {
        const bool bWritten = static_cast<std::size_t>(n) < m_stepSizes.size();
        if (!QFile::remove(StepFile(n, 'a')) && !bWritten) break;
        QFile::remove(StepFile(n, 'b'));
    }
    m_iUndoCount = 0;
    m_iRedoCount = 0;
    m_stepSizes.clear();
    m_stepPrints.clear();
    m_stamps.assign(1, m_iShownStamp);
}

// After an Apply or an edit: a stamp of its own, at the history position it made.
void Document::NewPicturesShown() {
    m_iShownStamp = m_iNextStamp++;
    m_stamps.resize(static_cast<std::size_t>(m_iUndoCount) + 1);
    m_stamps[m_iUndoCount] = m_iShownStamp;
}

// After an Undo or Redo: the stamp of the position now shown.
void Document::HistoryPositionShown() {
    if (static_cast<std::size_t>(m_iUndoCount) < m_stamps.size())
        m_iShownStamp = m_stamps[m_iUndoCount];
}

void Document::RemoveHistory() {
    ClearHistory();
    if (!m_pUndoLock) return;
    m_pUndoLock.reset(); // unlocks
    DeleteUndoFolder(m_sUndoDir);
}

bool Document::SaveStep(int n) {
    for (int k = 0; k < (m_bStereo ? 2 : 1); ++k) {
        const QString sName = StepFile(n, k == 0 ? 'a' : 'b');
        QString sError;
        if (!(k == 0 ? m_pictureA : m_pictureB).SaveBmp(sName, &sError)) {
            ShowPlatformError(CanNotWrite(Text(sName), Text(sError)));
            RemoveStep(n);
            return false;
        }
    }
    m_stepSizes.resize(n + 1); // the newest step: every step written lies below it
    m_stepSizes[n] = {PictureSize(m_pictureA), PictureSize(m_pictureB)};
    m_stepPrints.resize(n + 1);
    m_stepPrints[n] = {PictureHash(m_pictureA), m_bStereo ? PictureHash(m_pictureB) : 0};
    return true;
}

// Both pictures of the step are read before either is used: a step file that cannot be read,
// is a link (whatever it leads to), or holds a picture of another size or content than the
// one written, is said with its name and the reason.
bool Document::ReadStep(int n, Bitmap (&pictures)[2]) const {
    for (int k = 0; k < (m_bStereo ? 2 : 1); ++k) {
        const QString sName = StepFile(n, k == 0 ? 'a' : 'b');
        struct stat info {};
        if (::lstat(QFile::encodeName(sName).constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
            ShowPlatformError(CanNotRead(Text(sName), "the step is a link, not the file written"));
            return false;
        }
        const QSize kept =
            static_cast<std::size_t>(n) < m_stepSizes.size() ? m_stepSizes[n][k] : QSize();
        // The step holds a picture the document made, which may be a sound longer than the
        // pictures read from outside.
        const std::size_t iKeptPixels = static_cast<std::size_t>(std::max(kept.width(), 0)) *
                                        static_cast<std::size_t>(std::max(kept.height(), 0));
        QString sError;
        if (!pictures[k].LoadBmp(sName, &sError, iKeptPixels)) {
            ShowPlatformError(CanNotRead(Text(sName), Text(sError)));
            return false;
        }
        if (PictureSize(pictures[k]) != kept) {
            ShowPlatformError(
                CanNotRead(Text(sName), Text(SizeMismatch(PictureSize(pictures[k]), kept))));
            return false;
        }
        if (static_cast<std::size_t>(n) < m_stepPrints.size() &&
            PictureHash(pictures[k]) != m_stepPrints[n][k]) {
            ShowPlatformError(CanNotRead(
                Text(sName), "the step is not the picture written (it has changed since)"));
            return false;
        }
    }
    return true;
}

void Document::RemoveStep(int n) {
    QFile::remove(StepFile(n, 'a'));
    QFile::remove(StepFile(n, 'b'));
}

void Document::DropRedoSteps() {
    for (int n = m_iUndoCount + 1; n <= m_iUndoCount + m_iRedoCount; ++n) RemoveStep(n);
    m_iRedoCount = 0;
    if (m_stepSizes.size() > static_cast<std::size_t>(m_iUndoCount) + 1) {
        m_stepSizes.resize(m_iUndoCount + 1);
        m_stepPrints.resize(m_iUndoCount + 1);
    }
}

// A step read is the content's pictures now; b only in stereo (a mono step has none).
void Document::TakePictures(Bitmap (&pictures)[2]) {
    ReleaseSound(); // first: a stream reads the pictures until it has stopped
    m_pictureA = std::move(pictures[0]);
    if (m_bStereo) m_pictureB = std::move(pictures[1]);
}

bool Document::BeginStep() {
    m_bStepWritten = !m_sUndoDir.isEmpty() && m_iRedoCount == 0;
    if (m_bStepWritten && !SaveStep(m_iUndoCount)) {
        m_bStepWritten = false;
        return false;
    }
    return true;
}

void Document::AbandonStep() {
    if (m_bStepWritten) RemoveStep(m_iUndoCount);
    m_bStepWritten = false;
}

void Document::CommitStep(TAppliedWarp done) {
    if (!m_sUndoDir.isEmpty()) {
        DropRedoSteps();
        ++m_iUndoCount;
    }
    m_bStepWritten = false;
    ReleaseSound(); // first: a stream reads the pictures until it has stopped
    m_warps.Applied(std::move(done));
    NewPicturesShown();
}

// The step is kept first and counted only once the warp has its new pictures: a warp that
// cannot run (no lattice, no memory for the pictures) or is cancelled leaves the pictures and
// the history as they were. A lattice with no node moved copies every cell: no warp, no step.
bool Document::Apply(const TGridMoves& movesA, const TGridMoves& movesB, bool bResample,
                     Progress* pProgress, const TApplyBounds& bounds) {
    if (m_pictureA.IsEmpty()) return false; // no picture yet: nothing to keep or warp
    const TSelection* pSelection = bounds.pSelection;
    if (pSelection && (pSelection->IsEmpty() || pSelection->Width() != m_pictureA.Width() ||
                       pSelection->Height() != m_pictureA.Height()))
        pSelection = nullptr;
    const bool bWarpA = !pSelection || !m_bStereo || bounds.iChannel != 1;
    const bool bWarpB = m_bStereo && (!pSelection || bounds.iChannel != 0);
    if (!(bWarpA && AnyNodeMoved(movesA)) && !(bWarpB && AnyNodeMoved(movesB))) return false;
    if (!BeginStep()) return false;
    // Only the rectangles the warp changes are made, beside the pictures; they are written into
    // the pictures in place once both are whole (the step on disk holds the pictures before),
    // within a selection only its pixels.
    TWarpedRect changedA, changedB;
    const bool bA = !bWarpA || RefusedWhereMemoryRunsOut([&] {
        return WarpedRect(m_pictureA, movesA, pProgress, bResample, changedA);
    });
    const bool bB = bA && (!bWarpB || RefusedWhereMemoryRunsOut([&] {
                        return WarpedRect(m_pictureB, movesB, pProgress, bResample, changedB);
                    }));
    if (!bA || !bB) {
        AbandonStep();
        return false;
    }
    // The pixels kept in place within a selection moved nowhere: no warp tells them.
    TAppliedWarp done;
    if (!pSelection && bWarpA && (!m_bStereo || bWarpB))
        done = {.moves = {movesA, movesB},
                .iWidths = {m_pictureA.Width(), m_pictureB.Width()},
                .iHeights = {m_pictureA.Height(), m_pictureB.Height()},
                .bStereo = m_bStereo,
                .bResample = bResample,
                .pGained = nullptr};
    CommitStep(std::move(done));
    const auto take = [&](Bitmap& picture, const TWarpedRect& changed) {
        if (pSelection)
            TakeSelectedPixels(picture, changed.pixels, changed.x0, changed.y0, *pSelection);
        else TakeWarpedRect(picture, changed);
    };
    if (bWarpA) take(m_pictureA, changedA);
    if (bWarpB) take(m_pictureB, changedB);
    return true;
}

// The step before is read first, then the pictures now are written as the step to redo (unless
// they are on disk already: there are steps to redo above them): either failing (said with the
// file's name) leaves the pictures and both counts as they were.
bool Document::Undo() {
    if (m_iUndoCount == 0) return false;
    Bitmap pictures[2];
    if (!ReadStep(m_iUndoCount - 1, pictures)) return false;
    if (m_iRedoCount == 0 && !SaveStep(m_iUndoCount)) return false;
    // The pictures now, kept as the step to redo, keep their stamp there.
    m_stamps.resize(std::max(m_stamps.size(), static_cast<std::size_t>(m_iUndoCount) + 1));
    m_stamps[m_iUndoCount] = m_iShownStamp;
    --m_iUndoCount;
    ++m_iRedoCount;
    m_warps.Undone();
    TakePictures(pictures);
    HistoryPositionShown();
    return true;
}

// The step to redo holds the pictures its Apply made; those shown now are on disk already as
// the step below it (an Undo wrote them, or a Redo read them from there).
bool Document::Redo() {
    if (m_iRedoCount == 0) return false;
    Bitmap pictures[2];
    if (!ReadStep(m_iUndoCount + 1, pictures)) return false;
    ++m_iUndoCount;
    --m_iRedoCount;
    m_warps.Redone();
    TakePictures(pictures);
    HistoryPositionShown();
    return true;
}

// A Load that does not produce a complete new content (a file that cannot be read, a sound
// too short, a silent second channel) leaves everything as it was: pictures, stereo flag,
// history and the prepared sound.
bool Document::Load(const QString& sName, const TLoadSettings& settings, Progress* pProgress) {
    if (sName.size() < 4) return false;
    const bool bSound = LoadKindOf(sName) == TLoadKind::Sound;
    if (bSound ? !ReadSound(sName, settings, pProgress) : !ReadPicture(sName, settings))
        return false;
    m_bFromSound = bSound;
    m_sLoadedName = sName;
    m_loadedA = m_pictureA; // shared with the pictures until an edit changes them
    m_loadedB = m_bStereo ? m_pictureB : Bitmap();
    m_warps.Clear();
    m_iShownStamp = m_iSavedStamp = m_iNextStamp++;
    ClearHistory(); // the steps of the previous content go
    return true;
}

// A sound's pictures and its source replace the content's; a mono sound leaves picture b as
// it was (hidden).
namespace {

// The samples the pictures were made from, while they are still in memory: one pass over them,
// never over the file again.
TWavePeaks PeaksOf(const SoundSource& source, int iColumns) {
    if (source.pSamples && !source.bDeep)
        return TWavePeaks(source.pSamples.get(), source.iFrames, source.iChannels, source.N,
                          iColumns);
    if (!source.deep.empty())
        return TWavePeaks(source.deep.data(), source.iFrames, source.iChannels, source.N, iColumns);
    return TWavePeaks();
}

} // namespace

bool Document::ReadSound(const QString& sName, const TLoadSettings& settings, Progress* pProgress) {
    if (!settings.iBlock || !settings.dRange) return false;
    Bitmap imageA, imageB;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    bool bCancelled = false;
    RefusedWhereMemoryRunsOut([&] {
        SoundToImages(Text(sName), &imageA, &imageB, iChannels, iRate, *settings.dRange,
                      2 * *settings.iBlock, settings.bLog, pProgress, &source, &bCancelled);
    });
    const bool bStereo = iChannels == 2;
    // The conversion told the user why a picture is missing; a cancel leaves none.
    if (bCancelled || imageA.IsEmpty() || (bStereo && imageB.IsEmpty())) return false;
    TWavePeaks peaks = PeaksOf(source, imageA.Width());
    // The samples go to the undo folder beside the earlier content's (still needed while the
    // user may cancel), and take its name only when the Load is taken.
    if (!m_sUndoDir.isEmpty() && source.HasSamples()) {
        bool bSpillCancelled = false;
        source.Spill(Text(m_sUndoDir + kLoadedSourceName), &bSpillCancelled);
        if (bSpillCancelled) return false;
    }
    ReleaseSound();
    m_loadedPeaks = std::move(peaks);
    KeepSource(std::move(source));
    m_pictureA = std::move(imageA);
    if (bStereo) m_pictureB = std::move(imageB);
    m_bStereo = bStereo;
    m_iSampleRate = iRate;
    return true;
}

const TWavePeaks& Document::Waveform() const {
    const std::int16_t* pSound = m_prepared.Sound();
    if (m_bFromSound || !pSound) return m_loadedPeaks;
    if (m_pPeaksMadeOf != pSound) {
        m_madePeaks = TWavePeaks(pSound, m_prepared.SoundFrames(), m_bStereo ? 2 : 1,
                                 m_prepared.SoundBlock(), m_pictureA.Width());
        m_pPeaksMadeOf = pSound;
    }
    return m_madePeaks;
}

// BMP, PNG or JPEG by the name's ending, read as its content says; any other ending is no
// content. A picture is mono content with no sound of its own.
bool Document::ReadPicture(const QString& sName, const TLoadSettings& settings) {
    const TLoadKind kind = LoadKindOf(sName);
    if (kind != TLoadKind::Bmp && kind != TLoadKind::Png && kind != TLoadKind::Jpeg) return false;
    Bitmap picture;
    QString sError;
    bool bRead = false;
    if (kind == TLoadKind::Bmp) {
        bRead = picture.LoadBmp(sName, &sError);
    } else if (kind == TLoadKind::Png) {
        bRead = picture.Load(sName, &sError);
    } else {
        const QImage image = settings.fnReadJpeg ? settings.fnReadJpeg(sName, &sError) : QImage();
        picture.SetImage(image);
        bRead = !picture.IsEmpty();
        if (!bRead && !image.isNull()) sError = QStringLiteral("Not enough memory");
    }
    if (!bRead) {
        ShowPlatformError(CanNotRead(Text(sName), Text(sError)));
        return false;
    }
    ReleaseSound();
    KeepSource(SoundSource());
    m_loadedPeaks = TWavePeaks();
    m_pictureA = std::move(picture);
    m_bStereo = false;
    m_iSampleRate = 0;
    return true;
}

// A sound's source waits on disk in the undo folder (read again when the sound is made with it
// kept outside the edits), so that it costs no memory.
void Document::KeepSource(SoundSource source) {
    m_source = std::move(source);
    if (m_sUndoDir.isEmpty()) return;
    const std::string sSourceFile = Text(m_sUndoDir + kSourceFileName);
    if (m_source.sSpillFile == Text(m_sUndoDir + kLoadedSourceName)) { // spilled by the Load
        if (std::rename(m_source.sSpillFile.c_str(), sSourceFile.c_str()) == 0)
            m_source.sSpillFile = sSourceFile;
        return;
    }
    QFile::remove(m_sUndoDir + kSourceFileName);
    if (m_source.HasSamples()) m_source.Spill(Text(m_sUndoDir + kSourceFileName));
}

// A sound of its own, whatever is prepared; Escape cancels the Save and the earlier file stays.
bool Document::SaveSound(const QString& sName, SoundFileKind kind, const TSoundSettings& settings,
                         Progress* pProgress, const ClippingQuestion& whenClipping,
                         long long* pClipped) {
    SoundSamples sound;
    if (!m_prepared.MakeWhole(settings, pProgress, sound)) return false;
    long long iClipped = ClippedSamples(sound, kind);
    if (iClipped > 0 && whenClipping) {
        const std::optional<SoundFileKind> chosen = whenClipping(kind, iClipped);
        if (!chosen) return false;
        kind = *chosen;
        iClipped = ClippedSamples(sound, kind);
    }
    if (!tessaly::SaveSound(Text(sName), kind, sound, settings.iRate)) return false;
    m_iSavedStamp = m_iShownStamp;
    if (pClipped) *pClipped = iClipped;
    return true;
}

std::optional<SoundFileKind> Document::SourceKind() const {
    if (!m_source.HasSamples()) return std::nullopt;
    return m_source.ownKind;
}

bool Document::SavePictures(const QString& sName) const {
    const QFileInfo info(sName);
    const QString sNameB = info.dir().filePath(info.completeBaseName() + "_b." + info.suffix());
    std::vector<std::pair<const Bitmap*, QString>> pictures = {{&m_pictureA, sName}};
    if (m_bStereo) pictures.push_back({&m_pictureB, sNameB});
    QString sError;
    int iFailed = 0;
    if (Bitmap::SaveTogether(pictures, &sError, &iFailed)) {
        m_iSavedStamp = m_iShownStamp;
        return true;
    }
    ShowPlatformError(CanNotWrite(Text(pictures[iFailed].second), Text(sError)));
    return false;
}

} // namespace tessaly

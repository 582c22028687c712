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
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace tessaly {
namespace {

// Text for the messages and the layers below: a file name as the system's bytes (FileName.h).
std::string Text(const QString& s) { return NameBytes(s); }

QSize PictureSize(const Bitmap& picture) { return QSize(picture.Width(), picture.Height()); }

QString SizeMismatch(const QSize& found, const QSize& kept) {
    return QStringLiteral("the step holds a picture of %1 x %2, not the %3 x %4 that was kept")
        .arg(found.width())
        .arg(found.height())
        .arg(kept.width())
        .arg(kept.height());
}

// Whether two settings make the same sound (the rate only says how fast it plays).
bool SameMaking(const TSoundSettings& a, const TSoundSettings& b) {
    return a.iBlock == b.iBlock && a.dRange == b.dRange && a.bLog == b.bLog;
}

// The columns whose frames tell a stream's level: every one of a picture up to
// kExactPeakColumns wide, else kPeakRuns runs of kPeakRunColumns spread evenly from the first
// to the last.
constexpr int kPeakRuns = 256, kPeakRunColumns = 8;
std::vector<int> PeakColumns(int W) {
    std::vector<int> columns;
    if (W <= Document::kExactPeakColumns) {
        for (int x = 0; x < W; ++x) columns.push_back(x);
        return columns;
    }
    for (int i = 0; i < kPeakRuns; ++i) {
        const int x0 = static_cast<int>(static_cast<std::int64_t>(i) * (W - kPeakRunColumns) /
                                        (kPeakRuns - 1));
        for (int x = x0; x < x0 + kPeakRunColumns; ++x) columns.push_back(x);
    }
    return columns;
}

bool AnyNodeMoved(const TGridMoves& moves) {
    for (const std::vector<TGridNode>& column : moves.nodes)
        for (const TGridNode& node : column)
            if (node.IsMoved()) return true;
    return false;
}

// A stream's piece: about 0.7 s at 44.1 kHz, whole columns.
constexpr std::int64_t kPieceFrames = 32768;

} // namespace

Document::Document(const QString& sUndoParent) { SetUpHistory(sUndoParent); }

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
    return true;
}

// Both pictures of the step are read before either is used: a step file that cannot be read,
// or that holds a picture of another size than the one kept, is said with its name and the
// reason.
bool Document::ReadStep(int n, Bitmap (&pictures)[2]) const {
    for (int k = 0; k < (m_bStereo ? 2 : 1); ++k) {
        const QString sName = StepFile(n, k == 0 ? 'a' : 'b');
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
    if (m_stepSizes.size() > static_cast<std::size_t>(m_iUndoCount) + 1)
        m_stepSizes.resize(m_iUndoCount + 1);
}

// A step read is the content's pictures now; b only in stereo (a mono step has none).
void Document::TakePictures(Bitmap (&pictures)[2]) {
    ReleaseSound(); // first: a stream reads the pictures until it has stopped
    m_pictureA = std::move(pictures[0]);
    if (m_bStereo) m_pictureB = std::move(pictures[1]);
}

// The step is kept first and counted only once the warp has its new pictures: a warp that
// cannot run (no lattice, no memory for the pictures) or is cancelled leaves the pictures and
// the history as they were. While there are steps to redo, the pictures shown are on disk
// already. A lattice with no node moved copies every cell: no warp, no step.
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
    const bool bKeepStep = !m_sUndoDir.isEmpty();
    const bool bWriteStep = bKeepStep && m_iRedoCount == 0;
    if (bWriteStep && !SaveStep(m_iUndoCount)) return false;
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
        if (bWriteStep) RemoveStep(m_iUndoCount);
        return false;
    }
    if (bKeepStep) {
        DropRedoSteps();
        ++m_iUndoCount;
    }
    ReleaseSound(); // first: a stream reads the pictures until it has stopped
    if (pSelection || !bWarpA || (m_bStereo && !bWarpB)) {
        m_warps.AppliedEdit(); // the pixels kept in place moved nowhere: no warp tells them
    } else {
        TAppliedWarp warp{.moves = {movesA, movesB},
                          .iWidths = {m_pictureA.Width(), m_pictureB.Width()},
                          .iHeights = {m_pictureA.Height(), m_pictureB.Height()},
                          .bStereo = m_bStereo,
                          .bResample = bResample,
                          .pGained = nullptr};
        m_warps.Applied(std::move(warp));
    }
    const auto take = [&](Bitmap& picture, const TWarpedRect& changed) {
        if (pSelection)
            TakeSelectedPixels(picture, changed.pixels, changed.x0, changed.y0, *pSelection);
        else TakeWarpedRect(picture, changed);
    };
    if (bWarpA) take(m_pictureA, changedA);
    if (bWarpB) take(m_pictureB, changedB);
    NewPicturesShown();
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
    ReleaseSound();
    m_loadedPeaks = PeaksOf(source, imageA.Width());
    KeepSource(std::move(source));
    m_pictureA = std::move(imageA);
    if (bStereo) m_pictureB = std::move(imageB);
    m_bStereo = bStereo;
    m_iSampleRate = iRate;
    return true;
}

const TWavePeaks& Document::Waveform() const {
    if (m_bFromSound || !m_pSound) return m_loadedPeaks;
    if (m_pPeaksMadeOf != m_pSound.get()) {
        m_madePeaks = TWavePeaks(m_pSound.get(), m_iSoundFrames, m_bStereo ? 2 : 1, m_iSoundBlock,
                                 m_pictureA.Width());
        m_pPeaksMadeOf = m_pSound.get();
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
    QFile::remove(m_sUndoDir + kSourceFileName);
    if (m_source.HasSamples()) m_source.Spill(Text(m_sUndoDir + kSourceFileName));
}

void Document::SetPhaseModel(PhaseModel model) {
    m_phase = model;
    ReleaseSound();
}

void Document::SetKeepOriginal(bool bKeep) {
    m_bKeepOriginal = bKeep;
    ReleaseSound();
}

void Document::ReleaseSound() {
    if (fnBeforeSoundGoes) fnBeforeSoundGoes();
    m_pSound.reset();
    m_pPeaksMadeOf = nullptr; // a new sound may come at the same address
    m_bStreamReady = m_bStreamWhole = m_bStreamExact = m_bPeaksExact = false;
    m_bStreamRebuilt = m_bRebuiltPeaksExact = false;
    m_simplePhases.clear();
    m_streamPhases.clear();
    m_pKeptPieces.reset();
    m_iStreamFrames = 0;
}

// The simple sound's start phases for block N: those drawn for the sound now, else new ones,
// kept until the sound goes.
const std::vector<double>& Document::SimplePhases(int N) {
    if (static_cast<int>(m_simplePhases.size()) != N) {
        m_simplePhases = DrawSimplePhases(N);
        m_bPeaksExact = false;
    }
    return m_simplePhases;
}

// A whole simple sound made by these settings from the start phases kept tells a stream made by
// the same its very level.
void Document::KeepPeaks(const TSoundSettings& settings, const std::array<double, 2>& peaks) {
    m_peaks = peaks;
    m_peakSettings = settings;
    m_bPeaksExact = true;
    if (m_bStreamReady && !m_bStreamWhole && SameMaking(settings, m_streamSettings) &&
        m_streamPhases == m_simplePhases) {
        m_streamPeaks = peaks;
        m_bStreamExact = true;
    }
}

// A whole rebuilt sound tells a stream made by the same settings its very level; the peaks go
// with the sound.
void Document::KeepRebuiltPeaks(const TSoundSettings& settings,
                                const std::array<double, 2>& peaks) {
    m_rebuiltPeaks = peaks;
    m_rebuiltPeakSettings = settings;
    m_bRebuiltPeaksExact = true;
    if (m_bStreamReady && m_bStreamRebuilt && SameMaking(settings, m_streamSettings)) {
        m_streamPeaks = peaks;
        m_bStreamExact = true;
    }
}

// The rebuilt stream's level: the whole sound's when known; else, for a picture of at most
// kExactPeakColumns, each channel made once to measure it; else none (0): the stream takes it
// from the first stretch it makes, louder frames after it held to the 16-bit range.
bool Document::PrepareRebuiltStream(const TSoundSettings& settings, Progress* pProgress) {
    const int N = settings.iBlock;
    const int W = m_pictureA.Width();
    const std::size_t L = static_cast<std::size_t>(N) * W;
    if (N <= 0 || !SoundLengthFits(L, m_bStereo ? 2 : 1)) return false;
    m_bStreamRebuilt = true;
    m_streamPeaks = {0.0, 0.0};
    m_bStreamExact = false;
    if (m_bRebuiltPeaksExact && SameMaking(settings, m_rebuiltPeakSettings)) {
        m_streamPeaks = m_rebuiltPeaks;
        m_bStreamExact = true;
    }
    // Each channel of a pair of pictures made once to measure its level.
    const auto measure = [&](const Bitmap& a, const Bitmap& b, std::array<double, 2>& peaks) {
        return RefusedWhereMemoryRunsOut([&] {
            constexpr std::int64_t kAtATime = 1 << 20;
            std::vector<double> values(static_cast<std::size_t>(
                std::min<std::int64_t>(kAtATime, static_cast<std::int64_t>(L))));
            if (pProgress) pProgress->SetMax(m_bStereo ? 2 : 1);
            for (int c = 0; c < (m_bStereo ? 2 : 1); ++c) {
                RebuiltStretches stretches(c == 0 ? a : b, W, N, settings.bLog, settings.dRange);
                for (std::int64_t t = 0; t < static_cast<std::int64_t>(L); t += kAtATime) {
                    const std::int64_t t1 = std::min<std::int64_t>(L, t + kAtATime);
                    stretches.Make(t, t1, values.data());
                    for (std::int64_t i = 0; i < t1 - t; ++i)
                        peaks[c] = std::max(peaks[c], std::abs(values[i]));
                }
                if (pProgress) pProgress->StepIt();
            }
            if (pProgress) pProgress->SetPosition(0);
            return true;
        });
    };
    if (!m_bStreamExact && W <= kExactPeakColumns) {
        std::array<double, 2> peaks{};
        if (!measure(m_pictureA, m_pictureB, peaks)) return false;
        m_streamPeaks = peaks;
        m_bStreamExact = true;
        KeepRebuiltPeaks(settings, peaks);
    }
    // The sound as loaded at its own level, measured so too (else that of its first stretch).
    m_bypassPeaks = {0.0, 0.0};
    if (HasLoadedPictures() && W <= kExactPeakColumns &&
        !measure(m_loadedA, m_loadedB, m_bypassPeaks))
        return false;
    m_iStreamFrames = static_cast<std::int64_t>(L);
    m_iSoundRate = settings.iRate;
    m_iSoundBlock = N;
    return true;
}

bool Document::PrepareSound(const TSoundSettings& settings, Progress* pProgress) {
    if (m_pSound) return true;
    int iFrames = settings.iBlock;
    bool bCancelled = false;
    std::array<double, 2> peaks{};
    std::unique_ptr<std::int16_t[]> pSound = RefusedWhereMemoryRunsOut([&] {
        SoundRequest request = SoundRequestOf(settings, pProgress, &bCancelled);
        request.pPeaks = peaks.data();
        return MakeSound(request, iFrames);
    });
    if (!pSound || bCancelled) return false; // Escape: nothing played, nothing kept
    if (m_phase == PhaseModel::Simple && !m_bKeepOriginal) KeepPeaks(settings, peaks);
    if (m_phase == PhaseModel::Rebuilt && !m_bKeepOriginal) KeepRebuiltPeaks(settings, peaks);
    m_pSound = std::move(pSound);
    m_iSoundFrames = iFrames;
    m_iSoundRate = settings.iRate;
    m_iSoundBlock = settings.iBlock;
    return true;
}

bool Document::PrepareStream(const TSoundSettings& settings, Progress* pProgress) {
    if (m_bStreamReady) return true;
    const int N = settings.iBlock;
    // Material a warp moved starts from where it came from only in the whole kept sound: the
    // pieces are made from stretches of the pictures.
    if (m_bKeepOriginal && m_source.HasSamples() && m_source.N == N && !m_warps.AnyOrigins()) {
        bool bCancelled = false;
        m_pKeptPieces = RefusedWhereMemoryRunsOut([&] {
            return std::shared_ptr<KeptPieces>(
                KeptPieces::Of(SoundRequestOf(settings, pProgress, &bCancelled)));
        });
    }
    if (m_pKeptPieces) {
        m_iStreamFrames = m_pKeptPieces->Frames();
        m_iSoundRate = settings.iRate;
        m_iSoundBlock = N;
    } else if (m_phase == PhaseModel::Rebuilt && !m_bKeepOriginal) {
        if (!PrepareRebuiltStream(settings, pProgress)) return false;
    } else if (m_phase != PhaseModel::Simple || m_bKeepOriginal) {
        if (!PrepareSound(settings, pProgress)) return false;
        m_bStreamWhole = true;
        m_iStreamFrames = m_iSoundFrames;
    } else {
        const int W = m_pictureA.Width();
        const std::size_t L = static_cast<std::size_t>(N) * W;
        if (N <= 0 || !SoundLengthFits(L, m_bStereo ? 2 : 1)) return false;
        m_streamPhases = SimplePhases(N);
        if (m_bPeaksExact && SameMaking(settings, m_peakSettings)) {
            m_streamPeaks = m_peaks;
            m_bStreamExact = true;
        } else {
            std::array<double, 2> peaks{};
            const bool bMeasured = RefusedWhereMemoryRunsOut([&] {
                for (int c = 0; c < (m_bStereo ? 2 : 1); ++c)
                    peaks[c] = SimplePeakOfColumns(
                        c == 0 ? m_pictureA : m_pictureB, W, N, settings.bLog, settings.dRange,
                        SimpleChannelPhases(m_streamPhases, c, W), PeakColumns(W), pProgress);
                return true;
            });
            if (!bMeasured) return false;
            m_streamPeaks = peaks;
            m_bStreamExact = W <= kExactPeakColumns;
            if (m_bStreamExact) KeepPeaks(settings, peaks);
        }
        // The sound as loaded at its own level, measured the same way from the same phases.
        if (HasLoadedPictures()) {
            std::array<double, 2> peaks{};
            const bool bMeasured = RefusedWhereMemoryRunsOut([&] {
                for (int c = 0; c < (m_bStereo ? 2 : 1); ++c)
                    peaks[c] = SimplePeakOfColumns(
                        c == 0 ? m_loadedA : m_loadedB, W, N, settings.bLog, settings.dRange,
                        SimpleChannelPhases(m_streamPhases, c, W), PeakColumns(W), nullptr);
                return true;
            });
            if (!bMeasured) return false;
            m_bypassPeaks = peaks;
        }
        m_iStreamFrames = static_cast<std::int64_t>(L);
        m_iSoundRate = settings.iRate;
        m_iSoundBlock = N;
    }
    m_streamSettings = settings;
    m_bStreamReady = true;
    return true;
}

std::unique_ptr<PlayStream> Document::OpenStream(std::int64_t iFrom, std::int64_t iTo, bool bLoop,
                                                 PlayStream::Shape shape) const {
    if (!m_bStreamReady) return nullptr;
    const std::int64_t iLength = m_iStreamFrames;
    if (iTo < 0 || iTo > iLength) iTo = iLength;
    iFrom = std::clamp<std::int64_t>(iFrom, 0, iLength);
    if (iTo <= iFrom) return nullptr;
    const int C = StreamChannels();
    const int N = m_streamSettings.iBlock;
    const std::int64_t iPiece = std::max<std::int64_t>(N, (kPieceFrames + N - 1) / N * N);
    // The rebuilt and the simple sound of a pair of pictures (the pictures shown, or for the
    // bypass those loaded), at the stream's level.
    const auto rebuiltOf = [&](const Bitmap& a, const Bitmap& b,
                               const std::array<double, 2>& levels) -> PlayStream::MakeFrames {
        const int W = a.Width();
        const TSoundSettings settings = m_streamSettings;
        std::array<std::shared_ptr<RebuiltStretches>, 2> stretches;
        for (int c = 0; c < C; ++c)
            stretches[c] = std::make_shared<RebuiltStretches>(c == 0 ? a : b, W, N, settings.bLog,
                                                              settings.dRange);
        return [=, peaks = levels, values = std::vector<double>()](std::int64_t t0, std::int64_t t1,
                                                                   std::int16_t* pOut) mutable {
            values.resize(static_cast<std::size_t>(t1 - t0));
            for (int c = 0; c < C; ++c) {
                if (!stretches[c]->Make(t0, t1, values.data())) return false;
                if (peaks[c] == 0.0) // not known: the level of the first stretch that sounds
                    for (const double v : values) peaks[c] = std::max(peaks[c], std::abs(v));
                for (std::size_t i = 0; i < values.size(); ++i)
                    pOut[i * C + c] = NormalisedSample(values[i], peaks[c]);
            }
            return true;
        };
    };
    const auto simpleOf = [&](const Bitmap* pA, const Bitmap* pB,
                              const std::array<double, 2>& peaks) -> PlayStream::MakeFrames {
        const int W = pA->Width();
        std::array<std::vector<double>, 2> phases;
        for (int c = 0; c < C; ++c) phases[c] = SimpleChannelPhases(m_streamPhases, c, W);
        const Bitmap* pImages[2] = {pA, pB};
        const TSoundSettings settings = m_streamSettings;
        return [=, values = std::vector<double>()](std::int64_t t0, std::int64_t t1,
                                                   std::int16_t* pOut) mutable {
            values.resize(static_cast<std::size_t>(t1 - t0));
            for (int c = 0; c < C; ++c) {
                SimpleStretch(*pImages[c], W, N, settings.bLog, settings.dRange, phases[c], t0, t1,
                              values.data());
                for (std::size_t i = 0; i < values.size(); ++i)
                    pOut[i * C + c] = NormalisedSample(values[i], peaks[c]);
            }
            return true;
        };
    };
    PlayStream::MakeFrames make, original;
    const bool bLoadedPictures = HasLoadedPictures();
    if (m_pKeptPieces) {
        make = [pKept = m_pKeptPieces](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            return pKept->Make(t0, t1, pOut);
        };
    } else if (m_bStreamRebuilt) {
        make = rebuiltOf(m_pictureA, m_pictureB, m_streamPeaks);
        if (bLoadedPictures) original = rebuiltOf(m_loadedA, m_loadedB, m_bypassPeaks);
    } else if (m_bStreamWhole) {
        const std::int16_t* pSound = m_pSound.get(); // lives until the stream has stopped
        make = [pSound, C](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            std::copy(pSound + t0 * C, pSound + t1 * C, pOut);
            return true;
        };
    } else {
        make = simpleOf(&m_pictureA, &m_pictureB, m_streamPeaks);
        if (bLoadedPictures) original = simpleOf(&m_loadedA, &m_loadedB, m_bypassPeaks);
    }
    // Kept: the source's own samples (the stream ends before the source goes).
    if (ChangedSinceLoad() && m_bKeepOriginal && (m_pKeptPieces || m_bStreamWhole) &&
        m_source.HasSamples() && !m_source.bDeep && m_source.iChannels == C &&
        m_source.iFrames >= iLength) {
        const SoundSource* pSource = &m_source;
        original = [pSource](std::int64_t t0, std::int64_t t1, std::int16_t* pOut) {
            return pSource->ReadFrames(t0, t1, pOut);
        };
    }
    shape.bypass = std::move(original);
    shape.iSoundFrames = iLength;
    return std::make_unique<PlayStream>(std::move(make), C, iFrom, iTo, bLoop, iPiece, shape);
}

std::int64_t Document::ClippedByEdits(const TSoundSettings& settings) {
    const int N = settings.iBlock;
    if (!m_bKeepOriginal || !m_source.HasSamples() || m_source.bDeep || m_source.N != N ||
        m_warps.AnyOrigins())
        return -1;
    const int C = m_bStereo ? 2 : 1;
    const int W = m_pictureA.Width();
    std::int64_t iClipped = 0;
    const bool bCounted = RefusedWhereMemoryRunsOut([&] {
        bool bCancelled = false;
        std::unique_ptr<KeptPieces> pKept =
            KeptPieces::Of(SoundRequestOf(settings, nullptr, &bCancelled));
        if (!pKept || pKept->Channels() != C) return false;
        // The columns changed in either channel: a changed column's frame and the next one
        // either side are made anew, the samples farther off are the source's.
        std::vector<char> changed(static_cast<std::size_t>(W), 0);
        for (int c = 0; c < C; ++c) {
            const std::vector<std::uint64_t>& made = c == 0 ? m_source.columnsA : m_source.columnsB;
            const std::vector<std::uint64_t> now =
                ColumnFingerprints(c == 0 ? m_pictureA : m_pictureB);
            for (int x = 0; x < W; ++x)
                changed[x] |= static_cast<std::size_t>(x) >= made.size() || made[x] != now[x];
        }
        const std::int64_t iFrames = pKept->Frames();
        std::vector<std::int16_t> kept, source;
        for (int x = 0; x < W;) {
            if (!changed[x]) {
                ++x;
                continue;
            }
            int x1 = x;
            while (x1 + 1 < W && changed[x1 + 1]) ++x1;
            const std::int64_t t0 = std::max<std::int64_t>(std::int64_t(x - 2) * N, 0);
            const std::int64_t t1 = std::min<std::int64_t>(std::int64_t(x1 + 4) * N, iFrames);
            kept.resize(static_cast<std::size_t>(t1 - t0) * C);
            source.resize(kept.size());
            if (!pKept->Make(t0, t1, kept.data()) || !m_source.ReadFrames(t0, t1, source.data()))
                return false;
            const auto full = [](std::int16_t v) { return v == 32767 || v == -32768; };
            for (std::size_t i = 0; i < kept.size(); ++i)
                iClipped += full(kept[i]) && !full(source[i]);
            x = x1 + 1;
        }
        return true;
    });
    return bCounted ? iClipped : -1;
}

bool Document::HasLoadedPictures() const {
    const auto sameSize = [](const Bitmap& a, const Bitmap& b) {
        return a.Width() == b.Width() && a.Height() == b.Height();
    };
    return ChangedSinceLoad() && !m_loadedA.IsEmpty() && sameSize(m_loadedA, m_pictureA) &&
           (!m_bStereo || sameSize(m_loadedB, m_pictureB));
}

// A picture changed in place, or replaced, holds other pixels than those it shared.
bool Document::ChangedSinceLoad() const {
    const auto same = [](const Bitmap& a, const Bitmap& b) {
        return a.Image().cacheKey() == b.Image().cacheKey();
    };
    return !same(m_pictureA, m_loadedA) || (m_bStereo && !same(m_pictureB, m_loadedB));
}

// A sound of its own, whatever is prepared; Escape cancels the Save and the earlier file stays.
bool Document::SaveSound(const QString& sName, SoundFileKind kind, const TSoundSettings& settings,
                         Progress* pProgress, const ClippingQuestion& whenClipping,
                         long long* pClipped) {
    bool bCancelled = false;
    SoundSamples sound;
    std::array<double, 2> peaks{};
    const bool bMade = RefusedWhereMemoryRunsOut([&] {
        SoundRequest request = SoundRequestOf(settings, pProgress, &bCancelled);
        request.pPeaks = peaks.data();
        return MakeSound(request, sound);
    });
    if (!bMade || bCancelled) return false;
    if (m_phase == PhaseModel::Simple && !m_bKeepOriginal) KeepPeaks(settings, peaks);
    if (m_phase == PhaseModel::Rebuilt && !m_bKeepOriginal) KeepRebuiltPeaks(settings, peaks);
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

// The one way Play and Save make their sound: with the loaded sound kept outside the edits
// when that is asked, else with the phases asked.
SoundRequest Document::SoundRequestOf(const TSoundSettings& settings, Progress* pProgress,
                                      bool* pCancelled) {
    const int N = settings.iBlock;
    SoundRequest request{.pImageA = &m_pictureA,
                         .pImageB = &m_pictureB,
                         .stereo = m_bStereo,
                         .rangeDb = settings.dRange,
                         .iBlockSize = N,
                         .logScale = settings.bLog,
                         .phase = m_phase,
                         .pSimplePhases =
                             m_phase == PhaseModel::Simple ? &SimplePhases(N) : nullptr,
                         .pProgress = pProgress,
                         .pCancelled = pCancelled,
                         .bCancelEndsAll = true};
    if (m_bKeepOriginal) {
        // A sound loaded, but its pictures read with another block: say why nothing of it stays.
        if (m_source.HasSamples() && m_source.N != N)
            ShowNotice(
                "The pictures were made with block size " + std::to_string(m_source.N) + ": with " +
                std::to_string(N) +
                " the loaded sound can not be kept, and the sound has rebuilt phases throughout.");
        request.phase = PhaseModel::Kept;
        request.pSource = &m_source;
        m_pOrigins = m_warps.Origins();
        request.pOrigins = m_pOrigins.get();
        m_pGains = m_warps.Gains(m_bStereo);
        request.pGains = m_pGains.get();
    }
    return request;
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

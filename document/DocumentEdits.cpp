// The document's edits of selected pixels, and the sound of a selection alone.
#include "Document.h"
#include "MemoryRefusal.h"

#include "Messages.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace tessaly {

// The step is written before anything changes; the edits themselves allocate nothing and can
// not fail, so a step begun is always committed.
bool Document::EditPictures(const std::function<void(Bitmap& picture, int k)>& edit,
                            std::shared_ptr<const TGainedRegion> pGained) {
    // The empty check comes first, so BeginStep is not called for a document without a picture; a
    // false return here leaves both pictures as they were.
    if (m_pictureA.IsEmpty() || !BeginStep()) return false;
    // Channel 0 or 1 limits a stereo edit to that picture, and other values edit both: with
    // channel 1, bEditA is false and bEditB true. A mono document edits A whatever the channel
    // says.
    const bool bEditA = !m_bStereo || m_iEditedChannel != 1;
    const bool bEditB = m_bStereo && m_iEditedChannel != 0;
    // What the warps moved there is no longer known to be there; what the edit did to the
    // source's values is, where pGained tells it (for both channels: one edited alone claims
    // nothing).
    TAppliedWarp done;
    if (bEditA && (bEditB || !m_bStereo)) done.pGained = std::move(pGained);
    CommitStep(std::move(done));
    if (bEditA) edit(m_pictureA, 0);
    if (bEditB) edit(m_pictureB, 1);
    return true;
}

bool Document::ErasePixels(const TPixelRuns& runs) {
    if (runs.empty()) return false;
    // One factor, 0.0, is given for the whole region, unlike the fade, which gives one for each
    // run.
    return EditPictures([&](Bitmap& picture, int) { tessaly::ErasePixels(picture, runs); },
                        std::make_shared<const TGainedRegion>(TGainedRegion{runs, {0.0}}));
}

bool Document::GainPixels(const TPixelRuns& runs, double dDb, double dRange, bool bLog) {
    if (runs.empty() || dDb == 0.0) return false;
    // The gain in dB becomes a factor on amplitude: -20 dB gives 0.1, and 6 dB about 1.995. A gain
    // of 0 dB has already returned, so it leaves no step behind.
    return EditPictures(
        [&](Bitmap& picture, int) { tessaly::GainPixels(picture, runs, dDb, dRange, bLog); },
        std::make_shared<const TGainedRegion>(TGainedRegion{runs, {std::pow(10.0, dDb / 20.0)}}));
}

bool Document::PastePixels(const TPictureClip& clip, int x, int y) {
    // A clip that covers no pixel of the picture at this place returns before a step is begun.
    if (PlacedRuns(clip, x, y, m_pictureA.Width(), m_pictureA.Height()).empty()) return false;
    return EditPictures(
        [&](Bitmap& picture, int k) { tessaly::PastePixels(picture, clip, k, x, y); });
}

bool Document::FadePixels(const TPixelRuns& runs, bool bIn, double dRange, bool bLog) {
    if (runs.empty()) return false;
    // The runs need not be sorted by column. The empty check above must stay ahead of this, as
    // both iterators are dereferenced.
    const auto [first, last] = std::minmax_element(
        runs.begin(), runs.end(), [](const TPixelRun& a, const TPixelRun& b) { return a.x < b.x; });
    const int x0 = first->x, x1 = last->x;
    const double n = x1 - x0 + 1.0;
    // The share is taken at the middle of a column, so it never reaches 0 or 1 and its logarithm
    // below stays finite. For columns 10 to 13, n is 4 and fading in gives 0.125, 0.375, 0.625 and
    // 0.875; fading out gives the same values reversed.
    const auto share = [&](const TPixelRun& run) {
        return (bIn ? run.x - x0 + 0.5 : x1 - run.x + 0.5) / n;
    };
    auto pGained = std::make_shared<TGainedRegion>(TGainedRegion{runs, {}});
    // Factors are pushed in the order of the runs, so factor i belongs to run i.
    for (const TPixelRun& run : runs) pGained->factors.push_back(share(run));
    return EditPictures(
        [&](Bitmap& picture, int) {
            // Each run is gained by itself, since its level depends on its column: a share of
            // 0.125 is about -18 dB.
            for (const TPixelRun& run : runs)
                tessaly::GainPixels(picture, {run}, 20 * std::log10(share(run)), dRange, bLog);
        },
        std::move(pGained));
}

bool Document::RepairPixels(const TPixelRuns& runs, TRepairAcross across, double dRange, bool bLog,
                            Progress* pProgress) {
    if (runs.empty() || m_pictureA.IsEmpty()) return false;
    TRepairedPixels repaired[2];
    // The repair is worked out for all channels before any step begins, so a cancel or a lack of
    // memory (which yields false) leaves the document untouched.
    const bool bMade = RefusedWhereMemoryRunsOut([&] {
        for (int k = 0; k < (m_bStereo ? 2 : 1); ++k) {
            bool bCancelled = false;
            repaired[k] = tessaly::RepairedPixels(k == 0 ? m_pictureA : m_pictureB, runs, across,
                                                  dRange, bLog, pProgress, &bCancelled);
            if (bCancelled || repaired[k].IsEmpty()) return false;
        }
        return true;
    });
    // Nothing known around the selection (all of the picture selected): no step.
    const auto changes = [&](int k) {
        const ConstPixelRows rows = std::as_const(k == 0 ? m_pictureA : m_pictureB).Rows();
        // The index runs on across the runs, matching greys stored run by run from y0 up: after a
        // first run of 3 pixels, the second starts at grey 3.
        std::size_t i = 0;
        for (const TPixelRun& run : repaired[k].runs)
            for (int y = run.y0; y < run.y1; ++y, ++i)
                if (rows.Row(y)[run.x] != repaired[k].greys[i]) return true;
        return false;
    };
    // bMade is tested first because the comparison reads the repaired greys, which are complete
    // only then.
    if (!bMade || !(changes(0) || (m_bStereo && changes(1)))) return false;
    return EditPictures([&](Bitmap& picture, int k) { tessaly::TakeRepair(picture, repaired[k]); });
}

TPictureClip Document::CopyPixels(const TSelection& selection) const {
    if (selection.Width() != m_pictureA.Width() || selection.Height() != m_pictureA.Height())
        return TPictureClip();
    // Copying takes both channels of a stereo document, even when edits are limited to one.
    std::vector<const Bitmap*> pictures = {&m_pictureA};
    if (m_bStereo) pictures.push_back(&m_pictureB);
    return RefusedWhereMemoryRunsOut([&] { return CopiedPixels(pictures, selection); });
}

// The selection's columns cut out, black wherever nothing is selected: the sound of that
// picture is the selection's band over the selection's time.
std::unique_ptr<std::int16_t[]> Document::SelectionSound(const TSelection& selection,
                                                         const TSoundSettings& settings,
                                                         Progress* pProgress, int& iFrames) {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (selection.Width() != m_pictureA.Width() || selection.Height() != m_pictureA.Height() ||
        !selection.Bounds(x0, x1, y0, y1))
        return nullptr;
    return RefusedWhereMemoryRunsOut([&]() -> std::unique_ptr<std::int16_t[]> {
        Bitmap cut[2];
        const TPixelRuns runs = selection.Runs();
        for (int k = 0; k < (m_bStereo ? 2 : 1); ++k) {
            // x1 is the last selected column, hence the + 1. The height stays the picture's own,
            // so every pixel keeps its row and only columns shift: with x0 at 100, column 103
            // lands in column 3.
            if (!cut[k].SetSize(x1 - x0 + 1, m_pictureA.Height())) return nullptr;
            const ConstPixelRows from = std::as_const(k == 0 ? m_pictureA : m_pictureB).Rows();
            const PixelRows to = cut[k].Rows();
            for (const TPixelRun& run : runs)
                for (int y = run.y0; y < run.y1; ++y)
                    if (from.Contains(run.x, y)) to.Row(y)[run.x - x0] = from.Row(y)[run.x];
        }
        bool bCancelled = false;
        const SoundRequest request{.pImageA = &cut[0],
                                   .pImageB = &cut[1],
                                   .stereo = m_bStereo,
                                   .rangeDb = settings.dRange,
                                   .iBlockSize = settings.iBlock,
                                   .logScale = settings.bLog,
                                   .phase = m_prepared.Phase(),
                                   .pProgress = pProgress,
                                   .pCancelled = &bCancelled,
                                   .bCancelEndsAll = true};
        int n = settings.iBlock;
        std::unique_ptr<std::int16_t[]> pSound = MakeSound(request, n);
        if (!pSound || bCancelled) return nullptr;
        // iFrames is set only on success; the earlier returns leave the caller's value alone.
        iFrames = n;
        // Samples are interleaved, so frame t holds A at 2t and B at 2t + 1: editing channel 0
        // clears 2t + 1, editing channel 1 clears 2t.
        if (m_bStereo && m_iEditedChannel >= 0) // the other channel silent, not its black's floor
            for (int t = 0; t < n; ++t)
                pSound[2 * static_cast<std::size_t>(t) + 1 - m_iEditedChannel] = 0;
        return pSound;
    });
}

} // namespace tessaly

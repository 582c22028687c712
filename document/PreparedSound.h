// PreparedSound: the sound made of a document's pictures for playing, beside the content and
// its history (Document asks it): the whole sound when one is made, the stream Play reads as it
// plays, and the levels known from earlier sounds, each kept with the settings it was made with.
//
// Which stream: with the loaded sound kept (a 16-bit source that fits the pictures, no warp
// whose material has origins) the kept pieces, made as they are played, bit for bit the whole
// kept sound; with rebuilt phases the rebuilt sound a section at a time; with the simple phases
// the simple sound a piece at a time; anything else (a kept sound that falls back on the
// rebuilt phases, of a deep source, or with origins) the whole sound, made first and streamed
// from memory. Beside the stream, for the bypass, the sound as loaded: the source's own
// samples with the original kept (a 16-bit source), else the pictures as loaded made the same
// way, at their own level.
//
// Levels: a simple or rebuilt stream is normalised by each channel's peak. The peak of a whole
// sound made (by Play through a whole-sound player, or a Save) is kept with its block, range,
// scale and rate, and a stream made with the very same four takes it: its samples are then the
// whole sound's bit for bit. Else a picture of at most kExactPeakColumns is measured whole;
// a wider one takes the simple level from a spread of its columns (the first to the last) and
// the rebuilt one from the first stretch it makes, louder frames held to the 16-bit range.
// The simple start phases are drawn once until the sound goes, for the stream, the whole sound
// and a Save alike.
#pragma once

#include "Bitmap.h"
#include "PlayStream.h"
#include "Progress.h"
#include "SoundFile.h"
#include "Spectrogram.h"
#include "WarpRecord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

// What a sound is made from the pictures with.
struct TSoundSettings {
    int iBlock = 0; // N, the pictures' rows (the block size itself, not doubled)
    double dRange = 0.0;
    bool bLog = true;
    int iRate = 0; // of the sound made, checked by the caller
};

// Each channel's peak before normalising, of a sound made with the settings; known or not.
struct TKnownLevel {
    std::array<double, 2> peaks{};
    TSoundSettings settings;
    bool bKnown = false;
    // Only for a sound of the same block, range, scale and rate.
    bool Fits(const TSoundSettings& other) const;
    void Keep(const TSoundSettings& made, const std::array<double, 2>& madePeaks);
};

class PreparedSound {
public:
    static constexpr int kExactPeakColumns = 2048;
    enum class StreamKind { None, KeptPieces, Rebuilt, Simple, Whole };

    // The content the sound is made of, read where the document keeps it (the pictures keep
    // their addresses; the stereo flag, the source and the warps are read as they are now).
    struct Content {
        const Bitmap* pA = nullptr;
        const Bitmap* pB = nullptr;
        const bool* pStereo = nullptr;
        // The pictures as loaded, shared with those shown until an edit changes them.
        const Bitmap* pLoadedA = nullptr;
        const Bitmap* pLoadedB = nullptr;
        const SoundSource* pSource = nullptr;
        const TWarpRecord* pWarps = nullptr;
    };
    explicit PreparedSound(Content content) : m_content(content) {}
    PreparedSound(const PreparedSound&) = delete;
    PreparedSound& operator=(const PreparedSound&) = delete;

    // How the sound is made; a change lets the sound go.
    void SetPhaseModel(PhaseModel model);
    void SetKeepOriginal(bool bKeep);
    PhaseModel Phase() const { return m_phase; }
    bool KeepOriginal() const { return m_bKeepOriginal; }

    // Runs before the sound goes, whatever the reason: a playback of it must stop there (and
    // a stream of it end: it reads the pictures as they are).
    std::function<void()> fnBeforeSoundGoes;
    // The sound and the stream go, with the simple start phases and the levels of earlier
    // whole sounds.
    void Release();

    bool HasSound() const { return m_pSound != nullptr; }
    const std::int16_t* Sound() const { return m_pSound.get(); }
    int SoundFrames() const { return m_iSoundFrames; }
    int SoundRate() const { return m_iSoundRate; }
    int SoundBlock() const { return m_iSoundBlock; } // its frames are this many samples apart
    // Makes the whole sound unless there is one; false (none kept) when it can not be made or
    // the user cancelled.
    bool PrepareSound(const TSoundSettings& settings, Progress* pProgress);
    // A sound of its own, whatever is prepared (a Save's); its level kept as a whole sound's.
    bool MakeWhole(const TSoundSettings& settings, Progress* pProgress, SoundSamples& sound);

    bool PrepareStream(const TSoundSettings& settings, Progress* pProgress);
    bool HasStream() const { return m_stream != StreamKind::None; }
    StreamKind Stream() const { return m_stream; }
    // The stretch [iFrom, iTo) of the sound (iTo -1 or past the end: to the end), repeated when
    // bLoop, begun and joined as shape says (its sound's length is the stream's), with the
    // sound as loaded beside it for the bypass where there is one (the source's samples with
    // the original kept, a 16-bit source; else the pictures as loaded made the same way); null
    // when no stream is prepared or the stretch holds no frame.
    std::unique_ptr<PlayStream> OpenStream(std::int64_t iFrom, std::int64_t iTo, bool bLoop,
                                           PlayStream::Shape shape = {}) const;
    std::int64_t StreamFrames() const { return m_iStreamFrames; }
    int StreamChannels() const { return Stereo() ? 2 : 1; }
    // Whether the pictures are other than those loaded (an Undo back to them counts as a change).
    bool ChangedSinceLoad() const;
    // Whether the level of the stream is the whole sound's own.
    bool StreamLevelExact() const {
        return m_stream == StreamKind::Whole || m_stream == StreamKind::KeptPieces ||
               m_bStreamExact;
    }

    // With the loaded sound kept (a 16-bit source whose pictures carry no moved material): the
    // samples of the kept sound that the edits drove to full scale, 32767 or -32768 where the
    // source's sample is not; the stretches around the changed columns are made to count them
    // (the rest is the source's). -1 where the sound is not kept so, or can not be made.
    std::int64_t ClippedByEdits(const TSoundSettings& settings);

    // The one way Play and Save make their sound: with the loaded sound kept outside the edits
    // when that is asked, else with the phases asked.
    SoundRequest RequestOf(const TSoundSettings& settings, Progress* pProgress, bool* pCancelled);

private:
    bool Stereo() const { return *m_content.pStereo; }
    const Bitmap& Picture(int c) const { return c == 0 ? *m_content.pA : *m_content.pB; }
    const std::vector<double>& SimplePhases(int N);
    // A whole sound made: its level, for the streams that come after it.
    void KeepLevel(const TSoundSettings& settings, const std::array<double, 2>& peaks);
    bool PrepareKeptPieces(const TSoundSettings& settings, Progress* pProgress);
    bool PrepareRebuiltStream(const TSoundSettings& settings, Progress* pProgress);
    bool PrepareSimpleStream(const TSoundSettings& settings, Progress* pProgress);
    void StreamMadeWith(const TSoundSettings& settings, std::int64_t iFrames);
    // Whether the pictures as loaded differ from those shown and can be made into a sound of
    // the same frames (the bypass's, without the original kept).
    bool HasLoadedPictures() const;
    const Bitmap& Loaded(int c) const { return c == 0 ? *m_content.pLoadedA : *m_content.pLoadedB; }
    // Each channel of a pair of pictures (those shown, or those loaded) rebuilt once whole to
    // measure its level; false after a message.
    bool MeasureRebuilt(bool bLoaded, const TSoundSettings& settings, Progress* pProgress,
                        std::array<double, 2>& peaks) const;

    Content m_content;
    PhaseModel m_phase = PhaseModel::Simple;
    bool m_bKeepOriginal = false;
    // Where the pixels shown came from and what the edits did to the source, made from the
    // warps for the sound being made (the request points at them).
    std::unique_ptr<PixelOrigins> m_pOrigins;
    std::unique_ptr<PixelGains> m_pGains;

    // The whole sound.
    std::unique_ptr<std::int16_t[]> m_pSound;
    int m_iSoundFrames = 0;
    int m_iSoundRate = 0;
    int m_iSoundBlock = 0;
    // The simple sound's start phases (drawn once until the sound goes), and the levels whole
    // sounds had: the simple one of those phases, the rebuilt one.
    std::vector<double> m_simplePhases;
    TKnownLevel m_simpleLevel, m_rebuiltLevel;

    // The stream: its kind, settings, the simple phases it was made with and its level.
    StreamKind m_stream = StreamKind::None;
    TSoundSettings m_streamSettings;
    std::vector<double> m_streamPhases;
    std::array<double, 2> m_streamPeaks{};
    std::array<double, 2> m_bypassPeaks{}; // the sound as loaded: its own level (0: unknown)
    bool m_bStreamExact = false;
    std::int64_t m_iStreamFrames = 0;
    // The kept sound made in pieces; one stream at a time uses it (the window plays one).
    std::shared_ptr<KeptPieces> m_pKeptPieces;
};

} // namespace tessaly

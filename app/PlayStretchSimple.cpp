// A stretch of the sound played from the whole sound prepared at once: the sound is made whole
// (as Play always did), then the device plays the stretch in place; a loop starts it again
// when it has been played out.
#include "MainWindow.h"

#include "Playback.h"

#include <QCheckBox>

#include <algorithm>

namespace tessaly {

bool TForm1::PlayStretch(std::int64_t iFromFrame, std::int64_t iToFrame, bool bLoop) {
    if (!BothImages()) return false;
    if (!m_document.HasSound()) {
        const std::optional<TSoundSettings> settings = SoundSettings();
        if (!settings) return false;
        BusyScope busy;
        BarProgress progress(ProgressBar1, BusyShown(),
                             PhaseCheck->isChecked() ? QStringLiteral("Rebuilding phases")
                                                     : QStringLiteral("Making the sound"));
        if (!m_document.PrepareSound(*settings, &progress)) return false;
    }
    const std::int64_t iFrames = m_document.SoundFrames();
    m_iStretchFrom = std::clamp<std::int64_t>(iFromFrame, 0, iFrames);
    m_iStretchTo = iToFrame < 0 ? iFrames : std::clamp(iToFrame, m_iStretchFrom, iFrames);
    m_bStretchLoop = bLoop;
    if (m_iStretchTo <= m_iStretchFrom) { // nothing left to play from there
        ShowPlaying(false);
        return false;
    }
    const int iChannels = Stereo() ? 2 : 1;
    const bool bPlaying =
        fnStartPlayback && fnStartPlayback(m_document.Sound() + m_iStretchFrom * iChannels,
                                           static_cast<int>(m_iStretchTo - m_iStretchFrom),
                                           iChannels, m_document.SoundRate());
    if (!bPlaying) m_document.ReleaseSound();
    ShowPlaying(bPlaying);
    return bPlaying;
}

double TForm1::HeardFrame() const {
    const double dSeconds = HeardSeconds();
    return dSeconds < 0 ? -1.0 : m_iStretchFrom + dSeconds * m_iPlayingRate;
}

// The end notice of the device: a loop plays the stretch again while its sound is there.
void TForm1::PlayEnded() {
    if (m_bStretchLoop && m_bPlaying && m_document.HasSound() &&
        PlayStretch(m_iStretchFrom, m_iStretchTo, true))
        return;
    ShowPlaying(false);
}

} // namespace tessaly

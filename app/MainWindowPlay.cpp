// TForm1's play path: Play, the stretch played as it is made, the end notice and what the cursor
// reads.
#include "MainWindowPlay.h"
#include "MainWindow.h"

#include "Busy.h"
#include "Messages.h"
#include "Parse.h"
#include "Playback.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace tessaly {

// The end notice arrives on the GUI thread once the sink is let go: the button follows at once.
// (Going through Play's own path later would make the sound anew if a command had let it go in
// between.)
bool TServerPlayer::operator()(const std::int16_t* pSamples, int iFrames, int iChannels,
                               int iRate) const {
    TForm1* pWindow = pForm;
    return StartPlayback([pWindow] { pWindow->PlayEnded(); }, pSamples, iFrames, iChannels, iRate);
}

void TForm1::StopSoundGoing() {
    if (IsPlaying()) { // the device reads the sound in place: stop it before the sound goes
        StopPlayback();
        ShowPlaying(false);
    }
    m_pStream.reset(); // its thread reads the pictures: it ends before they change
}

// With the window's own player the stretch streams from the document, which makes only what is
// played; a player put in its place gets the whole prepared sound. What is prepared is kept
// until the document lets it go, for the next Play.
bool TForm1::PlayStretch(std::int64_t iFromFrame, std::int64_t iToFrame, bool bLoop,
                         std::int64_t iLeadIn) {
    if (!BothImages()) return false;
    if (IsPlaying()) StopPlayback();
    m_pStream.reset();
    const bool bStream = fnStartPlayback.target<TServerPlayer>() != nullptr;
    const bool bPrepared = bStream ? m_document.HasStream() : m_document.HasSound();
    if (!bPrepared) {
        const std::optional<TSoundSettings> settings = SoundSettings();
        if (!settings) {
            ShowPlaying(false);
            return false;
        }
        const bool bMade =
            RunLong(PhaseCheck->isChecked() ? QStringLiteral("Rebuilding phases")
                                            : QStringLiteral("Making the sound"),
                    QStringLiteral("Play cancelled: nothing played"), [&](Progress* pProgress) {
                        return bStream ? m_document.PrepareStream(*settings, pProgress)
                                       : m_document.PrepareSound(*settings, pProgress);
                    });
        if (!bMade) {
            ShowPlaying(false);
            return false;
        }
    }
    bool bPlaying = false;
    m_iStretchTo = iToFrame;
    m_bStretchLoop = bLoop;
    if (bStream) {
        PlayStream::Shape shape;
        shape.iLeadIn = iLeadIn;
        shape.iJoinFrames = m_bJoinLoops ? std::llround(kJoinSeconds * m_document.SoundRate()) : 0;
        shape.iSwitchFrames = std::llround(kSwitchSeconds * m_document.SoundRate());
        m_pStream = m_document.OpenStream(iFromFrame, iToFrame, bLoop, shape);
        if (m_pStream) m_pStream->SetBypass(BypassCheck->isChecked(), true);
        if (m_pStream && m_pStream->Bypassed())
            StatusLine->setText(QStringLiteral("Hearing the original"));
        if (!m_pStream) { // a stretch that holds no frame: nothing plays, nothing is let go
            ShowPlaying(false);
            return false;
        }
        bPlaying = StartStream();
        if (!bPlaying) { // a start that fails lets the prepared sound go, as ever
            m_pStream.reset();
            m_document.ReleaseSound();
        }
    } else {
        bPlaying = PlayWholeSound(iFromFrame, iToFrame);
        if (!bPlaying) m_document.ReleaseSound();
    }
    ShowPlaying(bPlaying);
    return bPlaying;
}

// The sink asks for frames from the first piece on: it is made before the sink starts.
bool TForm1::StartStream() {
    PlayStream* pStream = m_pStream.get();
    m_iPlayFrom = pStream->From();
    pStream->WaitForFrames(1);
    const auto pull = [pStream](std::int16_t* pTo, std::int64_t iMax) {
        const std::int64_t iGot = pStream->Read(pTo, iMax);
        return iGot == 0 && pStream->Ended() ? -1 : iGot;
    };
    // With a sound to switch to, the server is handed less ahead, so that a switch is heard
    // soon after the key (the risk of a gap while the GUI thread is busy taken only then).
    // A stream that ended short of its stretch says so once it has stopped.
    const auto ended = [this] {
        const bool bFailed = m_pStream && m_pStream->Failed();
        PlayButtonClick(false);
        if (bFailed)
            ShowError("Playback stopped: the rest of the sound can not be made (the loaded "
                      "sound kept in the undo folder has changed since the Load, or memory ran "
                      "out).");
    };
    return StartStreamPlayback(ended, pull, pStream->TotalFrames(), pStream->Channels(),
                               m_document.SoundRate(), pStream->HasBypass() ? kBypassBufferMs : 0);
}

bool TForm1::PlayApart(std::unique_ptr<std::int16_t[]> pSound, int iFrames,
                       const TSoundSettings& settings, std::int64_t iFirstFrame) {
    StopSoundGoing();
    m_pApartSound = std::move(pSound);
    const bool bPlaying = fnStartPlayback && fnStartPlayback(m_pApartSound.get(), iFrames,
                                                             Stereo() ? 2 : 1, settings.iRate);
    m_iPlayFrom = iFirstFrame;
    m_bStretchLoop = false;
    ShowPlaying(bPlaying);
    m_iPlayingRate = settings.iRate; // the cursor's: the band's, not the document's sound
    m_iPlayingBlock = settings.iBlock;
    if (!bPlaying) m_pApartSound.reset();
    return bPlaying;
}

bool TForm1::PlayWholeSound(std::int64_t iFrom, std::int64_t iTo) {
    const std::int64_t iFrames = m_document.SoundFrames();
    if (iTo < 0 || iTo > iFrames) iTo = iFrames;
    iFrom = std::clamp<std::int64_t>(iFrom, 0, iFrames);
    if (iTo <= iFrom || !fnStartPlayback) return false;
    const int C = Stereo() ? 2 : 1;
    m_iPlayFrom = iFrom;
    return fnStartPlayback(m_document.Sound() + iFrom * C, static_cast<int>(iTo - iFrom), C,
                           m_document.SoundRate());
}

// The kept sound is not normalised: an edit that raises it past full scale clips it, and the
// readout says by how many samples (the fields that do not parse: nothing said).
void TForm1::ShowClipsOfEdits() {
    m_iClippedByEdits = 0;
    if (!KeepCheck->isChecked()) return;
    const std::optional<int> iBlock = ParseInt(SizesCombo->currentText().toStdString());
    const std::optional<double> dRange = ParseDouble(RangeEdit->text().toStdString());
    if (!iBlock || !dRange) return;
    const std::int64_t iClipped = m_document.ClippedByEdits(
        TSoundSettings{*iBlock, *dRange, LogCheck->isChecked(), m_document.SampleRate()});
    if (iClipped <= 0) return;
    m_iClippedByEdits = iClipped;
    StatusLine->setText(QStringLiteral("The edit clips %1 samples at full scale").arg(iClipped));
}

double TForm1::HeardFrame() const {
    const double dHeard = HeardSeconds();
    if (dHeard < 0 || m_iPlayingRate <= 0) return -1.0;
    const auto iHeard = static_cast<std::int64_t>(dHeard * m_iPlayingRate);
    const std::int64_t iFrame = m_pStream ? m_pStream->FrameOf(iHeard) : m_iPlayFrom + iHeard;
    return static_cast<double>(iFrame) + (dHeard * m_iPlayingRate - static_cast<double>(iHeard));
}

// A stream loops by itself; a whole sound handed to another player is handed to it again.
void TForm1::PlayEnded() {
    if (m_bStretchLoop && m_bPlaying && !m_pStream && m_document.HasSound() &&
        PlayStretch(m_iPlayFrom, m_iStretchTo, true))
        return;
    PlayButtonClick(false);
}

} // namespace tessaly

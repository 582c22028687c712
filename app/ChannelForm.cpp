/*
 * Asks in a modal dialog which channel to use and writes the answer through the caller's pointer.
 * ChooseChannel stores that pointer, marks the previous answer as default and blocks in exec()
 * until Answer or reject() runs. Both write the result before they close the dialog, so it is
 * there when exec() returns. The overload with a channel count sets up the layout first, then asks
 * in the same way.
 */
#include "ChannelForm.h"

#include "Busy.h"
#include "Wav.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tessaly {

namespace {

// Below the three answers: the count of a file of many channels (wrapped, two lines at most),
// then Cancel.
constexpr int kCountTop = 72, kCountHeight = 30;
constexpr int kCancelTop = 72;

// 72 without the count, 72 + 30 + 4 = 106 with it; the dialog ends 33 below that, so it is 105 or
// 139 high.
int CancelTop(bool bMany) { return bMany ? kCountTop + kCountHeight + 4 : kCancelTop; }

} // namespace

TChannelForm::TChannelForm(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Channel to use"));
    setModal(true);
    setFixedSize(394, CancelTop(false) + 33);
    m_pFileEdit = new QLineEdit(this);
    m_pFileEdit->setGeometry(8, 8, 377, 21);
    m_pFileEdit->setReadOnly(true);
    const auto button = [this](const char* pCaption, int x, int iChannel) {
        auto* pButton = new QPushButton(QString::fromUtf8(pCaption), this);
        pButton->setGeometry(x, 40, 75, 25);
        connect(pButton, &QPushButton::clicked, this, [this, iChannel] { Answer(iChannel); });
        return pButton;
    };
    m_pLeftButton = button("&Left", 24, 0);
    m_pStereoButton = button("&Stereo", 160, 1);
    m_pRightButton = button("&Right", 295, 2);
    setTabOrder(m_pLeftButton, m_pStereoButton);
    setTabOrder(m_pStereoButton, m_pRightButton);
    m_pCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancelButton->setGeometry(295, CancelTop(false), 75, 25);
    connect(m_pCancelButton, &QPushButton::clicked, this, &TChannelForm::reject);
    setTabOrder(m_pRightButton, m_pCancelButton);
    setTabOrder(m_pCancelButton, m_pFileEdit);
    m_pCountLabel = new QLabel(this);
    m_pCountLabel->setGeometry(8, kCountTop, 377, kCountHeight);
    m_pCountLabel->setWordWrap(true);
    m_pCountLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pCountLabel->hide();
    m_pLeftButton->setFocus();
}

// pChannel must stay valid until exec() returns. It may be null: then no button is marked as
// default here and the answer is dropped.
void TChannelForm::ChooseChannel(const QString& sFileName, int* pChannel) {
    m_pChannel = pChannel;
    m_pFileEdit->setText(sFileName);
    const int iPrevious = pChannel ? *pChannel : -1;
    m_pLeftButton->setDefault(iPrevious == 0);
    m_pStereoButton->setDefault(iPrevious == 1);
    m_pRightButton->setDefault(iPrevious == 2);
    exec(); // the focus stays where it was when the dialog last closed
}

void TChannelForm::ChooseChannel(const QString& sFileName, int iChannels, int* pChannel) {
    const bool bMany = iChannels > 2;
    m_pCountLabel->setText(bMany ? QStringLiteral("The file has %1 channels: Left is the first, "
                                                  "Right the second, Stereo both.")
                                       .arg(iChannels)
                                 : QString());
    m_pCountLabel->setVisible(bMany);
    // Set for two channels as well, because an earlier file of many channels may have left the
    // taller layout.
    m_pCancelButton->move(295, CancelTop(bMany));
    setFixedSize(394, CancelTop(bMany) + 33);
    ChooseChannel(sFileName, pChannel);
}

void TChannelForm::Answer(int iChannel) {
    if (m_pChannel) *m_pChannel = iChannel;
    accept();
}

void TChannelForm::reject() {
    if (m_pChannel) *m_pChannel = kNoChannel;
    // Marks the running operation as cancelled; when no BusyScope is alive it has no effect.
    BusyScope::NoteCancelled();
    QDialog::reject();
}

} // namespace tessaly

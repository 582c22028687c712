// TChannelForm: the modal question which channel of a two-channel file to use.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

class TChannelForm : public QDialog {
    Q_OBJECT
public:
    explicit TChannelForm(QWidget* pParent = nullptr);

    // Shows the file's name, offers the previous answer (*pChannel: 0 Left, 1 Stereo,
    // 2 Right) as the Default button and waits; a button writes its value through pChannel.
    // Cancel, Escape or the close button write kNoChannel (the Load is cancelled) and tell the
    // operation that asked that it was cancelled.
    void ChooseChannel(const QString& sFileName, int* pChannel);
    // The same for a file of iChannels channels: beyond two, a line under the buttons tells the
    // count and that Left is the first channel, Right the second and Stereo both.
    void ChooseChannel(const QString& sFileName, int iChannels, int* pChannel);

    QPushButton* LeftButton() const { return m_pLeftButton; }
    QPushButton* StereoButton() const { return m_pStereoButton; }
    QPushButton* RightButton() const { return m_pRightButton; }
    QPushButton* CancelButton() const { return m_pCancelButton; }
    QLineEdit* FileEdit() const { return m_pFileEdit; }
    QLabel* CountLabel() const { return m_pCountLabel; }

    void reject() override;

private:
    void Answer(int iChannel);

    QLineEdit* m_pFileEdit;
    QLabel* m_pCountLabel;
    QPushButton* m_pLeftButton;
    QPushButton* m_pStereoButton;
    QPushButton* m_pRightButton;
    QPushButton* m_pCancelButton;
    int* m_pChannel = nullptr;
};

} // namespace tessaly

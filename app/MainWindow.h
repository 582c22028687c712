// TForm1: the main window. Parameter fields and commands on the right, the two paint boxes
// (image a below, image b above while the content is stereo) on the left. Every command reads
// the fields it needs when it runs; a field that does not parse ends the command silently.
#pragma once

#include "GridedImage.h"
#include "PaintBox.h"
#include "PictureView.h"
#include "Rulers.h"
#include "Spectrogram.h"

#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QComboBox;
class QLockFile;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QToolButton;
class QWheelEvent;

namespace tessaly {

// The up-down buttons beside a number field: a position within [min, max], written into the
// field on every click.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* pEdit, int iMin, int iMax, int iPosition, QWidget* pParent);
    void StepBy(int iSteps);
    QToolButton* UpButton() const { return m_pUp; }
    QToolButton* DownButton() const { return m_pDown; }

private:
    QLineEdit* m_pEdit;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    int m_iMin, m_iMax, m_iPosition;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // sUndoParent: the folder in which this window makes its own undo folder, "tessaly-undo-"
    // and a unique ending (the user's cache folder unless a test gives another). Folders there
    // left by runs that died are removed first.
    explicit TForm1(const QString& sUndoParent = QString());
    ~TForm1() override;

    // File dialogs, replaceable by tests: the chosen name, or empty when cancelled. The save
    // dialog also tells which filter was chosen (1 sounds, 2 BMP images, 3 PNG images).
    std::function<QString(const QString& sFilter)> fnOpenFile;
    std::function<QString(int& iFilterIndex)> fnSaveFile;
    // Starts playing the prepared sound: on the sound server, unless a test says otherwise.
    std::function<bool(const std::int16_t*, int iFrames, int iChannels, int iRate)> fnStartPlayback;

    TGridedImage* ImageA() const { return m_pImageA.get(); }
    TGridedImage* ImageB() const { return m_pImageB.get(); }
    const QString& UndoDir() const { return m_sUndoDir; }
    int UndoCount() const { return m_iUndoCount; }
    bool HasPreparedSound() const { return m_pSound != nullptr; }

    // Controls, by the names the window's description gives them.
    QWidget* Panel1;
    QPushButton* LoadButton;
    QComboBox* SizesCombo;
    QLineEdit* RangeEdit;
    QCheckBox* LogCheck;
    QLineEdit* SamplingEdit;
    QLineEdit* DimXEdit;
    TUpDown* UpDown1;
    QLineEdit* DimYEdit;
    TUpDown* UpDown2;
    QCheckBox* ResampCheckBox;
    QPushButton* ApplyButton;
    QPushButton* UndoButton;
    QPushButton* PlayButton;
    QPushButton* SaveButton;
    QPushButton* ExitButton;
    QCheckBox* PhaseCheck; // rebuilt phases (ticked) or simple ones for the sound made
    QCheckBox* KeepCheck;  // the loaded sound kept outside the edits (ticked)
    QProgressBar* ProgressBar1;
    QWidget* PaintPanel;
    PaintBox* PaintBox1;
    PaintBox* PaintBox2;
    // Around the paint boxes: the rulers, the view's scroll bar and the readout line.
    TFrequencyRuler* FrequencyRuler;
    TTimeRuler* TimeRuler;
    QScrollBar* ViewScrollBar;
    QLabel* StatusLine;

    // The part of the picture both paint boxes show (the whole picture after every Load, and
    // whenever image a's picture is not of the width the view was made for).
    TPictureView View() const;
    void ShowView(const TPictureView& view);
    // Zoom steps around box x of the lattice's area (the middle when negative).
    void ZoomBy(double dFactor, double dAnchorX = -1.0);
    // The picture column the playback cursor stands at; negative while nothing plays.
    double CursorColumn() const { return m_dCursorColumn; }

public slots:
    void FormActivate();
    void FormResize();
    void DimXEditChange();
    void LoadButtonClick();
    void ApplyButtonClick();
    void UndoButtonClick();
    void PlayButtonClick(bool bFromButton = true);
    void SaveButtonClick();
    void ExitButtonClick();
    // Load without the dialog: a file named on the command line or dropped on the window.
    // False, the window as it was, when the file gives no complete content.
    bool LoadFile(const QString& sName);
    // The program's arguments (without the program's own name): the first file is loaded.
    void OpenArguments(const QStringList& arguments);
    // Clears the undo store; bClosing (the program ends) also removes its folder.
    void FormClose(bool bClosing);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // A Load's result: shown only once complete, so that a Load that fails changes nothing.
    struct Content {
        Bitmap imageA, imageB;
        bool bSound = false; // from a WAV file: stereo flag, grids and Sampling follow it
        SoundSource source;  // the samples and fingerprints of a WAV file's pictures
        bool bStereo = false;
        int iSampleRate = 0;
    };

    void BuildControls();
    void BuildShortcutsAndHints();
    void SavePictures(const QString& sName);
    void SetUpUndoStore(const QString& sUndoParent);
    void RemoveUndoFolder();
    bool ReadContent(const QString& sName, Content& content);
    void ShowContent(Content content);
    bool SaveStep(int n);
    void RemoveStep(int n);
    // The Sampling field's rate, refused with a message when out of range.
    std::optional<int> SampleRate();
    bool BothImages() const { return m_pImageA && m_pImageB; }
    bool Stereo() const;
    PhaseModel Phase() const;
    std::unique_ptr<std::int16_t[]> SoundOfPictures(Progress* pProgress, double dRange,
                                                    int& iBlockSize, bool* pCancelled);
    TGridedImage* ImageOf(const PaintBox* pBox) const;
    // The one place the prepared sound goes; playback of it must stop first.
    void ReleaseSound();
    void ShowPlaying(bool bPlaying);
    QString StepFile(int n, char cChannel) const;
    // The view and its companions (the scroll bar, rulers, readout and playback cursor).
    void BuildViewControls();
    void LayOutViewControls(int iLeftWidth, int iHeight);
    void ShowViewInScrollBar();
    void UpdateRulers();
    void WheelOver(PaintBox* pBox, QWheelEvent* pEvent);
    void ShowReadout(PaintBox* pBox, int x, int y);
    void ShowDraggedNode(PaintBox* pBox);
    void FollowPlayback();
    void StartCursor();
    void StopCursor();
    // The rate the Sampling field holds, or 0.
    int RulerRate() const;

    std::unique_ptr<TGridedImage> m_pImageA;
    std::unique_ptr<TGridedImage> m_pImageB;
    std::unique_ptr<std::int16_t[]> m_pSound;
    SoundSource m_source; // what the content's pictures were made from, while it stands
    int m_iSoundLength = 0;
    int m_iSampleRate = 0;
    QString m_sUndoDir; // ends with '/'; empty: the store is off
    // Tells other instances the folder is in use; held from the folder's making to its removal.
    std::unique_ptr<QLockFile> m_pUndoLock;
    QString m_sUndoProblem;                 // why there is no store, told once at the start
    int m_iUndoCount = 0;
    // The sizes of the pictures each step was written with (a, then b), by step number.
    std::vector<std::array<QSize, 2>> m_stepSizes;
    bool m_bActivated = false;
    int m_iSaveFilterIndex = 2; // the save dialog's filter: 1 sounds, 2 BMP, 3 PNG images
    QString m_sLoadedName;      // the file the content came from, or empty
    TPictureView m_view;
    QTimer* m_pCursorTimer = nullptr;
    double m_dCursorColumn = -1.0;
    bool m_bPlaying = false; // the Play button's caption and hint follow it
    int m_iSoundBlock = 0;  // the prepared sound's frames are this many samples apart
    int m_iPlayingRate = 0; // of the sound playing, and its block
    int m_iPlayingBlock = 0;
};

} // namespace tessaly

// TForm1: the main window. Parameter fields and commands on the right, the two paint boxes
// (image a below, image b above while the content is stereo) on the left. Every command reads
// the fields it needs when it runs; a field that does not parse ends the command silently. The
// content, its history and the sound made of it are the window's Document: the window reads
// the fields, hands them to the document's commands and shows what the document holds.
#pragma once

#include "ActionTable.h"
#include "Busy.h"
#include "Document.h"
#include "GridedImage.h"
#include "PaintBox.h"
#include "PictureView.h"
#include "Rulers.h"
#include "WaveformStrip.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QToolBar;
class QToolButton;
class QWheelEvent;

namespace tessaly {

class TLevelMeterView;
class TSelectionTool;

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
    // Starts playing the prepared sound: on the sound server, unless a test says otherwise. In
    // its place, a player of whole sounds: Play then prepares the whole sound and hands it over
    // (from the stretch's first frame) instead of streaming.
    std::function<bool(const std::int16_t*, int iFrames, int iChannels, int iRate)> fnStartPlayback;

    TGridedImage* ImageA() const { return m_pImageA.get(); }
    TGridedImage* ImageB() const { return m_pImageB.get(); }
    const Document& Doc() const { return m_document; }
    const QString& UndoDir() const { return m_document.UndoDir(); }
    int UndoCount() const { return m_document.UndoCount(); }
    int RedoCount() const { return m_document.RedoCount(); }
    bool HasPreparedSound() const { return m_document.HasSound() || m_document.HasStream(); }

    // The menu bar and the tool bar along the top, made from the table of actions
    // (MainWindowActions.cpp); under them the body, which holds every other control.
    QMenuBar* MenuBar;
    QToolBar* ToolBar;
    QWidget* Body;
    // A command of the table by its name ("erase"); null for none.
    QAction* Action(const char* pName) const;
    // What Help lists: every command's keys, menu by menu, then the mouse's habits.
    QString KeysHelpText() const;
    // The files last loaded, the latest first (File > Recent files).
    QStringList RecentFiles() const;
    static constexpr double kZoomStep = 1.5; // a key press
    static QString Caption();                // the program's name and version, as the title ends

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
    QPushButton* RedoButton; // right of Undo, as narrow as the panel leaves it
    QPushButton* PlayButton;
    QPushButton* SaveButton;
    QPushButton* ExitButton;
    QCheckBox* PhaseCheck; // rebuilt phases (ticked) or simple ones for the sound made
    QCheckBox* KeepCheck;  // the loaded sound kept outside the edits (ticked)
    QProgressBar* ProgressBar1;
    // Beside the progress bar, in the readout's line, while long work runs: what is being done
    // and Cancel, which does what Escape does.
    QLabel* BusyLabel;
    QPushButton* CancelButton;
    QCheckBox* LoopCheck; // Play repeats the selection or the view (ticked); at the readout's end
    TLevelMeterView* LevelMeter; // left of Loop: the levels heard, with a clip light
    // Between the meter and Loop: the sound as loaded heard instead of the edited one (ticked),
    // switched at the same frame while playing (`).
    QCheckBox* BypassCheck;
    QWidget* PaintPanel;
    PaintBox* PaintBox1;
    PaintBox* PaintBox2;
    // Around the paint boxes: the rulers, the view's scroll bar and the readout line.
    TFrequencyRuler* FrequencyRuler;
    TTimeRuler* TimeRuler;
    QScrollBar* ViewScrollBar;
    QScrollBar* RowScrollBar;      // beside the frequency ruler: the rows in view
    TColourBar* ColourBar;         // right of the boxes while a colour map other than Grey is shown
    TWaveformStrip* WaveformStrip; // above the boxes while shown
    QLabel* StatusLine;
    // The display's choices (axis, colour map): the frequency ruler's context menu.
    QMenu* DisplayMenu;

    // How the boxes show the pictures; display only (the pictures never change). Remembered
    // between runs.
    TFrequencyAxis Axis() const { return m_axis; }
    void SetAxis(TFrequencyAxis axis);
    TColourMap ColourMap() const { return m_colours; }
    void SetColourMap(TColourMap map);
    // Zoom steps in frequency around box y of the lattice's area (the middle when negative),
    // and all rows again.
    void ZoomRowsBy(double dFactor, double dAnchorY = -1.0);
    void ShowAllRows();
    // The waveform strip above the boxes (Ctrl+Shift+W), off at the first start; remembered.
    bool WaveformShown() const { return m_bWaveform; }
    void SetWaveformShown(bool bShown);

    // The part of the picture both paint boxes show (the whole picture after every Load, and
    // whenever image a's picture is not of the width the view was made for).
    TPictureView View() const;
    void ShowView(const TPictureView& view);
    // Zoom steps around box x of the lattice's area (the middle when negative).
    void ZoomBy(double dFactor, double dAnchorX = -1.0);
    // The picture column the playback cursor stands at; negative while nothing plays.
    double CursorColumn() const { return m_dCursorColumn; }
    // Whether the view turns its pages after the cursor: a scroll or zoom of the user's during
    // playback stops it, the cursor coming into view again or F resumes it.
    bool Following() const { return m_bFollowing; }

    // The play position and the time selection, set on the time ruler, as places on the view's
    // scale of picture columns (PictureScale.h); negative: none. The selection is [from, to).
    double PlayPlace() const { return m_dPlayPlace; }
    double SelectionFrom() const { return m_dSelectionFrom; }
    double SelectionTo() const { return m_dSelectionTo; }
    bool HasSelection() const { return m_dSelectionFrom >= 0 && m_dSelectionTo > m_dSelectionFrom; }
    void SetPlayPlace(double dPlace);
    void SetSelection(double dFrom, double dTo);
    void ClearSelection() { SetSelection(-1.0, -1.0); }
    // What Play, Space and Shift+Space last asked to be played, in sample frames of the sound
    // (iTo -1: to the end).
    struct TPlayRequest {
        std::int64_t iFrom = 0, iTo = -1;
        bool bLoop = false;
        std::int64_t iLeadIn = -1; // a loop's first pass begins here (its pre-roll); -1: at iFrom
        bool operator==(const TPlayRequest&) const = default;
    };
    const std::optional<TPlayRequest>& LastPlayRequest() const { return m_lastPlayRequest; }
    // Clears the selection of a region of the pictures; true when there was one (Escape clears
    // it before the time selection).
    std::function<bool()> fnClearRegionSelection;
    // How long work runs before its label and Cancel are shown.
    int iBusyShownAfterMs = 500;
    // Plays the stretch [iFromFrame, iToFrame) of the sound, in sample frames at its rate
    // (iToFrame -1: to the end), over and over when bLoop (the first pass from iLeadIn when
    // that lies before it; each pass's end joined to the next when JoinLoops()), made as it
    // plays; whatever played stops first. True when playing. The cursor follows what is heard.
    bool PlayStretch(std::int64_t iFromFrame, std::int64_t iToFrame, bool bLoop,
                     std::int64_t iLeadIn = -1);
    // The seconds played before and after the selection by a play with its rolls (at least 0),
    // remembered between runs; 2 s and 1 s at first.
    double PreRoll() const { return m_dPreRoll; }
    double PostRoll() const { return m_dPostRoll; }
    void SetRolls(double dPreRoll, double dPostRoll);
    // Whether a loop's end fades into what leads into its start (over kJoinSeconds), so that
    // the wrap has no step; off at every start: a loop plays exactly the stretch.
    bool JoinLoops() const { return m_bJoinLoops; }
    void SetJoinLoops(bool bJoin);
    // Asks for the pre- and post-roll (Play > Pre- and post-roll...).
    void AskRolls();
    static constexpr double kJoinSeconds = 0.02;
    static constexpr double kSwitchSeconds = 0.005; // a bypass switch crosses over so long
    static constexpr int kBypassBufferMs = 60;      // handed ahead while a bypass can switch
    // The samples of the kept sound the edits drove to full scale, as the readout last said
    // after an edit (0: none, or the sound is not kept).
    std::int64_t ClippedByEdits() const { return m_iClippedByEdits; }
    // The stream playing; null while none does.
    const PlayStream* Stream() const { return m_pStream.get(); }
    // Selecting a region beside the grid, and the region's edits (SelectionTool.h).
    TSelectionTool* SelectTool() const { return m_pSelect.get(); }

public slots:
    void FormActivate();
    void FormResize();
    void DimXEditChange();
    void LoadButtonClick();
    void ApplyButtonClick();
    void UndoButtonClick();
    void RedoButtonClick();
    void PlayButtonClick(bool bFromButton = true);
    // Shift+Space: what is in view, repeated when Loop is ticked.
    void PlayViewClick();
    // Ctrl+Shift+Space: what Play plays, with PreRoll() seconds before it and PostRoll() after
    // (a loop: the pre-roll once, then the loop).
    void PlayRolledClick();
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
    friend struct TServerPlayer; // its end notice goes to PlayEnded
    friend class TSelectionTool;
    void BuildControls();
    void BuildHints();
    // The table of the window's commands (MainWindowActions.cpp): add a command there.
    std::vector<TActionRow> ActionRows();
    void BuildMenusAndTools();
    void ShowKeysHelp();
    void RememberRecent(const QString& sName);
    void ShowRecentFiles();
    void ShowWholePicture();
    void ShowNextColourMap(); // Ctrl+M
    void FollowAgain();
    // The document's new content: the whole picture in view; a sound's also sets the stereo
    // flag, the Sampling field and fresh grids.
    void ShowContent();
    // The pictures after an Apply, Undo or Redo, and the counts on the buttons.
    void ShowPictures();
    void ShowHistory();
    // With the loaded sound kept, the samples the edits drive to full scale, said in the
    // readout's line (MainWindowPlay.cpp).
    void ShowClipsOfEdits();
    void ShowTitle();
    // The fields a sound is made with; none when one does not parse (the command ends
    // silently) or the rate is refused.
    std::optional<TSoundSettings> SoundSettings();
    // The Sampling field's rate, refused with a message when out of range.
    std::optional<int> SampleRate();
    bool BothImages() const { return m_pImageA && m_pImageB; }
    bool Stereo() const { return m_document.Stereo(); }
    TGridedImage* ImageOf(const PaintBox* pBox) const;
    // Before the document lets its sound go: a playback of it stops, its stream ends.
    void StopSoundGoing();
    bool StartStream();
    // A sound made apart from the document's (a band alone) played whole from its own buffer,
    // kept while it plays; the cursor runs from the content's frame iFirstFrame at the rate
    // and block it was made with. True when playing.
    bool PlayApart(std::unique_ptr<std::int16_t[]> pSound, int iFrames,
                   const TSoundSettings& settings, std::int64_t iFirstFrame);
    bool PlayWholeSound(std::int64_t iFrom, std::int64_t iTo);
    // The sound's frame heard now (with its fraction); negative while nothing plays.
    double HeardFrame() const;
    // The end notice of a playback: a stretch played whole by a player in the server player's
    // place is started again when it loops; else the playback ends.
    void PlayEnded();
    void ShowPlaying(bool bPlaying);
    // The view and its companions (the scroll bar, rulers, readout and playback cursor).
    void BuildViewControls();
    void LayOutViewControls(int iLeftWidth, int iHeight);
    void ShowViewInScrollBar();
    void BuildDisplayMenu();
    void RestoreDisplay();
    void UpdateRulers();
    void WheelOver(PaintBox* pBox, QWheelEvent* pEvent);
    void ShowReadout(PaintBox* pBox, int x, int y);
    void ShowDraggedNode(PaintBox* pBox);
    void FollowPlayback();
    void StartCursor();
    void StopCursor();
    // The rate the Sampling field holds, or 0.
    int RulerRate() const;
    // The time ruler's play position, selection and keys (MainWindowTime.cpp).
    void BuildTimeControls();
    void LayOutTimeControls(int iLeftWidth, int iHeight);
    void RulerPressed(int x);
    void RulerDragged(int x);
    void RulerReleased(int x);
    void EscapePressed();
    void MovePlayPlace(double dPlace);
    void ZoomToSelection();
    void ShowTimeMarks();
    // What Play plays: the columns of a region selected in the pictures, else the time
    // selection, else from the play position, else the whole sound; with Loop ticked and no
    // selection, the view.
    void PlayChosen(bool bView, bool bRolled = false);
    std::int64_t FrameOfPlace(double dPlace) const;
    double PlaceOfFrame(double dFrame) const;
    int TimeBlock() const; // samples between the sound's frames, for the sound about to play
    BusyShow BusyShown() const;
    // Long work as one transaction: the status line cleared, the bar and Cancel shown while it
    // runs (sDoing), and sCancelled in the status line when the user cancelled it (the work
    // then changed nothing). The work's answer; false when cancelled.
    bool RunLong(const QString& sDoing, const QString& sCancelled,
                 const std::function<bool(Progress*)>& work);
    // The pointer's last place over a box (none: null), for the readout after a view change.
    void ShowReadoutAgain();

    // The grid images show the document's pictures in place: made after it, gone before it.
    Document m_document;
    std::unique_ptr<TGridedImage> m_pImageA;
    std::unique_ptr<TGridedImage> m_pImageB;
    bool m_bActivated = false;
    int m_iSaveFilterIndex = 2;     // the save dialog's filter: 1 sounds, 2 BMP, 3 PNG images
    bool m_bSavedSinceLoad = false; // the save dialog has been answered for this content
    TPictureView m_view;
    TFrequencyAxis m_axis = TFrequencyAxis::Linear;
    TColourMap m_colours = TColourMap::Grey;
    bool m_bWaveform = false;
    QTimer* m_pCursorTimer = nullptr;
    QTimer* m_pViewTimer = nullptr; // shows m_view once the scroll bar's moves are taken in
    double m_dCursorColumn = -1.0;
    bool m_bPlaying = false; // the Play button's caption and hint follow it
    int m_iPlayingRate = 0;  // of the sound playing, and its block
    int m_iPlayingBlock = 0;
    bool m_bFollowing = true;
    bool m_bFollowStep = false; // the view turned by the following, not by the user
    double m_dPlayPlace = -1.0;
    double m_dSelectionFrom = -1.0, m_dSelectionTo = -1.0;
    int m_iRulerPressX = -1; // while the time ruler is pressed
    bool m_bRulerDragged = false;
    std::optional<TPlayRequest> m_lastPlayRequest;
    PaintBox* m_pHoverBox = nullptr;
    QPoint m_hoverAt;
    // The stretch a player put in the server player's place plays (frames), for its loop.
    std::int64_t m_iStretchTo = -1;
    bool m_bStretchLoop = false;
    std::unique_ptr<PlayStream> m_pStream; // read by the sound server's pulls while it plays
    std::unique_ptr<std::int16_t[]> m_pApartSound; // PlayApart's: read in place while it plays
    std::int64_t m_iPlayFrom = 0;                  // the first frame of the stretch playing
    double m_dPreRoll = 2.0, m_dPostRoll = 1.0;
    std::int64_t m_iClippedByEdits = 0;
    bool m_bJoinLoops = false;
    std::unique_ptr<TSelectionTool> m_pSelect;
    TActionTable m_actionTable;
    QMenu* m_pRecentMenu = nullptr;
    int m_iTop = 0; // the menu bar's and tool bar's height over the body
};

} // namespace tessaly

#include "MainWindow.h"

#include "Busy.h"
#include "FileDialogs.h"
#include "FileKinds.h"
#include "FileName.h"
#include "FileWrite.h"
#include "JpegLoader.h"
#include "MainWindowPlay.h"
#include "Messages.h"
#include "Parse.h"
#include "Playback.h"
#include "SelectionTool.h"
#include "SoundFile.h"
#include "Wav.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <optional>

namespace tessaly {
namespace {

constexpr int kPanelWidth = 105;
constexpr int kMinDim = 2, kMaxDim = 100; // the grid's up-downs

const QString kCaption = QStringLiteral("Tessaly " TESSALY_VERSION);
const QString kGeometryKey = QStringLiteral("window/geometry");

// What Load reads, by the name's ending (upper-cased): the only files offered, dropped or named
// on the command line that are taken.
bool LoadableEnding(const QString& sName) { return LoadKindOf(sName) != TLoadKind::None; }

// The open dialog's filter of the sound files Load reads.
QString SoundFilesFilter() {
    QStringList patterns;
    for (const std::string& sEnding : SoundFileEndings())
        patterns << QStringLiteral("*") + QString::fromStdString(sEnding);
    return QStringLiteral("Sound files (") + patterns.join(' ') + ')';
}

// The one local file a drag carries, or empty.
QString DraggedFile(const QMimeData* pData) {
    if (!pData || !pData->hasUrls() || pData->urls().size() != 1) return QString();
    const QString sName = NameOfUrl(pData->urls().first());
    return LoadableEnding(sName) ? sName : QString();
}

// Text for the messages and the layers below: a file name as the system's bytes (FileName.h),
// any other text as UTF-8.
std::string Text(const QString& s) { return NameBytes(s); }

std::optional<int> IntOf(const QLineEdit* pEdit) { return ParseInt(pEdit->text().toStdString()); }
std::optional<int> IntOf(const QComboBox* pCombo) {
    return ParseInt(pCombo->currentText().toStdString());
}
// The range is typed with the locale's decimal separator or a point.
std::optional<double> DoubleOf(const QLineEdit* pEdit) {
    QString sText = pEdit->text();
    sText.replace(QLocale().decimalPoint(), QStringLiteral("."));
    return ParseDouble(sText.toStdString());
}

QPushButton* Button(QWidget* pParent, const char* pCaption, int y) {
    auto* pButton = new QPushButton(QString::fromUtf8(pCaption), pParent);
    pButton->setGeometry(8, y, 75, 25);
    return pButton;
}

QLabel* Label(QWidget* pParent, const char* pCaption, int y, QWidget* pBuddy) {
    auto* pLabel = new QLabel(QString::fromUtf8(pCaption), pParent);
    pLabel->setGeometry(8, y, 90, 16);
    pLabel->setBuddy(pBuddy);
    return pLabel;
}

} // namespace

TUpDown::TUpDown(QLineEdit* pEdit, int iMin, int iMax, int iPosition, QWidget* pParent)
    : QWidget(pParent), m_pEdit(pEdit), m_iMin(iMin), m_iMax(iMax), m_iPosition(iPosition) {
    const QRect r = pEdit->geometry();
    setGeometry(r.right() + 1, r.top(), 13, r.height());
    m_pUp = new QToolButton(this);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pUp->setGeometry(0, 0, 13, r.height() / 2);
    m_pDown = new QToolButton(this);
    m_pDown->setArrowType(Qt::DownArrow);
    m_pDown->setGeometry(0, r.height() / 2, 13, r.height() - r.height() / 2);
    connect(m_pUp, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { StepBy(-1); });
    // A number typed into the field becomes the position the buttons go on from.
    connect(pEdit, &QLineEdit::textChanged, this, [this](const QString& sText) {
        if (const std::optional<int> i = ParseInt(sText.toStdString()))
            m_iPosition = std::clamp(*i, m_iMin, m_iMax);
    });
}

void TUpDown::StepBy(int iSteps) {
    m_iPosition = std::clamp(m_iPosition + iSteps, m_iMin, m_iMax); // no wrap
    m_pEdit->setText(QString::number(m_iPosition));
}

QString TForm1::Caption() { return kCaption; }

TForm1::TForm1(const QString& sUndoParent) : m_document(sUndoParent) {
    setWindowTitle(kCaption);
    setAcceptDrops(true);
    BuildControls();
    m_iTop = MenuBar->sizeHint().height() + ToolBar->sizeHint().height();
    resize(464, m_iTop + 428);
    setMinimumSize(kPanelWidth + 160, m_iTop + 428);                // the panel's controls all show
    restoreGeometry(QSettings().value(kGeometryKey).toByteArray()); // the last run's, if any
    m_iSaveFilterIndex = RememberedSaveFilter(kSaveBmp);
    fnOpenFile = [this](const QString& sFilter) { return AskFileToOpen(this, sFilter); };
    // The first Save of a content starts in the folder it was loaded from, later ones where
    // the last Save went.
    fnSaveFile = [this](int& iFilterIndex) {
        const QFileInfo loaded(m_document.LoadedName());
        const QString sName = AskFileToSave(this, iFilterIndex, loaded.completeBaseName(),
                                            m_bSavedSinceLoad || m_document.LoadedName().isEmpty()
                                                ? QString()
                                                : loaded.absolutePath());
        m_bSavedSinceLoad = m_bSavedSinceLoad || !sName.isEmpty();
        return sName;
    };
    // The end notice arrives on the GUI thread once the sink is let go: the button follows at
    // once. (Going through Play's own path later would make the sound anew if a command had let
    // it go in between.)
    fnStartPlayback = TServerPlayer{this};
    m_document.fnBeforeSoundGoes = [this] { StopSoundGoing(); };
    ShowHistory();
}

// The sound server reads what plays (a stream of the document) until it has stopped.
TForm1::~TForm1() { StopSoundGoing(); }

void TForm1::BuildControls() {
    Body = new QWidget(this);
    Panel1 = new QWidget(Body);
    LoadButton = Button(Panel1, "&Load", 8);
    LoadButton->setDefault(true);
    SizesCombo = new QComboBox(Panel1);
    SizesCombo->setGeometry(8, 56, 81, 21);
    for (int n = 32; n <= 16384; n *= 2) SizesCombo->addItem(QString::number(n));
    SizesCombo->setCurrentIndex(-1); // chosen at the first activation
    Label(Panel1, "&Block size", 40, SizesCombo);
    RangeEdit = new QLineEdit(QStringLiteral("60"), Panel1);
    RangeEdit->setGeometry(8, 96, 30, 21);
    Label(Panel1, "&Range, dB", 77, RangeEdit);
    LogCheck = new QCheckBox(QStringLiteral("L&og"), Panel1);
    LogCheck->setGeometry(46, 96, 55, 21);
    LogCheck->setChecked(true);
    SamplingEdit = new QLineEdit(QStringLiteral("44100"), Panel1);
    SamplingEdit->setGeometry(8, 137, 65, 21);
    Label(Panel1, "Sa&mpling", 121, SamplingEdit);
    DimXEdit = new QLineEdit(QStringLiteral("5"), Panel1);
    DimXEdit->setGeometry(8, 167, 28, 21);
    UpDown1 = new TUpDown(DimXEdit, 2, 100, 5, Panel1);
    DimYEdit = new QLineEdit(QStringLiteral("5"), Panel1);
    DimYEdit->setGeometry(50, 167, 28, 21);
    UpDown2 = new TUpDown(DimYEdit, 2, 100, 5, Panel1);
    for (TUpDown* pUpDown : {UpDown1, UpDown2}) // one tab stop per up-down: its up arrow
        pUpDown->DownButton()->setFocusPolicy(Qt::NoFocus);
    auto* pGridLabel = new QLabel(QStringLiteral("Gr&id: across, down"), Panel1);
    pGridLabel->setGeometry(8, 187, 95, 13);
    QFont small = pGridLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    pGridLabel->setFont(small);
    pGridLabel->setBuddy(DimXEdit);
    ResampCheckBox = new QCheckBox(QStringLiteral("Resamplin&g"), Panel1);
    ResampCheckBox->setGeometry(8, 200, 95, 21);
    ApplyButton = Button(Panel1, "&Apply", 224);
    UndoButton = Button(Panel1, "Undo &Z", 256);
    // In the panel's margin right of Undo: no other control moves for it.
    RedoButton = new QPushButton(QStringLiteral("\u21b7"), Panel1);
    RedoButton->setGeometry(85, 256, 18, 25);
    PlayButton = Button(Panel1, "&Play", 288);
    PlayButton->setToolTip(QStringLiteral("Play the sound been created"));
    SaveButton = Button(Panel1, "&Save", 320);
    ExitButton = Button(Panel1, "E&xit", 352);
    // Below the commands, above the progress bar: how a sound gets its phases, simple when
    // unticked.
    PhaseCheck = new QCheckBox(QStringLiteral("Rebuilt p&hase"), Panel1);
    PhaseCheck->setGeometry(8, 379, 95, 16);
    PhaseCheck->setFont(small); // the grid label's, to fit the panel
    KeepCheck = new QCheckBox(QStringLiteral("&Keep original"), Panel1);
    KeepCheck->setGeometry(8, 395, 95, 16);
    KeepCheck->setFont(small);
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);

    PaintPanel = new QWidget(Body);
    PaintBox1 = new PaintBox(PaintPanel);
    PaintBox2 = new PaintBox(PaintPanel);
    PaintBox2->hide();
    for (PaintBox* pBox : {PaintBox1, PaintBox2}) {
        pBox->onPaint = [this, pBox] {
            if (BothImages()) ImageOf(pBox)->Paint();
        };
        pBox->onMouseDown = [this, pBox](int x, int y) {
            if (BothImages()) ImageOf(pBox)->MouseDown(x, y);
        };
        pBox->onMouseMove = [this, pBox](int x, int y) {
            if (!BothImages()) return;
            ImageOf(pBox)->MouseMove(x, y);
            ShowDraggedNode(pBox);
        };
        pBox->onMouseUp = [this, pBox](int x, int y) {
            if (BothImages()) ImageOf(pBox)->MouseUp(x, y);
        };
    }

    BuildViewControls();
    BuildTimeControls();
    m_pSelect = std::make_unique<TSelectionTool>(*this);
    fnClearRegionSelection = [this] { return m_pSelect->Escape(); };

    QWidget* order[] = {LoadButton,          SizesCombo,     RangeEdit,           LogCheck,
                        SamplingEdit,        DimXEdit,       UpDown1->UpButton(), DimYEdit,
                        UpDown2->UpButton(), ResampCheckBox, ApplyButton,         UndoButton,
                        RedoButton,          PlayButton,     SaveButton,          ExitButton,
                        PhaseCheck,          KeepCheck};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    BuildHints();
    BuildMenusAndTools();
    connect(LoadButton, &QPushButton::clicked, this, &TForm1::LoadButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TForm1::ApplyButtonClick);
    connect(UndoButton, &QPushButton::clicked, this, &TForm1::UndoButtonClick);
    connect(RedoButton, &QPushButton::clicked, this, &TForm1::RedoButtonClick);
    connect(PlayButton, &QPushButton::clicked, this, [this] { PlayButtonClick(true); });
    connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
    connect(ExitButton, &QPushButton::clicked, this, &TForm1::ExitButtonClick);
    connect(DimXEdit, &QLineEdit::textChanged, this, &TForm1::DimXEditChange);
    connect(DimYEdit, &QLineEdit::textChanged, this, &TForm1::DimXEditChange);
    connect(PhaseCheck, &QCheckBox::toggled, this, [this](bool bRebuilt) {
        m_document.SetPhaseModel(bRebuilt ? PhaseModel::Rebuilt : PhaseModel::Simple);
    });
    connect(KeepCheck, &QCheckBox::toggled, this,
            [this](bool bKeep) { m_document.SetKeepOriginal(bKeep); });
}

// The hints of the controls no command of the table stands for (the table gives the others
// theirs, naming their keys). Play keeps its own two hints (they tell whether it plays).
void TForm1::BuildHints() {
    SizesCombo->setToolTip(
        QStringLiteral("Block size: each picture column is a frame of twice this many samples"));
    RangeEdit->setToolTip(
        QStringLiteral("Range of levels, in dB, that the greys span in log scale"));
    LogCheck->setToolTip(QStringLiteral("Levels in decibels (ticked) or as amplitudes"));
    SamplingEdit->setToolTip(
        QStringLiteral("Sample rate of the sound played and saved, 1 to 768000 Hz"));
    DimXEdit->setToolTip(QStringLiteral("Grid: nodes across, 2 to 100"));
    DimYEdit->setToolTip(QStringLiteral("Grid: nodes down, 2 to 100"));
    for (TUpDown* pUpDown : {UpDown1, UpDown2}) {
        pUpDown->setToolTip(QStringLiteral("One node more or fewer"));
        pUpDown->UpButton()->setToolTip(QStringLiteral("One node more"));
        pUpDown->DownButton()->setToolTip(QStringLiteral("One node fewer"));
    }
    ResampCheckBox->setToolTip(
        QStringLiteral("Warp with smoothed grey samples instead of the nearest pixel"));
    ProgressBar1->setToolTip(
        QStringLiteral("Work in progress; Escape or Cancel cuts a conversion short"));
}

TGridedImage* TForm1::ImageOf(const PaintBox* pBox) const {
    return pBox == PaintBox1 ? m_pImageA.get() : m_pImageB.get();
}

void TForm1::showEvent(QShowEvent* pEvent) {
    QWidget::showEvent(pEvent);
    FormActivate();
}

void TForm1::FormActivate() {
    if (m_bActivated) return; // set up once, at the first showing
    m_bActivated = true;
    if (!m_document.UndoProblem().isEmpty())
        ShowNotice("Undo is not available: " + Text(m_document.UndoProblem()));
    FormResize();
    m_pImageA = std::make_unique<TGridedImage>(PaintBox1);
    m_pImageB = std::make_unique<TGridedImage>(PaintBox2);
    m_pImageA->ShowPicture(m_document.PictureA());
    m_pImageB->ShowPicture(m_document.PictureB());
    DimXEditChange();
    SizesCombo->setCurrentIndex(5); // "1024"
    RestoreDisplay();
}

void TForm1::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    FormResize();
}

void TForm1::FormResize() {
    const int W = width();
    MenuBar->setGeometry(0, 0, W, MenuBar->sizeHint().height());
    ToolBar->setGeometry(0, MenuBar->height(), W, ToolBar->sizeHint().height());
    m_iTop = MenuBar->height() + ToolBar->height();
    const int H = std::max(0, height() - m_iTop);
    Body->setGeometry(0, m_iTop, W, H);
    Panel1->setGeometry(W - kPanelWidth, 0, kPanelWidth, H);
    ProgressBar1->setGeometry(0, H - 16, kPanelWidth, 16);
    LayOutViewControls(std::max(0, W - kPanelWidth), H);
    const int h = PaintPanel->height();
    const int iBoxHeight = Stereo() ? h / 2 - 3 : h;
    PaintBox1->setGeometry(0, h - iBoxHeight, PaintPanel->width(), iBoxHeight);
    if (Stereo()) PaintBox2->setGeometry(0, 0, PaintPanel->width(), iBoxHeight);
    for (TGridedImage* pImage : {m_pImageA.get(), m_pImageB.get()}) {
        if (!pImage) continue;
        pImage->Resize();
        const auto* pBox = static_cast<PaintBox*>(pImage->GetPaintBox());
        pImage->SetReach(QRect(0, 0, pBox->width(), pBox->height()));
    }
    UpdateRulers();
}

// Enter presses the focused push button, and Load from anywhere else (a field, a check box, the
// block sizes), as a dialog's Default button would. Home, End and the page keys no control
// took move the play position.
void TForm1::keyPressEvent(QKeyEvent* pEvent) {
    if (m_actionTable.RunUnclaimedKey(pEvent)) return;
    if (pEvent->key() != Qt::Key_Return && pEvent->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(pEvent);
        return;
    }
    auto* pFocused = qobject_cast<QPushButton*>(focusWidget());
    (pFocused ? pFocused : LoadButton)->click();
}

void TForm1::DimXEditChange() {
    std::optional<int> dimX = IntOf(DimXEdit), dimY = IntOf(DimYEdit);
    if (!dimX || !dimY) return;
    // A typed size is held to the up-downs' range: above it, the field is set to the largest;
    // below it (a first digit on the way to a larger number), the smallest lattice is laid.
    for (QLineEdit* pEdit : {DimXEdit, DimYEdit})
        if (IntOf(pEdit).value_or(0) > kMaxDim) {
            pEdit->setText(QString::number(kMaxDim)); // comes back here with the new text
            return;
        }
    dimX = std::max(*dimX, kMinDim);
    dimY = std::max(*dimY, kMinDim);
    if (m_pImageA) {
        m_pImageA->SetGridSize(*dimX, *dimY);
        m_pImageA->Paint();
    }
    if (m_pImageB && Stereo()) {
        m_pImageB->SetGridSize(*dimX, *dimY);
        m_pImageB->Paint();
    }
}

void TForm1::ShowPlaying(bool bPlaying) {
    m_bPlaying = bPlaying;
    if (bPlaying) StartCursor();
    else StopCursor();
    PlayButton->setText(bPlaying ? QStringLiteral("Sto&p") : QStringLiteral("&Play"));
    PlayButton->setToolTip(bPlaying ? QStringLiteral("Stop playback")
                                    : QStringLiteral("Play the sound been created"));
}

// The new content seen whole; a sound's sets the stereo flag, the Sampling field and fresh
// grids; a picture keeps the grid (moved nodes too) and the boxes' layout.
void TForm1::ShowContent() {
    TPictureView whole;
    whole.SetPictureSize(Doc().PictureA().Width(), Doc().PictureA().Height());
    m_view = whole;
    m_dPlayPlace = -1.0; // the marks of the content before
    m_dSelectionFrom = m_dSelectionTo = -1.0;
    m_pImageA->SetView(View());
    m_pImageB->SetView(View());
    ShowViewInScrollBar();
    if (m_document.FromSound()) {
        if (m_document.SampleRate() != 0)
            SamplingEdit->setText(QString::number(m_document.SampleRate()));
        PaintBox2->setVisible(Stereo());
        FormResize();
        DimXEditChange();
        if (Stereo()) m_pImageB->Paint();
    } else {
        PaintBox2->hide();
    }
    m_pSelect->ShowChannelChoice(Stereo());
    // The channel each box shows, while there are two.
    PaintBox1->SetLabel(Stereo() ? QStringLiteral("L") : QString());
    PaintBox2->SetLabel(Stereo() ? QStringLiteral("R") : QString());
    if (m_bWaveform) FormResize(); // a lane a channel
    m_pImageA->Paint();
    UpdateRulers();
    ShowHistory();
    m_pSelect->ContentChanged();
}

void TForm1::LoadButtonClick() {
    if (!BothImages()) return;
    const QString sFilter =
        SoundFilesFilter() + (JpegLoader.IsAvailable()
                                  ? QStringLiteral(";;Images (*.bmp *.png *.jpg *.jpeg)")
                                  : QStringLiteral(";;Images (*.bmp *.png)"));
    LoadFile(DialogFile(fnOpenFile(sFilter), "Can not load "));
}

// A Load that does not produce a complete new content (a file that cannot be read, a sound
// too short, a silent second channel) leaves everything as it was: pictures, stereo flag,
// grids, Sampling, undo steps and the prepared sound.
bool TForm1::LoadFile(const QString& sName) {
    if (!BothImages() || sName.size() < 4) return false;
    TLoadSettings settings;
    settings.iBlock = IntOf(SizesCombo);
    settings.dRange = DoubleOf(RangeEdit);
    settings.bLog = LogCheck->isChecked();
    settings.fnReadJpeg = [](const QString& sFile, QString* pError) {
        return JpegLoader.LoadBitmapHandle(sFile, pError);
    };
    const bool bLoaded =
        RunLong(QStringLiteral("Loading ") + ShownName(QFileInfo(sName).fileName()),
                QStringLiteral("Load cancelled: nothing changed"),
                [&](Progress* pProgress) { return m_document.Load(sName, settings, pProgress); });
    if (!bLoaded) return false;
    RememberRecent(sName);
    m_bSavedSinceLoad = false;
    ShowContent();
    return true;
}

void TForm1::OpenArguments(const QStringList& arguments) {
    for (const QString& sName : arguments) {
        if (sName.startsWith('-')) continue; // Qt's own options are taken out already
        if (LoadableEnding(sName)) LoadFile(sName);
        else ShowError("Can not load " + Text(sName));
        return; // one file
    }
}

void TForm1::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (!DraggedFile(pEvent->mimeData()).isEmpty()) pEvent->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* pEvent) {
    const QString sName = DraggedFile(pEvent->mimeData());
    if (sName.isEmpty()) return;
    pEvent->acceptProposedAction();
    LoadFile(sName);
}

void TForm1::ShowPictures() {
    m_pImageA->Paint();
    if (Stereo()) m_pImageB->Paint();
    ShowHistory();
    ShowClipsOfEdits();
}

void TForm1::ShowHistory() {
    UndoButton->setEnabled(m_document.UndoCount() > 0);
    RedoButton->setEnabled(m_document.RedoCount() > 0);
    ShowTitle();
}

// The loaded file's name, "*" before it while there is unsaved work.
void TForm1::ShowTitle() {
    const QString& sLoaded = m_document.LoadedName();
    const QString sName = sLoaded.isEmpty()
                              ? kCaption
                              : ShownName(QFileInfo(sLoaded).fileName()) + " \u2014 " + kCaption;
    setWindowTitle((m_document.Unsaved() ? QStringLiteral("*") : QString()) + sName);
}

// The grids' moves went into the pictures: a new view lays a fresh grid again.
void TForm1::ApplyButtonClick() {
    if (!BothImages()) return;
    const bool bApplied =
        RunLong(QStringLiteral("Warping"), QStringLiteral("Apply cancelled: nothing changed"),
                [&](Progress* pProgress) {
                    return m_document.Apply(m_pImageA->Moves(), m_pImageB->Moves(),
                                            ResampCheckBox->isChecked(), pProgress,
                                            m_pSelect->ApplyBounds());
                });
    if (!bApplied) return;
    m_pImageA->MovesApplied();
    if (Stereo()) m_pImageB->MovesApplied();
    ShowPictures();
}

// The grids stay as they are: moved nodes stay where the user left them.
void TForm1::UndoButtonClick() {
    if (BothImages() && m_document.Undo()) ShowPictures();
}

void TForm1::RedoButtonClick() {
    if (BothImages() && m_document.Redo()) ShowPictures();
}

std::optional<int> TForm1::SampleRate() {
    const std::optional<int> iRate = IntOf(SamplingEdit);
    if (!iRate) return std::nullopt; // does not parse: the command ends silently
    if (SampleRateInRange(*iRate)) return iRate;
    ShowError(RateRefusal(*iRate));
    return std::nullopt;
}

std::optional<TSoundSettings> TForm1::SoundSettings() {
    const std::optional<int> iBlock = IntOf(SizesCombo);
    const std::optional<double> dRange = DoubleOf(RangeEdit);
    if (!iBlock || !dRange) return std::nullopt;
    const std::optional<int> iRate = SampleRate();
    if (!iRate) return std::nullopt;
    return TSoundSettings{*iBlock, *dRange, LogCheck->isChecked(), *iRate};
}

// A sound made once is played again until the document lets it go. What is played: see
// PlayChosen.
void TForm1::PlayButtonClick(bool bFromButton) {
    if (!BothImages()) return;
    if (m_bPlaying || !bFromButton) {
        StopPlayback();
        m_pStream.reset();
        ShowPlaying(false);
        return;
    }
    PlayChosen(false);
}

void TForm1::SaveButtonClick() {
    if (!BothImages()) return;
    int& iFilterIndex = m_iSaveFilterIndex; // kept from one Save to the next
    // Keeping the original, the dialog offers first the kind that writes the loaded sound's
    // own samples back as they were read.
    if (const std::optional<SoundFileKind> kind = m_document.SourceKind();
        kind && KeepCheck->isChecked())
        iFilterIndex = SaveFilterOf(*kind);
    const QString sAnswer = fnSaveFile(iFilterIndex); // tells the filter chosen
    const std::optional<TSaveChoice> choice = SaveChoiceOf(this, sAnswer, iFilterIndex);
    if (!choice) return;
    const QString sShown = ShownName(QFileInfo(choice->sName).fileName());
    bool bSaved = false;
    long long iClipped = 0;
    if (choice->what == TSaveKind::Picture) {
        bSaved = m_document.SavePictures(choice->sName);
    } else {
        const std::optional<TSoundSettings> settings = SoundSettings();
        if (!settings) return;
        bSaved =
            RunLong(QStringLiteral("Saving ") + sShown,
                    QStringLiteral("Save cancelled: nothing written"), [&](Progress* pProgress) {
                        return m_document.SaveSound(
                            choice->sName, choice->soundKind, *settings, pProgress,
                            [&](SoundFileKind chosen, long long iCount) {
                                return AskAboutClipping(this, chosen, iCount);
                            },
                            &iClipped);
                    });
    }
    if (!bSaved) return;
    StatusLine->setText(QStringLiteral("Saved ") + sShown +
                        (iClipped > 0 ? QStringLiteral(" (") + QString::number(iClipped) +
                                            QStringLiteral(" samples clipped)")
                                      : QString()));
    ShowTitle();
}

bool TForm1::RunLong(const QString& sDoing, const QString& sCancelled,
                     const std::function<bool(Progress*)>& work) {
    StatusLine->clear(); // what the last work said is not about this one
    BusyScope busy;
    BarProgress progress(ProgressBar1, BusyShown(), sDoing);
    const bool bDone = work(&progress);
    if (!busy.Cancelled()) return bDone;
    StatusLine->setText(sCancelled);
    return false;
}

void TForm1::ExitButtonClick() { close(); }

// Asked only when closing would lose work: the edits since the last Save (or the Load).
void TForm1::closeEvent(QCloseEvent* pEvent) {
    const auto answer =
        !m_document.Unsaved()
            ? QMessageBox::Yes
            : QMessageBox::question(this, QStringLiteral("Tessaly"),
                                    QStringLiteral("The edits since the last Save will be lost.\n"
                                                   "Are you sure you want to close the program?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        pEvent->ignore();
        return;
    }
    QSettings().setValue(kGeometryKey, saveGeometry());
    FormClose(true);
    pEvent->accept();
}

void TForm1::FormClose(bool bClosing) {
    if (UndoDir().isEmpty()) return;
    if (bClosing) m_document.RemoveHistory();
    else m_document.ClearHistory();
    ShowHistory();
}

} // namespace tessaly

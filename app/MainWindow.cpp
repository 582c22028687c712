#include "MainWindow.h"

#include "Busy.h"
#include "FileDialogs.h"
#include "FileName.h"
#include "FileWrite.h"
#include "JpegLoader.h"
#include "Messages.h"
#include "Parse.h"
#include "Playback.h"
#include "Spectrogram.h"
#include "UndoFolder.h"
#include "Wav.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace tessaly {
namespace {

constexpr int kPanelWidth = 105;
constexpr int kMinDim = 2, kMaxDim = 100; // the grid's up-downs

const QString kCaption = QStringLiteral("Tessaly 1.1");
const QString kGeometryKey = QStringLiteral("window/geometry");

// What Load reads, by the name's ending (upper-cased): the only files offered, dropped or named
// on the command line that are taken.
bool LoadableEnding(const QString& sName) {
    const QString s = sName.toUpper();
    for (const char* pEnding : {".WAV", ".BMP", ".PNG", ".JPG", ".JPEG"})
        if (s.endsWith(QLatin1String(pEnding))) return true;
    return false;
}

// The work of a command on the pictures or the sound, where memory runs out past the work's own
// checks (a transform's tables, a worker's first buffers): a std::bad_alloc thrown through Qt's
// event loop would end the program, so the command refuses instead. The work's result, or an
// empty one after "Not enough memory!".
template <class Work> auto RefusedWhereMemoryRunsOut(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        ShowError("Not enough memory!");
        return decltype(work())();
    }
}

// The one local file a drag carries, or empty.
QString DraggedFile(const QMimeData* pData) {
    if (!pData || !pData->hasUrls() || pData->urls().size() != 1) return QString();
    const QString sName = NameOfUrl(pData->urls().first());
    return LoadableEnding(sName) ? sName : QString();
}

// Text for the messages and the layers below: a file name as the system's bytes (FileName.h),
// any other text as UTF-8.
std::string Text(const QString& s) {
    return NameBytes(s);
}

// The file a dialog's answer stands for (ListedName); empty, after a message saying so, when
// the folder holds several files the dialog shows alike.
QString DialogFile(const QString& sAnswer, const char* pCanNot) {
    if (const std::optional<QString> sFile = ListedName(sAnswer)) return *sFile;
    ShowError(pCanNot + Text(sAnswer) +
              ": more than one file in its folder goes by this name as shown; rename them apart");
    return QString();
}

// Qt's save dialog asks before a file is replaced, but looks for it under the name as Qt
// encodes it: for a name whose bytes are not all UTF-8 another one. The question is asked here
// for the file meant. True when it may be written.
bool MayReplace(QWidget* pParent, const QString& sAnswer, const QString& sFile) {
    if (QFile::encodeName(sAnswer).toStdString() == NameBytes(sFile) || !EntryExists(sFile))
        return true;
    return QMessageBox::question(pParent, QStringLiteral("Tessaly"),
                                 ShownName(QFileInfo(sFile).fileName()) +
                                     QStringLiteral(" already exists.\nDo you want to replace it?"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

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

// The last n characters, upper-cased.
QString Ending(const QString& sName, int n) { return sName.right(n).toUpper(); }

QSize PictureSize(const Bitmap& picture) {
    return QSize(picture.Width(), picture.Height());
}

QString SizeMismatch(const QSize& found, const QSize& kept) {
    return QStringLiteral("the step holds a picture of %1 x %2, not the %3 x %4 that was kept")
        .arg(found.width())
        .arg(found.height())
        .arg(kept.width())
        .arg(kept.height());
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

TForm1::TForm1(const QString& sUndoParent) {
    setWindowTitle(kCaption);
    resize(464, 428);
    setMinimumSize(kPanelWidth + 160, 428); // the panel's controls all show
    restoreGeometry(QSettings().value(kGeometryKey).toByteArray()); // the last run's, if any
    setAcceptDrops(true);
    BuildControls();
    m_iSaveFilterIndex = RememberedSaveFilter(kSaveBmp);
    fnOpenFile = [this](const QString& sFilter) { return AskFileToOpen(this, sFilter); };
    fnSaveFile = [this](int& iFilterIndex) {
        return AskFileToSave(this, iFilterIndex, QFileInfo(m_sLoadedName).completeBaseName());
    };
    // The end notice arrives on the GUI thread once the sink is let go: the button follows at
    // once. (Going through Play's own path later would make the sound anew if a command had let
    // it go in between.)
    fnStartPlayback = [this](const std::int16_t* pSamples, int iFrames, int iChannels, int iRate) {
        return StartPlayback([this] { ShowPlaying(false); }, pSamples, iFrames, iChannels, iRate);
    };
    SetUpUndoStore(sUndoParent);
}

TForm1::~TForm1() {
    RemoveUndoFolder();
}

void TForm1::BuildControls() {
    Panel1 = new QWidget(this);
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

    PaintPanel = new QWidget(this);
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

    QWidget* order[] = {LoadButton, SizesCombo, RangeEdit, LogCheck, SamplingEdit, DimXEdit,
                        UpDown1->UpButton(), DimYEdit, UpDown2->UpButton(), ResampCheckBox,
                        ApplyButton, UndoButton, PlayButton, SaveButton, ExitButton, PhaseCheck,
                        KeepCheck};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    BuildShortcutsAndHints();
    connect(LoadButton, &QPushButton::clicked, this, &TForm1::LoadButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TForm1::ApplyButtonClick);
    connect(UndoButton, &QPushButton::clicked, this, &TForm1::UndoButtonClick);
    connect(PlayButton, &QPushButton::clicked, this, [this] { PlayButtonClick(true); });
    connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
    connect(ExitButton, &QPushButton::clicked, this, &TForm1::ExitButtonClick);
    connect(DimXEdit, &QLineEdit::textChanged, this, &TForm1::DimXEditChange);
    connect(DimYEdit, &QLineEdit::textChanged, this, &TForm1::DimXEditChange);
    // The prepared sound was made with the other phases.
    connect(PhaseCheck, &QCheckBox::toggled, this, [this] { ReleaseSound(); });
    connect(KeepCheck, &QCheckBox::toggled, this, [this] { ReleaseSound(); });
}

// Keyboard habits beside the mnemonics, and a hint for every control naming its shortcut. Play
// keeps its own two hints (they tell whether it plays); Space works in it as anywhere outside
// a text field, where Space is typed.
void TForm1::BuildShortcutsAndHints() {
    const auto press = [this](const QKeySequence& keys, QAbstractButton* pButton) {
        connect(new QShortcut(keys, this), &QShortcut::activated, pButton, &QAbstractButton::click);
    };
    press(QKeySequence(Qt::CTRL | Qt::Key_O), LoadButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_S), SaveButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_Z), UndoButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_Return), ApplyButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_Enter), ApplyButton);
    press(QKeySequence(Qt::Key_Space), PlayButton);
    press(QKeySequence(Qt::CTRL | Qt::Key_Q), ExitButton);
    LoadButton->setToolTip(QStringLiteral("Load a sound (WAV) or a picture (BMP, PNG, JPEG) (Ctrl+O, Enter)"));
    SizesCombo->setToolTip(QStringLiteral("Block size: each picture column is a frame of twice this many samples"));
    RangeEdit->setToolTip(QStringLiteral("Range of levels, in dB, that the greys span in log scale"));
    LogCheck->setToolTip(QStringLiteral("Levels in decibels (ticked) or as amplitudes"));
    SamplingEdit->setToolTip(QStringLiteral("Sample rate of the sound played and saved, 1 to 768000 Hz"));
    DimXEdit->setToolTip(QStringLiteral("Grid: nodes across, 2 to 100"));
    DimYEdit->setToolTip(QStringLiteral("Grid: nodes down, 2 to 100"));
    for (TUpDown* pUpDown : {UpDown1, UpDown2}) {
        pUpDown->setToolTip(QStringLiteral("One node more or fewer"));
        pUpDown->UpButton()->setToolTip(QStringLiteral("One node more"));
        pUpDown->DownButton()->setToolTip(QStringLiteral("One node fewer"));
    }
    ResampCheckBox->setToolTip(QStringLiteral("Warp with smoothed grey samples instead of the nearest pixel"));
    ApplyButton->setToolTip(QStringLiteral("Warp the picture by the moved nodes (Ctrl+Return)"));
    UndoButton->setToolTip(QStringLiteral("Back to the picture before the last Apply (Ctrl+Z)"));
    SaveButton->setToolTip(QStringLiteral("Save the sound (WAV) or the picture(s) (BMP, PNG) (Ctrl+S)"));
    ExitButton->setToolTip(QStringLiteral("Close the program (Ctrl+Q)"));
    PhaseCheck->setToolTip(QStringLiteral("Phases of the sound played and saved: rebuilt from the picture (ticked), closer to the original sound and many times slower, or simple (Alt+H)"));
    KeepCheck->setToolTip(QStringLiteral("Play and save the loaded sound itself wherever its picture is unchanged, and only the edited stretches made anew with rebuilt phases (Alt+K); a picture loaded from an image file has no sound of its own: rebuilt phases throughout"));
    ProgressBar1->setToolTip(QStringLiteral("Work in progress; Escape cuts a conversion short"));
}

bool TForm1::Stereo() const { return !PaintBox2->isHidden(); }

PhaseModel TForm1::Phase() const {
    return PhaseCheck->isChecked() ? PhaseModel::Rebuilt : PhaseModel::Simple;
}

// The one way Play and Save make their sound: with the loaded sound kept outside the edits
// when that is ticked, else with the phases ticked.
std::unique_ptr<std::int16_t[]> TForm1::SoundOfPictures(Progress* pProgress, double dRange,
                                                        int& iBlockSize, bool* pCancelled) {
    SoundRequest request{.pImageA = m_pImageA->GetBitmap(),
                         .pImageB = m_pImageB->GetBitmap(),
                         .stereo = Stereo(),
                         .rangeDb = dRange,
                         .iBlockSize = iBlockSize,
                         .logScale = LogCheck->isChecked(),
                         .phase = Phase(),
                         .pProgress = pProgress,
                         .pCancelled = pCancelled};
    if (KeepCheck->isChecked()) {
        // A sound loaded, but its pictures read with another block: say why nothing of it stays.
        if (m_source.HasSamples() && m_source.N != iBlockSize)
            ShowNotice("The pictures were made with block size " + std::to_string(m_source.N) +
                       ": with " + std::to_string(iBlockSize) +
                       " the loaded sound can not be kept, and the sound has rebuilt phases throughout.");
        request.phase = PhaseModel::Kept;
        request.pSource = &m_source;
    }
    return MakeSound(request, iBlockSize);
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
    if (!m_sUndoProblem.isEmpty()) ShowNotice("Undo is not available: " + Text(m_sUndoProblem));
    FormResize();
    m_pImageA = std::make_unique<TGridedImage>(PaintBox1);
    m_pImageB = std::make_unique<TGridedImage>(PaintBox2);
    DimXEditChange();
    SizesCombo->setCurrentIndex(5); // "1024"
}

void TForm1::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    FormResize();
}

void TForm1::FormResize() {
    const int W = width(), H = height();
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
// block sizes), as a dialog's Default button would.
void TForm1::keyPressEvent(QKeyEvent* pEvent) {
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

void TForm1::ReleaseSound() {
    if (IsPlaying()) { // the device reads the sound in place: stop it before the sound goes
        StopPlayback();
        ShowPlaying(false);
    }
    m_pSound.reset();
}

void TForm1::ShowPlaying(bool bPlaying) {
    if (bPlaying) StartCursor();
    else StopCursor();
    PlayButton->setText(bPlaying ? QStringLiteral("Sto&p") : QStringLiteral("&Play"));
    PlayButton->setToolTip(bPlaying ? QStringLiteral("Stop playback")
                                    : QStringLiteral("Play the sound been created"));
}

bool TForm1::ReadContent(const QString& sName, Content& content) {
    const QString sExt = Ending(sName, 4);
    QString sError;
    if (sExt == ".BMP") {
        if (content.imageA.LoadBmp(sName, &sError)) return true;
    } else if (sExt == ".PNG") {
        if (content.imageA.Load(sName, &sError)) return true;
    } else if (sExt == ".JPG" || Ending(sName, 5) == ".JPEG") {
        const QImage picture = JpegLoader.LoadBitmapHandle(sName, &sError);
        content.imageA.SetImage(picture);
        if (!content.imageA.IsEmpty()) return true;
        if (!picture.isNull()) sError = QStringLiteral("Not enough memory");
    } else if (sExt == ".WAV") {
        const std::optional<int> iBlock = IntOf(SizesCombo);
        const std::optional<double> dRange = DoubleOf(RangeEdit);
        if (!iBlock || !dRange) return false;
        int iChannels = 0, iRate = 0;
        {
            BusyScope busy;
            BarProgress progress(ProgressBar1);
            RefusedWhereMemoryRunsOut([&] {
                SoundToImages(Text(sName), &content.imageA, &content.imageB, iChannels, iRate,
                              *dRange, 2 * *iBlock, LogCheck->isChecked(), &progress,
                              &content.source);
            });
        }
        content.bSound = true;
        content.bStereo = iChannels == 2;
        content.iSampleRate = iRate;
        // The conversion told the user why a picture is missing.
        return !content.imageA.IsEmpty() && (!content.bStereo || !content.imageB.IsEmpty());
    } else {
        return false;
    }
    ShowPlatformError(CanNotRead(Text(sName), Text(sError)));
    return false;
}

void TForm1::ShowContent(Content content) {
    ReleaseSound();
    // A picture from an image file has no source. A sound's waits on disk in the undo folder
    // (read again by Play and Save when kept outside the edits), so that it costs no memory.
    m_source = std::move(content.source);
    if (!m_sUndoDir.isEmpty()) {
        QFile::remove(m_sUndoDir + kSourceFileName);
        if (m_source.pSamples) m_source.Spill(Text(m_sUndoDir + kSourceFileName));
    }
    *m_pImageA->GetBitmap() = std::move(content.imageA);
    TPictureView whole; // a new content is seen whole
    whole.SetPictureWidth(m_pImageA->GetBitmap()->Width());
    m_view = whole;
    m_pImageA->SetView(whole);
    m_pImageB->SetView(whole);
    ShowViewInScrollBar();
    if (content.bSound) {
        if (content.bStereo) *m_pImageB->GetBitmap() = std::move(content.imageB);
        if (content.iSampleRate != 0) SamplingEdit->setText(QString::number(content.iSampleRate));
        PaintBox2->setVisible(content.bStereo);
        FormResize();
        DimXEditChange();
        if (content.bStereo) m_pImageB->Paint();
    } else {
        PaintBox2->hide();
    }
    m_pImageA->Paint();
    UpdateRulers();
    FormClose(false); // the steps of the previous content go
}

// A Load that does not produce a complete new content (a file that cannot be read, a sound
// too short, a silent second channel) leaves everything as it was: pictures, stereo flag,
// grids, Sampling, undo steps and the prepared sound.
void TForm1::LoadButtonClick() {
    if (!BothImages()) return;
    const QString sFilter =
        JpegLoader.IsAvailable()
            ? QStringLiteral("Sound files (*.wav);;Images (*.bmp *.png *.jpg *.jpeg)")
            : QStringLiteral("Sound files (*.wav);;Images (*.bmp *.png)");
    LoadFile(DialogFile(fnOpenFile(sFilter), "Can not load "));
}

bool TForm1::LoadFile(const QString& sName) {
    if (!BothImages() || sName.size() < 4) return false;
    Content content;
    if (!ReadContent(sName, content)) return false;
    ShowContent(std::move(content));
    m_sLoadedName = sName;
    setWindowTitle(ShownName(QFileInfo(sName).fileName()) + QStringLiteral(" \u2014 ") + kCaption);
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

QString TForm1::StepFile(int n, char cChannel) const {
    return m_sUndoDir + QStringLiteral("_%1_%2").arg(n).arg(QChar(cChannel));
}

// Each window has an undo folder of its own, made fresh (mode 0700); a folder that cannot be
// made turns the store off, and the window says so at its first showing.
void TForm1::SetUpUndoStore(const QString& sUndoParent) {
    m_iUndoCount = 0;
    UndoButton->setEnabled(false);
    const QString sParent = sUndoParent.isEmpty() ? DefaultUndoParent(m_sUndoProblem) : sUndoParent;
    if (sParent.isEmpty()) return;
    RemoveStaleUndoFolders(sParent);
    QByteArray folder = QFile::encodeName(QDir(sParent).filePath(kUndoPrefix + "XXXXXX"));
    if (!::mkdtemp(folder.data())) {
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

void TForm1::RemoveUndoFolder() {
    if (!m_pUndoLock) return;
    m_pUndoLock.reset(); // unlocks
    DeleteUndoFolder(m_sUndoDir);
}

bool TForm1::SaveStep(int n) {
    for (TGridedImage* pImage : {m_pImageA.get(), m_pImageB.get()}) {
        if (pImage == m_pImageB.get() && !Stereo()) break;
        const QString sName = StepFile(n, pImage == m_pImageA.get() ? 'a' : 'b');
        QString sError;
        if (!pImage->GetBitmap()->SaveBmp(sName, &sError)) {
            ShowPlatformError(CanNotWrite(Text(sName), Text(sError)));
            RemoveStep(n);
            return false;
        }
    }
    m_stepSizes.resize(n + 1);
    m_stepSizes[n] = {PictureSize(*m_pImageA->GetBitmap()), PictureSize(*m_pImageB->GetBitmap())};
    return true;
}

void TForm1::RemoveStep(int n) {
    QFile::remove(StepFile(n, 'a'));
    QFile::remove(StepFile(n, 'b'));
}

// The step is kept first and counted only once the warp has its new pictures: a warp that
// cannot run (no memory for them) leaves the pictures and the store as they were.
void TForm1::ApplyButtonClick() {
    if (!BothImages()) return;
    if (m_pImageA->GetBitmap()->IsEmpty()) return; // no picture yet: nothing to keep or warp
    const bool bKeepStep = !m_sUndoDir.isEmpty();
    if (bKeepStep && !SaveStep(m_iUndoCount)) return;
    std::unique_ptr<Bitmap> pNewA, pNewB;
    {
        BusyScope busy;
        BarProgress progress(ProgressBar1);
        const bool bResample = ResampCheckBox->isChecked();
        pNewA = RefusedWhereMemoryRunsOut([&] { return m_pImageA->Warped(&progress, bResample); });
        if (pNewA && Stereo())
            pNewB =
                RefusedWhereMemoryRunsOut([&] { return m_pImageB->Warped(&progress, bResample); });
    }
    if (!pNewA || (Stereo() && !pNewB)) {
        if (bKeepStep) RemoveStep(m_iUndoCount);
        return;
    }
    if (bKeepStep) {
        ++m_iUndoCount;
        UndoButton->setEnabled(true);
    }
    m_pImageA->SetBitmap(std::move(pNewA));
    m_pImageA->Paint();
    if (pNewB) {
        m_pImageB->SetBitmap(std::move(pNewB));
        m_pImageB->Paint();
    }
    ReleaseSound();
}

// Both pictures of the step are read before either is shown, and the step is used up only
// once they are: a step file that cannot be read, or that holds a picture of another size than
// the one kept (said with its name and the reason), leaves the pictures and the count as they
// were.
void TForm1::UndoButtonClick() {
    if (!BothImages() || m_iUndoCount == 0) return;
    const int n = m_iUndoCount - 1;
    Bitmap pictures[2];
    for (int k = 0; k < (Stereo() ? 2 : 1); ++k) {
        const QString sName = StepFile(n, k == 0 ? 'a' : 'b');
        const QSize kept =
            static_cast<std::size_t>(n) < m_stepSizes.size() ? m_stepSizes[n][k] : QSize();
        // The step holds a picture the window made, which may be a sound longer than the
        // pictures read from outside.
        const std::size_t iKeptPixels = static_cast<std::size_t>(std::max(kept.width(), 0)) *
                                        static_cast<std::size_t>(std::max(kept.height(), 0));
        QString sError;
        if (!pictures[k].LoadBmp(sName, &sError, iKeptPixels)) {
            ShowPlatformError(CanNotRead(Text(sName), Text(sError)));
            return;
        }
        if (PictureSize(pictures[k]) != kept) {
            ShowPlatformError(
                CanNotRead(Text(sName), Text(SizeMismatch(PictureSize(pictures[k]), kept))));
            return;
        }
    }
    if (--m_iUndoCount == 0) UndoButton->setEnabled(false);
    *m_pImageA->GetBitmap() = std::move(pictures[0]);
    m_pImageA->Paint();
    if (Stereo()) {
        *m_pImageB->GetBitmap() = std::move(pictures[1]);
        m_pImageB->Paint();
    }
    ReleaseSound();
}

std::optional<int> TForm1::SampleRate() {
    const std::optional<int> iRate = IntOf(SamplingEdit);
    if (!iRate) return std::nullopt; // does not parse: the command ends silently
    if (SampleRateInRange(*iRate)) return iRate;
    ShowError(RateRefusal(*iRate));
    return std::nullopt;
}

void TForm1::PlayButtonClick(bool bFromButton) {
    if (!BothImages()) return;
    if (!m_pSound) {
        const std::optional<int> iBlock = IntOf(SizesCombo);
        if (!iBlock) return;
        m_iSoundLength = *iBlock;
        const std::optional<double> dRange = DoubleOf(RangeEdit);
        if (!dRange) return;
        const std::optional<int> iRate = SampleRate();
        if (!iRate) return;
        m_iSampleRate = *iRate;
        m_iSoundBlock = *iBlock;
        BusyScope busy;
        BarProgress progress(ProgressBar1);
        bool bCancelled = false;
        m_pSound = RefusedWhereMemoryRunsOut(
            [&] { return SoundOfPictures(&progress, *dRange, m_iSoundLength, &bCancelled); });
        if (bCancelled) m_pSound.reset(); // Escape: nothing played, nothing kept
        if (!m_pSound) return;
    }
    bool bPlaying = false;
    if (PlayButton->text() == QStringLiteral("Sto&p") || !bFromButton) {
        StopPlayback();
    } else {
        bPlaying = fnStartPlayback &&
                   fnStartPlayback(m_pSound.get(), m_iSoundLength, Stereo() ? 2 : 1, m_iSampleRate);
        if (!bPlaying) ReleaseSound();
    }
    ShowPlaying(bPlaying);
}

void TForm1::SaveButtonClick() {
    if (!BothImages()) return;
    int& iFilterIndex = m_iSaveFilterIndex; // kept from one Save to the next
    const QString sAnswer = fnSaveFile(iFilterIndex);
    QString sName = DialogFile(sAnswer, "Can not save ");
    if (sName.isEmpty() || !MayReplace(this, sAnswer, sName)) return;
    // A name whose last part has no dot gets the chosen kind's extension; a dot in a folder's
    // name does not count.
    if (!QFileInfo(sName).fileName().contains('.')) sName += ExtensionOf(iFilterIndex);
    const QString sExt = Ending(sName, 4);
    if (sExt == ".BMP" || sExt == ".PNG") {
        SavePictures(sName);
    } else if (sExt == ".WAV") {
        const std::optional<int> iBlock = IntOf(SizesCombo);
        const std::optional<double> dRange = DoubleOf(RangeEdit);
        if (!iBlock || !dRange) return;
        const std::optional<int> iRate = SampleRate();
        if (!iRate) return;
        int iLength = *iBlock;
        std::unique_ptr<std::int16_t[]> pSamples;
        bool bCancelled = false;
        {
            BusyScope busy;
            BarProgress progress(ProgressBar1);
            pSamples = RefusedWhereMemoryRunsOut(
                [&] { return SoundOfPictures(&progress, *dRange, iLength, &bCancelled); });
        }
        // Escape cancels the Save: the earlier file stays.
        if (pSamples && !bCancelled)
            SaveWav(Text(sName), pSamples.get(), iLength, Stereo() ? 2 : 1, *iRate);
    } else {
        ShowError("Can not save " + Text(sName) +
                  ": the name must end in .wav (the sound), .bmp or .png (the picture)");
    }
}

// Image a under the name; in stereo image b beside it, "_b" before the extension, as the
// command line names them. A ".bmp" name is written as BMP, a ".png" one as PNG. A stereo pair is
// replaced together: a failure leaves both earlier files.
void TForm1::SavePictures(const QString& sName) {
    const QFileInfo info(sName);
    const QString sNameB = info.dir().filePath(info.completeBaseName() + "_b." + info.suffix());
    std::vector<std::pair<const Bitmap*, QString>> pictures = {{m_pImageA->GetBitmap(), sName}};
    if (Stereo()) pictures.push_back({m_pImageB->GetBitmap(), sNameB});
    QString sError;
    int iFailed = 0;
    if (!Bitmap::SaveTogether(pictures, &sError, &iFailed))
        ShowPlatformError(CanNotWrite(Text(pictures[iFailed].second), Text(sError)));
}

void TForm1::ExitButtonClick() { close(); }

void TForm1::closeEvent(QCloseEvent* pEvent) {
    const auto answer = QMessageBox::question(this, QStringLiteral("Tessaly"),
                                              QStringLiteral("Are you sure you want to close the program?"),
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
    if (m_sUndoDir.isEmpty()) return;
    for (int n = 0;; ++n) {
        if (!QFile::remove(StepFile(n, 'a'))) break;
        QFile::remove(StepFile(n, 'b'));
    }
    m_iUndoCount = 0;
    m_stepSizes.clear();
    if (bClosing) RemoveUndoFolder();
    UndoButton->setEnabled(false);
}

} // namespace tessaly

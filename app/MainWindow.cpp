#include "MainWindow.h"

#include "Busy.h"
#include "JpegLoader.h"
#include "Messages.h"
#include "Parse.h"
#include "Playback.h"
#include "Spectrogram.h"
#include "Wav.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <optional>

namespace tessaly {
namespace {

constexpr int kPanelWidth = 105;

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

QString OpenWithDialog(QWidget* pParent, const QString& sFilter) {
    return QFileDialog::getOpenFileName(pParent, QStringLiteral("Load source file"), QString(),
                                        sFilter);
}

QString SaveWithDialog(QWidget* pParent, int& iFilterIndex) {
    const QString sSounds = QStringLiteral("Sound files (*.wav)");
    const QString sImages = QStringLiteral("Images (*.bmp)");
    QString sSelected = iFilterIndex == 1 ? sSounds : sImages;
    const QString sName = QFileDialog::getSaveFileName(pParent, QStringLiteral("Save the result"),
                                                       QString(), sSounds + ";;" + sImages,
                                                       &sSelected);
    iFilterIndex = sSelected == sSounds ? 1 : 2;
    return sName;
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
    setWindowTitle(QStringLiteral("Tessaly 1.1"));
    resize(464, 428);
    BuildControls();
    fnOpenFile = [this](const QString& sFilter) { return OpenWithDialog(this, sFilter); };
    fnSaveFile = [this](int& iFilterIndex) { return SaveWithDialog(this, iFilterIndex); };
    // The end notice arrives on the GUI thread; it runs the stop path once the sink is let go.
    fnStartPlayback = [this](const std::int16_t* pSamples, int iFrames, int iChannels, int iRate) {
        const auto onDone = [this] {
            QTimer::singleShot(0, this, [this] { PlayButtonClick(false); });
        };
        return StartPlayback(onDone, pSamples, iFrames, iChannels, iRate);
    };
    SetUpUndoStore(sUndoParent.isEmpty() ? QCoreApplication::applicationDirPath() : sUndoParent);
}

TForm1::~TForm1() = default;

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
    ResampCheckBox = new QCheckBox(QStringLiteral("Resamplin&g"), Panel1);
    ResampCheckBox->setGeometry(8, 200, 95, 21);
    ApplyButton = Button(Panel1, "&Apply", 224);
    UndoButton = Button(Panel1, "Undo &Z", 256);
    PlayButton = Button(Panel1, "&Play", 288);
    PlayButton->setToolTip(QStringLiteral("Play the sound been created"));
    SaveButton = Button(Panel1, "&Save", 320);
    ExitButton = Button(Panel1, "E&xit", 352);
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
            if (BothImages()) ImageOf(pBox)->MouseMove(x, y);
        };
        pBox->onMouseUp = [this, pBox](int x, int y) {
            if (BothImages()) ImageOf(pBox)->MouseUp(x, y);
        };
    }

    QWidget* order[] = {LoadButton, SizesCombo, RangeEdit, LogCheck, SamplingEdit, DimXEdit,
                        UpDown1->UpButton(), DimYEdit, UpDown2->UpButton(), ResampCheckBox,
                        ApplyButton, UndoButton, PlayButton, SaveButton, ExitButton};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(LoadButton, &QPushButton::clicked, this, &TForm1::LoadButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TForm1::ApplyButtonClick);
    connect(UndoButton, &QPushButton::clicked, this, &TForm1::UndoButtonClick);
    connect(PlayButton, &QPushButton::clicked, this, [this] { PlayButtonClick(true); });
    connect(SaveButton, &QPushButton::clicked, this, &TForm1::SaveButtonClick);
    connect(ExitButton, &QPushButton::clicked, this, &TForm1::ExitButtonClick);
    connect(DimXEdit, &QLineEdit::textChanged, this, &TForm1::DimXEditChange);
    connect(DimYEdit, &QLineEdit::textChanged, this, &TForm1::DimXEditChange);
}

bool TForm1::Stereo() const { return !PaintBox2->isHidden(); }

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
    PaintPanel->setGeometry(0, 0, std::max(0, W - kPanelWidth), H);
    const int h = PaintPanel->height();
    const int iBoxHeight = Stereo() ? h / 2 - 3 : h;
    PaintBox1->setGeometry(0, h - iBoxHeight, PaintPanel->width(), iBoxHeight);
    if (Stereo()) PaintBox2->setGeometry(0, 0, PaintPanel->width(), iBoxHeight);
    if (m_pImageA) m_pImageA->Resize();
    if (m_pImageB) m_pImageB->Resize();
}

void TForm1::DimXEditChange() {
    const std::optional<int> dimX = IntOf(DimXEdit), dimY = IntOf(DimYEdit);
    if (!dimX || !dimY) return;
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
    PlayButton->setText(bPlaying ? QStringLiteral("Sto&p") : QStringLiteral("&Play"));
    PlayButton->setToolTip(bPlaying ? QStringLiteral("Stop playback")
                                    : QStringLiteral("Play the sound been created"));
}

bool TForm1::LoadPicture(const QString& sName) {
    QString sError;
    if (m_pImageA->GetBitmap()->LoadBmp(sName, &sError)) return true;
    ShowPlatformError((sName + ": " + sError).toStdString());
    return false;
}

void TForm1::LoadButtonClick() {
    if (!BothImages()) return;
    const QString sFilter =
        JpegLoader.IsAvailable()
            ? QStringLiteral("Sound files (*.wav);;Images (*.bmp *.jpg *.jpeg)")
            : QStringLiteral("Sound files (*.wav);;Images (*.bmp)");
    const QString sName = fnOpenFile(sFilter);
    if (sName.isEmpty()) return;
    ReleaseSound();
    if (sName.size() < 4) return;
    const QString sExt = Ending(sName, 4);
    if (sExt == ".BMP") {
        if (!LoadPicture(sName)) return;
        PaintBox2->hide();
    } else if (sExt == ".JPG" || Ending(sName, 5) == ".JPEG") {
        m_pImageA->GetBitmap()->SetImage(JpegLoader.LoadBitmapHandle(sName));
        PaintBox2->hide();
    } else if (sExt == ".WAV") {
        const std::optional<int> iBlock = IntOf(SizesCombo);
        const std::optional<double> dRange = DoubleOf(RangeEdit);
        if (!iBlock || !dRange) return;
        int iChannels = 0, iRate = 0;
        {
            BusyScope busy;
            BarProgress progress(ProgressBar1);
            SoundToImages(sName.toStdString(), m_pImageA->GetBitmap(), m_pImageB->GetBitmap(),
                          iChannels, iRate, *dRange, 2 * *iBlock, LogCheck->isChecked(), &progress);
        }
        if (iRate != 0) SamplingEdit->setText(QString::number(iRate));
        PaintBox2->setVisible(iChannels == 2);
        FormResize();
        DimXEditChange();
        if (iChannels == 2) m_pImageB->Paint();
    } else {
        return;
    }
    m_pImageA->Paint();
    FormClose(false); // the steps of the previous content go
}

QString TForm1::StepFile(int n, char cChannel) const {
    return m_sUndoDir + QStringLiteral("_%1_%2").arg(n).arg(QChar(cChannel));
}

void TForm1::SetUpUndoStore(const QString& sUndoParent) {
    const QString sDir = QDir(sUndoParent).filePath(QStringLiteral("_undo_"));
    if (QDir().mkdir(sDir)) m_sUndoDir = sDir + '/'; // fails when it exists: the store is off
    m_iUndoCount = 0;
    UndoButton->setEnabled(false);
}

void TForm1::ApplyButtonClick() {
    if (!BothImages()) return;
    if (m_pImageA->GetBitmap()->IsEmpty()) return; // no picture yet: nothing to keep or warp
    if (!m_sUndoDir.isEmpty()) {
        QString sError;
        if (!m_pImageA->GetBitmap()->SaveBmp(StepFile(m_iUndoCount, 'a'), &sError) ||
            (Stereo() && !m_pImageB->GetBitmap()->SaveBmp(StepFile(m_iUndoCount, 'b'), &sError))) {
            ShowPlatformError(sError.toStdString());
            return;
        }
        ++m_iUndoCount;
        UndoButton->setEnabled(true);
    }
    {
        BusyScope busy;
        BarProgress progress(ProgressBar1);
        m_pImageA->Warp(&progress, ResampCheckBox->isChecked());
        if (Stereo()) m_pImageB->Warp(&progress, ResampCheckBox->isChecked());
    }
    ReleaseSound();
}

void TForm1::UndoButtonClick() {
    if (!BothImages() || m_iUndoCount == 0) return;
    if (--m_iUndoCount == 0) UndoButton->setEnabled(false);
    for (TGridedImage* pImage : {m_pImageA.get(), m_pImageB.get()}) {
        if (pImage == m_pImageB.get() && !Stereo()) break;
        const QString sName = StepFile(m_iUndoCount, pImage == m_pImageA.get() ? 'a' : 'b');
        QString sError;
        if (!pImage->GetBitmap()->LoadBmp(sName, &sError)) {
            ShowPlatformError((sName + ": " + sError).toStdString());
            return;
        }
        pImage->Paint();
    }
    ReleaseSound();
}

void TForm1::PlayButtonClick(bool bFromButton) {
    if (!BothImages()) return;
    if (!m_pSound) {
        const std::optional<int> iBlock = IntOf(SizesCombo);
        if (!iBlock) return;
        m_iSoundLength = *iBlock;
        const std::optional<double> dRange = DoubleOf(RangeEdit);
        if (!dRange) return;
        const std::optional<int> iRate = IntOf(SamplingEdit);
        if (!iRate) return;
        m_iSampleRate = *iRate;
        BusyScope busy;
        BarProgress progress(ProgressBar1);
        m_pSound = ImagesToSound(m_pImageA->GetBitmap(), m_pImageB->GetBitmap(), &progress,
                                 Stereo(), *dRange, m_iSoundLength, LogCheck->isChecked());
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
    QString sName = fnSaveFile(iFilterIndex);
    if (sName.isEmpty()) return;
    // A name whose last part has no dot gets the chosen kind's extension; a dot in a folder's
    // name does not count.
    if (!QFileInfo(sName).fileName().contains('.'))
        sName += iFilterIndex == 1 ? QStringLiteral(".WAV") : QStringLiteral(".BMP");
    if (sName.size() < 4) return;
    const QString sExt = Ending(sName, 4);
    if (sExt == ".BMP") {
        QString sError;
        if (!m_pImageA->GetBitmap()->SaveBmp(sName, &sError))
            ShowPlatformError((sName + ": " + sError).toStdString());
    } else if (sExt == ".WAV") {
        const std::optional<int> iBlock = IntOf(SizesCombo);
        const std::optional<double> dRange = DoubleOf(RangeEdit);
        const std::optional<int> iRate = IntOf(SamplingEdit);
        if (!iBlock || !dRange || !iRate) return;
        int iLength = *iBlock;
        std::unique_ptr<std::int16_t[]> pSamples;
        {
            BusyScope busy;
            BarProgress progress(ProgressBar1);
            pSamples = ImagesToSound(m_pImageA->GetBitmap(), m_pImageB->GetBitmap(), &progress,
                                     Stereo(), *dRange, iLength, LogCheck->isChecked());
        }
        if (pSamples) SaveWav(sName.toStdString(), pSamples.get(), iLength, Stereo() ? 2 : 1, *iRate);
    }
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
    if (bClosing) QDir().rmdir(m_sUndoDir);
    UndoButton->setEnabled(false);
}

} // namespace tessaly

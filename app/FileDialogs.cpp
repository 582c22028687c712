#include "FileDialogs.h"

#include "FileName.h"
#include "Messages.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace tessaly {
namespace {

const QString kLoadFolder = QStringLiteral("load/folder");
const QString kLoadFilter = QStringLiteral("load/filter");
const QString kSaveFolder = QStringLiteral("save/folder");
const QString kSaveFilter = QStringLiteral("save/filter");

} // namespace

const QStringList& SaveFilters() {
    // The order must follow enum SaveFilter, index n standing at n - 1. The texts must also
    // differ, as AskFileToSave finds the chosen filter by its text.
    static const QStringList filters = {
        QStringLiteral("Sound files (*.wav)"),      QStringLiteral("Images (*.bmp)"),
        QStringLiteral("PNG images (*.png)"),       QStringLiteral("WAV 24-bit (*.wav)"),
        QStringLiteral("WAV 32-bit float (*.wav)"), QStringLiteral("FLAC 16-bit (*.flac)"),
        QStringLiteral("FLAC 24-bit (*.flac)")};
    return filters;
}

QString ExtensionOf(int iFilterIndex) {
    switch (iFilterIndex) {
    case kSaveSound:
    case kSaveWav24:
    case kSaveWavFloat:
        return QStringLiteral(".WAV");
    case kSavePng:
        return QStringLiteral(".PNG");
    case kSaveFlac16:
    case kSaveFlac24:
        return QStringLiteral(".FLAC");
    // Takes kSaveBmp and any index out of range, in line with the BMP fallback in AskFileToSave.
    default:
        return QStringLiteral(".BMP");
    }
}

SoundFileKind SoundKindFor(const QString& sName, int iFilterIndex) {
    // A deeper filter keeps its depth for a name of the other kind's ending: 24 bits (FLAC
    // holds no floats, and 24 bits hold a float's mantissa).
    const bool b24 = iFilterIndex == kSaveWav24 || iFilterIndex == kSaveFlac24;
    if (sName.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive))
        return b24 || iFilterIndex == kSaveWavFloat ? SoundFileKind::Flac24 : SoundFileKind::Flac16;
    return b24                             ? SoundFileKind::Wav24
           : iFilterIndex == kSaveWavFloat ? SoundFileKind::WavFloat
                                           : SoundFileKind::Wav16;
}

int SaveFilterOf(SoundFileKind kind) {
    switch (kind) {
    case SoundFileKind::Wav24:
        return kSaveWav24;
    case SoundFileKind::WavFloat:
        return kSaveWavFloat;
    case SoundFileKind::Flac16:
        return kSaveFlac16;
    case SoundFileKind::Flac24:
        return kSaveFlac24;
    case SoundFileKind::Wav16:
        break;
    }
    return kSaveSound;
}

// The file a dialog's answer stands for (ListedName); empty, after a message saying so, when
// the folder holds several files the dialog shows alike.
QString DialogFile(const QString& sAnswer, const char* pCanNot) {
    if (const std::optional<QString> sFile = ListedName(sAnswer)) return *sFile;
    ShowError(pCanNot + NameBytes(sAnswer) +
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

// A sound whose samples would clip in the kind chosen: how many, and what a float WAV keeps.
// The answer is the kind to write (a float WAV, or the one chosen, clipped) or none.
std::optional<SoundFileKind> AskAboutClipping(QWidget* pParent, SoundFileKind kind,
                                              long long iClipped) {
    const bool bWav = kind == SoundFileKind::Wav16 || kind == SoundFileKind::Wav24;
    const QString sDepth = IsDeepKind(kind) ? QStringLiteral("24-bit") : QStringLiteral("16-bit");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessaly"),
                    QString::number(iClipped) +
                        QStringLiteral(" samples of the sound pass full scale and clip in a ") +
                        sDepth + QStringLiteral(" file.") +
                        (bWav ? QStringLiteral("\nA float WAV keeps every one of them.")
                              : QStringLiteral("\nA float WAV keeps them; FLAC holds no floats.")),
                    QMessageBox::NoButton, pParent);
    QPushButton* pFloat =
        bWav ? box.addButton(QStringLiteral("Save as float WAV"), QMessageBox::AcceptRole)
             : nullptr;
    QPushButton* pClipped = box.addButton(QStringLiteral("Save clipped"), QMessageBox::ApplyRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(pFloat ? pFloat : pClipped);
    box.exec();
    if (pFloat && box.clickedButton() == pFloat) return SoundFileKind::WavFloat;
    if (box.clickedButton() == pClipped) return kind;
    return std::nullopt;
}

std::optional<TSaveChoice> SaveChoiceOf(QWidget* pParent, const QString& sAnswer,
                                        int iFilterIndex) {
    TSaveChoice choice;
    choice.sName = DialogFile(sAnswer, "Can not save ");
    if (choice.sName.isEmpty() || !MayReplace(pParent, sAnswer, choice.sName)) return std::nullopt;
    // A name whose last part has no dot gets the chosen kind's extension; a dot in a folder's
    // name does not count.
    if (!QFileInfo(choice.sName).fileName().contains('.'))
        choice.sName += ExtensionOf(iFilterIndex);
    choice.what = SaveKindOf(choice.sName);
    if (choice.what == TSaveKind::None) {
        ShowError("Can not save " + NameBytes(choice.sName) +
                  ": the name must end in .wav or .flac (the sound), .bmp or .png (the picture)");
        return std::nullopt;
    }
    choice.soundKind = SoundKindFor(choice.sName, iFilterIndex);
    return choice;
}

QString AskFileToOpen(QWidget* pParent, const QString& sFilter) {
    QSettings settings;
    QString sSelected = settings.value(kLoadFilter).toString();
    const QString sName =
        QFileDialog::getOpenFileName(pParent, QStringLiteral("Load source file"),
                                     settings.value(kLoadFolder).toString(), sFilter, &sSelected);
    if (!sName.isEmpty()) {
        settings.setValue(kLoadFolder, QFileInfo(sName).absolutePath());
        settings.setValue(kLoadFilter, sSelected);
    }
    return sName;
}

QString AskFileToSave(QWidget* pParent, int& iFilterIndex, const QString& sSuggested,
                      const QString& sFolder) {
    QSettings settings;
    const QStringList& filters = SaveFilters();
    QString sSelected = filters.value(iFilterIndex - 1, filters[kSaveBmp - 1]);
    QString sStart = sFolder.isEmpty() ? settings.value(kSaveFolder).toString() : sFolder;
    if (!sSuggested.isEmpty())
        sStart = QDir(sStart).filePath(sSuggested + ExtensionOf(iFilterIndex).toLower());
    const QString sName = QFileDialog::getSaveFileName(pParent, QStringLiteral("Save the result"),
                                                       sStart, filters.join(";;"), &sSelected);
    iFilterIndex = static_cast<int>(filters.indexOf(sSelected)) + 1;
    if (iFilterIndex == 0) iFilterIndex = kSaveBmp;
    if (!sName.isEmpty()) {
        settings.setValue(kSaveFolder, QFileInfo(sName).absolutePath());
        settings.setValue(kSaveFilter, iFilterIndex);
    }
    return sName;
}

int RememberedSaveFilter(int iDefault) {
    const int i = QSettings().value(kSaveFilter, iDefault).toInt();
    // A stored value that is no number reads as 0 and so falls back to iDefault, which itself is
    // not checked.
    return i >= kSaveSound && i <= kSaveFlac24 ? i : iDefault;
}

} // namespace tessaly

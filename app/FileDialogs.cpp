#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace tessaly {
namespace {

const QString kLoadFolder = QStringLiteral("load/folder");
const QString kLoadFilter = QStringLiteral("load/filter");
const QString kSaveFolder = QStringLiteral("save/folder");
const QString kSaveFilter = QStringLiteral("save/filter");

} // namespace

const QStringList& SaveFilters() {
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
    return i >= kSaveSound && i <= kSaveFlac24 ? i : iDefault;
}

} // namespace tessaly

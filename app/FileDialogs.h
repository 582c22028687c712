// The window's file dialogs. Each remembers, in the user's settings, the folder and the filter
// last used, so that the next dialog (also in a later run) starts there.
#pragma once

#include "SoundFile.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace tessaly {

// The save dialog's filters, by their index (1-based, as the window counts them). The deeper
// sound kinds come after the first three, whose indices stay what earlier runs remembered.
enum SaveFilter {
    kSaveSound = 1, // 16-bit WAV
    kSaveBmp = 2,
    kSavePng = 3,
    kSaveWav24 = 4,
    kSaveWavFloat = 5,
    kSaveFlac16 = 6,
    kSaveFlac24 = 7
};
const QStringList& SaveFilters();
// The extension a name without one gets for the filter: ".WAV", ".BMP", ".PNG" or ".FLAC".
QString ExtensionOf(int iFilterIndex);
// The kind a sound is written as: FLAC for a name ending in .flac, else WAV, of the chosen
// filter's depth (16-bit unless a deeper one is chosen: 24 bits, or for WAV a float; FLAC holds
// a float filter's sound in 24 bits).
SoundFileKind SoundKindFor(const QString& sName, int iFilterIndex);
// The filter that writes the kind: the inverse of SoundKindFor for a name of the kind's ending.
int SaveFilterOf(SoundFileKind kind);

// The chosen name, or empty when cancelled.
QString AskFileToOpen(QWidget* pParent, const QString& sFilter);
// iFilterIndex: the filter to start with, and the one chosen. sSuggested: a name to offer
// (without folder and extension), or empty. sFolder: the folder to start in; empty, the one
// the last Save chose.
QString AskFileToSave(QWidget* pParent, int& iFilterIndex, const QString& sSuggested,
                      const QString& sFolder = QString());
// The save filter of the last run, or iDefault.
int RememberedSaveFilter(int iDefault);

} // namespace tessaly

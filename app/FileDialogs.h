// The window's file dialogs. Each remembers, in the user's settings, the folder and the filter
// last used, so that the next dialog (also in a later run) starts there.
#pragma once

#include "FileKinds.h"
#include "SoundFile.h"

#include <QString>
#include <QStringList>

#include <optional>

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
// The file a dialog's answer stands for (ListedName); empty, after a message saying so, when
// the folder holds several files the dialog shows alike.
QString DialogFile(const QString& sAnswer, const char* pCanNot);
// Qt's save dialog asks before a file is replaced, but looks for it under the name as Qt
// encodes it: for a name whose bytes are not all UTF-8 another one. The question is asked here
// for the file meant. True when it may be written.
bool MayReplace(QWidget* pParent, const QString& sAnswer, const QString& sFile);

// What a Save writes, from the save dialog's answer and filter: the file meant (a name whose
// last part has no dot gets the filter's extension), the pictures or the sound, and the
// sound's kind (SoundKindFor).
struct TSaveChoice {
    QString sName;
    TSaveKind what = TSaveKind::None;
    SoundFileKind soundKind = SoundFileKind::Wav16;
};
// None when the dialog was cancelled, the replace question answered No, or after a message
// (a name of no kind the Save writes).
std::optional<TSaveChoice> SaveChoiceOf(QWidget* pParent, const QString& sAnswer, int iFilterIndex);
// A sound whose samples would clip in the kind chosen: how many, and what a float WAV keeps.
// The answer is the kind to write (a float WAV, or the one chosen, clipped) or none.
std::optional<SoundFileKind> AskAboutClipping(QWidget* pParent, SoundFileKind kind,
                                              long long iClipped);

// The save filter of the last run, or iDefault.
int RememberedSaveFilter(int iDefault);

} // namespace tessaly

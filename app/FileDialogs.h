// The window's file dialogs. Each remembers, in the user's settings, the folder and the filter
// last used, so that the next dialog (also in a later run) starts there.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tessaly {

// The save dialog's filters, by their index (1-based, as the window counts them).
enum SaveFilter { kSaveSound = 1, kSaveBmp = 2, kSavePng = 3 };
const QStringList& SaveFilters();
// The extension a name without one gets for the filter: ".WAV", ".BMP" or ".PNG".
QString ExtensionOf(int iFilterIndex);

// The chosen name, or empty when cancelled.
QString AskFileToOpen(QWidget* pParent, const QString& sFilter);
// iFilterIndex: the filter to start with, and the one chosen. sSuggested: a name to offer
// (without folder and extension), or empty.
QString AskFileToSave(QWidget* pParent, int& iFilterIndex, const QString& sSuggested);
// The save filter of the last run, or iDefault.
int RememberedSaveFilter(int iDefault);

} // namespace tessaly

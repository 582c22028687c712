// For the window's tests: settings of their own, never the user's.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

namespace tessaly::test {

// Points the settings at a fresh folder for the rest of the process.
inline void UseFreshSettings() {
    static QTemporaryDir s_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s_folder.path());
}

} // namespace tessaly::test

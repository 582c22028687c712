/*
 * Turns UTF-8 message text into modal Qt boxes without a parent window, and a call returns once
 * the user has closed its box. ShowCheckFailure can also be called where no box may be opened, and
 * then writes to stderr instead.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace tessaly {

void BoxMessages::Error(const std::string& sText, bool bErrorIcon) {
    QMessageBox box(bErrorIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QStringLiteral("Error"), QString::fromStdString(sText), QMessageBox::Ok);
    box.exec();
}

void BoxMessages::Notice(const std::string& sText) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tessaly"), QString::fromStdString(sText),
                    QMessageBox::Ok);
    box.exec();
}

void BoxMessages::PlatformError(const std::string& sText) {
    QMessageBox::critical(nullptr, QStringLiteral("Tessaly"), QString::fromStdString(sText));
}

void ShowCheckFailure(const std::string& sMessage) {
    const QCoreApplication* pApplication = QCoreApplication::instance();
    // The null test comes first: before the application object exists there is no thread to
    // compare with, and no box can be shown either.
    if (!pApplication || QThread::currentThread() != pApplication->thread()) {
        std::fprintf(stderr, "%s\n", sMessage.c_str());
        std::fflush(stderr);
        return;
    }
    QMessageBox::critical(nullptr, QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                          QString::fromStdString(sMessage));
}

} // namespace tessaly

// Tessaly: the window.
#include "ChannelForm.h"
#include "Check.h"
#include "JpegLoader.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Playback.h"
#include "Wav.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace tessaly {
namespace {

// The program's messages as message boxes: its own errors titled "Error", notices under the
// application's title, file errors in the "Tessaly" box.
class BoxMessages : public Messages {
public:
    void Error(const std::string& sText, bool bErrorIcon) override {
        QMessageBox box(bErrorIcon ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QStringLiteral("Error"), QString::fromStdString(sText), QMessageBox::Ok);
        box.exec();
    }
    void Notice(const std::string& sText) override {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tessaly"),
                        QString::fromStdString(sText), QMessageBox::Ok);
        box.exec();
    }
    void PlatformError(const std::string& sText) override {
        QMessageBox::critical(nullptr, QStringLiteral("Tessaly"), QString::fromStdString(sText));
    }
};

// A failed contract check: its message in a box titled with the program's file name. A check
// may fail on a worker thread, where no window may be opened: there the message goes to
// stderr, and the process ends all the same.
void ShowCheckFailure(const std::string& sMessage) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::fprintf(stderr, "%s\n", sMessage.c_str());
        std::fflush(stderr);
        return;
    }
    QMessageBox::critical(nullptr, QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                          QString::fromStdString(sMessage));
}

} // namespace
} // namespace tessaly

int main(int argc, char** argv) {
    using namespace tessaly;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    BoxMessages messages;
    SetMessages(&messages);
    SetCheckHandler(ShowCheckFailure);
    JpegLoader.Bind();

    TForm1 Form1;
    TChannelForm ChannelForm(&Form1);
    SetChooseChannel([&ChannelForm](const std::string& sName, int* pChannel) {
        ChannelForm.ChooseChannel(QString::fromStdString(sName), pChannel);
    });
    Form1.show();
    const int iResult = application.exec();
    SetChooseChannel(nullptr);
    SetMessages(nullptr);
    // Qt's audio engine now and then crashes while it disconnects at exit; the window has put
    // everything away by now (its undo folder went when it closed), so leave at once.
    StopPlayback();
    std::fflush(nullptr);
    _exit(iResult);
}

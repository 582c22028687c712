// Tessaly: the window.
#include "ChannelForm.h"
#include "Check.h"
#include "JpegLoader.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "Playback.h"
#include "Wav.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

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

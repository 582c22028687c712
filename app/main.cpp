// Tessaly: the window.
#include "Block.h"
#include "ChannelForm.h"
#include "Check.h"
#include "FileName.h"
#include "FileWrite.h"
#include "JpegLoader.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "Playback.h"
#include "Wav.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace tessaly;
    PrepareProcessForWrites();
    SetBlockFileWriter(&WriteBytesAtomically);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setOrganizationName(QStringLiteral("Tessaly")); // settings: ~/.config/Tessaly/
    BoxMessages messages;
    SetMessages(&messages);
    SetCheckHandler(ShowCheckFailure);
    JpegLoader.Bind();

    TForm1 Form1;
    TChannelForm ChannelForm(&Form1);
    SetChooseChannel([&ChannelForm](const std::string& sName, int* pChannel) {
        ChannelForm.ChooseChannel(QString::fromStdString(sName), 2, pChannel);
    });
    SetChooseChannelOf([&ChannelForm](const std::string& sName, int iChannels, int* pChannel) {
        ChannelForm.ChooseChannel(QString::fromStdString(sName), iChannels, pChannel);
    });
    Form1.show();
    // A file named on the command line (a desktop's "Open with") is loaded once the window is up.
    // Taken from argv, where Qt has left the words that are not its own options, byte for byte:
    // QApplication::arguments() has lost every byte of a name that is not UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << NameFromBytes(argv[i]);
    if (!arguments.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1, arguments] { Form1.OpenArguments(arguments); });
    const int iResult = application.exec();
    SetChooseChannel(nullptr);
    SetChooseChannelOf(nullptr);
    SetMessages(nullptr);
    // Qt's audio engine now and then crashes while it disconnects at exit; the window has put
    // everything away by now (its undo folder went when it closed), so leave at once.
    StopPlayback();
    std::fflush(nullptr);
    _exit(iResult);
}

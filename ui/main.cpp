// corvid: the desktop client. Wires the application object to Qt and runs it.
#include "ui/CCorvidApp.h"
#include "ui/ClientStyle.h"
#include "ui/FontConfigWarmUp.h"

#include <QApplication>
#include <QPalette>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Help needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(corvid::CCorvidApp::Usage().c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--") == 0)
            break;
    }

    corvid::FontConfigWarmUp fonts;
    QApplication app(argc, argv);
    QApplication::setApplicationName("corvid");
    // Closing the main window hides it to the tray; only "Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new corvid::ClientStyle);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, QColor(0x4F, 0x5B, 0xE0)); // the artwork's accent
    palette.setColor(QPalette::Link, QColor(0x4F, 0x5B, 0xE0));
    QApplication::setPalette(palette);

    QStringList arguments; // Qt's own options are gone from argv by now
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    fonts.Wait(); // before the first window lays out text
    corvid::CCorvidApp corvidApp;
    switch (corvidApp.Start(arguments, QCoreApplication::applicationFilePath().toStdString())) {
    case corvid::CCorvidApp::Outcome::Run:
        return QApplication::exec();
    case corvid::CCorvidApp::Outcome::HandedOver:
    case corvid::CCorvidApp::Outcome::Exit:
        break;
    }
    return corvidApp.ExitCode();
}

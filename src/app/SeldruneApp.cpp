#include "app/SeldruneApp.h"

#include "app/SeldruneDlg.h"
#include "common/BuildSettings.h"

namespace tarvik {

CSeldruneApp::CSeldruneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarvik USB Config tool"));
    setApplicationVersion(QString::fromLatin1(build::kVersion));
    setDesktopFileName(QStringLiteral("tarvik-usb-config"));
}

int CSeldruneApp::RunMainWindow() {
    CSeldruneDlg mainWindow;
    mainWindow.DoModal();
    return 0;
}

} // namespace tarvik

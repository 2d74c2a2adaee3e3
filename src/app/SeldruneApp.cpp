#include "app/SeldruneApp.h"

#include "app/SeldruneDlg.h"

namespace tarvik {

CSeldruneApp::CSeldruneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarvik USB Config tool"));
    setApplicationVersion(QStringLiteral("0.2"));
    setDesktopFileName(QStringLiteral("tarvik-usb-config"));
}

int CSeldruneApp::InitInstance() {
    CSeldruneDlg dlg;
    dlg.DoModal();
    return 0;
}

} // namespace tarvik

#pragma once

#include <QApplication>

namespace tarvik {

// The application object: tells Qt the program's name, version and desktop entry, and runs the main window.
class CSeldruneApp : public QApplication {
public:
    CSeldruneApp(int& argc, char** argv);
    // Runs the main window modally and returns once it has closed: the process's exit status, always 0.
    int RunMainWindow();
};

} // namespace tarvik

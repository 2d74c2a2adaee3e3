#pragma once

#include <QApplication>

namespace tarvik {

// The application object: sets up Qt, runs the main window modally and ends when it closes.
class CSeldruneApp : public QApplication {
public:
    CSeldruneApp(int& argc, char** argv);
    int InitInstance();
};

} // namespace tarvik

#pragma once

#include <QDialog>

namespace tarvik {

// The About box: icon, the tool's name and version, and an OK button.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace tarvik

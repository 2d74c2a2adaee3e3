#pragma once

#include <QDialog>

namespace tarvik {

class CSeldruneDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSeldruneDlg(QWidget* parent = nullptr);
    int DoModal();
};

} // namespace tarvik

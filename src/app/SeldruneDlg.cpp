#include "app/SeldruneDlg.h"

namespace tarvik {

CSeldruneDlg::CSeldruneDlg(QWidget* parent) : QDialog(parent) {}

int CSeldruneDlg::DoModal() { return exec(); }

} // namespace tarvik

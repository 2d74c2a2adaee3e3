// Handlers of the main window that are not wired to their operations yet.
#include "app/SeldruneDlg.h"

namespace tarvik {

void CSeldruneDlg::OnBnClickedWriteSeed() {}
void CSeldruneDlg::OnBnClickedLoadFromFile() {}

} // namespace tarvik

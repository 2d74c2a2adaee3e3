// Handlers of the main window that are not wired to their operations yet.
#include "app/SeldruneDlg.h"

namespace tarvik {

void CSeldruneDlg::OnChangeDisplayOff() {}
void CSeldruneDlg::OnSetKeypad() {}
void CSeldruneDlg::OnChangeKey() {}
void CSeldruneDlg::OnFactoryReset() {}

} // namespace tarvik

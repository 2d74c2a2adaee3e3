// Handlers of the main window that are not wired to their operations yet.
#include "app/SeldruneDlg.h"

namespace tarvik {

void CSeldruneDlg::OnImportFromFile() {}
void CSeldruneDlg::OnBulkImport() {}

} // namespace tarvik

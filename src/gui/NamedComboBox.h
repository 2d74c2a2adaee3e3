#pragma once

namespace tarvik {

// Makes a drop-down list that has been given an accessible name announce that name, with its chosen item
// as its value and as its (read-only) text, whether or not the list has ever been opened. Qt's own combo-box
// interface on Linux announces the chosen item as the name and ignores the name it was given, so a screen
// reader hears "30s" where it should hear "Time Step:" with the value "30s". Installs the interface once per
// process; lists without a name keep Qt's.
void UseNamedComboBoxes();

} // namespace tarvik

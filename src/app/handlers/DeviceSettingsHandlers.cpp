// The "System Configuration" handlers: each gathers its controls and calls the operation of the config
// folder.
#include "app/SeldruneDlg.h"
#include "config/DeviceSettings.h"
#include "config/KeyManagement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace tarvik {

void CSeldruneDlg::OnChangeDisplayOff() {
    ChangeDisplayOff(MakeOperationContext(), DisplayOffSeconds(m_comboDisplayOff->currentIndex()));
}

void CSeldruneDlg::OnSetKeypad() {
    const bool keypadOn = m_checkKeypad->isChecked();
    SetKeypad(MakeOperationContext(), keypadOn);
}

void CSeldruneDlg::OnChangeKey() {
    ChangeKey(MakeOperationContext(), m_editAccessKey->text(),
              [this](const QString& key) { m_customerKey.Set(key); });
}

void CSeldruneDlg::OnFactoryReset() {
    FactoryReset(MakeOperationContext(), [this](const QString& key) { m_customerKey.Set(key); });
}

} // namespace tarvik

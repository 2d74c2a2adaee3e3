// The "System Configuration" handlers: each gathers its controls and calls the operation of the config
// folder.
#include "app/SeldruneDlg.h"
#include "config/DeviceSettings.h"
#include "config/KeyManagement.h"
#include "settings/CustomerKey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace tarvik {

namespace {

void SetWorkingKey(const QString& key) {
    g_strCustomerKey.Set(key);
}

} // namespace

void CSeldruneDlg::OnChangeDisplayOff() {
    ChangeDisplayOff(MakeOperationContext(), DisplayOffSeconds(m_comboDisplayOff->currentIndex()));
}

void CSeldruneDlg::OnSetKeypad() {
    const bool keypadOn = m_checkKeypad->isChecked();
    SetKeypad(MakeOperationContext(), keypadOn);
}

void CSeldruneDlg::OnChangeKey() {
    ChangeKey(MakeOperationContext(), m_editAccessKey->text(), SetWorkingKey);
}

void CSeldruneDlg::OnFactoryReset() {
    FactoryReset(MakeOperationContext(), SetWorkingKey);
}

} // namespace tarvik

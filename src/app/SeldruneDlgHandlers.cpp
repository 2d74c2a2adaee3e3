// The handlers of the main window's controls: each gathers its controls' values and hands the request to the
// controller, which runs any device call off this thread.
#include "app/OperationLog.h"
#include "app/SeldruneDlg.h"
#include "config/DeviceSettings.h"
#include "gui/ControlIds.h"
#include "gui/SpokenCaption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace tarvik {

namespace {
// How long "write seed" stays disabled after a press, so a double click is not taken as arm and stop.
constexpr std::chrono::milliseconds kWriteSeedReenable{500};
const QString kBulkFilter = QStringLiteral("Txt Files (*.txt);;All Files (*)");
} // namespace

void CSeldruneDlg::OnProfileChanged(int index) {
    if (index < 0)
        return;
    m_controller->SetProfile(index);
    SetButtonCaption(m_btnProvision, ProvisionCaption(index));
}

void CSeldruneDlg::OnApplyConfig() {
    m_controller->ApplyConfig(ConfigChoice());
}

void CSeldruneDlg::OnRemoveSeed() {
    m_controller->RemoveSeed();
}

void CSeldruneDlg::OnCopyOtp() {
    m_controller->CopyOtp();
}

void CSeldruneDlg::OnProvisionProfile() {
    m_controller->ProvisionProfile(ConfigChoice(), m_editTitle->text(), m_editSeed->text());
}

void CSeldruneDlg::OnSetTitle() {
    m_controller->SetTitle(m_comboProfile->currentIndex(), m_editTitle->text());
}

void CSeldruneDlg::OnChangeDisplayOff() {
    m_controller->ChangeDisplayOff(DisplayOffSeconds(m_comboDisplayOff->currentIndex()));
}

void CSeldruneDlg::OnSetKeypad() {
    m_controller->SetKeypad(m_checkKeypad->isChecked());
}

void CSeldruneDlg::OnChangeKey() {
    m_controller->ChangeKey(m_editAccessKey->text());
}

void CSeldruneDlg::OnFactoryReset() {
    m_controller->FactoryReset();
}

void CSeldruneDlg::OnBnClickedWriteSeed() {
    m_btnWriteSeed->setEnabled(false);
    if (!m_controller->ToggleSeedBurn(m_editSeed->text())) {
        m_btnWriteSeed->setEnabled(true);
        return;
    }
    QTimer::singleShot(kWriteSeedReenable, m_btnWriteSeed,
                       [button = m_btnWriteSeed] { button->setEnabled(true); });
}

void CSeldruneDlg::ShowWriteSeedCaption(bool burning) {
    m_btnWriteSeed->setText(burning ? QStringLiteral("Stop") : QStringLiteral("Burn Seed"));
}

void CSeldruneDlg::OnBnClickedLoadFromFile() {
    if (const std::optional<QString> shown = m_controller->LoadSeedFile())
        m_editSeed->setText(*shown);
}

void CSeldruneDlg::OnImportFromFile() {
    const QString path = m_controller->GetOpenFileName(QString(), kBulkFilter);
    if (path.isEmpty())
        return;
    m_editBulkFile->setText(path);
    OnRefreshView();
    m_controller->SeedSource().SetKind(SEED_SOURCE_BULK);
    m_staticProgress->clear();
}

void CSeldruneDlg::OnBulkImport() {
    if (m_controller->IsBulkRunning())
        return;
    m_bulkProfileAtStart = m_comboProfile->currentIndex();
    m_controller->StartBulkImport(m_editBulkFile->text(), m_bAutoTime);
}

void CSeldruneDlg::OnBulkRunning(bool running) {
    if (!running) {
        // The last rows, which may still be gathering, show before the button does.
        m_log->Flush();
        // The run put back the profile from before it; one chosen during the run is the current one.
        const int combo = m_comboProfile->currentIndex();
        if (combo >= 0 && combo != m_bulkProfileAtStart)
            m_controller->SetCurrentProfile(combo);
    }
}

void CSeldruneDlg::ShowBusy(bool busy) {
    // "write seed" stays: it arms or stops the burn, which waits for the device by itself. The buttons that
    // make no device call stay too.
    static constexpr ControlId kDeviceRequests[] = {
        IDC_FACTORY_RESET, IDC_CHANGE_KEY,   IDC_CHANGE_DISPLAY_OFF, IDC_SET_KEYPAD, IDC_BULK_IMPORT,
        IDC_SET_TITLE,     IDC_APPLY_CONFIG, IDC_REMOVE_SEED,        IDC_COPY_OTP,   IDC_PROVISION};
    for (const ControlId id : kDeviceRequests)
        FindControl<QPushButton>(this, id)->setEnabled(!busy);
}

} // namespace tarvik

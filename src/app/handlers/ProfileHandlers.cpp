// The profile handlers: each gathers its controls and calls the operation of the config folder.
#include "app/SeldruneDlg.h"
#include "config/ProfileOperations.h"
#include "device/DeviceStatus.h"
#include "gui/Clipboard.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace tarvik {

void CSeldruneDlg::OnProfileChanged(int index) {
    if (index < 0)
        return;
    m_nProfile = index;
    if (m_bDeviceLibLoaded)
        ReadDeviceInfo(MakePollerContext(), m_session.ReaderName(), index);
    m_btnProvision->setText(ProvisionCaption(index));
}

void CSeldruneDlg::OnApplyConfig() {
    ApplyConfig(MakeOperationContext(), EncodeProfileConfig(ConfigChoice()));
}

void CSeldruneDlg::OnRemoveSeed() {
    RemoveSeed(MakeOperationContext());
}

void CSeldruneDlg::OnCopyOtp() {
    bool copied = false;
    const int32_t status = CopyOtp(MakeOperationContext(), [this, &copied](const QString& otp) {
        copied = CopyTextToClipboard(this, otp) != 0;
    });
    // A copy that ran and got no code must not leave the code of an earlier copy (perhaps another token's
    // or profile's) there to be pasted in its place. A click that did nothing at all (no reader, another
    // operation under way) leaves the clipboard as it found it.
    if (!copied && status != STATUS_NO_READER && status != STATUS_DEVICE_BUSY)
        ClearClipboard();
}

void CSeldruneDlg::OnProvisionProfile() {
    const OperationContext ctx = MakeOperationContext();
    if (ctx.reader.isEmpty())
        return;
    // Disabled for the run, enabled again at its end whatever the outcome.
    m_btnProvision->setEnabled(false);
    ProvisionProfile(ctx, EncodeProfileConfig(ConfigChoice()), m_editTitle->text(), CurrentSeedInput());
    m_btnProvision->setEnabled(true);
}

void CSeldruneDlg::OnSetTitle() {
    // "set title" does not wait for the device-busy flag. During a bulk run the current profile follows the
    // run's records, so the title goes to the profile the operator chose, not to the record under way.
    OperationContext ctx = MakeOperationContext();
    ctx.profile = m_comboProfile->currentIndex();
    SetTitle(ctx, m_editTitle->text());
}

} // namespace tarvik

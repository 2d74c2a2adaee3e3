#include "device/OperationContext.h"

#include "device/Authenticate.h"
#include "device/DeviceLock.h"
#include "device/DeviceStatus.h"

namespace tarvik {

int32_t OperationContext::Authenticate() const {
    return tarvik::Authenticate(api, reader, customerKey, profile, prompts);
}

void OperationContext::Hint(const QString& text, MsgIcon icon) const {
    prompts.ShowMessage(QStringLiteral("Hints"), text, icon);
}

MsgResult OperationContext::Ask(const QString& text) const {
    return prompts.ShowMessage(QStringLiteral("Hints"), text, MsgIcon::Warning, MsgButtons::OkCancel);
}

bool ReportMissingEntry(const OperationContext& ctx, const char* name) {
    ctx.Hint(MissingEntryMessage(name), MsgIcon::Error);
    return false;
}

QString WithStatus(const QString& text, int32_t status) {
    return text + QString::asprintf("![%08X]", static_cast<unsigned>(status));
}

DeviceBusyScope::DeviceBusyScope() : acquired_(TryLockDevice()) {}

DeviceBusyScope::~DeviceBusyScope() {
    if (acquired_)
        UnlockDevice();
}

DeviceOperationScope::DeviceOperationScope(const OperationContext& ctx) {
    if (!ctx.reader.isEmpty())
        busy_.emplace();
}

int32_t DeviceOperationScope::Status() const {
    if (!busy_)
        return STATUS_NO_READER;
    return busy_->Acquired() ? STATUS_OK : STATUS_DEVICE_BUSY;
}

} // namespace tarvik

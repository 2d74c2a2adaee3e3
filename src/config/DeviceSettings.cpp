#include "config/DeviceSettings.h"

#include "device/DeviceStatus.h"

namespace tarvik {

namespace {

void ReportConfig(const OperationContext& ctx, int32_t status) {
    if (status == STATUS_OK)
        ctx.Hint(QStringLiteral("Config success!"), MsgIcon::Information);
    else
        ctx.Hint(WithStatus(QStringLiteral("Config failed"), status), MsgIcon::Error);
}

} // namespace

int32_t DisplayOffSeconds(int index) {
    if (index >= 0 && index < static_cast<int>(kDisplayOffSeconds.size()))
        return kDisplayOffSeconds[static_cast<std::size_t>(index)];
    return kDisplayOffSeconds.back();
}

int32_t ChangeDisplayOff(const OperationContext& ctx, int32_t seconds) {
    if (ctx.reader.isEmpty())
        return STATUS_NO_READER;
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    if (!HasEntry(ctx, ctx.api.CardSetStandbyTime, "CardSetStandbyTime"))
        return STATUS_ENTRY_MISSING;
    const QByteArray reader = ctx.ReaderText();
    const QByteArray key = ctx.KeyText();
    const int32_t status = ctx.api.CardSetStandbyTime(reader.constData(), key.constData(), seconds);
    ReportConfig(ctx, status);
    return status;
}

int32_t SetKeypad(const OperationContext& ctx, bool keypadOn) {
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    if (!HasEntry(ctx, ctx.api.CardSetkeypad, "CardSetkeypad"))
        return STATUS_ENTRY_MISSING;
    const QByteArray reader = ctx.ReaderText();
    const QByteArray key = ctx.KeyText();
    const int32_t status = ctx.api.CardSetkeypad(reader.constData(), key.constData(), keypadOn ? 1 : 0);
    ReportConfig(ctx, status);
    return status;
}

} // namespace tarvik

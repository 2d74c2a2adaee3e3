#include "config/KeyManagement.h"

#include "device/DeviceStatus.h"
#include "settings/HexText.h"
#include "settings/KeyText.h"
#include "settings/ProgramKey.h"

namespace tarvik {

namespace {

// The time-out and cancellation are the person at the token not confirming; other failures carry the status.
void ReportKeyFailure(const OperationContext& ctx, int32_t status, const QString& failedText) {
    if (status == STATUS_TIMEOUT)
        ctx.Hint(QStringLiteral("Time out!"), MsgIcon::Error);
    else if (status == STATUS_USER_CANCEL)
        ctx.Hint(QStringLiteral("User cancel!"), MsgIcon::Error);
    else
        ctx.Hint(WithStatus(failedText, status), MsgIcon::Error);
}

} // namespace

QString ConfirmOnTokenText() {
    return QStringLiteral("Press the button on the token to confirm\u2026");
}

bool IsValidNewKey(QStringView key) {
    // The tool presents nothing but 32 hex digits, so a shorter key on the token could never be presented.
    return IsCustomerKeyText(key);
}

QString KeyFormatErrorMessage() {
    return QStringLiteral("Key format error,it must hexadecimal number(0-F) of no more than 32 hex");
}

int32_t ChangeKey(const OperationContext& ctx, const QString& typedKey, const WorkingKeySink& setWorkingKey) {
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    const QString newKey = CompactKeyText(typedKey);
    if (!IsValidNewKey(newKey)) {
        ctx.Hint(KeyFormatErrorMessage(), MsgIcon::Error);
        return STATUS_NOTHING_WRITTEN;
    }
    if (const int32_t status = ctx.Authenticate(); status != STATUS_OK)
        return status;
    if (!HasEntry(ctx, ctx.api.CardChangeKey, "CardChangeKey"))
        return STATUS_ENTRY_MISSING;
    const QByteArray reader = ctx.ReaderText();
    const QByteArray currentKey = ctx.KeyText();
    const QByteArray newKeyText = newKey.toLocal8Bit();
    ctx.prompts.NoteWaiting(ConfirmOnTokenText());
    const int32_t status =
        ctx.api.CardChangeKey(reader.constData(), currentKey.constData(), newKeyText.constData());
    if (status == STATUS_OK) {
        setWorkingKey(newKey);
        ctx.Hint(QStringLiteral("Change customer key success!"), MsgIcon::Information);
        ctx.AddLogRow(true);
    } else {
        ReportKeyFailure(ctx, status, QStringLiteral("Change customer key failed"));
        ctx.AddLogRow(false);
    }
    return status;
}

int32_t FactoryReset(const OperationContext& ctx, const WorkingKeySink& setWorkingKey) {
    const DeviceOperationScope operation(ctx);
    if (operation.Status() != STATUS_OK)
        return operation.Status();
    if (!HasEntry(ctx, ctx.api.CardInitKey, "CardInitKey"))
        return STATUS_ENTRY_MISSING;
    const QByteArray reader = ctx.ReaderText();
    ctx.prompts.NoteWaiting(ConfirmOnTokenText());
    const int32_t status = ctx.api.CardInitKey(reader.constData());
    if (status != STATUS_OK) {
        ReportKeyFailure(ctx, status, QStringLiteral("Init key failed"));
        return status;
    }
    // The token holds the default key now, whatever the following steps make of it.
    OperationContext reset = ctx;
    reset.customerKey = DefaultCustomerKey();
    setWorkingKey(reset.customerKey);
    reset.Authenticate();
    if (HasEntry(reset, reset.api.CardSetkeypad, "CardSetkeypad")) {
        const QByteArray key = reset.KeyText();
        reset.api.CardSetkeypad(reader.constData(), key.constData(), 0);
    }
    reset.Hint(QStringLiteral("Restore successfully."), MsgIcon::Information);
    return STATUS_OK;
}

} // namespace tarvik

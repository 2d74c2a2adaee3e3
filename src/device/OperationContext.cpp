/*
 * Carries one device operation's reader, profile, key, token serial and prompts, and provides the
 * shared steps: authenticate, show hints, confirm the same token is still present, and tell a
 * pulled token from a lost PC/SC service after a failure. DeviceOperationScope takes the reader
 * session's busy lock only when a reader is named. Its Status then reports no reader, busy, or OK.
 */
#include "device/OperationContext.h"

#include "device/Authenticate.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <winscard.h>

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

int32_t OperationContext::CheckSameToken() const {
    // Re-reads the serial and compares it with the one recorded when the operation began; a failed
    // read counts as a change.
    const DeviceInfo now = ReadDeviceInfoFromToken(api, reader, profile);
    if (now.status == STATUS_OK && now.serialNumber == serialNumber)
        return STATUS_OK;
    // The found serial is passed only on a successful read, so an empty one yields the "no token
    // answers" wording.
    Hint(TokenChangedMessage(profile, serialNumber, now.status == STATUS_OK ? now.serialNumber : QString()),
         MsgIcon::Error);
    return STATUS_TOKEN_CHANGED;
}

bool OperationContext::TokenStillThere() const {
    const DeviceInfo now = ReadDeviceInfoFromToken(api, reader, profile);
    return now.status == STATUS_OK && now.serialNumber == serialNumber;
}

OperationContext::TokenLoss OperationContext::ReportIfTokenLost(int32_t status) const {
    // Statuses the token or the tool returns on purpose stop here, so only unexplained device
    // failures lead to a re-read.
    if (!IsDeviceFailure(status))
        return TokenLoss::None;
    // A device library may pass pcsc-lite's own word for a service that is gone; the stand-in says only
    // that no token answered, so the service is asked.
    const auto raw = static_cast<uint32_t>(status);
    bool serviceLost = raw == static_cast<uint32_t>(SCARD_E_NO_SERVICE) ||
                       raw == static_cast<uint32_t>(SCARD_E_SERVICE_STOPPED);
    // Unless the status already names the service, a token that still answers with the same serial
    // means nothing was lost.
    if (!serviceLost && TokenStillThere())
        return TokenLoss::None;
    // A null serviceAnswers counts as answering, so the loss is then reported as a pulled token.
    serviceLost = serviceLost || (api.serviceAnswers != nullptr && !api.serviceAnswers());
    Hint(serviceLost ? ServiceLostMessage(profile) : TokenPulledMessage(profile), MsgIcon::Error);
    return serviceLost ? TokenLoss::ServiceLost : TokenLoss::Pulled;
}

QString TokenPulledMessage(int profile) {
    return QString::asprintf("%d-The token was pulled out during the operation!", profile);
}

QString ServiceLostMessage(int profile) {
    return QString::asprintf("%d-The connection to the PC/SC service was lost during the operation!",
                             profile);
}

bool IsDeviceFailure(int32_t status) {
    // Excludes success, nothing-written, every 7FFFxxxx tool status and each status the token
    // gives on purpose (wrong key, locked, empty seed, timeout, cancel). What remains, for example
    // 2 for not connected, counts as a device failure.
    return status != STATUS_OK && status != STATUS_NOTHING_WRITTEN && !IsToolStatus(status) &&
           status != STATUS_TIME_TEXT_EMPTY && !IsWrongKeyWithTries(status) && status != STATUS_KEY_LOCKED &&
           status != STATUS_WRONG_KEY_UNLIMITED && status != STATUS_EMPTY_SEED && status != STATUS_TIMEOUT &&
           status != STATUS_USER_CANCEL;
}

QString TokenChangedMessage(int profile, const QString& expected, const QString& found) {
    const QString now =
        found.isEmpty() ? QStringLiteral("no token answers") : QStringLiteral("it holds %1").arg(found);
    return QString::asprintf("%d-The token changed! ", profile) +
           QStringLiteral("The operation began on %1, but %2 now; nothing was written to it.")
               .arg(expected, now);
}

bool ReportMissingEntry(const OperationContext& ctx, const char* name) {
    ctx.Hint(MissingEntryMessage(name), MsgIcon::Error);
    return false;
}

QString WithStatus(const QString& text, int32_t status) {
    // Appends the status as eight hex digits; for example, 0x1006 gives "![00001006]".
    return text + QString::asprintf("![%08X]", static_cast<unsigned>(status));
}

DeviceBusyScope::DeviceBusyScope(ReaderSession* session)
    : session_(session), acquired_(session == nullptr || session->TryLock()) {}

DeviceBusyScope::~DeviceBusyScope() {
    // Unlocks only a lock this scope took, so a scope that found the lock busy leaves the other
    // holder's lock in place.
    if (acquired_ && session_ != nullptr)
        session_->Unlock();
}

DeviceOperationScope::DeviceOperationScope(const OperationContext& ctx) {
    // With no reader the optional stays empty and no lock is taken, which Status reports as
    // STATUS_NO_READER.
    if (!ctx.reader.isEmpty())
        busy_.emplace(ctx.session);
}

int32_t DeviceOperationScope::Status() const {
    if (!busy_)
        return STATUS_NO_READER;
    return busy_->Acquired() ? STATUS_OK : STATUS_DEVICE_BUSY;
}

} // namespace tarvik

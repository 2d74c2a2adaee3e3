/*
 * Presents the operator's customer key to the token through CardVerify and turns a failing status
 * into a message for the profile. Authenticate refuses first when the entry is missing, then when
 * the key text is malformed, so neither case reaches the device. Only a device status other than 0
 * goes through AuthenticateMessage.
 */
#include "device/Authenticate.h"

#include "device/DeviceStatus.h"
#include "settings/KeyText.h"

namespace tarvik {

QString MissingEntryMessage(const char* entryName) {
    return QStringLiteral("The device library has no %1 entry point!").arg(QString::fromLatin1(entryName));
}

QString InvalidKeyTextMessage() {
    return QStringLiteral("The access key must be 32 hex digits! Enter it with \"Access Key\".");
}

QString AuthenticateMessage(int32_t status, int profile) {
    // The order matters: the tries-left range is tested before the single statuses.
    if (status == STATUS_OK)
        return {};
    // For example, 0xC003 shares the 0xC0 high bits with STATUS_WRONG_KEY_BASE, so its low byte
    // gives "remaining 3 times".
    if (IsWrongKeyWithTries(status))
        return QString::asprintf("%d-Authentication failed, remaining %d times", profile, TriesLeft(status));
    if (status == STATUS_KEY_LOCKED)
        return QStringLiteral("Customer key is locked");
    if (status == STATUS_WRONG_KEY_UNLIMITED)
        return QString::asprintf("%d-Authentication failed, remaining unlimited times", profile);
    if (status == STATUS_NOT_CONNECTED)
        return QString::asprintf("%d-Device not connected", profile);
    // Any status not matched above, tool statuses included, gets this generic text.
    return QString::asprintf("%d-Authentication process failed!", profile);
}

int32_t Authenticate(const DeviceApi& api, const QString& reader, const QString& key, int profile,
                     IUserPrompts& prompts) {
    if (api.CardVerify == nullptr) {
        prompts.ShowMessage(QStringLiteral("Hints"), MissingEntryMessage("CardVerify"), MsgIcon::Error);
        return STATUS_ENTRY_MISSING;
    }
    if (!IsCustomerKeyText(key)) {
        prompts.ShowMessage(QStringLiteral("Hints"), InvalidKeyTextMessage(), MsgIcon::Error);
        return STATUS_KEY_TEXT_INVALID;
    }
    // The converted byte arrays live in locals so their constData pointers stay valid for the
    // whole call.
    const QByteArray readerText = reader.toLocal8Bit();
    const QByteArray keyText = key.toLocal8Bit();
    const int32_t status = api.CardVerify(readerText.constData(), keyText.constData());
    if (status != STATUS_OK)
        prompts.ShowMessage(QStringLiteral("Hints"), AuthenticateMessage(status, profile), MsgIcon::Error);
    return status;
}

} // namespace tarvik

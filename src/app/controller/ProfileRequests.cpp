// The profile requests: each runs its operation of the config folder off the window's thread.
#include "app/MainWindowController.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"
#include "gui/Clipboard.h"
#include "operations/ProfileOperations.h"

#include <memory>

namespace tarvik {

void MainWindowController::SetProfile(int profile) {
    if (profile < 0)
        return;
    profile_ = profile;
    if (!deviceLibLoaded_)
        return;
    // The token's clock is read for the profile chosen, beside any operation under way, and shown as the
    // card poller's reads are; a read still under way from the profile before is waited for first.
    if (profileRead_.joinable())
        profileRead_.join();
    const DeviceApi* api = api_;
    const QString reader = session_.ReaderName();
    profileReadRunning_ = true;
    profileRead_ = std::thread([this, api, reader, profile] {
        PostToken(ReadDeviceInfoFromToken(*api, reader, profile));
        profileReadRunning_ = false;
    });
}

void MainWindowController::SetCurrentProfile(int profile) {
    profile_ = profile;
}

void MainWindowController::SetTokenShown(const QString& serialNumber, const QString& deviceTime) {
    {
        std::lock_guard lock(tokenMutex_);
        serialNumber_ = serialNumber;
        deviceTime_ = deviceTime;
    }
    emit tokenViewChanged();
}

void MainWindowController::ApplyConfig(const ProfileConfigChoice& choice) {
    const OperationContext ctx = MakeOperationContext();
    RunOperation(WaitingForTokenText(),
                 [ctx, config = EncodeProfileConfig(choice)] { tarvik::ApplyConfig(ctx, config); });
}

void MainWindowController::RemoveSeed() {
    const OperationContext ctx = MakeOperationContext();
    RunOperation(WaitingForTokenText(), [ctx] { tarvik::RemoveSeed(ctx); });
}

void MainWindowController::CopyOtp() {
    struct Outcome {
        int32_t status = STATUS_OK;
        QString otp;
    };
    auto outcome = std::make_shared<Outcome>();
    const OperationContext ctx = MakeOperationContext();
    RunOperation(
        WaitingForTokenText(),
        [ctx, outcome] {
            outcome->status = tarvik::CopyOtp(ctx, [&outcome](const QString& otp) { outcome->otp = otp; });
        },
        [outcome] {
            const bool copied = !outcome->otp.isEmpty() && CopyTextToClipboard(nullptr, outcome->otp) != 0;
            // A copy that ran and got no code must not leave the code of an earlier copy (perhaps another
            // token's or profile's) there to be pasted in its place. A click that did nothing at all (no
            // reader, another operation under way) leaves the clipboard as it found it.
            if (!copied && outcome->status != STATUS_NO_READER && outcome->status != STATUS_DEVICE_BUSY)
                ClearClipboard();
        });
}

void MainWindowController::ProvisionProfile(const ProfileConfigChoice& choice, const QString& title,
                                            const QString& seedText) {
    const OperationContext ctx = MakeOperationContext();
    if (ctx.reader.isEmpty())
        return;
    const SeedInput input = seedSource_.Snapshot(seedText);
    // The button is disabled for the run (the window is busy), enabled again at its end whatever the outcome.
    RunOperation(WaitingForTokenText(), [ctx, config = EncodeProfileConfig(choice), title, input] {
        tarvik::ProvisionProfile(ctx, config, title, input);
    });
}

void MainWindowController::SetTitle(int profile, const QString& title) {
    // "set title" does not take the device-busy flag, but like every request it is dropped while the window
    // is busy. The current profile may follow a bulk run's records, so the title goes to the profile the
    // operator chose.
    OperationContext ctx = MakeOperationContext();
    ctx.profile = profile;
    RunOperation(WaitingForTokenText(), [ctx, title] { tarvik::SetTitle(ctx, title); });
}

} // namespace tarvik

// "write seed" and "Load from file": the controller's side of the seed burn and the seed sources. The burn
// itself runs on the card poller's thread, for each token it finds.
#include "app/MainWindowController.h"
#include "operations/SeedBurn.h"
#include "seed/SeedFile.h"

namespace tarvik {

bool MainWindowController::ToggleSeedBurn(const QString& seedText) {
    if (!session_.HasReader())
        return false;
    const int source = seedSource_.Kind();
    if (source != SEED_SOURCE_FILE && source != SEED_SOURCE_PLUGIN && source != SEED_SOURCE_QR &&
        seedText.isEmpty()) {
        ShowMessage(QStringLiteral("Hints"), QStringLiteral("Please select a seed file!"), MsgIcon::Warning);
        return false;
    }
    burning_ = burning_.load() == 1 ? 0 : 1;
    emit burnStateChanged(burning_ == 1);
    // A token already present is burned at once, not at its reader's next change.
    if (cardPoller_)
        cardPoller_->ArmBurn();
    return true;
}

bool MainWindowController::OnTokenPresent(const DeviceInfo& token) {
    return burning_ == 1 && !token.serialNumber.isEmpty() && !shutDown_ && RunSeedBurn(token.serialNumber);
}

bool MainWindowController::RunSeedBurn(const QString& serialNumber) {
    // The burn holds the device-busy flag, so a click of the window is dropped while it writes rather than
    // run after it. While an operation of the window holds the flag, the token waits: the poller is woken
    // when the window is no longer busy.
    const DeviceBusyScope busy(&session_);
    if (!busy.Acquired())
        return false;
    burnRunning_ = true;
    mailbox_->Post([this] { UpdateBusy(); });
    const SeedInput input = seedSource_.Snapshot(seedText_.Get());
    // The token the poller has just read, whatever the window shows by now.
    OperationContext ctx = MakeOperationContext();
    ctx.serialNumber = serialNumber;
    const SeedBurnOutcome outcome = tarvik::RunSeedBurn(ctx, input, logFile_, *env_.clock, [this] {
        burning_ = 0;
        // The caption follows the flag as it stands when the window gets to it: a press in between wins.
        mailbox_->Post([this] { emit burnStateChanged(burning_ == 1); });
    });
    burnRunning_ = false;
    mailbox_->Post([this] { UpdateBusy(); });
    return outcome.attempted;
}

std::optional<QString> MainWindowController::LoadSeedFile() {
    const QString path = GetOpenFileName(QStringLiteral("Open"), SeedFileDialogFilter());
    if (path.isEmpty())
        return std::nullopt;
    if (LoadSeedSource(path, seedSource_, *this).failed)
        return QString();
    return path;
}

} // namespace tarvik

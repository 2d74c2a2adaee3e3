// The "System Configuration" requests: each runs its operation of the config folder off the window's thread.
#include "app/MainWindowController.h"
#include "config/DeviceSettings.h"
#include "config/KeyManagement.h"

namespace tarvik {

void MainWindowController::ChangeDisplayOff(int seconds) {
    const OperationContext ctx = MakeOperationContext();
    RunOperation(WaitingForTokenText(), [ctx, seconds] { tarvik::ChangeDisplayOff(ctx, seconds); });
}

void MainWindowController::SetKeypad(bool on) {
    const OperationContext ctx = MakeOperationContext();
    RunOperation(WaitingForTokenText(), [ctx, on] { tarvik::SetKeypad(ctx, on); });
}

void MainWindowController::ChangeKey(const QString& newKey) {
    const OperationContext ctx = MakeOperationContext();
    // The operation says so when the token waits for its button.
    RunOperation(WaitingForTokenText(), [this, ctx, newKey] {
        tarvik::ChangeKey(ctx, newKey, [this](const QString& key) { customerKey_.Set(key); });
    });
}

void MainWindowController::FactoryReset() {
    const OperationContext ctx = MakeOperationContext();
    RunOperation(WaitingForTokenText(), [this, ctx] {
        tarvik::FactoryReset(ctx, [this](const QString& key) { customerKey_.Set(key); });
    });
}

} // namespace tarvik

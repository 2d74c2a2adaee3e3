// "bulk import": the bulk file is read and checked here, and applied by the bulk worker, whose changes come
// over through the mailboxes.
#include "app/MainWindowController.h"
#include "bulk/BlkFile.h"
#include "config/ProfileInput.h"
#include "device/DeviceStatus.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tarvik {

void MainWindowController::StartBulkImport(const QString& path, bool autoTime) {
    if (!session_.HasReader() || bulkWorker_.Running() || operation_)
        return;
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Hints"), QStringLiteral("Please open a bulk file,or input file path!"),
                    MsgIcon::Warning);
        return;
    }
    std::optional<std::list<BlkConfigItemTag>> items = LoadBulkFile(path);
    if (!items) {
        ShowMessage(QStringLiteral("Error"), QString::fromLatin1(kBulkFileErrorText), MsgIcon::Error);
        emit bulkFileRejected();
        return;
    }
    // Records that set the token's clock take the typed time as it stands; one the token cannot take is
    // refused before any device call ("Auto time" keeps the text a clock text by itself).
    const bool setsTime = std::any_of(items->begin(), items->end(),
                                      [](const BlkConfigItemTag& r) { return !r.nDeleteFlag && r.nSetTime; });
    if (setsTime && !autoTime && !IsUtcTimeText(utcTimeText_.Get())) {
        ShowMessage(QStringLiteral("Hints"), TimeTextErrorMessage(profile_.load()), MsgIcon::Error);
        return;
    }
    bulkItems_ = std::move(*items);
    const OperationContext ctx = MakeOperationContext();
    auto authenticated = std::make_shared<int32_t>(STATUS_OK);
    // Busy before the worker exists, so a second press cannot start another run or change its records.
    bulkTotal_ = static_cast<int>(bulkItems_.size());
    bulkStarted_ = 0;
    SetBulkRunning(true);
    const bool started = RunOperation(
        WaitingForTokenText(), [ctx, authenticated] { *authenticated = ctx.Authenticate(); },
        [this, ctx, authenticated] {
            if (*authenticated != STATUS_OK || shutDown_) {
                SetBulkRunning(false);
                return;
            }
            BulkRunHooks hooks;
            hooks.readTimeText = [this] { return utcTimeText_.Get(); };
            hooks.setProfile = [this](int profile) { profile_ = profile; };
            hooks.recordStarted = [this](int index) { bulkStarted_ = index + 1; };
            hooks.showProgress = [this](const QString& text) {
                progressMailbox_->Post([this, text] { emit bulkProgress(text); });
            };
            auto finished = [this](const BulkRunResult&) {
                mailbox_->Post([this] {
                    // The last progress text, which may still be gathering, shows before the button does.
                    progressMailbox_->Drain();
                    SetBulkRunning(false);
                });
            };
            bulkWorker_.Start(ctx, bulkItems_, std::move(hooks), std::move(finished));
        });
    if (!started)
        SetBulkRunning(false);
}

} // namespace tarvik

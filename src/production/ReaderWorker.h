#pragma once

#include "device/ReaderSession.h"
#include "device/pollers/Pollers.h"
#include "production/TokenStep.h"

#include <QString>
#include <atomic>
#include <memory>

namespace tarvik {

// The line's side of one reader's token watcher: it shows nothing, and hands each new token, with the serial
// number the watcher read, to the reader's step. The only part of the line the watcher calls.
class ReaderHost final : public IPollerHost {
public:
    explicit ReaderHost(TokenStep& step) : step_(step) {}

    void PostReaderList(int, const QStringList&) override {}
    void PostToken(const DeviceInfo&) override {}
    bool OnTokenPresent(const DeviceInfo& token) override { return step_.Run(token.serialNumber); }

    std::atomic<int> profile{0};

private:
    TokenStep& step_;
};

// A reader's worker: its own reader session (its own PC/SC context and card handle), step and watcher
// thread, so that a token pulled or failing on one reader never disturbs another.
class ReaderWorker {
public:
    ReaderWorker(LineState& line, const QString& reader, std::shared_ptr<JournalSeedSource> journal);
    ~ReaderWorker();
    ReaderWorker(const ReaderWorker&) = delete;
    ReaderWorker& operator=(const ReaderWorker&) = delete;

    const QString& Reader() const { return step_.Reader(); }
    // Ends after the token under way, if any, is finished and its line written.
    void RequestStop() { poller_->RequestStop(); }
    void Join() { poller_->Join(); }

private:
    ReaderSession session_;
    TokenStep step_;
    ReaderHost host_;
    PollerContext ctx_;
    std::unique_ptr<CardPoller> poller_; // last: its thread uses the members above
};

} // namespace tarvik

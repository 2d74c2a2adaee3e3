#pragma once

#include "common/Clock.h"
#include "device/pollers/Pollers.h"
#include "production/LineState.h"
#include "production/ReaderWorker.h"

#include <QStringList>
#include <list>
#include <memory>
#include <mutex>

namespace tarvik {

// The workers of a line that follows pcsc-lite's reader list: a reader that is attached (every one, or one
// of those wanted) gets a worker, a reader that is unplugged leaves the line.
class ReaderFollower final : public IPollerHost {
public:
    explicit ReaderFollower(LineState& line) : line_(line) {}
    ~ReaderFollower() override;

    // Starts following the reader list; its thread and the workers' take no signals when the caller blocks
    // them around this call.
    void Start();
    // Stops following the list, then ends every worker after its token under way.
    void Stop();

    void PostReaderList(int status, const QStringList& readers) override;
    void PostToken(const DeviceInfo&) override {}

private:
    LineState& line_;
    std::mutex mutex_;
    std::list<std::unique_ptr<ReaderWorker>> workers_;
    std::list<std::unique_ptr<ReaderWorker>> retired_; // unplugged readers, ending after their token
    QStringList refused_;                              // readers beyond pcsc-lite's limit, told once
    std::unique_ptr<ReaderMonitor> monitor_;
};

} // namespace tarvik

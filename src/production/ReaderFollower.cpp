#include "production/ReaderFollower.h"

#include <algorithm>

namespace tarvik {

ReaderFollower::~ReaderFollower() {
    Stop();
}

void ReaderFollower::Start() {
    monitor_ = std::make_unique<ReaderMonitor>(*this);
    monitor_->Start();
}

void ReaderFollower::Stop() {
    if (monitor_)
        monitor_->Stop();
    monitor_.reset();
    std::lock_guard lock(mutex_);
    // Every reader's token under way is finished at once, not one reader after the other.
    for (auto& w : workers_)
        w->RequestStop();
    for (auto& w : workers_)
        w->Join();
    for (auto& w : retired_)
        w->Join();
    workers_.clear();
    retired_.clear();
}

void ReaderFollower::PostReaderList(int status, const QStringList& listed) {
    // No listing (the service away, or no reader left): every reader has left the line until it is back.
    const QStringList readers = status == 0 ? listed : QStringList{};
    const QStringList& wanted = line_.config.readers;
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (readers.contains((*it)->Reader())) {
            ++it;
            continue;
        }
        // Unplugged: the worker ends after its token under way.
        (*it)->RequestStop();
        line_.sink.ReaderDetached((*it)->Reader());
        line_.sink.ReaderStateChanged((*it)->Reader(), ReaderState::Unplugged);
        retired_.splice(retired_.end(), workers_, it++);
    }
    for (const QString& reader : readers) {
        if (!wanted.isEmpty() && !wanted.contains(reader))
            continue;
        const bool served = std::any_of(workers_.begin(), workers_.end(),
                                        [&](const auto& w) { return w->Reader() == reader; });
        if (served)
            continue;
        if (static_cast<int>(workers_.size()) >= kMaxLineReaders) {
            if (!refused_.contains(reader)) {
                refused_.append(reader);
                line_.sink.ReaderNotServed(reader, kMaxLineReaders);
            }
            continue;
        }
        // Each worker opens the journal on its own thread, with a token under way of its own.
        workers_.push_back(std::make_unique<ReaderWorker>(
            line_, reader, line_.config.journal ? line_.config.journal->Another() : nullptr));
    }
}

} // namespace tarvik

#include "common/ThreadMailbox.h"

namespace tarvik {

ThreadMailbox::ThreadMailbox(QObject* owner) : QObject(owner) {}

void ThreadMailbox::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
        if (wakeQueued_)
            return;
        wakeQueued_ = true;
    }
    QMetaObject::invokeMethod(this, &ThreadMailbox::Drain, Qt::QueuedConnection);
}

void ThreadMailbox::Drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        wakeQueued_ = false;
    }
    for (std::function<void()>& fn : batch)
        fn();
}

} // namespace tarvik

#include "common/ThreadMailbox.h"

#include <QTimer>

namespace tarvik {

ThreadMailbox::ThreadMailbox(QObject* owner, std::chrono::milliseconds gather)
    : QObject(owner), gather_(gather) {}

void ThreadMailbox::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
        if (wakeQueued_)
            return;
        wakeQueued_ = true;
    }
    if (gather_.count() == 0)
        QMetaObject::invokeMethod(this, &ThreadMailbox::Drain, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(this, &ThreadMailbox::Wake, Qt::QueuedConnection);
}

// On the owner's thread, where its timers run.
void ThreadMailbox::Wake() {
    QTimer::singleShot(gather_, this, &ThreadMailbox::Drain);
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

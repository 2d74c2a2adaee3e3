#pragma once

#include "common/ThreadMailbox.h"
#include "common/UserPrompts.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarvik {

// Questions from worker threads to the window's thread. Each is carried over by a queued call; its worker
// blocks on a condition that the answer releases, or the window's closing, which answers Cancel.
class WorkerQuestions {
public:
    explicit WorkerQuestions(ThreadMailbox& mailbox) : mailbox_(mailbox) {}
    WorkerQuestions(const WorkerQuestions&) = delete;
    WorkerQuestions& operator=(const WorkerQuestions&) = delete;

    // From a worker: show runs on the mailbox's thread, and its answer is returned here.
    MsgResult Ask(std::function<MsgResult()> show);
    // Releases every waiting worker with Cancel; later questions are answered Cancel at once.
    void Close();

private:
    ThreadMailbox& mailbox_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool closed_ = false;
};

} // namespace tarvik

#include "app/WorkerQuestions.h"

#include <memory>
#include <optional>

namespace tarvik {

MsgResult WorkerQuestions::Ask(std::function<MsgResult()> show) {
    auto answer = std::make_shared<std::optional<MsgResult>>();
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return MsgResult::Cancel;
    }
    mailbox_.Post([this, answer, show = std::move(show)] {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
        }
        const MsgResult result = show();
        {
            std::lock_guard lock(mutex_);
            *answer = result;
        }
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this, &answer] { return answer->has_value() || closed_; });
    return answer->value_or(MsgResult::Cancel);
}

void WorkerQuestions::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    answered_.notify_all();
}

} // namespace tarvik

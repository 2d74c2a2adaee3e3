/*
 * Counts the workers waiting on a journal that stopped answering, all under one mutex, so the
 * operator hears of an outage once when it starts and once when it ends. Wait sleeps in short
 * slices so that a request to stop cuts a back-off short.
 */
#include "journal/JournalOutage.h"

#include <thread>

namespace tarvik {

void JournalOutage::Lost(const QString& journal, const QString& reason) {
    std::lock_guard lock(mutex_);
    // The post-increment means only the worker that finds the count at zero speaks; say_ runs
    // while the mutex is still held.
    if (waiting_++ == 0 && say_)
        say_(Change::Lost,
             QStringLiteral("the journal %1 does not answer (%2): no new token is taken until it does; "
                            "trying again")
                 .arg(journal, reason.simplified()));
}

void JournalOutage::Back(const QString& journal) {
    std::lock_guard lock(mutex_);
    // Checking waiting_ > 0 first keeps a Back with no matching Lost from taking the count below
    // zero.
    if (waiting_ > 0 && --waiting_ == 0 && say_)
        say_(Change::Back, QStringLiteral("the journal %1 answers again: the line goes on").arg(journal));
}

bool JournalOutage::Wait(std::chrono::milliseconds delay) const {
    constexpr std::chrono::milliseconds kSlice{50};
    // For example, a 120 ms delay sleeps 50, 50 and then 20 ms, and checks stopping_ before each
    // slice.
    for (std::chrono::milliseconds slept{0}; slept < delay; slept += kSlice) {
        if (stopping_ && stopping_())
            return false;
        std::this_thread::sleep_for(std::min(kSlice, delay - slept));
    }
    return !(stopping_ && stopping_());
}

} // namespace tarvik

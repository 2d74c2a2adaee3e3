#pragma once

#include <QString>
#include <mutex>

namespace tarvik {

// A text that one thread writes while others read it (the reader name, the key, the serial number shown).
class SharedString {
public:
    SharedString() = default;
    explicit SharedString(QString initial) : value_(std::move(initial)) {}
    SharedString(const SharedString&) = delete;
    SharedString& operator=(const SharedString&) = delete;

    QString Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void Set(const QString& value) {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    bool IsEmpty() const {
        std::lock_guard lock(mutex_);
        return value_.isEmpty();
    }

private:
    mutable std::mutex mutex_;
    QString value_;
};

} // namespace tarvik

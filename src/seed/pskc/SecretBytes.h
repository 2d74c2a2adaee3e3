#pragma once

#include <cstddef>
#include <cstdint>
#include <openssl/crypto.h>
#include <span>
#include <vector>

namespace tarvik {

// Bytes that must not outlive their use: a seed, a key, a password. They are overwritten when they are
// dropped or replaced, and never copied by accident (move only; Copy() says so where a copy is meant).
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const char* data, std::size_t size)
        : bytes_(reinterpret_cast<const std::uint8_t*>(data),
                 reinterpret_cast<const std::uint8_t*>(data) + size) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { Wipe(); }

    SecretBytes Copy() const { return SecretBytes(std::span<const std::uint8_t>(bytes_)); }

    void Wipe() {
        if (!bytes_.empty())
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
    // Shortens in place; the bytes cut off are overwritten (shrinking never moves the storage).
    void Truncate(std::size_t size) {
        if (size >= bytes_.size())
            return;
        OPENSSL_cleanse(bytes_.data() + size, bytes_.size() - size);
        bytes_.resize(size);
    }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<const std::uint8_t> view() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites and empties a plain byte vector that held a secret, as SecretBytes does its own.
inline void WipeBytes(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace tarvik

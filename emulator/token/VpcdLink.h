#pragma once

// The card side of the vpcd reader driver's socket. Each message is a 2-byte big-endian length and its
// bytes; a 1-byte message is a control (power off/on, reset, ask for the ATR), anything longer a command
// APDU.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::token {

class VpcdLink {
public:
    VpcdLink() = default;
    VpcdLink(const VpcdLink&) = delete;
    VpcdLink& operator=(const VpcdLink&) = delete;
    ~VpcdLink();

    // Connects to the reader's port, retrying until `timeoutMs` has passed. Being connected is what makes
    // the reader see a card.
    bool connect(const std::string& host, uint16_t port, int timeoutMs, std::string* error);
    // The next message; nullopt when the reader closed the connection or it broke.
    std::optional<std::vector<uint8_t>> receive();
    bool send(const std::vector<uint8_t>& message);

private:
    bool readExactly(uint8_t* p, size_t n);
    int fd_ = -1;
};

} // namespace tarvik::token

#include "VpcdLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarvik::token {

VpcdLink::~VpcdLink() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool VpcdLink::connect(const std::string& host, uint16_t port, int timeoutMs, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        *error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int lastErrno = 0;
    do {
        for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fd_ = fd;
                ::freeaddrinfo(found);
                return true;
            }
            lastErrno = errno;
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    ::freeaddrinfo(found);
    *error = "cannot connect to " + host + ":" + service + ": " + std::strerror(lastErrno);
    return false;
}

bool VpcdLink::readExactly(uint8_t* p, size_t n) {
    while (n > 0) {
        // The reader writes a message's length and its bytes separately; with Nagle on its side, a delayed
        // acknowledgement here would hold every command back by some 40 ms. Linux clears this after reads.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const ssize_t got = ::recv(fd_, p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::optional<std::vector<uint8_t>> VpcdLink::receive() {
    uint8_t head[2];
    if (!readExactly(head, 2))
        return std::nullopt;
    std::vector<uint8_t> message(static_cast<size_t>(head[0]) << 8 | head[1]);
    if (!message.empty() && !readExactly(message.data(), message.size()))
        return std::nullopt;
    return message;
}

bool VpcdLink::send(const std::vector<uint8_t>& message) {
    if (message.size() > 0xFFFF)
        return false;
    std::vector<uint8_t> frame;
    frame.reserve(message.size() + 2);
    frame.push_back(static_cast<uint8_t>(message.size() >> 8));
    frame.push_back(static_cast<uint8_t>(message.size() & 0xFF));
    frame.insert(frame.end(), message.begin(), message.end());
    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace tarvik::token

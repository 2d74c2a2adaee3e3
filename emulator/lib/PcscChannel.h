#pragma once

// One command of KorrinWire.h to one reader through pcsc-lite. Every call opens its own context and
// shared connection, so calls from several threads never share a handle.

#include "../wire/KorrinWire.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvik::korrin {

// Sends the APDU and returns the token's answer without its status word: the 4-byte status and the payload.
// Status 2 when no token answers on the reader, kBadResponse when the status word is not 90 00.
int32_t exchange(const char* reader, wire::Ins ins, std::span<const uint8_t> data,
                 std::vector<uint8_t>& answer);

// Sends `request` as command Cmd and checks the answer's length against the command's response before
// reading it. `response` is written only when the token answers 0.
template <class Cmd>
int32_t call(const char* reader, const typename Cmd::Request& request, typename Cmd::Response& response) {
    std::span<const uint8_t> data;
    if constexpr (wire::kPayloadSize < typename Cmd::Request >> 0)
        data = {reinterpret_cast<const uint8_t*>(&request), sizeof(request)};
    std::vector<uint8_t> answer;
    if (const int32_t rc = exchange(reader, Cmd::kIns, data, answer); rc != wire::status::kOk)
        return rc;
    if (answer.size() < 4)
        return wire::status::kBadResponse;
    wire::I32 head{};
    std::memcpy(head.be, answer.data(), 4);
    const int32_t status = head.get();
    const std::span<const uint8_t> payload = std::span<const uint8_t>(answer).subspan(4);
    if (status != wire::status::kOk)
        return payload.empty() ? status : wire::status::kBadResponse;
    return wire::readPayload(payload, response) ? status : wire::status::kBadResponse;
}

} // namespace tarvik::korrin

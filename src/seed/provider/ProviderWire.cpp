/*
 * Encodes the frames and answers that pass between the tool and its provider helper, and moves
 * them over a socket. Integers travel as four little-endian bytes, written by PutU32 and read by
 * GetU32. Frame puts the payload length in front, FrameReader collects bytes until that length is
 * met, and ReadFrame feeds it one byte at a time from a blocking descriptor. EncodeAnswer and
 * DecodeAnswer mirror each other (status, claimed length, seed bytes), and DecodeAnswer accepts
 * the seed only when its byte count follows the same rule the helper used when sending it.
 */
#include "seed/provider/ProviderWire.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvik::provider {

namespace {

void PutU32(Bytes& out, std::uint32_t value) {
    // Least significant byte first: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t GetU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

} // namespace

Bytes EncodeAnswer(const Answer& answer) {
    Bytes out;
    // Signed fields pass through uint32, so a status of -1 travels as FF FF FF FF and
    // DecodeAnswer's cast turns it back into -1.
    PutU32(out, static_cast<std::uint32_t>(answer.status));
    PutU32(out, static_cast<std::uint32_t>(answer.length));
    out.insert(out.end(), answer.seed.begin(), answer.seed.end());
    return out;
}

std::optional<Answer> DecodeAnswer(const Bytes& payload) {
    if (payload.size() < 8)
        return std::nullopt;
    Answer answer;
    answer.status = static_cast<std::int32_t>(GetU32(payload.data()));
    answer.length = static_cast<std::int32_t>(GetU32(payload.data() + 4));
    answer.seed.assign(payload.begin() + 8, payload.end());
    // The seed travels exactly when GetSeed claimed a length within the capacity.
    const bool inRange = answer.length >= 1 && answer.length <= kGetSeedCapacity;
    // A claimed length of 0, -5 or 97 expects no seed bytes, and a claimed 20 expects exactly 20,
    // so a payload of 8 + 19 bytes is refused.
    const std::size_t expected = inRange ? static_cast<std::size_t>(answer.length) : 0;
    if (answer.seed.size() != expected)
        return std::nullopt;
    return answer;
}

Bytes Frame(const Bytes& payload) {
    Bytes out;
    out.reserve(4 + payload.size());
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

FrameReader::State FrameReader::Add(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    if (buffer_.size() < 4)
        return State::NeedMore;
    const std::uint32_t length = GetU32(buffer_.data());
    // Bytes past the frame's end are Bad, because a reader holds one frame and never keeps bytes
    // for the next: length 3 with 8 bytes buffered fails here.
    if (length > kMaxFramePayload || buffer_.size() > 4 + static_cast<std::size_t>(length))
        return State::Bad;
    if (buffer_.size() < 4 + static_cast<std::size_t>(length))
        return State::NeedMore;
    payload_.assign(buffer_.begin() + 4, buffer_.end());
    return State::Complete;
}

bool SendAll(int fd, const Bytes& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send that returns 0 also counts as failure, so the loop cannot spin without making
        // progress.
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadFrame(int fd, Bytes& payload) {
    FrameReader reader;
    // One byte at a time: the tool sends the next request only after this one's answer, so nothing is
    // ever read ahead, and a request is a few dozen bytes.
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is end of stream, meaning the tool closed its end; this ends the helper's request
        // loop.
        if (n <= 0)
            return false;
        switch (reader.Add(&byte, 1)) {
        case FrameReader::State::NeedMore:
            continue;
        case FrameReader::State::Bad:
            return false;
        case FrameReader::State::Complete:
            payload = reader.Payload();
            return true;
        }
    }
}

} // namespace tarvik::provider

#pragma once

// What the tool and its seed-provider helper (tarvik-seed-provider-host) say to each other over the helper's
// socket. Every message is a frame: a 4-byte little-endian payload length, then the payload. The helper
// sends one start-up report, then answers each request (the serial number's bytes) with one answer.
// Plain C++ without Qt: the helper is built from this and its main alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvik::provider {

using Bytes = std::vector<std::uint8_t>;

// No frame is larger: a serial number is at most 31 bytes and an answer at most 8 + the seed capacity.
inline constexpr std::size_t kMaxFramePayload = 1024;
// The seed buffer GetSeed is handed; it is told only kGetSeedCapacity of it, so a provider that overruns
// its capacity a little still writes into memory of the helper's that nothing else uses.
inline constexpr std::size_t kGetSeedBufferSize = 1280;
inline constexpr std::int32_t kGetSeedCapacity = 96;

// The helper's first frame (one byte).
enum class LoadReport : std::uint8_t { Loaded = 0, CannotLoad = 1, NoGetSeed = 2 };

// GetSeed's return: its status, the length it claimed, and the seed bytes when that length is within the
// capacity (none otherwise, so a garbage length never makes the helper send memory it does not own).
struct Answer {
    std::int32_t status = 0;
    std::int32_t length = 0;
    Bytes seed;
};

Bytes EncodeAnswer(const Answer& answer);
std::optional<Answer> DecodeAnswer(const Bytes& payload);

// The frame of a payload: its length in front.
Bytes Frame(const Bytes& payload);

// Collects bytes read from the socket until one whole frame is there.
class FrameReader {
public:
    enum class State { NeedMore, Complete, Bad };
    // Adds bytes; Bad when the length in front exceeds kMaxFramePayload or bytes follow a whole frame.
    State Add(const std::uint8_t* data, std::size_t size);
    const Bytes& Payload() const { return payload_; }

private:
    Bytes buffer_;
    Bytes payload_;
};

// Writes all of data to fd, riding out short writes and EINTR; MSG_NOSIGNAL, so a peer that is gone is an
// error here and not a SIGPIPE. false when the socket failed.
bool SendAll(int fd, const Bytes& data);
// Blocking read of one whole frame (the helper's side). false at end of stream or on a bad frame.
bool ReadFrame(int fd, Bytes& payload);

} // namespace tarvik::provider

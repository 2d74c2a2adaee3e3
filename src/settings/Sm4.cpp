#include "settings/Sm4.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace tarvik {
namespace {

constexpr std::array<std::uint8_t, 256> kSbox = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05, //
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99, //
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62, //
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6, //
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8, //
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35, //
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87, //
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e, //
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1, //
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3, //
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f, //
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51, //
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8, //
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0, //
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84, //
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48, //
};

constexpr std::array<std::uint32_t, 4> kFk = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// CK: byte j of word i is (4i + j) * 7 mod 256.
constexpr std::array<std::uint32_t, 32> MakeCk() {
    std::array<std::uint32_t, 32> ck{};
    for (std::uint32_t i = 0; i < 32; ++i) {
        std::uint32_t word = 0;
        for (std::uint32_t j = 0; j < 4; ++j) {
            word = (word << 8) | (((4 * i + j) * 7) & 0xFF);
        }
        ck[i] = word;
    }
    return ck;
}
constexpr std::array<std::uint32_t, 32> kCk = MakeCk();

constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

constexpr std::uint32_t Tau(std::uint32_t a) {
    return (std::uint32_t{kSbox[a >> 24]} << 24) | (std::uint32_t{kSbox[(a >> 16) & 0xFF]} << 16) |
           (std::uint32_t{kSbox[(a >> 8) & 0xFF]} << 8) | std::uint32_t{kSbox[a & 0xFF]};
}

constexpr std::uint32_t RoundT(std::uint32_t x) {
    const std::uint32_t b = Tau(x);
    return b ^ Rotl(b, 2) ^ Rotl(b, 10) ^ Rotl(b, 18) ^ Rotl(b, 24);
}

constexpr std::uint32_t KeyT(std::uint32_t x) {
    const std::uint32_t b = Tau(x);
    return b ^ Rotl(b, 13) ^ Rotl(b, 23);
}

std::uint32_t LoadBe(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void StoreBe(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

using RoundKeys = std::array<std::uint32_t, 32>;

RoundKeys ExpandKey(const std::uint8_t* key) {
    std::array<std::uint32_t, 36> k{};
    for (std::size_t i = 0; i < 4; ++i) {
        k[i] = LoadBe(key + 4 * i) ^ kFk[i];
    }
    RoundKeys rk{};
    for (int i = 0; i < 32; ++i) {
        k[i + 4] = k[i] ^ KeyT(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ kCk[i]);
        rk[i] = k[i + 4];
    }
    return rk;
}

void CryptBlock(const RoundKeys& rk, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t x[4] = {LoadBe(in), LoadBe(in + 4), LoadBe(in + 8), LoadBe(in + 12)};
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t next = x[0] ^ RoundT(x[1] ^ x[2] ^ x[3] ^ rk[i]);
        x[0] = x[1];
        x[1] = x[2];
        x[2] = x[3];
        x[3] = next;
    }
    // The output is the last four words in reverse order.
    StoreBe(x[3], out);
    StoreBe(x[2], out + 4);
    StoreBe(x[1], out + 8);
    StoreBe(x[0], out + 12);
}

// The key of the last call that gave one; calls without a key reuse it.
std::mutex g_keyMutex;
std::array<std::uint8_t, kSm4KeySize> g_currentKey{};

} // namespace

int Sm4Crypt(const std::uint8_t* key, const std::uint8_t* in, std::uint32_t inLen, std::uint8_t* out,
             std::uint32_t* capacity, int mode) {
    if (in == nullptr || inLen == 0 || capacity == nullptr || inLen % kSm4BlockSize != 0 || out == nullptr) {
        return -1;
    }
    if (mode != kSm4Encipher && mode != kSm4Decipher) {
        return -2;
    }
    std::lock_guard lock(g_keyMutex);
    if (key != nullptr) {
        std::memcpy(g_currentKey.data(), key, kSm4KeySize);
    }
    if (*capacity < inLen) {
        *capacity = inLen;
        return 8;
    }
    *capacity = inLen;

    RoundKeys rk = ExpandKey(g_currentKey.data());
    if (mode == kSm4Decipher) {
        std::reverse(rk.begin(), rk.end());
    }
    std::uint8_t block[kSm4BlockSize];
    for (std::uint32_t offset = 0; offset < inLen; offset += kSm4BlockSize) {
        // Read the whole block before writing so `out` may alias `in`.
        std::memcpy(block, in + offset, kSm4BlockSize);
        CryptBlock(rk, block, out + offset);
    }
    return 0;
}

} // namespace tarvik

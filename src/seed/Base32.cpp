#include "seed/Base32.h"

#include <cstring>
#include <string>

namespace tarvik {

int Base32Index(char ch) {
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= '2' && ch <= '7')
        return ch - '2' + 26;
    return -1;
}

bool IsValidBase32(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char ch = text[i];
        if (ch == '=' || Base32Index(ch) >= 0)
            continue;
        if (ch == '\0' && i + 1 == length)
            continue;
        return false;
    }
    return true;
}

int RemoveChar(char* text, char ch) {
    char* to = text;
    int removed = 0;
    for (const char* from = text; *from != '\0'; ++from) {
        if (*from == ch)
            ++removed;
        else
            *to++ = *from;
    }
    *to = '\0';
    return removed;
}

int Base32Decode(const char* text, std::size_t length, std::uint8_t* out, std::size_t outCapacity) {
    if (text == nullptr || length == 0 || length > BASE32_MAX_INPUT || *text == '\0')
        return 0;
    // The text is its first length characters; a zero may only stand last, as the text's terminator. One
    // further inside would cut the seed short without anyone noticing.
    if (const void* zero = std::memchr(text, '\0', length); zero != nullptr && zero != text + length - 1)
        return 0;
    std::string copy(text, length);
    length -= static_cast<std::size_t>(RemoveChar(copy.data(), ' '));
    if (!IsValidBase32(copy.c_str(), length))
        return 0;

    std::size_t dataChars = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (copy[i] != '=' && copy[i] != '\0')
            ++dataChars;
    if (dataChars == 0)
        return 0;
    // The decoded length as the token's tools have always counted it, in double precision: a partial
    // group of 3 or 6 characters (and some of 1) gives one byte more than its bits complete.
    const double counted = (static_cast<double>(dataChars) + 1.6 - 1.0) / 1.6;
    const std::size_t decodedLength = static_cast<std::size_t>(counted);
    if (decodedLength == 0 || decodedLength > outCapacity)
        return 0;

    std::memset(out, 0, decodedLength);
    std::size_t written = 0;
    unsigned accumulator = 0;
    int freeBits = 8;
    for (std::size_t i = 0; i < length; ++i) {
        const int value = Base32Index(copy[i]);
        if (value < 0)
            continue; // '=' anywhere: skipped, data characters decode in order
        const unsigned v = static_cast<unsigned>(value);
        if (freeBits > 5) {
            accumulator |= v << (freeBits - 5);
            freeBits -= 5;
        } else {
            accumulator |= v >> (5 - freeBits);
            out[written++] = static_cast<std::uint8_t>(accumulator);
            accumulator = (v << (freeBits + 3)) & 0xFFu;
            freeBits += 3;
        }
    }
    return static_cast<int>(decodedLength);
}

} // namespace tarvik

/*
 * Computes time-based one-time codes from a seed with OpenSSL's HMAC, and turns the token's clock
 * text into seconds since the Unix epoch, so a verifier can ask what code a seed gives at the
 * token's own time. Neither function reports errors: bad input gives an empty string or nullopt.
 */
#include "production/Totp.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tarvik {

std::string ComputeTotp(std::span<const std::uint8_t> seed, const QByteArray& algorithm,
                        std::int64_t unixTime, int step, int digits) {
    const EVP_MD* md = algorithm == "SHA1" ? EVP_sha1() : algorithm == "SHA256" ? EVP_sha256() : nullptr;
    if (md == nullptr || seed.empty() || step <= 0 || digits < 4 || digits > 10 || unixTime < 0)
        return {};
    // The moving factor: with step 30, unixTime 59 gives counter 1 and unixTime 60 gives counter
    // 2.
    const auto counter = static_cast<std::uint64_t>(unixTime / step);
    std::array<unsigned char, 8> message{};
    for (std::size_t i = 0; i < message.size(); ++i)
        message[7 - i] = static_cast<unsigned char>((counter >> (8 * i)) & 0xFF);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int macLength = 0;
    // SHA1 (20 bytes) and SHA256 (32 bytes) both pass the length check, which keeps mac[offset +
    // 3] inside the MAC because offset is at most 15.
    if (HMAC(md, seed.data(), static_cast<int>(seed.size()), message.data(), message.size(), mac.data(),
             &macLength) == nullptr ||
        macLength < 20)
        return {};
    const std::size_t offset = mac[macLength - 1] & 0x0F;
    const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    std::uint64_t modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    std::array<char, 16> text{};
    // The star takes digits as the zero-padded field width: digits 6 and a remainder of 42 give
    // "000042". Ten digits fit the 16-byte buffer.
    std::snprintf(text.data(), text.size(), "%0*llu", digits,
                  static_cast<unsigned long long>(binary % modulus));
    return text.data();
}

std::optional<std::int64_t> ParseTokenClock(QStringView text) {
    std::array<int, 6> fields{};
    qsizetype pos = 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) {
            // Each field after the first needs exactly one separator, any character but a digit;
            // running out of text here is refused.
            if (pos >= text.size() || text[pos].isDigit())
                return std::nullopt;
            ++pos;
        }
        int value = 0;
        qsizetype count = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && count < 4) {
            value = value * 10 + (text[pos].unicode() - u'0');
            ++pos;
            ++count;
        }
        // The year may have up to four digits and the others one or two; a fifth year digit is
        // left in place and then fails the next field's separator check.
        if (count == 0 || (f > 0 && count > 2))
            return std::nullopt;
        fields[f] = value;
    }
    if (pos != text.size())
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{fields[0]}, month{static_cast<unsigned>(fields[1])},
                              day{static_cast<unsigned>(fields[2])}};
    if (fields[0] < 1970 || !date.ok() || fields[3] > 23 || fields[4] > 59 || fields[5] > 60)
        return std::nullopt;
    // Seconds up to 60 pass, so a leap second lands on the next minute's first second. Example:
    // "1970/01/02 00:00:01" gives 86400 + 1 = 86401.
    return sys_days{date}.time_since_epoch().count() * std::int64_t{86400} + std::int64_t{fields[3]} * 3600 +
           std::int64_t{fields[4]} * 60 + fields[5];
}

} // namespace tarvik

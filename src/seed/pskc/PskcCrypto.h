#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarvik::pskc {

// The ciphers a delivery's values may be enciphered with: XML Encryption's AES in CBC mode, the IV in front
// of the cipher text, PKCS#7 padding.
enum class Cipher { Aes128Cbc, Aes192Cbc, Aes256Cbc };

// The hashes of HMAC (for the values' MACs and for PBKDF2).
enum class Hash { Sha1, Sha224, Sha256, Sha384, Sha512 };

// By the algorithm identifier's fragment ("...xmlenc#aes128-cbc"); none for any other cipher (key wrap,
// triple DES, Camellia...).
std::optional<Cipher> CipherFromUri(QStringView uri);
std::size_t CipherKeyBytes(Cipher cipher);
QString CipherName(Cipher cipher);

// By the fragment "hmac-sha1", "hmac-sha256"... of an XML signature or PKCS#5 identifier.
std::optional<Hash> HmacFromUri(QStringView uri);

// Deciphers ivAndCipherText with key (whose length must suit the cipher). False, with plain empty, when the
// text is not whole blocks after the IV or the padding is wrong (a wrong key, most of the time).
bool DecryptCbc(Cipher cipher, const SecretBytes& key, std::span<const std::uint8_t> ivAndCipherText,
                SecretBytes& plain);

// Enciphers plain with key under a fresh random IV: the IV, then the cipher text with PKCS#7 padding (the
// form DecryptCbc takes). Empty when the key's length does not suit the cipher or the cipher fails.
std::vector<std::uint8_t> EncryptCbc(Cipher cipher, const SecretBytes& key,
                                     std::span<const std::uint8_t> plain);

// HMAC of data under key.
std::vector<std::uint8_t> Hmac(Hash hash, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data);

// True when expected is HMAC(key, data); compared in constant time.
bool MacMatches(Hash hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                std::span<const std::uint8_t> expected);

// PBKDF2 (PKCS #5 v2) with HMAC over prf.
bool DerivePbkdf2(Hash prf, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                  int iterations, std::size_t keyBytes, SecretBytes& key);

} // namespace tarvik::pskc

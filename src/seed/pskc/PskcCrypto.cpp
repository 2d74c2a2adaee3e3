/*
 * Wraps OpenSSL's AES-CBC, HMAC and PBKDF2 for PSKC deliveries, and maps XML algorithm identifiers
 * to the Cipher and Hash enumerations by the text after their last '#'. DecryptCbc and EncryptCbc
 * share one layout: a 16-byte IV followed by PKCS#7-padded cipher text. Both refuse a key whose
 * length differs from CipherKeyBytes. DecryptCbc and DerivePbkdf2 first wipe their SecretBytes
 * output and fill it only on success, so a failure leaves it empty.
 */
#include "seed/pskc/PskcCrypto.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace tarvik::pskc {

namespace {

QStringView Fragment(QStringView uri) {
    // The last '#' is used, so an identifier ending in "#hmac-sha256" yields "hmac-sha256". An
    // identifier without '#' yields an empty view, which matches no name.
    const qsizetype hash = uri.lastIndexOf(u'#');
    return hash < 0 ? QStringView() : uri.mid(hash + 1);
}

const EVP_MD* Digest(Hash hash) {
    switch (hash) {
    case Hash::Sha1:
        return EVP_sha1();
    case Hash::Sha224:
        return EVP_sha224();
    case Hash::Sha256:
        return EVP_sha256();
    case Hash::Sha384:
        return EVP_sha384();
    case Hash::Sha512:
        return EVP_sha512();
    }
    // Reached only for a value outside the enumeration, which then falls back to SHA-1.
    return EVP_sha1();
}

const EVP_CIPHER* EvpCipher(Cipher cipher) {
    switch (cipher) {
    case Cipher::Aes128Cbc:
        return EVP_aes_128_cbc();
    case Cipher::Aes192Cbc:
        return EVP_aes_192_cbc();
    case Cipher::Aes256Cbc:
        return EVP_aes_256_cbc();
    }
    return EVP_aes_128_cbc();
}

constexpr std::size_t kAesBlock = 16;

} // namespace

std::optional<Cipher> CipherFromUri(QStringView uri) {
    const QStringView f = Fragment(uri);
    if (f == u"aes128-cbc")
        return Cipher::Aes128Cbc;
    if (f == u"aes192-cbc")
        return Cipher::Aes192Cbc;
    if (f == u"aes256-cbc")
        return Cipher::Aes256Cbc;
    return std::nullopt;
}

std::size_t CipherKeyBytes(Cipher cipher) {
    switch (cipher) {
    case Cipher::Aes128Cbc:
        return 16;
    case Cipher::Aes192Cbc:
        return 24;
    case Cipher::Aes256Cbc:
        return 32;
    }
    return 16;
}

QString CipherName(Cipher cipher) {
    // CipherKeyBytes counts bytes, so Aes192Cbc is named "AES-192-CBC" (24 * 8).
    return QStringLiteral("AES-%1-CBC").arg(CipherKeyBytes(cipher) * 8);
}

std::optional<Hash> HmacFromUri(QStringView uri) {
    const QStringView f = Fragment(uri);
    if (f == u"hmac-sha1")
        return Hash::Sha1;
    if (f == u"hmac-sha224")
        return Hash::Sha224;
    if (f == u"hmac-sha256")
        return Hash::Sha256;
    if (f == u"hmac-sha384")
        return Hash::Sha384;
    if (f == u"hmac-sha512")
        return Hash::Sha512;
    return std::nullopt;
}

bool DecryptCbc(Cipher cipher, const SecretBytes& key, std::span<const std::uint8_t> ivAndCipherText,
                SecretBytes& plain) {
    plain.Wipe();
    // At least two blocks are needed: the IV and one block of cipher text, since PKCS#7 always
    // adds padding. A length such as 40 is refused because it is not a whole number of blocks.
    if (key.size() != CipherKeyBytes(cipher) || ivAndCipherText.size() < 2 * kAesBlock ||
        ivAndCipherText.size() % kAesBlock != 0)
        return false;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EvpCipher(cipher), nullptr, key.data(), ivAndCipherText.data()) != 1)
        return false;
    const std::span<const std::uint8_t> body = ivAndCipherText.subspan(kAesBlock);
    // The buffer is one block larger than the body, because EVP_DecryptUpdate may write up to a
    // block more than its input before the final call; Truncate later cuts it to the real length.
    SecretBytes out(body.size() + kAesBlock);
    int written = 0;
    int last = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &written, body.data(), static_cast<int>(body.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        return false;
    out.Truncate(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    plain = std::move(out);
    return true;
}

std::vector<std::uint8_t> EncryptCbc(Cipher cipher, const SecretBytes& key,
                                     std::span<const std::uint8_t> plain) {
    if (key.size() != CipherKeyBytes(cipher))
        return {};
    // Room for the IV, the plain text and at most one full padding block. For 20 bytes of plain
    // text this is 16 + 20 + 16 = 52, and the resize below leaves 16 + 32 = 48.
    std::vector<std::uint8_t> out(kAesBlock + plain.size() + kAesBlock);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    // The random IV is written straight into the front of out, and EVP_EncryptInit_ex reads it
    // from there, so the IV that is used is also the one sent.
    if (!ctx || RAND_bytes(out.data(), kAesBlock) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EvpCipher(cipher), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kAesBlock, &written, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kAesBlock + written, &last) != 1)
        return {};
    out.resize(kAesBlock + static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return out;
}

std::vector<std::uint8_t> Hmac(Hash hash, std::span<const std::uint8_t> key,
                               std::span<const std::uint8_t> data) {
    // EVP_MAX_MD_SIZE fits the largest digest. The vector is then cut to the real length: 20 for
    // SHA-1, 64 for SHA-512.
    std::vector<std::uint8_t> mac(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // A one-byte object gives HMAC a non-null pointer for an empty key or message, while the
    // length passed stays 0.
    static const std::uint8_t kNoKey = 0;
    if (!HMAC(Digest(hash), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
              data.empty() ? &kNoKey : data.data(), data.size(), mac.data(), &length))
        return {};
    mac.resize(length);
    return mac;
}

bool MacMatches(Hash hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                std::span<const std::uint8_t> expected) {
    const std::vector<std::uint8_t> mac = Hmac(hash, key, data);
    // An empty mac means HMAC failed, and that must not count as a match even against an empty
    // expected value. CRYPTO_memcmp takes the same time wherever the bytes differ.
    return !mac.empty() && mac.size() == expected.size() &&
           CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) == 0;
}

bool DerivePbkdf2(Hash prf, std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                  int iterations, std::size_t keyBytes, SecretBytes& key) {
    key.Wipe();
    // Zero key bytes, or fewer than one iteration, are refused before OpenSSL is called.
    if (iterations < 1 || keyBytes == 0)
        return false;
    SecretBytes out(keyBytes);
    static const char kEmpty = 0;
    // As in Hmac, empty input still gets a non-null pointer, with length 0.
    const char* pass = password.empty() ? &kEmpty : reinterpret_cast<const char*>(password.data());
    static const std::uint8_t kNoSalt = 0;
    if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), salt.empty() ? &kNoSalt : salt.data(),
                          static_cast<int>(salt.size()), iterations, Digest(prf), static_cast<int>(keyBytes),
                          out.data()) != 1)
        return false;
    key = std::move(out);
    return true;
}

} // namespace tarvik::pskc

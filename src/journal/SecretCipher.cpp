/*
 * Seals and opens secrets with AES-256-GCM through OpenSSL's EVP interface, storing each sealed
 * value as nonce, then ciphertext, then tag. Sealing draws a random nonce and throws if the
 * library fails. Opening returns false for every failure, a tag mismatch included, and leaves
 * plain wiped.
 */
#include "journal/SecretCipher.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace tarvik {

namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext() {
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

} // namespace

std::vector<std::uint8_t> SealSecret(const SecretBytes& key, std::span<const std::uint8_t> plain,
                                     std::span<const std::uint8_t> associated) {
    // GCM adds no padding, so the output is exactly 28 bytes longer than the secret; for example,
    // 20 secret bytes seal to 48.
    std::vector<std::uint8_t> out(kNonceBytes + plain.size() + kTagBytes);
    CipherContext ctx = NewContext();
    // The nonce is written into the front of out and passed straight to init. The associated data
    // is fed with a null output, so it is authenticated but not written.
    int len = 0;
    // A failure here is the crypto library's own (no memory, no randomness): nothing sensible to write.
    if (key.size() != 32 || !ctx || RAND_bytes(out.data(), kNonceBytes) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, associated.data(), static_cast<int>(associated.size())) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            out.data() + kNonceBytes + plain.size()) != 1)
        throw std::runtime_error("AES-256-GCM sealing failed");
    return out;
}

bool OpenSecret(const SecretBytes& key, std::span<const std::uint8_t> sealed,
                std::span<const std::uint8_t> associated, SecretBytes& plain) {
    plain.Wipe();
    // Anything shorter than 28 bytes cannot hold a nonce and a tag. Exactly 28 bytes opens to an
    // empty secret if the tag matches.
    if (key.size() != 32 || sealed.size() < std::size_t{kNonceBytes} + std::size_t{kTagBytes})
        return false;
    const std::size_t textBytes = sealed.size() - kNonceBytes - kTagBytes;
    SecretBytes out(textBytes);
    CipherContext ctx = NewContext();
    // The tag is copied out because it must be set on the context before the final call checks it.
    std::vector<std::uint8_t> tag(sealed.end() - kTagBytes, sealed.end());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated.data(), static_cast<int>(associated.size())) !=
            1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data() + kNonceBytes,
                          static_cast<int>(textBytes)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
        return false;
    // The tag is checked here: a wrong key or a changed byte fails.
    int last = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &last) != 1)
        return false;
    // plain is replaced only after the tag has passed, so on every false return it stays empty.
    plain = std::move(out);
    return true;
}

} // namespace tarvik

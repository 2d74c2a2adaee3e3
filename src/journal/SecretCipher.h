#pragma once

#include "seed/pskc/SecretBytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvik {

// AES-256-GCM for the journal's secrets: a fresh 12-byte nonce in front, the 16-byte tag behind. The
// associated data ties a sealed secret to its record, so a secret moved to another record does not open.
std::vector<std::uint8_t> SealSecret(const SecretBytes& key, std::span<const std::uint8_t> plain,
                                     std::span<const std::uint8_t> associated);

// False, with plain empty, when the key is not the one it was sealed under, the associated data differs
// or the sealed bytes were changed.
bool OpenSecret(const SecretBytes& key, std::span<const std::uint8_t> sealed,
                std::span<const std::uint8_t> associated, SecretBytes& plain);

} // namespace tarvik

#pragma once

#include <cstdint>

namespace tarvik {

inline constexpr int kSm4Encipher = 0;
inline constexpr int kSm4Decipher = 1;
inline constexpr std::uint32_t kSm4BlockSize = 16;
inline constexpr std::uint32_t kSm4KeySize = 16;

// SM4 (GB/T 32907-2016) in ECB mode without padding over inLen / 16 blocks.
// key: 16 bytes, or null to use the key given to an earlier call (process-wide; all zero before the first).
// capacity: in, the size of `out`; out, inLen. `out` may be the same buffer as `in`.
// Returns 0 on success; -1 for missing buffers or a length that is 0 or not a multiple of 16; -2 for a mode
// other than kSm4Encipher / kSm4Decipher; 8 when the capacity is smaller than inLen (nothing written; a given
// key is still remembered).
int Sm4Crypt(const std::uint8_t* key, const std::uint8_t* in, std::uint32_t inLen, std::uint8_t* out,
             std::uint32_t* capacity, int mode);

} // namespace tarvik

// Exports CardVerify, CardReadSnAndTime and CardGetSeedFlag only; the other entry points are missing.
#include "device/KorrinApi.h"

#include <cstring>
#include <type_traits>

extern "C" {

__attribute__((visibility("default"))) int32_t CardVerify(const char* reader, const char* key) {
    return std::strcmp(reader, "Partial Reader") == 0 &&
                   std::strcmp(key, "00112233445566778899AABBCCDDEEFF") == 0
               ? 0
               : 0xC003;
}

__attribute__((visibility("default"))) int32_t CardReadSnAndTime(const char*, int32_t profile, char* serial,
                                                                 int32_t* serialSize, char* clock,
                                                                 int32_t* clockSize) {
    std::strncpy(serial, "PARTIAL-0042", static_cast<std::size_t>(*serialSize));
    std::strncpy(clock, "2030/01/02/03/04/05", static_cast<std::size_t>(*clockSize));
    return profile == 99 ? 0x3002 : 0;
}

__attribute__((visibility("default"))) int32_t CardGetSeedFlag(const char*, int32_t profile,
                                                               int32_t* hasSeed) {
    *hasSeed = profile + 1000;
    return 0x3001;
}
}

// The exports must keep the argument lists of the table the tool binds them to.
static_assert(std::is_same_v<decltype(&CardVerify), PFN_CardVerify>);
static_assert(std::is_same_v<decltype(&CardReadSnAndTime), PFN_CardReadSnAndTime>);
static_assert(std::is_same_v<decltype(&CardGetSeedFlag), PFN_CardGetSeedFlag>);

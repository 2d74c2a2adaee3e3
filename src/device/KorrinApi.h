#pragma once

// The maker's device library: its 17 entry points, C linkage, C calling convention.
// Reader names and keys are NUL-terminated 8-bit text; every entry returns a status, 0 = success.
// The stand-in library in emulator/ includes this header so both sides agree on every argument list.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*PFN_CardInitKey)(const char* reader);
typedef int32_t (*PFN_CardReadSnAndTime)(const char* reader, int32_t profile, char* serial,
                                         int32_t* serialSize, char* clock, int32_t* clockSize);
typedef int32_t (*PFN_CardVerify)(const char* reader, const char* key);
// The tool never calls CardSetTime, CardSeal, CardDisablePIN and CardSetPIN; they are bound for completeness.
typedef int32_t (*PFN_CardSetTime)(const char* reader, const char* key, const char* timeText);
typedef int32_t (*PFN_CardBurnSeed)(const char* reader, const char* key, int32_t profile,
                                    const unsigned char* seed, int32_t seedLength);
typedef int32_t (*PFN_CardSeal)(const char* reader, const char* key);
// algorithm: "SHA1", "SHA256" or "" (keep), a 16-byte buffer. timeStep and otpLength: -1 keeps.
// timeText: "" or NULL keeps. title: NULL keeps.
typedef int32_t (*PFN_CardConfig)(const char* reader, const char* key, int32_t profile, const char* algorithm,
                                  int32_t timeStep, int32_t otpLength, int32_t clearSeed,
                                  const char* timeText, const char* title, int32_t autoEnter,
                                  int32_t reserve);
typedef int32_t (*PFN_CardChangeKey)(const char* reader, const char* currentKey, const char* newKey);
typedef int32_t (*PFN_CardChgPrompt)(const char* reader, const char* key, int32_t profile, const char* title,
                                     int32_t titleLength);
typedef int32_t (*PFN_CardSetStandbyTime)(const char* reader, const char* key, int32_t seconds);
typedef int32_t (*PFN_CardDisablePIN)(const char* reader, const char* key);
typedef int32_t (*PFN_CardSetPIN)(const char* reader, const char* key, const char* pin);
// otp: a 16-byte buffer; receives at most 15 characters and a NUL.
typedef int32_t (*PFN_CardReadOTP)(const char* reader, const char* key, int32_t profile, char* otp);
typedef int32_t (*PFN_CardDeleteSeed)(const char* reader, int32_t profile);
// autoEnter may be NULL.
typedef int32_t (*PFN_CardReadSeedInfo)(const char* reader, int32_t profile, int32_t* clearSeed,
                                        int32_t* autoEnter, int32_t* reserve);
typedef int32_t (*PFN_CardSetkeypad)(const char* reader, const char* key, int32_t keypadOn);
typedef int32_t (*PFN_CardGetSeedFlag)(const char* reader, int32_t profile, int32_t* hasSeed);

#ifdef __cplusplus
}
#endif

// The order of the table and the names looked up in the library.
#define TARVIK_FOR_EACH_DEVICE_ENTRY(X)                                                                      \
    X(CardInitKey)                                                                                           \
    X(CardReadSnAndTime)                                                                                     \
    X(CardVerify)                                                                                            \
    X(CardSetTime)                                                                                           \
    X(CardBurnSeed)                                                                                          \
    X(CardSeal)                                                                                              \
    X(CardConfig)                                                                                            \
    X(CardChangeKey)                                                                                         \
    X(CardChgPrompt)                                                                                         \
    X(CardSetStandbyTime)                                                                                    \
    X(CardDisablePIN)                                                                                        \
    X(CardSetPIN)                                                                                            \
    X(CardReadOTP)                                                                                           \
    X(CardDeleteSeed)                                                                                        \
    X(CardReadSeedInfo)                                                                                      \
    X(CardSetkeypad)                                                                                         \
    X(CardGetSeedFlag)

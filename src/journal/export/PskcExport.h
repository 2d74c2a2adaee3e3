#pragma once

#include "journal/Journal.h"
#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace tarvik {

// How the exported secrets are protected: a pre-shared AES-128 key, or a password from which PBKDF2
// (HMAC-SHA1) derives it.
struct PskcProtection {
    enum class Kind { PreSharedKey, Password };
    Kind kind = Kind::PreSharedKey;
    SecretBytes secret;      // the 16-byte key, or the password's UTF-8 bytes
    int iterations = 100000; // PBKDF2
};

// An RFC 6030 document with one key package per record: the token's serial number, the TOTP algorithm, the
// code length, the time step, the suite's hash, and the secret enciphered with AES-128-CBC with a MAC
// (HMAC-SHA1) under a fresh MAC key that is itself enciphered. Empty with a reason when the key is not 16
// bytes or the cipher fails.
QByteArray PskcExportDocument(const std::vector<JournalRecord>& records, const PskcProtection& protection,
                              QString& error);

} // namespace tarvik

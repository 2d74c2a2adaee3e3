#pragma once

#include "seed/pskc/SecretBytes.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvik {

// The PSKC (RFC 6030) key-container namespace and the algorithm identifiers the reader tells apart.
inline constexpr char kPskcNamespace[] = "urn:ietf:params:xml:ns:keyprov:pskc";
inline constexpr char kPskcTotpAlgorithm[] = "urn:ietf:params:xml:ns:keyprov:pskc:totp";
inline constexpr char kPskcHotpAlgorithm[] = "urn:ietf:params:xml:ns:keyprov:pskc:hotp";

// Bounds on what a delivery may cost to read. A real delivery of thousands of tokens stays far below them.
struct PskcLimits {
    qint64 maxFileBytes = qint64{16} * 1024 * 1024;
    int maxDepth = 32;
    int maxElementsPerPackage = 10000;
    // PBKDF2 runs before anything can be checked; this keeps a hostile file from stalling the line for hours
    // (ten million rounds of HMAC-SHA1 take a few seconds).
    int maxPbkdf2Iterations = 10'000'000;
};

// What unlocks the enciphered values of a delivery: nothing (plain files), the pre-shared key itself, or the
// password from which the file's PBKDF2 parameters derive the key.
struct PskcUnlock {
    enum class Kind { None, PreSharedKey, Password };
    Kind kind = Kind::None;
    SecretBytes secret; // the key's bytes, or the password's UTF-8 bytes

    static PskcUnlock None() { return {}; }
    static PskcUnlock WithKey(SecretBytes key) { return {Kind::PreSharedKey, std::move(key)}; }
    static PskcUnlock WithPassword(SecretBytes password) { return {Kind::Password, std::move(password)}; }
};

// One key package of a delivery, its values deciphered and checked.
struct PskcKeyPackage {
    int position = 0;                 // 1 for the first KeyPackage of the file
    QString keyId;                    // Key@Id; empty when absent
    QByteArray serial;                // DeviceInfo/SerialNo, trimmed; empty when absent
    QString algorithm;                // Key@Algorithm; empty when the package holds no Key
    QString suite;                    // AlgorithmParameters/Suite, trimmed (e.g. "HMAC-SHA256")
    std::optional<int> digits;        // AlgorithmParameters/ResponseFormat@Length
    QString responseEncoding;         // ResponseFormat@Encoding ("DECIMAL"...)
    bool checkDigit = false;          // ResponseFormat@CheckDigits
    std::optional<qint64> timeStep;   // Data/TimeInterval, seconds
    std::optional<qint64> timeOrigin; // Data/Time (T0), seconds since 1970
    SecretBytes secret;               // Data/Secret; empty when absent

    // "key package 2 (Id tok-2, serial 987654321)", for messages.
    QString Describe() const;
};

struct PskcDocument {
    std::vector<PskcKeyPackage> packages;
    bool enciphered = false; // some value was enciphered (and so checked against its MAC)
};

// Errors are values: ok() or the one reason the whole file was refused.
struct PskcReadResult {
    PskcDocument document;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Reads a delivery. Enciphered values (AES-128/192/256-CBC) must carry a ValueMAC (HMAC over IV and cipher
// text, under the file's MACKey, itself enciphered under the same key); every MAC is checked before anything
// is deciphered, and one that fails refuses the whole file. Refused too: a DTD, entities, documents beyond
// the limits, and values that cannot be read. The key package's own settings are not judged here (see
// PskcSeedSource): the result holds whatever keys the file carries.
PskcReadResult ReadPskc(const QByteArray& xml, const PskcUnlock& unlock, const PskcLimits& limits = {});

// The same from a file, refused before it is read when it is larger than limits.maxFileBytes. The bytes read
// are overwritten once parsed.
PskcReadResult ReadPskcFile(const QString& path, const PskcUnlock& unlock, const PskcLimits& limits = {});

// A pre-shared key file: the key as hex digits (32, 48 or 64 of them; white space around them ignored), or
// the key's 16, 24 or 32 raw bytes. False with a message otherwise.
bool ReadPskcKeyFile(const QString& path, SecretBytes& key, QString& error);

// A password file: its text up to the first line end (UTF-8). False with a message when unreadable or empty.
bool ReadPskcPasswordFile(const QString& path, SecretBytes& password, QString& error);

namespace pskc {
// The text with its first letter in upper case: a key package's description at the start of a message.
QString Capitalised(QString text);
} // namespace pskc

} // namespace tarvik

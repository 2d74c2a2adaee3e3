#pragma once

// Everything the virtual token remembers, and its JSON file. Tests write this file before inserting a token
// and read it back afterwards; the token reads it before every command and writes it after every command,
// so a token pulled out and plugged in again keeps profiles, key and tries.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarvik::token {

// What the person holding the token does when it asks for a confirmation (key change, key reset).
enum class Confirmation { Accept, Timeout, Cancel };

struct Profile {
    QByteArray seed; // empty: no seed
    QString algorithm = QStringLiteral("SHA1");
    int timeStep = 30;
    int otpLength = 6;
    bool clearSeed = false;
    bool autoEnter = false;
    int32_t reserve = 0;
    QByteArray title; // at most 12 ASCII characters

    bool operator==(const Profile&) const = default;
};

// What a fault does to its entry point.
enum class FaultKind {
    Status,    // answers `status` without doing anything
    WrongSeed, // CardBurnSeed only: stores a seed that differs from the one sent (one bit flipped) and
               // answers 0
    Delay,     // waits delayMs, then carries out the command as usual (keeps a caller inside a call)
};

// Makes one entry point misbehave, on its next call only or on every call.
struct Fault {
    QString entry; // entry point name, e.g. "CardBurnSeed"
    int32_t status = 0;
    bool once = true;
    FaultKind kind = FaultKind::Status;
    int skip = 0; // Status and Delay: calls let through untouched before the fault takes effect
    int delayMs = 0;

    bool operator==(const Fault&) const = default;
};

QByteArray defaultCustomerKey(); // 16 bytes, the key after a factory reset

struct TokenState {
    QString serial = QStringLiteral("TVK0000000001"); // at most 31 characters
    int generation = 2;                               // 1: profiles 0..49 only
    int64_t clockOffset = 0;                          // seconds added to the computer's UTC clock
    std::optional<int64_t> clockFixedAt;              // tests: a clock standing still at this Unix time
    QByteArray key = defaultCustomerKey();
    bool retryLimit = true; // false: wrong keys are refused without counting
    int maxTries = 5;       // 1..255
    int triesLeft = 5;
    bool locked = false;
    Confirmation confirmation = Confirmation::Accept;
    int confirmationDelayMs = 0; // how long the token waits before the confirmation outcome
    int commandLatencyMs = 0;    // every command waits this long before it answers, as a token over USB does
    int standbySeconds = 30;
    bool keypad = false;
    bool sealed = false; // a sealed token refuses seed writes and removals
    QByteArray pin;      // empty: no PIN
    std::array<Profile, 100> profiles;
    std::vector<Fault> faults;
    std::map<QString, int> callCounts; // entry point name -> commands received

    bool operator==(const TokenState&) const = default;
};

QJsonObject toJson(const TokenState& state);
// nullopt and a reason when the object is not a valid state.
std::optional<TokenState> fromJson(const QJsonObject& object, QString* error = nullptr);

// Reads a state file; a missing file is an error.
std::optional<TokenState> loadState(const QString& path, QString* error = nullptr);
// Writes the whole file at once (temporary file and rename) so a reader never sees half of it.
bool saveState(const QString& path, const TokenState& state, QString* error = nullptr);

QString confirmationName(Confirmation c);

} // namespace tarvik::token

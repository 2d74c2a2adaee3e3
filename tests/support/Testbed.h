#pragma once

// Integration tests' access to the PC/SC test bed: virtual tokens in the readers "Tarvik Token 00 00"
// (slot 0) and "Tarvik Token 00 01" (slot 1) of a private pcscd, and in more readers ("Tarvik Token 1 00 00"
// for slot 2, ...) when the test bed was started with more (TARVIK_TESTBED_READERS).
//
// Register the test with the fixture that starts the test bed (see tests/integration/fixture/Testbed.cmake):
//   include(${PROJECT_SOURCE_DIR}/tests/integration/fixture/Testbed.cmake)
//   tarvik_add_test(MyTest LABEL integration SOURCES MyTest.cpp LIBS tarvik_testbed_support
//                   ENV ${TARVIK_TESTBED_ENV} FIXTURES testbed)
// The environment gives PCSCLITE_CSOCK_NAME, so every PC/SC client in the test (the tool's own reader code,
// libKorrin.so) talks to the test bed's pcscd.
//
// A token's state (serial number, clock, key and tries, profiles, confirmation behaviour, faults) lives in a
// JSON file. The token reads the file before every command and writes it after every command: a test can
// change the state of an inserted token by writing the file, and reads the outcome of operations back from
// it.
//
// Typical use:
//   tarvik::testbed::TokenState state;                    // a fresh token: default key, 5 tries, no seeds
//   state.serial = "TVK-TEST-01";
//   state.profiles[7].seed = QByteArray("12345678901234567890");
//   tarvik::testbed::VirtualToken token(0, state);        // inserted in "Tarvik Token 00 00", present in
//   PC/SC ASSERT_TRUE(token.ok()) << token.error().toStdString();
//   ... drive the tool or libKorrin.so with token.reader() ...
//   EXPECT_EQ(token.state().profiles[7].timeStep, 60);
//   token.pull();                                         // card gone for pcsc-lite when this returns true
//   token.insert();                                       // back in, with the state it had

#include "state/TokenState.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace tarvik::testbed {

using token::Confirmation; // Accept, Timeout (0x3002), Cancel (0x3003) for CardChangeKey / CardInitKey
using token::Fault;        // {entry name e.g. "CardBurnSeed", status, once, kind, skip, delayMs}
using token::FaultKind;    // Status (answers status only), WrongSeed, Delay (waits delayMs, then as usual)
using token::Profile;      // seed bytes, "SHA1"/"SHA256", timeStep 30/60, otpLength 4..10, flags, title
using token::TokenState;   // see emulator/state/TokenState.h for every field and its default

// pcsc-lite serves at most this many readers.
inline constexpr int kMaxReaders = 16;

// "Tarvik Token 00 00" for slot 0, "Tarvik Token 00 01" for slot 1, "Tarvik Token 1 00 00" for slot 2,
// "Tarvik Token 1 00 01" for slot 3, ...
const char* readerName(int slot);

// The default customer key of a fresh or reset token, as the 32 hex digits the tool passes.
QString defaultKeyHex();

// State files. writeState overwrites the file whole; readState returns nullopt (and the reason) when the
// file is missing or not a valid state.
bool writeState(const QString& path, const TokenState& state, QString* error = nullptr);
std::optional<TokenState> readState(const QString& path, QString* error = nullptr);

// The test bed commands (scripts/testbed). insertToken returns once pcsc-lite sees the card in the reader;
// pullToken once it sees the reader empty. False (and the command's output in `error`) on failure, e.g. when
// the reader already holds a token or the test bed is not running.
bool insertToken(int slot, const QString& stateFile, QString* error = nullptr);
bool pullToken(int slot, QString* error = nullptr);

// Stops the test bed's pcscd and starts a fresh one, as a service restart on an operator's machine does.
// Tokens are pulled out first; the readers come back empty.
bool restartService(QString* error = nullptr);

// Polls pcsc-lite until the reader shows a card (present) or none (absent); false on time-out.
bool waitPresent(int slot, int timeoutMs = 5000);
bool waitAbsent(int slot, int timeoutMs = 5000);
// What pcsc-lite shows right now.
bool isPresent(int slot);

// A virtual token with its own state file in a private temporary directory, inserted into a reader for the
// life of the object (pulled out again by the destructor).
class VirtualToken {
public:
    VirtualToken(int slot, const TokenState& initial);
    ~VirtualToken();
    VirtualToken(const VirtualToken&) = delete;
    VirtualToken& operator=(const VirtualToken&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; } // why the last insert, pull or state access failed

    int slot() const { return slot_; }
    const char* reader() const { return readerName(slot_); }
    QString statePath() const;
    bool inserted() const { return inserted_; }

    // The state as the token last wrote it. A failed read records error() and returns a default state.
    TokenState state();
    // Rewrites the state file; an inserted token uses it from its next command on.
    bool setState(const TokenState& state);

    bool pull();   // no-op when already out
    bool insert(); // no-op when already in; the token keeps the state file

private:
    int slot_;
    bool inserted_ = false;
    QString error_;
    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace tarvik::testbed

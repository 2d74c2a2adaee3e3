#include "Testbed.h"

#include "RunProgram.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <array>
#include <string>

namespace tarvik::testbed {
namespace {
QString envOr(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Runs one of the scripts/testbed commands; its output becomes the error text when it fails.
bool runCommand(const QString& script, const QStringList& args, QString* error) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("TARVIK_BIN_DIR")))
        env.insert(QStringLiteral("TARVIK_BIN_DIR"), QStringLiteral(TARVIK_BIN_DIR_DEFAULT));
    const QString path = envOr("TARVIK_SOURCE_DIR", TARVIK_SOURCE_DIR_DEFAULT) + "/scripts/testbed/" + script;
    const test::ProgramRun run = test::RunProgram(path, args, 30000, env.toStringList(), true);
    if (!run.finished) {
        if (error)
            *error = path + (run.started ? ": did not finish" : ": could not be started");
        return false;
    }
    if (run.exitCode != 0) {
        if (error)
            *error = path + " " + args.join(' ') + ": " + QString::fromLocal8Bit(run.output).trimmed();
        return false;
    }
    return true;
}

bool validSlot(int slot) {
    return slot >= 0 && slot < kMaxReaders;
}
} // namespace

bool restartService(QString* error) {
    return runCommand(QStringLiteral("stop.sh"), {}, error) &&
           runCommand(QStringLiteral("start.sh"), {}, error);
}

const char* readerName(int slot) {
    // Two vpcd slots to each reader entry; the first entry is "Tarvik Token", the others "Tarvik Token 1",
    // ...
    static const std::array<std::string, kMaxReaders> names = [] {
        std::array<std::string, kMaxReaders> out;
        for (int n = 0; n < kMaxReaders; ++n) {
            const std::string entry =
                n < 2 ? std::string("Tarvik Token") : "Tarvik Token " + std::to_string(n / 2);
            out[static_cast<std::size_t>(n)] = entry + (n % 2 == 0 ? " 00 00" : " 00 01");
        }
        return out;
    }();
    return names[static_cast<std::size_t>(validSlot(slot) ? slot : 0)].c_str();
}

QString defaultKeyHex() {
    return QString::fromLatin1(token::defaultCustomerKey().toHex().toUpper());
}

bool writeState(const QString& path, const TokenState& state, QString* error) {
    return token::saveState(path, state, error);
}

std::optional<TokenState> readState(const QString& path, QString* error) {
    return token::loadState(path, error);
}

bool insertToken(int slot, const QString& stateFile, QString* error) {
    if (!validSlot(slot)) {
        if (error)
            *error = QStringLiteral("slot must be 0 to %1").arg(kMaxReaders - 1);
        return false;
    }
    return runCommand(QStringLiteral("insert.sh"), {QString::number(slot), stateFile}, error);
}

bool pullToken(int slot, QString* error) {
    if (!validSlot(slot)) {
        if (error)
            *error = QStringLiteral("slot must be 0 to %1").arg(kMaxReaders - 1);
        return false;
    }
    return runCommand(QStringLiteral("pull.sh"), {QString::number(slot)}, error);
}

bool isPresent(int slot) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = readerName(slot);
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const bool known = SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS;
    SCardReleaseContext(context);
    return known && (state.dwEventState & SCARD_STATE_PRESENT) != 0 &&
           (state.dwEventState & SCARD_STATE_MUTE) == 0;
}

namespace {
bool waitFor(int slot, bool present, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    do {
        if (isPresent(slot) == present)
            return true;
        QThread::msleep(20);
    } while (timer.elapsed() < timeoutMs);
    return false;
}
} // namespace

bool waitPresent(int slot, int timeoutMs) {
    return waitFor(slot, true, timeoutMs);
}

bool waitAbsent(int slot, int timeoutMs) {
    return waitFor(slot, false, timeoutMs);
}

VirtualToken::VirtualToken(int slot, const TokenState& initial)
    : slot_(slot), dir_(std::make_unique<QTemporaryDir>()) {
    if (!dir_->isValid()) {
        error_ = QStringLiteral("cannot create a temporary directory: ") + dir_->errorString();
        return;
    }
    if (!writeState(statePath(), initial, &error_))
        return;
    insert();
}

VirtualToken::~VirtualToken() {
    pull();
}

QString VirtualToken::statePath() const {
    return dir_->filePath(QStringLiteral("token.json"));
}

TokenState VirtualToken::state() {
    auto s = readState(statePath(), &error_);
    return s ? *s : TokenState{};
}

bool VirtualToken::setState(const TokenState& state) {
    return writeState(statePath(), state, &error_);
}

bool VirtualToken::pull() {
    if (!inserted_)
        return true;
    error_.clear();
    if (!pullToken(slot_, &error_))
        return false;
    inserted_ = false;
    return true;
}

bool VirtualToken::insert() {
    if (inserted_)
        return true;
    error_.clear();
    if (!insertToken(slot_, statePath(), &error_))
        return false;
    inserted_ = true;
    return true;
}

} // namespace tarvik::testbed

// tarvik_window_bench: the real main window against the PC/SC test bed, with a virtual token in reader 0.
// Prints figures; it never judges them.
//
//   tarvik_window_bench soak [CYCLES]       pull and insert the token CYCLES times (default 300); threads,
//                                           descriptors and memory after the first and the last cycle
//   tarvik_window_bench idle [SECONDS] [BASELINE]
//                                           CPU of pcscd with the token in and no client at all (BASELINE s,
//                                           default 30), then of the tool and pcscd while the window sits
//                                           connected (SECONDS, default 60)
//   tarvik_window_bench latency [COUNT]     insertion to serial number shown, COUNT times (default 50),
//                                           measured from pcscd's report of the card
//   tarvik_window_bench burn [COUNT]        "write seed" armed, token plugged in: time to its success row
//                                           (default 20 tokens)
//   tarvik_window_bench burn-soak [COUNT]   COUNT tokens burned back to back (default 500): log lines,
//                                           counters, threads, descriptors, memory
//   tarvik_window_bench kill [ROUNDS]       a tool burning token after token is killed (SIGKILL) in the
//                                           middle of a burn, ROUNDS times (default 5): whole log lines only
//
// Needs a running test bed with reader 0 empty and PCSCLITE_CSOCK_NAME pointing at it; bench/window/run.sh
// sets that up. The pcscd and token pid files are read from TARVIK_TESTBED_DIR (default /tmp/tarvik-testbed).

#include "PresenceWatcher.h"
#include "ProcStats.h"
#include "Testbed.h"
#include "TokenLogWatcher.h"
#include "WindowHarness.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tb = tarvik::testbed;
using namespace tarvik::bench;

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kSlot = 0;
// Generous bounds: a wait that runs out counts as a failure, it does not end the run.
constexpr int kClearTimeoutMs = 5000;
constexpr int kShowTimeoutMs = 5000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

QString SoakSerial(int cycle) {
    return QStringLiteral("TVK-SOAK-%1").arg(cycle, 4, 10, QLatin1Char('0'));
}

std::string TestbedDir() {
    const char* dir = std::getenv("TARVIK_TESTBED_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp/tarvik-testbed";
}

struct Snapshot {
    int threads;
    int fds;
    long rssKib;
};

Snapshot Take() {
    return {ThreadCount(), OpenFdCount(), StatusValue("VmRSS")};
}

void Print(const char* when, const Snapshot& s) {
    std::map<std::string, int> names;
    for (pid_t tid : ThreadIds())
        ++names[ThreadName(tid)];
    std::string threads;
    for (const auto& [name, count] : names)
        threads += " " + name + " x" + std::to_string(count);
    std::printf("%-22s threads %3d   open fds %3d   resident %7.1f MiB   (threads:%s)\n", when, s.threads,
                s.fds, static_cast<double>(s.rssKib) / 1024.0, threads.c_str());
    std::fflush(stdout);
}

// A crash in a long run should say where it happened.
void PrintBacktrace(int signal) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    const char header[] = "tarvik_window_bench: crashed; backtrace:\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, header, sizeof header - 1);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Nearest-rank percentile of sorted samples.
double Percentile(const std::vector<double>& sorted, double p) {
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

void Report(const char* what, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-48s no samples\n", what);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-48s n=%-3zu median %7.1f ms   p95 %7.1f ms   min %7.1f   max %7.1f\n", what,
                samples.size(), Percentile(samples, 50), Percentile(samples, 95), samples.front(),
                samples.back());
}

// The window up, connected to reader 0, with the token's serial number shown.
struct Session {
    WindowHarness window;
    std::optional<tb::VirtualToken> token;
    tb::TokenState state;

    bool Start(const QString& serial) {
        if (!window.error().isEmpty()) {
            std::fprintf(stderr, "window: %s\n", qPrintable(window.error()));
            return false;
        }
        if (!window.WaitForReaders(2)) {
            std::fprintf(stderr, "the window does not list the test bed's two readers; is it running and "
                                 "PCSCLITE_CSOCK_NAME set?\n");
            return false;
        }
        state.serial = serial;
        token.emplace(kSlot, state);
        if (!token->ok()) {
            std::fprintf(stderr, "token: %s\n", qPrintable(token->error()));
            return false;
        }
        if (!window.Connect(QString::fromLatin1(tb::readerName(kSlot)))) {
            std::fprintf(stderr, "connect did not report success\n");
            return false;
        }
        if (!ServeUntil([this, serial] { return window.SerialShown() == serial; }, kShowTimeoutMs)) {
            std::fprintf(stderr, "the serial number was not shown after connect (shown: '%s')\n",
                         qPrintable(window.SerialShown()));
            return false;
        }
        return true;
    }
};

int Soak(int cycles) {
    Session s;
    if (!s.Start(SoakSerial(0)))
        return 1;
    std::map<std::string, int> failures;
    Snapshot first{};
    QString expected = SoakSerial(0);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (!s.token->pull()) {
            ++failures["pull"];
            std::fprintf(stderr, "cycle %d: pull: %s\n", cycle, qPrintable(s.token->error()));
        }
        if (!ServeUntil([&] { return s.window.SerialShown().isEmpty(); }, kClearTimeoutMs))
            ++failures["serial not cleared"];
        // A different serial number each time, so a stale read cannot pass for a fresh one.
        expected = SoakSerial(cycle);
        s.state.serial = expected;
        if (!s.token->setState(s.state))
            ++failures["state file"];
        if (!s.token->insert()) {
            ++failures["insert"];
            std::fprintf(stderr, "cycle %d: insert: %s\n", cycle, qPrintable(s.token->error()));
        }
        if (!ServeUntil([&] { return s.window.SerialShown() == expected; }, kShowTimeoutMs))
            ++failures["serial not shown"];
        if (cycle == 1) {
            Serve(500);
            first = Take();
            Print("after the first cycle:", first);
        } else if (cycle % 50 == 0) {
            std::printf("  ... %d cycles\n", cycle);
            std::fflush(stdout);
        }
    }
    Serve(500);
    const Snapshot last = Take();
    Print("after the last cycle:", last);
    std::printf("change over %d cycles:  threads %+d   open fds %+d   resident %+.1f MiB\n", cycles,
                last.threads - first.threads, last.fds - first.fds,
                static_cast<double>(last.rssKib - first.rssKib) / 1024.0);
    int failed = 0;
    for (const auto& [what, count] : failures) {
        std::printf("failures: %s %d\n", what.c_str(), count);
        failed += count;
    }
    if (failed == 0)
        std::printf("failures: none\n");
    const QString shown = s.window.SerialShown();
    std::printf("serial shown at the end: '%s', token's: '%s' -> %s\n", qPrintable(shown),
                qPrintable(expected), shown == expected ? "right" : "WRONG");
    return 0;
}

int Idle(int seconds, int baselineSeconds) {
    // Threads that exist before the window are the harness's and Qt's own.
    const std::vector<pid_t> before = ThreadIds();
    const std::string dir = TestbedDir();
    const pid_t pcscd = ReadPidFile(dir + "/pcscd.pid.testbed");
    {
        // pcscd on its own, with the token in its reader and no client at all.
        tb::TokenState state;
        state.serial = QStringLiteral("TVK-IDLE-0001");
        tb::VirtualToken token(kSlot, state);
        if (!token.ok()) {
            std::fprintf(stderr, "token: %s\n", qPrintable(token.error()));
            return 1;
        }
        Serve(1000);
        const double start = pcscd > 0 ? ProcessCpuSeconds(pcscd) : -1;
        const Clock::time_point wallStart = Clock::now();
        Serve(baselineSeconds * 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        if (start >= 0) {
            const double used = ProcessCpuSeconds(pcscd) - start;
            std::printf("baseline %.1f s, token in, no PC/SC client:\n", wall);
            std::printf("pcscd (pid %d):      %6.3f s CPU = %5.2f %% of one core\n", pcscd, used,
                        100.0 * used / wall);
        }
    }
    Session s;
    if (!s.Start(QStringLiteral("TVK-IDLE-0001")))
        return 1;
    const pid_t token = ReadPidFile(dir + "/token-0.pid");
    Serve(1000);

    const std::vector<pid_t> threads = ThreadIds();
    std::map<pid_t, double> threadStart;
    for (pid_t tid : threads)
        threadStart[tid] = ThreadCpuSeconds(tid);
    const double selfStart = SelfCpuSeconds();
    const double pcscdStart = pcscd > 0 ? ProcessCpuSeconds(pcscd) : -1;
    const double tokenStart = token > 0 ? ProcessCpuSeconds(token) : -1;
    const long wakeStart = StatusValue("voluntary_ctxt_switches") + StatusValue("nonvoluntary_ctxt_switches");
    const Clock::time_point wallStart = Clock::now();

    Serve(seconds * 1000);

    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double self = SelfCpuSeconds() - selfStart;
    const auto percent = [wall](double cpu) { return 100.0 * cpu / wall; };
    std::printf("idle %.1f s with the token connected and its serial number shown ('%s')\n", wall,
                qPrintable(s.window.SerialShown()));
    std::printf("tool (this process):    %6.3f s CPU = %5.2f %% of one core\n", self, percent(self));
    if (pcscd > 0 && pcscdStart >= 0) {
        const double used = ProcessCpuSeconds(pcscd) - pcscdStart;
        std::printf("pcscd (pid %d):      %6.3f s CPU = %5.2f %% of one core\n", pcscd, used, percent(used));
    } else {
        std::printf("pcscd: pid not readable from %s/pcscd.pid.testbed\n", dir.c_str());
    }
    if (token > 0 && tokenStart >= 0) {
        const double used = ProcessCpuSeconds(token) - tokenStart;
        std::printf("virtual token (pid %d): %6.3f s CPU = %5.2f %% of one core\n", token, used,
                    percent(used));
    }
    const long wakes =
        StatusValue("voluntary_ctxt_switches") + StatusValue("nonvoluntary_ctxt_switches") - wakeStart;
    std::printf("tool's context switches of its main thread: %ld (%.0f per second)\n", wakes,
                static_cast<double>(wakes) / wall);
    // Per thread. The window starts ReaderMonitor (its clock ticks on its own thread); "connect" starts
    // CardPoller later, so it has the highest id of the marked threads.
    const std::set<pid_t> harness(before.begin(), before.end());
    std::printf("per thread (threads started by the window marked *):\n");
    for (pid_t tid : threads) {
        const double end = ThreadCpuSeconds(tid);
        if (end < 0 || threadStart[tid] < 0)
            continue; // ended meanwhile (the test bed commands' helpers)
        const double used = end - threadStart[tid];
        std::printf("  %c tid %-7d %-16s %6.3f s = %5.2f %%\n", harness.count(tid) != 0 ? ' ' : '*', tid,
                    ThreadName(tid).c_str(), used, percent(used));
    }
    return 0;
}

int Latency(int count) {
    Session s;
    if (!s.Start(QStringLiteral("TVK-LATENCY-01")))
        return 1;
    PresenceWatcher watcher(tb::readerName(kSlot));
    if (!watcher.ok())
        std::fprintf(stderr, "no PC/SC watcher: pcsc-lite's own arrival times are left out\n");
    TokenLogWatcher tokenLog(TestbedDir() + "/token-0.log");
    if (!tokenLog.ok())
        std::fprintf(stderr, "no watch on the token's log: its connection times are left out\n");
    const bool printSamples = qEnvironmentVariableIntValue("TARVIK_BENCH_SAMPLES") != 0;
    const QString serial = s.state.serial;
    std::mt19937 random(20240611);
    // pcscd looks at a reader without event support (vpcd) every 400 ms; a gap spread over that period lands
    // insertions at every point of both its cycle and the card poller's.
    std::uniform_int_distribution<int> gapMs(0, 400);
    std::vector<double> fromInsert, fromConnected, fromPresent, connectedAfterInsert, presentAfterConnected,
        insertCommand;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        if (!s.token->pull() ||
            !ServeUntil([&] { return s.window.SerialShown().isEmpty(); }, kClearTimeoutMs)) {
            ++failures;
            continue;
        }
        Serve(gapMs(random));
        watcher.Arm();
        tokenLog.Arm();
        const Clock::time_point start = Clock::now();
        Clock::time_point commandDone{};
        bool inserted = false;
        // The insert command waits for pcsc-lite to see the card; the window's queued calls must keep
        // running.
        std::thread insert([&] {
            inserted = s.token->insert();
            commandDone = Clock::now();
        });
        Clock::time_point shown{};
        const bool seen = ServeUntil(
            [&] {
                if (s.window.SerialShown() != serial)
                    return false;
                shown = Clock::now();
                return true;
            },
            kShowTimeoutMs, 1);
        insert.join();
        if (!inserted || !seen) {
            ++failures;
            continue;
        }
        fromInsert.push_back(Ms(shown - start));
        insertCommand.push_back(Ms(commandDone - start));
        const auto connected = tokenLog.Connected();
        const auto arrived = watcher.Arrival();
        if (connected) {
            fromConnected.push_back(Ms(shown - *connected));
            connectedAfterInsert.push_back(Ms(*connected - start));
        }
        if (arrived)
            fromPresent.push_back(Ms(shown - *arrived));
        if (connected && arrived)
            presentAfterConnected.push_back(Ms(*arrived - *connected));
        if (printSamples)
            std::printf("sample %2d: token connected %+7.1f  pcsc-lite connect %+7.1f  command done %+7.1f  "
                        "shown %+7.1f ms\n",
                        i, connected ? Ms(*connected - start) : -1.0, arrived ? Ms(*arrived - start) : -1.0,
                        Ms(commandDone - start), Ms(shown - start));
    }
    std::printf("%d insertions into \"%s\", %d failed\n", count, tb::readerName(kSlot), failures);
    Report("pcscd reports the card present -> serial shown", fromPresent);
    Report("insertion started -> serial shown", fromInsert);
    Report("token connected to its reader -> serial shown", fromConnected);
    std::printf("where the time goes:\n");
    Report("  insertion started -> token connected", connectedAfterInsert);
    Report("  token connected -> pcscd reports it present", presentAfterConnected);
    Report("  insert command (start token, wait present)", insertCommand);
    return 0;
}

QString BurnSerial(int i) {
    return QStringLiteral("TVK-BURN-%1").arg(i, 4, 10, QLatin1Char('0'));
}

// A seed file for the serial numbers BurnSerial(1..count), each with a seed of its own.
bool WriteBurnSeedFile(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    for (int i = 1; i <= count; ++i) {
        QByteArray line = BurnSerial(i).toLatin1() + ' ';
        for (int c = 0; c < 32; ++c)
            line += kAlphabet[(i * 7 + c * 13) % 32];
        file.write(line + "\r\n");
    }
    return file.error() == QFileDevice::NoError;
}

QList<QByteArray> FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// A log line as the tool writes it: "YYYY-MM-DD hh:mm:ss SERIAL Success|fail" and CR.
bool WholeLine(const QByteArray& line) {
    static const QRegularExpression whole(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+ (Success|fail)\\r$"));
    return whole.match(QString::fromLatin1(line)).hasMatch();
}

// The window connected to an empty reader 0, with a seed file for BurnSerial(1..count) loaded.
struct BurnSession {
    WindowHarness window;
    QTemporaryDir dir;

    explicit BurnSession(const QString& logFilePath = QString()) : window(logFilePath) {}
    bool Start(int count) {
        if (!window.error().isEmpty()) {
            std::fprintf(stderr, "window: %s\n", qPrintable(window.error()));
            return false;
        }
        if (!window.WaitForReaders(2)) {
            std::fprintf(stderr, "the window does not list the test bed's two readers\n");
            return false;
        }
        const QString seeds = dir.filePath(QStringLiteral("seeds.txt"));
        if (!WriteBurnSeedFile(seeds, count) || !window.LoadFromFile(seeds)) {
            std::fprintf(stderr, "the seed file was not loaded\n");
            return false;
        }
        if (!window.Connect(QString::fromLatin1(tb::readerName(kSlot)))) {
            std::fprintf(stderr, "connect did not report success\n");
            return false;
        }
        return true;
    }
};

int Burn(int count) {
    BurnSession s;
    if (!s.Start(count))
        return 1;
    PresenceWatcher watcher(tb::readerName(kSlot));
    std::vector<double> fromInsert, fromPresent;
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
        tb::TokenState state;
        state.serial = BurnSerial(i);
        QTemporaryDir tokenDir;
        const QString stateFile = tokenDir.filePath(QStringLiteral("token.json"));
        if (!tb::writeState(stateFile, state) || !s.window.PressWriteSeed()) {
            ++failures;
            continue;
        }
        watcher.Arm();
        const int rows = s.window.LogRows();
        const Clock::time_point start = Clock::now();
        bool inserted = false;
        std::thread insert([&] { inserted = tb::insertToken(kSlot, stateFile); });
        Clock::time_point row{};
        const bool burned = ServeUntil(
            [&] {
                if (s.window.LogRows() == rows)
                    return false;
                row = Clock::now();
                return true;
            },
            kShowTimeoutMs, 1);
        insert.join();
        if (!inserted || !burned || s.window.Successes() != i - failures) {
            ++failures;
        } else {
            fromInsert.push_back(Ms(row - start));
            if (const auto arrived = watcher.Arrival())
                fromPresent.push_back(Ms(row - *arrived));
        }
        tb::pullToken(kSlot);
        ServeUntil([&] { return s.window.SerialShown().isEmpty(); }, kClearTimeoutMs);
    }
    std::printf("%d tokens burned from a seed file into \"%s\", %d failed\n", count, tb::readerName(kSlot),
                failures);
    Report("pcscd reports the card present -> success row", fromPresent);
    Report("insertion started -> success row", fromInsert);
    return 0;
}

int BurnSoak(int count) {
    BurnSession s;
    if (!s.Start(count))
        return 1;
    std::map<std::string, int> failures;
    Snapshot first{};
    for (int i = 1; i <= count; ++i) {
        tb::TokenState state;
        state.serial = BurnSerial(i);
        QTemporaryDir tokenDir;
        const QString stateFile = tokenDir.filePath(QStringLiteral("token.json"));
        if (!tb::writeState(stateFile, state))
            ++failures["state file"];
        if (!s.window.PressWriteSeed())
            ++failures["write seed not enabled"];
        const int rows = s.window.LogRows();
        if (!tb::insertToken(kSlot, stateFile))
            ++failures["insert"];
        if (!ServeUntil([&] { return s.window.LogRows() > rows; }, kShowTimeoutMs))
            ++failures["no row"];
        if (!tb::pullToken(kSlot))
            ++failures["pull"];
        if (!ServeUntil([&] { return s.window.SerialShown().isEmpty(); }, kClearTimeoutMs))
            ++failures["serial not cleared"];
        if (i == 1) {
            Serve(500);
            first = Take();
            Print("after the first burn:", first);
        } else if (i % 50 == 0) {
            std::printf("  ... %d burns\n", i);
        }
    }
    Serve(500);
    const Snapshot last = Take();
    Print("after the last burn:", last);
    std::printf("change over %d burns:  threads %+d   open fds %+d   resident %+.1f MiB\n", count,
                last.threads - first.threads, last.fds - first.fds,
                static_cast<double>(last.rssKib - first.rssKib) / 1024.0);
    const QList<QByteArray> lines = FileLines(s.window.LogFilePath());
    std::set<QByteArray> serials;
    int whole = 0, successes = 0;
    for (const QByteArray& line : lines) {
        if (WholeLine(line))
            ++whole;
        if (line.endsWith(" Success\r"))
            ++successes;
        serials.insert(line.mid(20, line.lastIndexOf(' ') - 20));
    }
    std::printf("log list: Total %d  Success %d  Fail %d  rows %d\n", s.window.Total(), s.window.Successes(),
                s.window.Failures(), s.window.LogRows());
    std::printf("log file: %lld lines, %d whole, %d Success, %zu distinct serial numbers -> %s\n",
                static_cast<long long>(lines.size()), whole, successes, serials.size(),
                lines.size() == count && whole == count && successes == count &&
                        serials.size() == static_cast<size_t>(count) && s.window.Total() == count &&
                        s.window.Successes() == count
                    ? "lines = counters, none lost or doubled"
                    : "MISMATCH");
    int failed = 0;
    for (const auto& [what, n] : failures) {
        std::printf("failures: %s %d\n", what.c_str(), n);
        failed += n;
    }
    if (failed == 0)
        std::printf("failures: none\n");
    return 0;
}

// The child of "kill": burns token after token with each burn held in its overwrite question for a while, and
// says on stdout where each token's state file is, so its parent can kill it in the middle of a burn.
int KillChild(const QString& logFile) {
    BurnSession s(logFile);
    if (!s.Start(1000))
        return 1;
    s.window.Prompts().pauseMs = 300;
    for (int i = 1;; ++i) {
        tb::TokenState state;
        state.serial = BurnSerial(i);
        // A seed already there: the burn asks before overwriting it.
        state.profiles[0].seed = QByteArray(20, '\x11');
        QTemporaryDir tokenDir;
        const QString stateFile = tokenDir.filePath(QStringLiteral("token.json"));
        tb::writeState(stateFile, state);
        s.window.PressWriteSeed();
        const int rows = s.window.LogRows();
        std::printf("token %s\n", qPrintable(stateFile));
        std::fflush(stdout);
        tb::insertToken(kSlot, stateFile);
        ServeUntil([&] { return s.window.LogRows() > rows; }, kShowTimeoutMs);
        std::printf("row %d\n", s.window.LogRows());
        std::fflush(stdout);
        tb::pullToken(kSlot);
        ServeUntil([&] { return s.window.SerialShown().isEmpty(); }, kClearTimeoutMs);
    }
}

int Kill(int rounds, const char* self) {
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("Tarvik-Log.txt"));
    std::mt19937 random(20261213);
    int killedMidBurn = 0;
    int rowsSeen = 0;
    for (int round = 1; round <= rounds; ++round) {
        const int burnsBefore = std::uniform_int_distribution<int>(1, 4)(random);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("kill-child"), logFile});
        if (!child.waitForStarted(5000)) {
            std::fprintf(stderr, "the child did not start\n");
            return 1;
        }
        int tokens = 0;
        bool killed = false;
        while (!killed && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(15000))
                break;
            while (child.canReadLine() && !killed) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("row "))
                    ++rowsSeen;
                if (!line.startsWith("token ") || ++tokens <= burnsBefore)
                    continue;
                // Wait until the burn has authenticated and asked for the seed flag: it is then in its
                // question, before the seed is written and before its log line.
                const QString stateFile = QString::fromLocal8Bit(line.mid(6));
                const bool underWay = ServeUntil(
                    [&] {
                        const auto state = tb::readState(stateFile);
                        return state && state->callCounts.count(QStringLiteral("CardGetSeedFlag")) != 0;
                    },
                    10000, 1);
                child.kill(); // SIGKILL
                killed = true;
                if (underWay)
                    ++killedMidBurn;
            }
        }
        child.waitForFinished(5000);
        tb::pullToken(kSlot);
        const QList<QByteArray> lines = FileLines(logFile);
        int whole = 0;
        for (const QByteArray& line : lines)
            whole += WholeLine(line) ? 1 : 0;
        QFile file(logFile);
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        std::printf("round %d: killed %s after %d finished burns; log file %lld lines, %d whole, ends with a "
                    "line end: %s\n",
                    round, killed ? "in a burn" : "NOT", burnsBefore, static_cast<long long>(lines.size()),
                    whole, text.isEmpty() || text.endsWith("\r\n") ? "yes" : "NO");
    }
    std::printf(
        "%d of %d kills landed in the middle of a burn; rows the children reported: %d; lines in the log "
        "file: %lld\n",
        killedMidBurn, rounds, rowsSeen, static_cast<long long>(FileLines(logFile).size()));
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tarvik_window_bench soak [CYCLES] | idle [SECONDS] [BASELINE] | latency [COUNT] "
                 "| burn [COUNT] | burn-soak [COUNT] | kill [ROUNDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGSEGV, PrintBacktrace);
    std::signal(SIGABRT, PrintBacktrace);
    // Output reaches a pipe or file as it is printed, not lost with a crash.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    if (argc < 2)
        return Usage();
    const char* mode = argv[1];
    const auto number = [&](int fallback) { return argc > 2 ? std::atoi(argv[2]) : fallback; };
    if (std::strcmp(mode, "soak") == 0)
        return Soak(number(300));
    if (std::strcmp(mode, "idle") == 0)
        return Idle(number(60), argc > 3 ? std::atoi(argv[3]) : 30);
    if (std::strcmp(mode, "latency") == 0)
        return Latency(number(50));
    if (std::strcmp(mode, "burn") == 0)
        return Burn(number(20));
    if (std::strcmp(mode, "burn-soak") == 0)
        return BurnSoak(number(500));
    if (std::strcmp(mode, "kill") == 0)
        return Kill(number(5), argv[0]);
    if (std::strcmp(mode, "kill-child") == 0 && argc > 2)
        return KillChild(QString::fromLocal8Bit(argv[2]));
    return Usage();
}

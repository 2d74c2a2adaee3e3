// tarvik_window_bench: the real main window against the PC/SC test bed, with a virtual token in reader 0.
// Prints figures; it never judges them.
//
//   tarvik_window_bench soak [CYCLES]       pull and insert the token CYCLES times (default 300); threads,
//                                           descriptors and memory after the first and the last cycle
//   tarvik_window_bench idle [SECONDS]      CPU of the tool and of pcscd while the window sits connected
//                                           (default 30 s)
//   tarvik_window_bench latency [COUNT]     insertion to serial number shown, COUNT times (default 50)
//
// Needs a running test bed with reader 0 empty and PCSCLITE_CSOCK_NAME pointing at it; bench/window/run.sh
// sets that up. The pcscd and token pid files are read from TARVIK_TESTBED_DIR (default /tmp/tarvik-testbed).

#include "PresenceWatcher.h"
#include "ProcStats.h"
#include "Testbed.h"
#include "TokenLogWatcher.h"
#include "WindowHarness.h"

#include <QApplication>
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

int Idle(int seconds) {
    // Threads that exist before the window are the harness's and Qt's own.
    const std::vector<pid_t> before = ThreadIds();
    Session s;
    if (!s.Start(QStringLiteral("TVK-IDLE-0001")))
        return 1;
    const std::string dir = TestbedDir();
    const pid_t pcscd = ReadPidFile(dir + "/pcscd.pid.testbed");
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
    // Per thread. The window starts ReaderMonitor, then ClockTicker; "connect" starts CardPoller later, so it
    // has the highest id of the marked threads.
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
    Report("insertion started -> serial shown", fromInsert);
    Report("token connected to its reader -> serial shown", fromConnected);
    Report("pcsc-lite accepts a connection -> serial shown", fromPresent);
    std::printf("where the time goes:\n");
    Report("  insertion started -> token connected", connectedAfterInsert);
    Report("  token connected -> pcsc-lite accepts connection", presentAfterConnected);
    Report("  insert command (start token, wait present)", insertCommand);
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: tarvik_window_bench soak [CYCLES] | idle [SECONDS] | latency [COUNT]\n");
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
        return Idle(number(30));
    if (std::strcmp(mode, "latency") == 0)
        return Latency(number(50));
    return Usage();
}

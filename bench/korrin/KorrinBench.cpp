// Round trips of libKorrin.so through pcscd to the virtual token, and how long a freshly inserted token takes
// to answer. Prints median and 95th percentile; needs a running test bed:
//
//   scripts/testbed/start.sh && eval "$(scripts/testbed/env.sh)" && build/bin/korrin_bench [ROUND_TRIPS]
//
// Uses reader 1 ("Tarvik Token 00 01"), which must be empty; its own token state lives in a temporary folder.

#include "device/KorrinApi.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the token program inherits this process's environment, including the
// test bed's variables.
extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
// The one reader this bench drives; it must be empty at the start.
constexpr const char* kReader = "Tarvik Token 00 01";
constexpr const char* kPort = "35964"; // 0x8C7C
constexpr const char* kKey = "7C41E09A5B3D28F6C0A97E1352B8D46F";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy and picks index min(n-1, floor(q*n)): with 500 samples the median is index
// 250 and p95 index 475; with 20, indexes 10 and 19.
void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<size_t>(q * static_cast<double>(samples.size())))];
    };
    std::printf("%-48s n=%-5zu median %8.3f ms   p95 %8.3f ms   min %8.3f ms   max %8.3f ms\n", what,
                samples.size(), at(0.5), at(0.95), samples.front(), samples.back());
}

// A running tarvik-token process and the read end of the pipe carrying its stdout; pid -1 means
// none was started.
struct Token {
    pid_t pid = -1;
    int out = -1; // the token's stdout; its first line says it is connected
};

// Starts the token program with the fixed port and the given state file, its stdout sent into a
// pipe. The child closes the read end and the parent the write end, so reads see end of file once
// the child exits. On spawn failure pid is -1 but out still holds the read end.
Token spawnToken(const std::string& program, const std::string& state) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {program, "--port", kPort, "--state", state};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Token t;
    if (posix_spawn(&t.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        t.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    t.out = fds[0];
    return t;
}

// Blocks until the token reports its connection to the reader (the moment of insertion).
bool waitConnected(const Token& t) {
    char c = 0;
    // Reads one byte at a time so nothing past the first newline is taken; end of file or a read
    // error gives false.
    while (read(t.out, &c, 1) == 1)
        if (c == '\n')
            return true;
    return false;
}

// SIGTERM, then waitpid reaps the child; resetting t to its defaults makes a second call do
// nothing.
void endToken(Token& t) {
    if (t.pid > 0) {
        kill(t.pid, SIGTERM);
        waitpid(t.pid, nullptr, 0);
    }
    if (t.out >= 0)
        close(t.out);
    t = {};
}
} // namespace

int main(int argc, char** argv) {
    const int roundTrips = argc > 1 ? std::atoi(argv[1]) : 500;
    // Optional second argument: the number of insertions, default 20.
    const int insertions = argc > 2 ? std::atoi(argv[2]) : 20;
    // Folder of this executable, resolved through /proc, so libKorrin.so and tarvik-token are
    // found beside it whatever the working directory.
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // Checked first so that running outside the test bed gives a clear message instead of failing
    // calls.
    if (std::getenv("PCSCLITE_CSOCK_NAME") == nullptr) {
        std::fprintf(stderr,
                     "PCSCLITE_CSOCK_NAME is not set: start the test bed and eval scripts/testbed/env.sh\n");
        return 1;
    }
    void* lib = dlopen((bin / "libKorrin.so").c_str(), RTLD_NOW);
    if (lib == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto readSnAndTime = reinterpret_cast<PFN_CardReadSnAndTime>(dlsym(lib, "CardReadSnAndTime"));
    const auto getSeedFlag = reinterpret_cast<PFN_CardGetSeedFlag>(dlsym(lib, "CardGetSeedFlag"));
    const auto burnSeed = reinterpret_cast<PFN_CardBurnSeed>(dlsym(lib, "CardBurnSeed"));
    // Reads serial and clock into buffers that are then dropped and returns only the code; the
    // code below treats 0 as a token answering and 2 as an empty reader.
    const auto readInfo = [readSnAndTime] {
        char serial[32] = {};
        char clock[64] = {};
        int32_t serialSize = 32;
        int32_t clockSize = 64;
        return readSnAndTime(kReader, 0, serial, &serialSize, clock, &clockSize);
    };
    if (readInfo() != 2) {
        std::fprintf(stderr, "reader \"%s\" is not empty; pull its token out first\n", kReader);
        return 1;
    }

    // mkdtemp replaces the XXXXXX in place, so dirTemplate then holds the folder's real name, used
    // for the state path and removed at the end.
    char dirTemplate[] = "/tmp/korrin-bench-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr)
        return 1;
    // Every spawned token is given this same state file path.
    const std::string state = std::string(dirTemplate) + "/token.json";
    const std::string program = (bin / "tarvik-token").string();

    // Insertion: from the token's connection to the reader until CardReadSnAndTime first succeeds.
    std::vector<double> toFirstRead, toFirstReadFromSpawn, toGone;
    // Each pass inserts a token, polls every 2 ms until it answers, pulls it out and polls until
    // the reader reads empty again.
    for (int i = 0; i < insertions; ++i) {
        // Taken before spawning, so toFirstReadFromSpawn also covers process start-up.
        const auto spawned = Clock::now();
        Token t = spawnToken(program, state);
        if (t.pid <= 0 || !waitConnected(t)) {
            std::fprintf(stderr, "the token did not start\n");
            return 1;
        }
        const auto connected = Clock::now();
        while (readInfo() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto answered = Clock::now();
        toFirstRead.push_back(ms(answered - connected));
        toFirstReadFromSpawn.push_back(ms(answered - spawned));
        // The pull-out time covers SIGTERM, reaping and the reader reporting empty again.
        const auto pulled = Clock::now();
        endToken(t);
        while (readInfo() != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        toGone.push_back(ms(Clock::now() - pulled));
        // Insert at varying points of pcscd's polling cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 11)));
    }

    // One more token, kept in the reader for all round trips.
    Token t = spawnToken(program, state);
    if (t.pid <= 0 || !waitConnected(t))
        return 1;
    while (readInfo() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const unsigned char seed[20] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
                                    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
    std::vector<double> flagTimes, burnTimes;
    // Twenty extra iterations; the check below discards their times.
    for (int i = 0; i < roundTrips + 20; ++i) {
        int32_t flag = 0;
        const auto a = Clock::now();
        const int32_t rc1 = getSeedFlag(kReader, 0, &flag);
        const auto b = Clock::now();
        // The flag read just before is timed, but its value is never checked.
        const int32_t rc2 = burnSeed(kReader, kKey, 0, seed, sizeof seed);
        const auto c = Clock::now();
        // Either nonzero code ends the run; both are printed in hex.
        if (rc1 != 0 || rc2 != 0) {
            std::fprintf(stderr, "call failed: %X %X\n", rc1, rc2);
            endToken(t);
            return 1;
        }
        if (i >= 20) { // the first calls warm caches and pcscd's threads
            flagTimes.push_back(ms(b - a));
            burnTimes.push_back(ms(c - b));
        }
    }
    endToken(t);
    // Removes the temporary folder together with the token's state file.
    std::filesystem::remove_all(dirTemplate);

    // report reads front and back, so each vector needs at least one sample: ROUND_TRIPS and the
    // insertion count must be at least 1.
    report("CardGetSeedFlag round trip", flagTimes);
    report("CardBurnSeed round trip (20-byte seed)", burnTimes);
    report("insertion -> first good CardReadSnAndTime", toFirstRead);
    report("token start -> first good CardReadSnAndTime", toFirstReadFromSpawn);
    report("pull-out -> CardReadSnAndTime answers 2", toGone);
    return 0;
}

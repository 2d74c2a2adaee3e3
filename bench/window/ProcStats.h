#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvik::bench {

// Threads of this process (/proc/self/task).
int ThreadCount();
// Open file descriptors of this process (/proc/self/fd), not counting the one used to list them.
int OpenFdCount();
// A "Name: value" line of /proc/self/status as a number (kB for the Vm fields); -1 when missing.
long StatusValue(const char* field);
// CPU time (user + system) this process has used, in seconds.
double SelfCpuSeconds();
// CPU time (user + system) of another process from /proc/<pid>/stat, in seconds; negative when unreadable.
double ProcessCpuSeconds(pid_t pid);
// CPU time of one thread of this process, in seconds; negative when unreadable.
double ThreadCpuSeconds(pid_t tid);
// The thread ids of this process, ascending, and a thread's name.
std::vector<pid_t> ThreadIds();
std::string ThreadName(pid_t tid);
// The pid in a pid file; -1 when missing or unreadable.
pid_t ReadPidFile(const std::string& path);

} // namespace tarvik::bench

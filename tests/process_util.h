// Running programs from the tests: in a process group of their own, with a
// chosen environment, every wait bounded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tobrin_test {

// What a child does last before it runs the program.
using ChildSetup = std::function<void()>;

struct ProcessResult {
    int status = -1;    // exit status, 128 + signal, -1 when it hung
    bool bHung = false; // its output did not end or it did not exit in time
    std::string out;
    std::string err;
    pid_t pid = -1; // also its process group's
};

// Runs argv[0] (a path), in a process group of its own, with exactly the
// environment env, in directory cwd,
// input on its standard input, and reads its standard output and error to
// their ends. A run that takes longer than timeoutMs is killed and marked hung:
// so is one whose output stays open because a background child kept it.
// bQuiet sends its output to /dev/null instead, for programs that leave such a
// child by design.
// setup, when given, runs in the child last before the program starts (it
// may _exit(126) when it fails).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd, const std::string& input, int timeoutMs,
                         bool bQuiet = false, const ChildSetup& setup = nullptr);

// Starts argv[0] (a path) as RunProcess does and returns at once: its
// process number, which is also its process group's, or -1 when it cannot
// be started. Its standard output and error go to the files outPrefix.out
// and outPrefix.err, or with no outPrefix to /dev/null.
pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd, const std::string& outPrefix = "");
// Waits for a process that StartProcess started: its exit status (128 +
// signal), or -1 when it has not ended within timeoutMs (it is then killed).
int WaitProcess(pid_t pid, int timeoutMs);

// This process's environment with each NAME=VALUE of changes in place of
// the entry of that name, or added; a change that is a NAME alone removes
// that entry.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

// The strings as the null-terminated array of pointers execve takes; valid
// while the strings are.
std::vector<char*> Pointers(const std::vector<std::string>& strings);

} // namespace tobrin_test

// Running the desktop's helper programs (zenity, wl-clipboard, our selection
// owner) safely: a fixed program name and an argument vector, never a shell;
// the child gets only its standard descriptors (a pipe or /dev/null each)
// and the default disposition of every signal; text goes through pipes,
// never on a command line; every wait has a deadline.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tobrin {

// A started child and our ends of its pipes (-1 where it got /dev/null).
struct ChildProgram {
    pid_t pid = -1;
    int inFd = -1;  // writes to its standard input
    int outFd = -1; // reads its standard output
};

struct SpawnOptions {
    bool bPipeIn = false;  // standard input from a pipe, else /dev/null
    bool bPipeOut = false; // standard output into a pipe, else /dev/null
    bool bNewSession = false;
    // Standard input from this descriptor of ours instead (it stays open
    // here); -1: as bPipeIn says.
    int inFd = -1;
    // Standard error into this descriptor of ours (it stays open here); -1:
    // /dev/null.
    int errFd = -1;
};

// Starts program (a bare name is looked up on PATH, a path is taken as it
// is) with argv[0] = program and then args. Returns false, with errno set
// (ENOENT when there is no such program), when it cannot be started.
bool SpawnChild(const std::string& program, const std::vector<std::string>& args,
                const SpawnOptions& options, ChildProgram* pChild);

// Writes input to the child's standard input and closes it, while reading its
// standard output into *pOutput until it closes it, or until bStopAtLine and a
// first line end has come. Returns false when the deadline (milliseconds from
// now) passes first or a pipe fails. Our ends of both pipes are closed on
// return; the child itself is left alone.
bool ExchangeWithChild(ChildProgram* pChild, const std::string& input, std::string* pOutput,
                       bool bStopAtLine, int timeoutMs);

// Writes the pieces, one after the other, to the child's standard input and
// closes it. Returns false when the deadline (milliseconds from now) passes
// before all of it is written, or the child stops reading; our end of the
// pipe is closed either way, and the child left alone.
bool WriteToChild(ChildProgram* pChild, std::initializer_list<std::string_view> pieces,
                  int timeoutMs);

// Writes the pieces as WriteToChild does, but leaves our end of the pipe open
// for more to follow.
bool SendToChild(ChildProgram* pChild, std::initializer_list<std::string_view> pieces,
                 int timeoutMs);

// Reads one line of the child's standard output into pszLine (cchLine bytes,
// at least 2), its line end included and a NUL after it, reading nothing
// past it. False when the deadline (milliseconds from now) passes first, the
// child closes its output, a pipe fails or the line does not fit. Our ends
// of the pipes stay open either way.
bool ReadLineFromChild(ChildProgram* pChild, char* pszLine, size_t cchLine, int timeoutMs);

// Closes our ends of the child's pipes and lets it run on: it is never
// reaped.
void ReleaseChild(ChildProgram* pChild);

// Waits for the child to end and returns its exit status (128 + signal when a
// signal ended it). After timeoutMs (negative: no limit) the child is killed
// and -1 returned.
int WaitChild(ChildProgram* pChild, int timeoutMs);

// Kills the child and reaps it.
void KillChild(ChildProgram* pChild);

// The exit status of a child that has ended (128 + signal when a signal ended
// it), or -1 while it runs. The child is not reaped, so that its process
// number, and its group's, stay reserved until it is waited for or killed.
int PeekChild(const ChildProgram& child);

// Kills the child's process group (the child was started in a session of its
// own, so the group is its own and bears its process number) and reaps the
// child: helpers it started in the background end with it.
void KillChildGroup(ChildProgram* pChild);

// Runs program to its end: input on its standard input, its standard output
// in *pOutput. The exit status, -1 when it ran past timeoutMs (it is then
// killed), or -2 with errno set when it could not be started.
int RunChild(const std::string& program, const std::vector<std::string>& args,
             const std::string& input, std::string* pOutput, int timeoutMs);

} // namespace tobrin

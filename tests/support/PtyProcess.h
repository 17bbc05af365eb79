// Runs the program in a pseudo-terminal, as a user at a terminal would meet
// it: keys typed at the master side, output read back with a deadline,
// signals from outside, the exit status, and the terminal's settings before
// and after. The output is kept whole, ready to be fed to a terminal emulator.
//
//     PtyProcess run;
//     ASSERT_TRUE(StartInPty(run, {}));
//     ASSERT_TRUE(ReadUntil(run, "\x1b[2J", 3000));
//     TypeKeys(run, "4");
//     ASSERT_TRUE(WaitForExit(run, 6000));
//     EXPECT_EQ(ExitCode(run), 0);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

// TERM, the locale (LC_ALL) and the sanitizer options of the test run.
std::vector<std::string> TerminalEnvironment(std::string_view locale = "C.UTF-8");

struct PtyOptions {
    std::string Program = TARIFEX_BINARY;
    std::vector<std::string> Arguments;  // after the program's name
    std::vector<std::string> Environment = TerminalEnvironment();  // all the program gets
    int Columns = 80, Rows = 25;
    // Descriptors for standard input, output and error instead of the
    // terminal (-1: the terminal). The caller keeps and closes its own copy.
    int Input = -1, Output = -1, Error = -1;
    // A descriptor above 2 passed on at its own number (a door's socket).
    int Keep = -1;
    // Standard input closed, as a careless start leaves it.
    bool CloseInput = false;
    // true: the program leads a session of its own with the terminal as its
    // controlling terminal (resizes signal it, closing the master hangs it
    // up). false: it stays in the test's session in a process group of its
    // own, which a SIGTSTP really stops (the kernel ignores a stop of a
    // process group without a parent in its session).
    bool OwnSession = true;
};

struct PtyProcess {
    pid_t Pid = -1;
    int Master = -1;
    int Slave = -1;         // kept open so that the settings outlast the program
    termios Before{};       // the terminal's settings before the start
    std::string Output;     // every byte read from the master so far
    bool Ended = false;
    int WaitStatus = 0;     // as waitpid gives it, once Ended

    PtyProcess() = default;
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;
    ~PtyProcess();  // a program still running is killed
};

// Opens a terminal of the given size in sane cooked mode and starts the
// program on it. False (with errno) when that fails.
bool StartInPty(PtyProcess& run, const PtyOptions& options);

// Reads output until it contains text at or after offset from, or until
// timeoutMs have passed; true when found.
bool ReadUntil(PtyProcess& run, std::string_view text, int timeoutMs, std::size_t from = 0);
// Reads whatever comes within that time.
void ReadFor(PtyProcess& run, int milliseconds);

void TypeKeys(PtyProcess& run, std::string_view bytes);
void SendSignal(PtyProcess& run, int signal);
// Sets the terminal's size; the kernel tells the program with SIGWINCH.
void ResizePty(PtyProcess& run, int columns, int rows);
// Closes the master side: the terminal hangs up.
void HangUp(PtyProcess& run);

// Waits for the program to end, reading its output meanwhile (so it never
// blocks on a full terminal) and to the last byte afterwards.
bool WaitForExit(PtyProcess& run, int timeoutMs);
// Waits until the program is stopped by a signal.
bool WaitForStop(PtyProcess& run, int timeoutMs);

// The exit status, or -1 when the program did not exit normally.
int ExitCode(const PtyProcess& run);
// The signal that ended the program, or 0.
int DeathSignal(const PtyProcess& run);

// The terminal's settings now.
termios PtySettings(const PtyProcess& run);
// The differences between two settings, readable; empty when equal.
std::string SettingsDifference(const termios& expected, const termios& actual);

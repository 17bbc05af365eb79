// The session log of a door run and the refusals to start, the same on
// Linux (door/Door.cpp) and Windows (windows/WindowsDoor.cpp): each line is
// "TIME pid=PID node=N peer=ADDR TEXT", appended in one write so that the
// lines of several nodes never mix. Opening the file and writing to it are
// the platform's (below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/DropFile.h"

struct addrinfo;
struct sockaddr_storage;

// Lines go to the log from here on; path names it in the warning when a
// write fails.
void LogOpened(const char* path);
// The log's last line was cut short (by an earlier run): the next line
// begins on a line of its own.
void LogEndsMidLine();

// Text that a caller can choose (a terminal type, a peer's name, a file
// name in a directory a caller can upload to) as it goes to the log or to
// standard error: letters, digits and ". - _ + : , @ / =" kept, every other
// byte (controls, ESC, blanks, "$ ( ) ; | & > < ` ' \" * ? [ ]") as "_", cut
// to CallerTextMax characters. out holds CallerTextMax + 1.
inline constexpr int CallerTextMax = 64;
void CleanCallerText(const char* text, char* out);
void SetLogNode(int node);
// The caller's address on every line from here on: ADDR:PORT, [ADDR]:PORT,
// or "unix".
void SetLogPeer(const sockaddr_storage& peer);
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The run's last line: why it ended, its status and length, and the
// caller's last window size when it changed during the run (columns > 0).
void LogEnd(int status, int64_t seconds, int columns = 0, int rows = 0);

// "tarifex: TEXT" on standard error, never on the caller's line, and in the
// log when there is one; status 2.
[[noreturn]] void RefuseText(const char* text);
[[noreturn]] void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RefuseWith(const DropFileError& error);

// --connect HOST:PORT, the host in brackets for IPv6 ([::1]:2323): its
// addresses (freeaddrinfo when done); refused when it is no such thing or
// names no host.
addrinfo* LookUpBoard(const char* target);
// How long --connect waits for the board: 10 s, or the idle time-out when
// shorter, for a board that never answers is as gone as a caller who never
// types.
int64_t ConnectWaitMs(int64_t idleSeconds);

// The platform's: appends one line to the open log, nullptr when all of it
// went, LogLineCutShort when only its beginning did, else why not.
inline constexpr char LogLineCutShort[] = "a line was cut short";
const char* AppendToLog(const char* line, std::size_t size);
unsigned long ProcessId();

#include "door/RloginLine.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "console/PosixLine.h"
#include "door/SessionLog.h"

RloginStart StartRloginLine(int input, int output, int64_t waitMs) {
    RloginHeader header{};
    RloginHeaderStatus status = RloginHeaderStatus::More;
    int64_t deadline = MonotonicMs() + waitMs;
    int taken = 0;
    // A byte at a time: nothing after the header is taken off the line, and
    // a flood stops at the limits.
    while (status == RloginHeaderStatus::More) {
        if (MonotonicMs() >= deadline)
            Refuse("rlogin: no whole header within %lld s (%d bytes came)", static_cast<long long>((waitMs + 999) / 1000),
                   taken);
        pollfd ready{input, POLLIN, 0};
        int events = poll(&ready, 1, PollTimeoutUntil(deadline));
        if (events < 0 && errno != EINTR) Refuse("rlogin: the line failed before the header ended");
        if (events <= 0) continue;
        uint8_t byte = 0;
        ssize_t n = read(input, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) Refuse("rlogin: the caller left before the header ended (%d bytes came)", taken);
        ++taken;
        TakeRloginHeader(header, &byte, 1, &status);
    }
    if (status == RloginHeaderStatus::FirstNotEmpty) Refuse("rlogin: not an RLogin header (no NUL first)");
    if (status == RloginHeaderStatus::TooLong)
        Refuse("rlogin: header string %d longer than %d bytes", header.Field,
               header.Field == 3 ? RloginMaxTerminal : RloginMaxName);

    // The one NUL that takes the header, then the urgent byte that asks for
    // the window size; a line that is no socket has no urgent data.
    const uint8_t zero = 0;
    ssize_t sent = send(output, &zero, 1, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK) sent = write(output, &zero, 1);
    if (sent != 1) Refuse("rlogin: the caller left at the header's answer");
    send(output, &RloginWindowRequest, 1, MSG_OOB | MSG_NOSIGNAL);
    return {SplitRloginTerminal(header.Terminal), ReadRloginCaller(header)};
}

namespace {

// The window lines follow the caller's line, which follows the log's start
// line: what the client told while it was asked waits until then.
struct WindowLine {
    bool Due, Written;
    int Columns, Rows;
};
WindowLine SizeLine, IgnoredLine;
bool CallerLogged;

void WriteWindowLine(WindowLine& line, bool ignored) {
    if (!line.Due || line.Written) return;
    line.Written = true;
    if (ignored) LogLine("rlogin: window change %dx%d ignored", line.Columns, line.Rows);
    else LogLine("client window=%dx%d", line.Columns, line.Rows);
}

}  // namespace

void LogRloginWindow(int columns, int rows, bool ignored) {
    WindowLine& line = ignored ? IgnoredLine : SizeLine;
    if (!line.Due) line = {true, false, columns, rows};
    if (CallerLogged) WriteWindowLine(line, ignored);
}

void LogRloginCaller(const RloginStart& start) {
    LogLine("rlogin caller=%s board=%s names=%s speed=%ld", start.Caller.Caller, start.Caller.Board,
            RloginNamesName(start.Caller.Form), start.Terminal.Speed);
    CallerLogged = true;
    WriteWindowLine(SizeLine, false);
    WriteWindowLine(IgnoredLine, true);
}

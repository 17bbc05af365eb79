#include "door/DoorDevice.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/Console.h"
#include "console/PosixLine.h"
#include "console/Presenter.h"
#include "door/Telnet.h"

namespace {

// ---- State -----------------------------------------------------------------

DoorLine Line;                      // fixed at open
bool OutputIsSocket;                // send() with per-call flags, leaving the shared descriptor's own alone
bool HungUp;                        // the line has ended: nothing more is read or sent
bool Restoring;                     // giving the line back: sends wait a bounded time only
TelnetDecoder Telnet;
int Columns, Rows;                  // the client's size as last reported

volatile sig_atomic_t BreakFlag;    // SIGHUP, SIGTERM or SIGINT; stays set
volatile sig_atomic_t RepaintFlag;  // a NAWS report since the last Read
int WakeRead = -1, WakeWrite = -1;  // self-pipe: a signal wakes a wait in poll

// A write blocked on a line that takes nothing waits this long once the run
// is ending, so that the end is never held up by the caller.
constexpr int EndingWriteMs = 1000;

void OnBreak(int) {
    int saved = errno;
    if (BreakFlag) _exit(BreakExitStatus);  // the first was never acted on: stuck, so leave now
    BreakFlag = 1;
    char byte = 0;
    ssize_t ignored = write(WakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
}

// ---- Sending -----------------------------------------------------------------

bool LineGone(short revents) { return (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Sends all bytes as they are; 0 or errno. While it waits for room it
// watches the input for the line's end, and a Ctrl+Break stops it.
int SendRaw(const uint8_t* bytes, std::size_t count) {
    bool ending = BreakFlag || Restoring;
    int64_t deadline = ending ? MonotonicMs() + EndingWriteMs : -1;
    int64_t stalledSince = -1;  // since when no byte has gone out
    while (count > 0) {
        if (HungUp) return EPIPE;
        ssize_t n = OutputIsSocket ? send(Line.Output, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : write(Line.Output, bytes, std::min<std::size_t>(count, 4096));
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            stalledSince = -1;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            int error = errno;
            if (error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == EBADF) HungUp = true;
            return error;
        }
        if (n == 0) return EIO;
        int64_t now = MonotonicMs();
        if (stalledSince < 0) stalledSince = now;
        int64_t until = deadline;
        if (Line.StallMs > 0 && (until < 0 || stalledSince + Line.StallMs < until)) until = stalledSince + Line.StallMs;
        int wait = -1;
        if (until >= 0) {
            if (until <= now) {
                if (until == deadline) return ETIMEDOUT;
                HungUp = true;  // the caller has stopped reading for good
                return EPIPE;
            }
            wait = static_cast<int>(until - now);
        }
        pollfd ready[3] = {{Line.Output, POLLOUT, 0}, {Line.Input, POLLRDHUP, 0}, {WakeRead, POLLIN, 0}};
        if (poll(ready, 3, wait) < 0 && errno != EINTR) return errno;
        if (LineGone(ready[1].revents) || (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            HungUp = true;
            return EPIPE;
        }
        if (ready[2].revents != 0) DrainPipe(WakeRead);
        if (BreakFlag && !ending) return EINTR;  // the console ends the run as Ctrl+Break
    }
    return 0;
}

int WriteDoor(const uint8_t* bytes, std::size_t count) {
    if (!Line.Telnet) return SendRaw(bytes, count);
    uint8_t escaped[2 * 4096];
    while (count > 0) {
        std::size_t part = std::min<std::size_t>(count, 4096);
        int error = SendRaw(escaped, EscapeTelnet(bytes, part, escaped));
        if (error != 0) return error;
        bytes += part;
        count -= part;
    }
    return 0;
}

// ---- Reading -----------------------------------------------------------------

int ReadDoor(uint8_t* buffer, int capacity, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
    uint8_t raw[4096];
    for (;;) {
        if (BreakFlag) return ReadBreak;
        if (HungUp) return ReadClosed;
        if (RepaintFlag) {
            RepaintFlag = 0;
            return ReadRepaint;
        }
        int wait = PollTimeoutUntil(deadline);
        pollfd ready[2] = {{Line.Input, POLLIN | POLLRDHUP, 0}, {WakeRead, POLLIN, 0}};
        int events = poll(ready, 2, wait);
        if (events < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ReadClosed;
        }
        if (events == 0) return ReadTimedOut;
        if (ready[1].revents != 0) DrainPipe(WakeRead);
        if (ready[0].revents == 0) continue;
        if (ready[0].revents & POLLNVAL) {
            HungUp = true;
            continue;
        }
        std::size_t want = static_cast<std::size_t>(std::min<int>(capacity, sizeof raw));
        ssize_t n = read(Line.Input, Line.Telnet ? raw : buffer, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            // The end of input on a line is its end: the caller has gone.
            HungUp = true;
            continue;
        }
        if (!Line.Telnet) return static_cast<int>(n);
        uint8_t reply[TelnetReplyCapacity(sizeof raw)];
        int replyLength = 0;
        TelnetEvents report{};
        int data = DecodeTelnet(Telnet, raw, static_cast<int>(n), buffer, reply, &replyLength, report);
        if (replyLength > 0) SendRaw(reply, static_cast<std::size_t>(replyLength));  // a failure shows at the next write
        if (report.Resized) {
            Columns = report.Columns;
            Rows = report.Rows;
            RepaintFlag = 1;
        }
        if (data > 0) return data;
    }
}

// The line's end counts as a hang-up, which the console takes as Ctrl+Break.
bool BreakDoor() { return BreakFlag != 0 || HungUp; }

void SizeDoor(int* columns, int* rows) {
    *columns = Columns;
    *rows = Rows;
}

void RestoreDoor() {
    if (Restoring) return;
    Restoring = true;
    SendRaw(reinterpret_cast<const uint8_t*>(RestoreSequence), sizeof RestoreSequence - 1);
}

void ReportDoor(const char* text, bool outputFailed) {
    std::size_t length = std::strlen(text);
    Restoring = true;
    int error = SendRaw(reinterpret_cast<const uint8_t*>(text), length);
    if (outputFailed || error != 0) {
        ssize_t ignored = write(STDERR_FILENO, text, length);
        (void)ignored;
    }
}

[[noreturn]] void ExitDoor(int status) { std::_Exit(status); }

Device Door = {ReadDoor, WriteDoor, MonotonicMs, BreakDoor, SizeDoor, RestoreDoor, ReportDoor, ExitDoor,
               OutputEncoding::Cp437, 200, ColourMode::Standard};

}  // namespace

const Device& OpenDoorDevice(const DoorLine& line) {
    static bool opened;
    if (opened) return Door;
    opened = true;
    Line = line;
    Door.Encoding = line.Encoding;
    Columns = line.Columns;
    Rows = line.Rows;
    struct stat status{};
    OutputIsSocket = fstat(line.Output, &status) == 0 && S_ISSOCK(status.st_mode);

    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        WakeRead = AboveStandardStreams(wake[0]);
        WakeWrite = AboveStandardStreams(wake[1]);
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        if (IgnoredAtStart(number)) continue;
        struct sigaction action{};
        action.sa_handler = OnBreak;
        action.sa_flags = SA_RESTART;
        sigfillset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    if (line.Telnet) {
        uint8_t offers[TelnetOffersSize];
        StartTelnet(Telnet, offers);
        SendRaw(offers, sizeof offers);
    }
    return Door;
}

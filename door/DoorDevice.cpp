#include "door/DoorDevice.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/Console.h"
#include "console/CursorReport.h"
#include "console/PosixLine.h"
#include "console/Presenter.h"
#include "door/Limits.h"
#include "door/RloginLine.h"
#include "door/Telnet.h"

namespace {

// ---- State -----------------------------------------------------------------

DoorLine Line;                      // fixed at open
bool OutputIsSocket;                // send() with per-call flags, leaving the shared descriptor's own alone
bool HungUp;                        // the line has ended: nothing more is read or sent
bool Restoring;                     // giving the line back: sends wait a bounded time only
TelnetDecoder Telnet;
RloginDecoder Rlogin;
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
    return Line.Telnet ? SendTelnetData(SendRaw, bytes, count) : SendRaw(bytes, count);
}

// ---- Reading -----------------------------------------------------------------

// Keys typed while the client was asked for its character set: handed out by
// the first Reads, before anything newer.
uint8_t EarlyKeys[256];
int EarlyKeyStart, EarlyKeyCount;
DoorClient Client;
// The client was asked and had not answered in time: until then a whole
// late answer is still taken off the input, lest it arrive as keys.
int64_t LateAnswerUntil = -1;

// RLogin keys from count bytes read (none: those still held), at most
// capacity; a window change sets the size and asks for a repaint.
int TakeRloginKeys(const uint8_t* bytes, int count, uint8_t* buffer, int capacity) {
    RloginEvents report{};
    int data = DecodeRloginInto(Rlogin, bytes, count, buffer, capacity, report);
    if (report.Resized) {
        LogRloginWindow(report.Columns, report.Rows, false);
        Columns = report.Columns;
        Rows = report.Rows;
        RepaintFlag = 1;
    }
    if (report.Ignored > 0) LogRloginWindow(report.IgnoredColumns, report.IgnoredRows, true);
    return data;
}

// One wait of up to wait ms (-1: without end) and what came: the count of
// data bytes stored (0 when only commands or nothing came), or ReadClosed or
// ReadBreak. Telnet answers go out, a NAWS report sets the size and asks for
// a repaint, a terminal type is kept.
int TakeInput(uint8_t* buffer, int capacity, int wait) {
    if (BreakFlag) return ReadBreak;
    if (HungUp) return ReadClosed;
    if (Line.Rlogin && RloginKeysHeld(Rlogin)) return TakeRloginKeys(nullptr, 0, buffer, capacity);
    pollfd ready[2] = {{Line.Input, POLLIN | POLLRDHUP, 0}, {WakeRead, POLLIN, 0}};
    int events = poll(ready, 2, wait);
    if (events < 0) return errno == EINTR || errno == EAGAIN ? 0 : ReadClosed;
    if (events == 0) return 0;
    if (ready[1].revents != 0) DrainPipe(WakeRead);
    if (ready[0].revents == 0) return 0;
    if (ready[0].revents & POLLNVAL) {
        HungUp = true;
        return ReadClosed;
    }
    uint8_t raw[4096];
    std::size_t want = static_cast<std::size_t>(std::min<int>(capacity, sizeof raw));
    ssize_t n = read(Line.Input, Line.Telnet || Line.Rlogin ? raw : buffer, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n <= 0) {
        // The end of input on a line is its end: the caller has gone.
        HungUp = true;
        return ReadClosed;
    }
    if (Line.Rlogin) return TakeRloginKeys(raw, static_cast<int>(n), buffer, capacity);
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
    if (report.TerminalType[0] != '\0') std::memcpy(Client.TerminalType, report.TerminalType, sizeof Client.TerminalType);
    return data;
}

int ReadDoor(uint8_t* buffer, int capacity, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
    for (;;) {
        if (BreakFlag) return ReadBreak;
        if (HungUp) return ReadClosed;
        if (EarlyKeyCount > 0) {
            int n = std::min(EarlyKeyCount, capacity);
            std::memcpy(buffer, EarlyKeys + EarlyKeyStart, static_cast<std::size_t>(n));
            EarlyKeyStart += n;
            EarlyKeyCount -= n;
            return n;
        }
        if (RepaintFlag) {
            RepaintFlag = 0;
            return ReadRepaint;
        }
        int data = TakeInput(buffer, capacity, PollTimeoutUntil(deadline));
        if (data > 0 && LateAnswerUntil >= 0) {
            CursorReport late = FindCursorReport(buffer, data);
            if (late.At >= 0 || MonotonicMs() > LateAnswerUntil) LateAnswerUntil = -1;
            data = RemoveCursorReport(buffer, data, late);
        }
        if (data != 0) return data;
        if (deadline >= 0 && MonotonicMs() >= deadline && !RepaintFlag) return ReadTimedOut;
    }
}

// How long the client has to answer the offers of echo and character mode
// before the question goes out (its answer must not be echoed by the
// client), and then the question itself: a telnet client answers at once,
// but a network may take a few hundred ms each way.
constexpr int SettleWaitMs = 500;
constexpr int AnswerWaitMs = 1000;
constexpr int LateAnswerMs = 10000;

bool Pending(OptionState state) { return state == OptionState::WantYes; }

// Asks the client for its character set (AskEncoding) and says which.
OutputEncoding AskEncoding() {
    int64_t settleBy = MonotonicMs() + SettleWaitMs;
    int count = 0;
    auto take = [&count](int64_t until) {
        int n = TakeInput(EarlyKeys + count, static_cast<int>(sizeof EarlyKeys) - count, PollTimeoutUntil(until));
        if (n > 0) count += n;
        return n >= 0 && count < static_cast<int>(sizeof EarlyKeys);
    };
    while ((Pending(Telnet.Us[TelnetEcho]) || Pending(Telnet.Us[TelnetSga])) && MonotonicMs() < settleBy)
        if (!take(settleBy)) break;
    SendRaw(reinterpret_cast<const uint8_t*>(Utf8Question), sizeof Utf8Question - 1);
    int64_t answerBy = MonotonicMs() + AnswerWaitMs;
    CursorReport answer;
    for (;;) {
        answer = FindCursorReport(EarlyKeys, count);
        // A client that agreed to tell its type answers before its cursor report.
        bool typeDue = Telnet.Him[TelnetTerminalType] == OptionState::Yes && Client.TerminalType[0] == '\0';
        if ((answer.At >= 0 && !typeDue) || MonotonicMs() >= answerBy) break;
        if (!take(answerBy)) break;
    }
    SendRaw(reinterpret_cast<const uint8_t*>(Utf8QuestionErase), sizeof Utf8QuestionErase - 1);
    EarlyKeyStart = 0;
    EarlyKeyCount = RemoveCursorReport(EarlyKeys, count, answer);
    if (answer.At < 0) LateAnswerUntil = MonotonicMs() + LateAnswerMs;
    // The size came with the answers, before anything is drawn.
    RepaintFlag = 0;
    Client.AnswerColumn = answer.At >= 0 ? answer.Column : 0;
    if (IsBbsTerminalType(Client.TerminalType)) {
        Client.ChosenBy = "terminal-type";
        return OutputEncoding::Cp437;
    }
    Client.ChosenBy = answer.At >= 0 ? "probe" : "no-answer";
    return Client.AnswerColumn == 2 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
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

// The line held open after the program's own end, until LingerMs have
// passed or the caller hangs up; what the caller types meanwhile is dropped.
void Linger() {
    int64_t until = MonotonicMs() + Line.LingerMs;
    uint8_t ignored[256];
    while (!BreakFlag && TakeInput(ignored, sizeof ignored, PollTimeoutUntil(until)) >= 0 && MonotonicMs() < until) {}
}

[[noreturn]] void ExitDoor(int status) {
    bool ownEnd = status == 0 || status == IdleExitStatus || status == TimeUpExitStatus;
    if (ownEnd && Line.LingerMs > 0 && !HungUp && !BreakFlag) Linger();
    std::_Exit(status);
}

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
        if (line.AskEncoding) Door.Encoding = AskEncoding();
    }
    if (line.Rlogin) {
        std::snprintf(Client.TerminalType, sizeof Client.TerminalType, "%s", line.TerminalType);
        if (line.AskEncoding) Door.Encoding = AskEncoding();
    }
    return Door;
}

const DoorClient& AskedClient() { return Client; }

bool IsBbsTerminalType(const char* name) {
    constexpr const char* BbsTypes[] = {"ansi", "ansi-bbs", "pcansi", "scoansi", "syncterm", "cp437"};
    for (const char* type : BbsTypes)
        if (strcasecmp(name, type) == 0) return true;
    return false;
}

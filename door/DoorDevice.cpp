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
#include "door/SessionLog.h"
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

// Keys that came while the client was asked for its character set, and
// after the answer was looked for: handed out by the first Reads, before
// anything newer.
WaitingKeys Early;
DoorClient Client;
// The answer to the question, looked for in all that comes until it is
// found or LateAnswerMs have passed; a late one that says UTF-8 switches
// the session to it.
AnswerWatch Answer;
bool AnswerDecides;          // the answer chooses the encoding (no BBS terminal type)
OutputEncoding Encoding;     // what the line takes as far as known
// A storm of window sizes repaints at most this often, on the last size.
constexpr int RepaintGapMs = 100;
int64_t LastRepaintAt = -1;
int PaintedColumns, PaintedRows;  // the size at the last repaint handed out
bool SizeTold;               // a NAWS report has come

// RLogin keys from count bytes read (none: those still held), at most
// capacity; a window change of a new size sets it and asks for a repaint.
int TakeRloginKeys(const uint8_t* bytes, int count, uint8_t* buffer, int capacity) {
    RloginEvents report{};
    int data = DecodeRloginInto(Rlogin, bytes, count, buffer, capacity, report);
    if (report.Resized) LogRloginWindow(report.Columns, report.Rows, false);
    if (report.Resized && (report.Columns != Columns || report.Rows != Rows)) {
        Columns = report.Columns;
        Rows = report.Rows;
        RepaintFlag = 1;
    }
    if (report.Ignored > 0) LogRloginWindow(report.IgnoredColumns, report.IgnoredRows, true);
    return data;
}

// One wait of up to wait ms (-1: without end) and what came: the count of
// data bytes stored (0 when only commands or nothing came), or ReadClosed or
// ReadBreak. Telnet answers go out, a NAWS report of a new size sets it and
// asks for a repaint, a terminal type is kept. capacity is above 0.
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
    std::size_t want = static_cast<std::size_t>(std::clamp<int>(capacity, 1, sizeof raw));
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
    if (report.Resized) SizeTold = true;
    // A report of the size in use changes nothing and costs nothing.
    if (report.Resized && (report.Columns != Columns || report.Rows != Rows)) {
        Columns = report.Columns;
        Rows = report.Rows;
        RepaintFlag = 1;
    }
    if (report.TerminalType[0] != '\0') std::memcpy(Client.TerminalType, report.TerminalType, sizeof Client.TerminalType);
    return data;
}

// A late answer that says UTF-8, on a line that was given CP437 for want
// of one: the console repaints in UTF-8.
void TakeLateAnswer() {
    if (!AnswerDecides || Encoding == OutputEncoding::Utf8 || !Answer.Found) return;
    Client.AnswerColumn = Answer.Column;
    if (Answer.Column != 2) return;
    Encoding = OutputEncoding::Utf8;
    LogLine("client late answer-column=%d encoding=utf8", Answer.Column);
    RepaintFlag = 1;
    LastRepaintAt = -1;
}

// Reads what waits into the keys, through the watch for the answer while it
// is open; waits up to wait ms. Returns as TakeInput.
int TakeIntoWatch(int wait) {
    uint8_t data[4096], keys[sizeof data + AnswerHeldMax];
    int64_t due = AnswerWatchDue(Answer);
    if (due >= 0) wait = wait < 0 ? PollTimeoutUntil(due) : std::min(wait, PollTimeoutUntil(due));
    int n = TakeInput(data, sizeof data, wait);
    int64_t now = MonotonicMs();
    int count = n > 0 ? WatchAnswer(Answer, data, n, now, keys) : SettleAnswerWatch(Answer, now, keys);
    AddWaitingKeys(Early, keys, count);
    if (Answer.Found) TakeLateAnswer();
    return n;
}

int ReadDoor(uint8_t* buffer, int capacity, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
    for (;;) {
        if (BreakFlag) return ReadBreak;
        if (HungUp) return ReadClosed;
        if (Early.Count > 0) return TakeWaitingKeys(Early, buffer, capacity);
        int64_t now = MonotonicMs();
        if (RepaintFlag && (LastRepaintAt < 0 || now >= LastRepaintAt + RepaintGapMs)) {
            RepaintFlag = 0;
            // Back at the size painted last, within the gap: nothing to do.
            if (LastRepaintAt >= 0 && Columns == PaintedColumns && Rows == PaintedRows) continue;
            LastRepaintAt = now;
            PaintedColumns = Columns;
            PaintedRows = Rows;
            return ReadRepaint;
        }
        int64_t until = deadline;
        if (RepaintFlag && (until < 0 || LastRepaintAt + RepaintGapMs < until)) until = LastRepaintAt + RepaintGapMs;
        int wait = PollTimeoutUntil(until);
        if (AnswerWatchActive(Answer, now)) {
            int n = TakeIntoWatch(wait);  // its keys are handed out above
            if (n < 0) return n;
            if (Early.Count > 0) continue;
        } else {
            int data = TakeInput(buffer, capacity, wait);
            if (data != 0) return data;
        }
        if (deadline >= 0 && MonotonicMs() >= deadline && !RepaintFlag) return ReadTimedOut;
    }
}

// How long the client has to answer the question, sent with the offers: a
// telnet client answers at once, but a network may take a few hundred ms
// each way. A later answer still counts (TakeLateAnswer).
constexpr int AnswerWaitMs = 800;
constexpr int LateAnswerMs = 10000;
// On a line not asked, how long the client may take to tell its size.
constexpr int SizeWaitMs = 250;

bool Pending(OptionState state) { return state == OptionState::WantYes; }

// The client has not yet said whether it tells its window size, or agreed
// and not yet told it.
bool SizeDue() {
    return Pending(Telnet.Him[TelnetNaws]) || (Telnet.Him[TelnetNaws] == OptionState::Yes && !SizeTold);
}

// What has come before the question went out: keys, whatever they look like.
void TakeWhatWaits() {
    uint8_t data[4096];
    for (int reads = 0; reads < 64; ++reads) {
        pollfd ready{Line.Input, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return;
        int n = TakeInput(data, sizeof data, 0);
        if (n < 0) return;
        AddWaitingKeys(Early, data, n);
    }
}

// Asks the client for its character set (AskEncoding) and says which.
OutputEncoding AskEncoding() {
    TakeWhatWaits();
    SendRaw(reinterpret_cast<const uint8_t*>(Utf8Question), sizeof Utf8Question - 1);
    int64_t now = MonotonicMs(), answerBy = now + AnswerWaitMs;
    OpenAnswerWatch(Answer, now, LateAnswerMs);
    for (;;) {
        // A client that agreed to tell its type and size tells them with its answer.
        bool typeDue = Telnet.Him[TelnetTerminalType] == OptionState::Yes && Client.TerminalType[0] == '\0';
        if ((Answer.Found && !typeDue && !SizeDue()) || MonotonicMs() >= answerBy) break;
        if (TakeIntoWatch(PollTimeoutUntil(answerBy)) < 0) break;
    }
    SendRaw(reinterpret_cast<const uint8_t*>(Utf8QuestionErase), sizeof Utf8QuestionErase - 1);
    Client.Dropped = Early.Dropped;
    Client.AnswerColumn = Answer.Found ? Answer.Column : 0;
    if (IsBbsTerminalType(Client.TerminalType)) {
        Client.ChosenBy = "terminal-type";
        return OutputEncoding::Cp437;
    }
    Client.ChosenBy = Answer.Found ? "probe" : "no-answer";
    AnswerDecides = !Answer.Found;
    return Client.AnswerColumn == 2 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
}

// A line not asked: the window size the client tells at once, before
// anything is drawn.
void WaitForSize() {
    int64_t until = MonotonicMs() + SizeWaitMs;
    uint8_t data[4096];
    while (SizeDue() && MonotonicMs() < until) {
        int n = TakeInput(data, sizeof data, PollTimeoutUntil(until));
        if (n < 0) return;
        AddWaitingKeys(Early, data, n);
    }
}

OutputEncoding EncodingDoor() { return Encoding; }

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
    Door.EncodingNow = EncodingDoor;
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
        else WaitForSize();
        // The size came with the answers, before anything is drawn.
        RepaintFlag = 0;
    }
    if (line.Rlogin) {
        std::snprintf(Client.TerminalType, sizeof Client.TerminalType, "%s", line.TerminalType);
        if (line.AskEncoding) Door.Encoding = AskEncoding();
    }
    Encoding = Door.Encoding;
    PaintedColumns = Columns;
    PaintedRows = Rows;
    return Door;
}

const DoorClient& AskedClient() { return Client; }

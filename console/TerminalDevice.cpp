#include "console/TerminalDevice.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console/Console.h"
#include "console/CursorReport.h"
#include "console/PosixLine.h"
#include "console/Presenter.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// State. The signal handlers read and write the sig_atomic_t flags and use
// the settings below, which are fixed before any handler is installed.

bool InputEnded;        // a pipe or file input reached its end: only signals are waited for
bool InputIsTerminal;   // standard input is a terminal: raw mode, settings to give back
bool OutputIsTerminal;  // standard output is a terminal: its size is asked for
termios Original;       // the terminal's settings as found at start
termios Raw;            // the settings while the program runs

volatile sig_atomic_t Running;      // between open and the final Restore: a resume takes the terminal again
volatile sig_atomic_t Taken;        // raw settings and our sequences in force: giving back has work to do
volatile sig_atomic_t BreakFlag;    // Ctrl+Break from outside; stays set, the console ends the run
volatile sig_atomic_t RepaintFlag;  // resized or resumed since the last Read

int WakeRead = -1, WakeWrite = -1;  // self-pipe: a signal wakes a Read blocked in poll

// Keys typed while the terminal was asked for its character set: handed out
// by the first Reads, before anything newer. The answer is watched for a
// while after the wait: a late one is taken off, and one that says UTF-8
// switches the output to it.
WaitingKeys Early;
AnswerWatch Answer;
bool AnswerDecides;     // no answer in time: a late one still chooses
OutputEncoding Encoding;

// A stack of its own for the fatal signals: a stack overflow still gives the
// terminal back.
alignas(16) char SignalStack[64 * 1024];

// ---------------------------------------------------------------------------
// Low-level output, safe in a signal handler.

// Writes all bytes, over partial writes and interrupted calls; 0 or errno.
// A descriptor left non-blocking by whoever opened it is waited on, except
// from a signal handler (mayWait false), which must not hang on it.
int WriteAll(int fd, const void* data, std::size_t count, bool mayWait) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && mayWait) {
                pollfd out{fd, POLLOUT, 0};
                if (poll(&out, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
            return errno;
        }
        if (n == 0) return EIO;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The sequences first, while our output settings still hold, then the
// terminal's own settings. Runs at most once per taking.
void GiveBack(int when, bool mayWait) {
    if (!Taken) return;
    Taken = 0;
    if (mayWait) {
        WriteAll(STDOUT_FILENO, RestoreSequence, sizeof RestoreSequence - 1, true);
    } else {
        // A signal handler must not hang on a line that takes nothing: send
        // what fits, then put the flags back, which the shell shares.
        int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
        WriteAll(STDOUT_FILENO, RestoreSequence, sizeof RestoreSequence - 1, false);
        if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
    }
    if (InputIsTerminal) tcsetattr(STDIN_FILENO, when, &Original);
}

void TakeTerminal() {
    if (InputIsTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &Raw);
    Taken = 1;
}

void Wake() {
    char byte = 0;
    ssize_t ignored = write(WakeWrite, &byte, 1);  // a full pipe already wakes
    (void)ignored;
}

// ---------------------------------------------------------------------------
// Signal handlers: flags, the self-pipe, the prebuilt restore sequence and
// tcsetattr only.

void OnBreak(int) {
    int saved = errno;
    if (BreakFlag) {
        // The first one was not acted on: the program is stuck in a write on a
        // line that takes nothing. Give the terminal back and leave now.
        GiveBack(TCSANOW, false);
        _exit(BreakExitStatus);
    }
    BreakFlag = 1;
    Wake();
    errno = saved;
}

void OnResize(int) {
    int saved = errno;
    RepaintFlag = 1;
    Wake();
    errno = saved;
}

void Resume() {
    if (!Running) return;
    // Continued in the background, the program leaves the terminal to the
    // shell; its next key read stops it until it is brought to the front.
    pid_t front = InputIsTerminal ? tcgetpgrp(STDIN_FILENO) : -1;
    if (front < 0 || front == getpgrp()) {
        TakeTerminal();
        RepaintFlag = 1;
    }
    Wake();
}

void OnContinue(int) {
    int saved = errno;
    Resume();  // also after a SIGSTOP, which no handler sees: the shell may have changed the settings
    errno = saved;
}

void Install(int number, void (*handler)(int), int flags) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigfillset(&action.sa_mask);  // no handler interrupts another
    sigaction(number, &action, nullptr);
}

void OnStop(int number) {
    int saved = errno;
    GiveBack(TCSANOW, false);
    // Stop for real: the default action, unblocked for the moment.
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(number, &standard, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, number);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(number);
    // Here after SIGCONT.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    Install(number, OnStop, 0);
    Resume();
    errno = saved;
}

void OnFatal(int number) {
    GiveBack(TCSANOW, false);
    // SA_RESETHAND has put the default action back: raised again, the signal
    // ends the process once this handler returns (a fault would recur anyway).
    raise(number);
}

// Signals that end a process by default; each gives the terminal back first.
constexpr int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,    SIGILL, SIGQUIT, SIGTRAP,
                                SIGSYS,  SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};
constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

void InstallHandlers() {
    stack_t stack{};
    stack.ss_sp = SignalStack;
    stack.ss_size = sizeof SignalStack;
    sigaltstack(&stack, nullptr);

    // A caller that ignores these (nohup, a shell without job control) keeps
    // them ignored. None restarts a call it interrupts: each must end the
    // read that waits for a key (ReadTerminal), which no self-pipe wakes.
    for (int number : BreakSignals)
        if (!IgnoredAtStart(number)) Install(number, OnBreak, 0);
    if (!IgnoredAtStart(SIGTSTP)) Install(SIGTSTP, OnStop, 0);
    // No restart: a read stopped in the background (SIGTTIN) must come back
    // on the return to the front, so that the repaint is not left waiting.
    Install(SIGCONT, OnContinue, 0);
    Install(SIGWINCH, OnResize, 0);
    for (int number : FatalSignals) Install(number, OnFatal, SA_RESETHAND | SA_ONSTACK);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report ends the process its own way.
    __sanitizer_set_death_callback([] { GiveBack(TCSANOW, false); });
#endif
}

// ---------------------------------------------------------------------------
// The device operations.

// Continued in the background: stop until brought to the front, as a job
// that touches its terminal does. Where nobody does job control the stop is
// refused, and the program simply goes on.
void StopInTheBackground(int number) {
    if (Running && !Taken && InputIsTerminal && !IgnoredAtStart(number)) raise(number);
}

// The most bytes read at once while the answer is watched for.
constexpr int LateReadMax = 256;

// Bytes read while the answer is still watched for (count 0: none came in
// time) go through the watch to the early keys; true when it gave some, or
// the answer.
bool WatchLate(const uint8_t* bytes, int count) {
    uint8_t keys[LateReadMax + AnswerHeldMax];
    int64_t now = MonotonicMs();
    bool found = Answer.Found;
    int n = count > 0 ? WatchAnswer(Answer, bytes, count, now, keys) : SettleAnswerWatch(Answer, now, keys);
    AddWaitingKeys(Early, keys, n);
    if (!found && Answer.Found && AnswerDecides && Answer.Column == 2) {
        Encoding = OutputEncoding::Utf8;
        RepaintFlag = 1;
    }
    return n > 0 || Answer.Found != found;
}

OutputEncoding EncodingTerminal() { return Encoding; }

int ReadTerminal(uint8_t* buffer, int capacity, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
    // A read found nothing: poll once, without waiting (the terminal's time
    // ran out, or it hung up), or until input comes (a descriptor that
    // someone made non-blocking).
    bool pollOnce = false;
    int pollWait = 0;
    for (;;) {
        StopInTheBackground(SIGTTIN);
        if (BreakFlag) return ReadBreak;
        if (Early.Count > 0) return TakeWaitingKeys(Early, buffer, capacity);
        if (RepaintFlag) {
            RepaintFlag = 0;
            return ReadRepaint;
        }
        int wait = PollTimeoutUntil(deadline);
        bool watching = AnswerWatchActive(Answer, MonotonicMs());
        if (watching && AnswerWatchDue(Answer) >= 0) {
            int due = PollTimeoutUntil(AnswerWatchDue(Answer));
            wait = wait < 0 ? due : std::min(wait, due);
        }
        if (!watching && timeoutMs < 0 && InputIsTerminal && !pollOnce) {
            // A wait for a key without end is one read (VMIN 0, VTIME): it
            // returns as soon as a byte is there, a signal ends it, and a
            // signal just before it is seen when the terminal's time runs out.
            ssize_t n = read(STDIN_FILENO, buffer, static_cast<std::size_t>(capacity));
            if (n > 0) return static_cast<int>(n);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return ReadClosed;
            pollOnce = true;
            pollWait = n == 0 ? 0 : -1;
            continue;
        }
        if (pollOnce) wait = pollWait;
        pollOnce = false;
        // poll skips a negative descriptor: an ended input is not looked at again.
        pollfd ready[2] = {{InputEnded ? -1 : STDIN_FILENO, POLLIN, 0}, {WakeRead, POLLIN, 0}};
        int events = poll(ready, 2, wait);
        if (events < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ReadClosed;
        }
        if (events == 0 && watching && WatchLate(nullptr, 0)) continue;
        if (events == 0 && timeoutMs < 0 && !InputEnded) continue;
        if (events == 0) return InputEnded ? ReadEnded : ReadTimedOut;
        if (ready[1].revents != 0) DrainPipe(WakeRead);
        short in = ready[0].revents;
        if (in & POLLNVAL) return ReadClosed;
        if (in & (POLLIN | POLLHUP | POLLERR)) {
            // After a hang-up, read gives what is left, then 0 or an error.
            // While watched, no more than the watch takes at once.
            int room = watching ? std::min(capacity, LateReadMax) : capacity;
            ssize_t n = read(STDIN_FILENO, buffer, static_cast<std::size_t>(room));
            if (n > 0 && watching) {
                WatchLate(buffer, static_cast<int>(n));
                continue;
            }
            if (n > 0) return static_cast<int>(n);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // A terminal in raw mode has no end of input: 0 there is a
            // hang-up, or the byte poll saw was read by someone else.
            if (n == 0 && InputIsTerminal && (in & (POLLHUP | POLLERR)) == 0) continue;
            if (n == 0 && !InputIsTerminal) {
                InputEnded = true;
                return ReadEnded;
            }
            return ReadClosed;
        }
    }
}

int WriteTerminal(const uint8_t* bytes, std::size_t count) {
    if (Running && !Taken) {
        // In the background the terminal is the shell's. Stop, as a job that
        // touches its terminal does, so that "fg" continues the program and
        // it repaints; this update was made for a screen the shell has since
        // written over, so it is dropped either way.
        StopInTheBackground(SIGTTOU);
        return 0;
    }
    int error = WriteAll(STDOUT_FILENO, bytes, count, true);
    // The terminal we read from hung up under the write: that is the hang-up,
    // which counts as Ctrl+Break, even before its SIGHUP arrives.
    if (error != 0 && InputIsTerminal) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 0) > 0 && (in.revents & POLLHUP) != 0) BreakFlag = 1;
    }
    return error;
}

bool BreakTerminal() { return BreakFlag != 0; }

void SizeTerminal(int* columns, int* rows) {
    winsize size{};
    if (OutputIsTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        *columns = size.ws_col;
        *rows = size.ws_row;
    } else {
        *columns = ScreenColumns;
        *rows = ScreenRows;
    }
}

void RestoreTerminal() {
    Running = 0;
    // TCSAFLUSH: keys typed but never read do not spill into the shell.
    GiveBack(TCSAFLUSH, true);
}

bool SameFile(int a, int b) {
    struct stat first{}, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void ReportTerminal(const char* text, bool outputFailed) {
    std::size_t length = std::strlen(text);
    int error = WriteAll(STDOUT_FILENO, text, length, true);
    // Standard error too when the output failed, unless the text has just
    // reached that very terminal or file through standard output.
    if (outputFailed && (error != 0 || !SameFile(STDOUT_FILENO, STDERR_FILENO)))
        WriteAll(STDERR_FILENO, text, length, true);
}

[[noreturn]] void ExitTerminal(int status) { std::_Exit(status); }

Device Terminal = {ReadTerminal, WriteTerminal, MonotonicMs, BreakTerminal, SizeTerminal,
                   RestoreTerminal, ReportTerminal, ExitTerminal, OutputEncoding::Utf8, 50,
                   ColourMode::Standard};

bool NamesUtf8(const char* name) {
    return name != nullptr && (strcasestr(name, "UTF-8") != nullptr || strcasestr(name, "UTF8") != nullptr);
}

// What the locale says of the terminal's character set.
enum class LocaleCharset : uint8_t { Utf8, Other, Unnamed };

LocaleCharset CharsetOfLocale() {
    // The locale in force is the first of these that is set, as the C library asks them.
    constexpr const char* Variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* name = nullptr;
    for (const char* variable : Variables) {
        name = std::getenv(variable);
        if (name != nullptr && *name != '\0') break;
        name = nullptr;
    }
    // Unset, C or POSIX: nobody said what the terminal takes.
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return LocaleCharset::Unnamed;
    // A locale not installed here still tells by its name what the terminal expects.
    bool utf8 = std::setlocale(LC_CTYPE, "") != nullptr ? NamesUtf8(nl_langinfo(CODESET)) : NamesUtf8(name);
    return utf8 ? LocaleCharset::Utf8 : LocaleCharset::Other;
}

// How long a terminal has to answer the question for its cursor position,
// and how long a late answer is still taken off the input.
constexpr int ProbeWaitMs = 400;
constexpr int LateAnswerMs = 10000;

// Asks the terminal whether it takes UTF-8: a two-byte character is written
// at column 1 and the cursor position asked for (DSR 6). A UTF-8 terminal
// shows one character, so the cursor stands in column 2; any other answer,
// or none in time, means CP437. The probe's character is erased again, and
// the keys typed meanwhile are kept for the first reads.
bool TerminalTakesUtf8() {
    // What was typed before the question is keys, whatever it looks like.
    uint8_t got[LateReadMax];
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    for (int reads = 0; reads < 16 && poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0; ++reads) {
        ssize_t n = read(STDIN_FILENO, got, sizeof got);
        if (n <= 0) break;
        AddWaitingKeys(Early, got, static_cast<int>(n));
    }
    if (WriteAll(STDOUT_FILENO, Utf8Question, sizeof Utf8Question - 1, true) != 0) return false;
    int64_t now = MonotonicMs(), deadline = now + ProbeWaitMs;
    OpenAnswerWatch(Answer, now, LateAnswerMs);
    while (!Answer.Found && !BreakFlag) {
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) break;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (in.revents & POLLIN) == 0) break;
        ssize_t n = read(STDIN_FILENO, got, sizeof got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WatchLate(got, static_cast<int>(n));
    }
    WriteAll(STDOUT_FILENO, Utf8QuestionErase, sizeof Utf8QuestionErase - 1, true);
    AnswerDecides = !Answer.Found;
    return Answer.Found && Answer.Column == 2;
}

// An editor's shell buffer and the like: no cursor addressing, no colours.
bool TerminalIsDumb() {
    const char* term = std::getenv("TERM");
    return OutputIsTerminal && term != nullptr && std::strcmp(term, "dumb") == 0;
}

// Raw mode; the flags cleared are all listed here.
termios MakeRaw(termios settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON);                 // bytes as typed, no flow control
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);                        // bytes as sent
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // no echo, editing, signal keys
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 0;     // a read returns what is there, as soon as a byte is,
    settings.c_cc[VTIME] = 255;  // or after 25.5 s (the longest) with none
    return settings;
}

}  // namespace

const Device& OpenTerminalDevice(std::optional<OutputEncoding> forcedEncoding) {
    static bool opened;
    if (opened) return Terminal;
    opened = true;

    InputIsTerminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &Original) == 0;
    OutputIsTerminal = isatty(STDOUT_FILENO) != 0;
    if (TerminalIsDumb()) {
        constexpr char Refusal[] =
            "tarifex: this terminal (TERM=dumb) cannot show a full screen; run tarifex in a terminal "
            "emulator such as xterm, or set TERM to the terminal's type\n";
        WriteAll(STDERR_FILENO, Refusal, sizeof Refusal - 1, true);
        std::_Exit(CannotStartExitStatus);
    }
    LocaleCharset charset = CharsetOfLocale();
    Terminal.Encoding = charset == LocaleCharset::Utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
    if (forcedEncoding) Terminal.Encoding = *forcedEncoding;
    // A network may split a sequence that a terminal sends in one piece.
    Terminal.EscapeTimeoutMs = InputIsTerminal ? 50 : 200;
    if (InputIsTerminal) Raw = MakeRaw(Original);

    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        WakeRead = wake[0];
        WakeWrite = wake[1];
    }
    InstallHandlers();
    Running = 1;
    TakeTerminal();
    // Raw mode turns output processing off on the terminal read from: where
    // the output is that very terminal, and the settings took, LF keeps the
    // column.
    termios taken{};
    Terminal.LineFeedExact = InputIsTerminal && OutputIsTerminal && SameFile(STDIN_FILENO, STDOUT_FILENO) &&
                             tcgetattr(STDOUT_FILENO, &taken) == 0 && (taken.c_oflag & OPOST) == 0;
    // The answer comes as input: only a terminal that is both ends can be asked.
    if (!forcedEncoding && charset == LocaleCharset::Unnamed && InputIsTerminal && OutputIsTerminal && TerminalTakesUtf8())
        Terminal.Encoding = OutputEncoding::Utf8;
    Encoding = Terminal.Encoding;
    Terminal.EncodingNow = EncodingTerminal;
    Terminal.Colours = ColourModeFor(std::getenv("COLORTERM"), Terminal.Encoding);
    // Should anything leave through exit(), the terminal still comes back.
    std::atexit(RestoreTerminal);
    return Terminal;
}

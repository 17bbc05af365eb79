// The program on a real (pseudo-)terminal: raw mode while it runs, the
// terminal's own settings back on every way out, Ctrl+Break from the keyboard
// and from signals, input that is not a terminal, and failed writes.
//
// Written for any main routine that draws at once, reads keys, and ends with
// status 0 on "4" (typed ahead if need be): an intro may play first.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include "console/Presenter.h"
#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/VtermScreen.h"

namespace {

// The first update clears the terminal: from then on the program is in raw
// mode with its signal handlers in place.
constexpr std::string_view FirstUpdate = "\x1b[2J";
constexpr std::string_view Restore = RestoreSequence;
constexpr int StartMs = 3000;
constexpr int BreakMs = 3000;
constexpr int NormalEndMs = 6000;  // an intro of 2.5 s comes before the menu

void StartAndWaitForScreen(PtyProcess& run, const PtyOptions& options = {}) {
    ASSERT_TRUE(StartInPty(run, options)) << std::strerror(errno);
    ASSERT_TRUE(ReadUntil(run, FirstUpdate, StartMs)) << "no first screen; output: " << testing::PrintToString(run.Output);
}

void ExpectSettingsBack(const PtyProcess& run) {
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// "^C", then a line end, then the terminal given back with nothing after it.
void ExpectBreakShown(const PtyProcess& run) {
    std::size_t caret = run.Output.rfind("^C");
    ASSERT_NE(caret, std::string::npos) << testing::PrintToString(run.Output);
    EXPECT_NE(run.Output.find(Restore, caret), std::string::npos);
    EXPECT_TRUE(EndsWith(run.Output, Restore)) << testing::PrintToString(run.Output.substr(caret));
}

TEST(Terminal, RawWhileRunningAndGivenBackAfterTheNormalEnd) {
    PtyProcess run;
    StartAndWaitForScreen(run);
    termios raw = PtySettings(run);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << "echo, line editing or signal keys left on";
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | ISTRIP), 0u) << "flow control or input translation left on";
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);

    // Ctrl+C, Ctrl+Z and Ctrl+S are plain keys: no SIGINT, no stop, no frozen
    // output. Then "4" (or, to a program that ends on any key, Ctrl+C).
    TypeKeys(run, "\x03\x1a\x13" "4");
    ASSERT_TRUE(WaitForExit(run, NormalEndMs));
    EXPECT_EQ(DeathSignal(run), 0);
    EXPECT_EQ(ExitCode(run), 0);
    ExpectSettingsBack(run);
    EXPECT_TRUE(EndsWith(run.Output, Restore)) << testing::PrintToString(run.Output);
    EXPECT_EQ(run.Output.find("^C"), std::string::npos);
}

TEST(Terminal, CtrlBackslashIsCtrlBreak) {
    PtyProcess run;
    StartAndWaitForScreen(run);
    TypeKeys(run, "\x1c");
    ASSERT_TRUE(WaitForExit(run, BreakMs));
    EXPECT_EQ(ExitCode(run), 255);
    ExpectBreakShown(run);
    ExpectSettingsBack(run);
}

class BreakSignal : public testing::TestWithParam<int> {};

TEST_P(BreakSignal, EndsAsCtrlBreakWithTheTerminalGivenBack) {
    PtyProcess run;
    StartAndWaitForScreen(run);
    SendSignal(run, GetParam());
    ASSERT_TRUE(WaitForExit(run, BreakMs));
    EXPECT_EQ(DeathSignal(run), 0);
    EXPECT_EQ(ExitCode(run), 255);
    ExpectBreakShown(run);
    ExpectSettingsBack(run);
}

INSTANTIATE_TEST_SUITE_P(Terminal, BreakSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

class FatalSignal : public testing::TestWithParam<int> {};

TEST_P(FatalSignal, GivesTheTerminalBackThenDiesByIt) {
    PtyProcess run;
    StartAndWaitForScreen(run);
    SendSignal(run, GetParam());
    ASSERT_TRUE(WaitForExit(run, BreakMs));
    EXPECT_EQ(DeathSignal(run), GetParam()) << "exit code " << ExitCode(run);
    ExpectSettingsBack(run);
    EXPECT_TRUE(EndsWith(run.Output, Restore)) << testing::PrintToString(run.Output);
}

INSTANTIATE_TEST_SUITE_P(Terminal, FatalSignal,
                         testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGUSR1),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

bool WaitForRawMode(PtyProcess& run, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if ((PtySettings(run).c_lflag & ECHO) == 0) return true;
        ReadFor(run, 10);
    }
    return false;
}

TEST(Terminal, SecondBreakSignalEndsARunStuckOnALineThatTakesNothing) {
    // Standard output a pipe that is full and never read: the first update
    // blocks, so the first SIGTERM cannot be noticed; the second still ends
    // the run and gives the terminal back.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {}
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
    PtyOptions options;
    options.Output = ends[1];
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    close(ends[1]);
    ASSERT_TRUE(WaitForRawMode(run, StartMs));
    ReadFor(run, 50);
    SendSignal(run, SIGTERM);
    ReadFor(run, 100);
    SendSignal(run, SIGTERM);
    bool ended = WaitForExit(run, BreakMs);
    close(ends[0]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ExitCode(run), 255);
    ExpectSettingsBack(run);
}

TEST(Terminal, HangUpEndsTheRun) {
    PtyProcess run;
    StartAndWaitForScreen(run);
    HangUp(run);
    ASSERT_TRUE(WaitForExit(run, BreakMs));
    EXPECT_EQ(ExitCode(run), 255);
}

TEST(Terminal, ResizeRepaintsAtOnce) {
    PtyProcess run;
    StartAndWaitForScreen(run);
    ReadFor(run, 50);
    std::size_t mark = run.Output.size();
    ResizePty(run, 100, 30);
    EXPECT_TRUE(ReadUntil(run, FirstUpdate, 1000, mark)) << "no repaint after the resize";
    TypeKeys(run, "\x1c");
    ASSERT_TRUE(WaitForExit(run, BreakMs));
}

TEST(Terminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    // In the test's session, where SIGTSTP really stops the program.
    PtyOptions options;
    options.OwnSession = false;
    PtyProcess run;
    StartAndWaitForScreen(run, options);
    termios raw = PtySettings(run);

    SendSignal(run, SIGTSTP);
    ASSERT_TRUE(WaitForStop(run, 2000));
    ExpectSettingsBack(run);
    ReadFor(run, 20);
    EXPECT_TRUE(EndsWith(run.Output, Restore)) << "stopped without the restore sequence";

    std::size_t mark = run.Output.size();
    SendSignal(run, SIGCONT);
    EXPECT_TRUE(ReadUntil(run, FirstUpdate, 1000, mark)) << "no repaint after SIGCONT";
    EXPECT_EQ(SettingsDifference(raw, PtySettings(run)), "") << "raw mode not taken again";

    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForExit(run, NormalEndMs));
    EXPECT_EQ(ExitCode(run), 0);
    ExpectSettingsBack(run);
}

struct EncodingCase {
    const char* Locale;
    std::string_view Title;  // "V0.1ß" as the terminal should receive it
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.Locale; }

class LocaleEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(LocaleEncoding, PicksUtf8OrRawCp437) {
    PtyOptions options;
    options.Environment = TerminalEnvironment(GetParam().Locale);
    PtyProcess run;
    StartAndWaitForScreen(run, options);
    EXPECT_TRUE(ReadUntil(run, GetParam().Title, StartMs)) << testing::PrintToString(run.Output);
    TypeKeys(run, "\x1c");
    ASSERT_TRUE(WaitForExit(run, BreakMs));
    EXPECT_EQ(ExitCode(run), 255);
}

INSTANTIATE_TEST_SUITE_P(Terminal, LocaleEncoding,
                         testing::Values(EncodingCase{"C.UTF-8", "V0.1\xC3\x9F"}, EncodingCase{"C", "V0.1\xE1"},
                                         EncodingCase{"POSIX", "V0.1\xE1"},
                                         // not installed: the name tells
                                         EncodingCase{"xx_XX.UTF-8", "V0.1\xC3\x9F"},
                                         EncodingCase{"xx_XX.ISO-8859-1", "V0.1\xE1"}),
                         [](const auto& info) {
                             std::string name = info.param.Locale;
                             std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

// Without a locale (nothing set, or C or POSIX) the terminal is asked: a
// two-byte character and a cursor position request. Column 2 in the answer
// means UTF-8; any other, or none, CP437. What the probe wrote is erased
// before the first screen, and a key typed meanwhile is kept for the menu.
std::vector<std::string> EnvironmentWithoutLocale() {
    std::vector<std::string> environment = TerminalEnvironment();
    std::erase_if(environment, [](const std::string& v) { return v.starts_with("LC_ALL="); });
    return environment;
}

constexpr std::string_view ProbeQuestion = "\r\xC3\xA9\x1b[6n";
constexpr std::string_view ProbeErased = "\r\xC3\xA9\x1b[6n\r\x1b[K";

struct ProbeCase {
    const char* Name;
    const char* Locale;       // nullptr: none set
    const char* Answer;       // nullptr: the terminal does not answer
    std::string_view Title;   // "V0.1ß" as the terminal should receive it
    // The answer comes after the wait, in two pieces 300 ms apart: it still
    // counts, and the screen is painted again in UTF-8.
    bool Late = false;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.Name; }

class LocaleProbe : public testing::TestWithParam<ProbeCase> {};

TEST_P(LocaleProbe, AsksTheTerminalAndKeepsTheKeysTypedMeanwhile) {
    const ProbeCase& c = GetParam();
    PtyOptions options;
    options.Environment = c.Locale == nullptr ? EnvironmentWithoutLocale() : TerminalEnvironment(c.Locale);
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options)) << std::strerror(errno);
    ASSERT_TRUE(ReadUntil(run, ProbeQuestion, StartMs)) << testing::PrintToString(run.Output);
    TypeKeys(run, "3");  // the contact screen, once the menu is up
    if (c.Answer != nullptr && !c.Late) TypeKeys(run, c.Answer);
    ASSERT_TRUE(ReadUntil(run, FirstUpdate, StartMs)) << testing::PrintToString(run.Output);
    if (c.Late) {
        ReadFor(run, 600);
        std::string_view answer = c.Answer;
        TypeKeys(run, answer.substr(0, 3));
        ReadFor(run, 300);
        TypeKeys(run, answer.substr(3));
    }
    EXPECT_EQ(run.Output.substr(0, run.Output.find("\x1b[?7l")), ProbeErased);  // the first update's opening
    EXPECT_TRUE(ReadUntil(run, c.Title, StartMs)) << testing::PrintToString(run.Output);
    // The key typed during the probe opened the contact screen after the intro.
    EXPECT_TRUE(ReadUntil(run, "Member/Courier APP", NormalEndMs));
    VtermStart(80, 25, c.Title.ends_with("\xE1") && !c.Late ? OutputEncoding::Cp437 : OutputEncoding::Utf8);
    ReadFor(run, 200);
    VtermFeed(run.Output);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("contact.screen")));
    TypeKeys(run, "\x1c");
    ASSERT_TRUE(WaitForExit(run, BreakMs));
    EXPECT_EQ(ExitCode(run), 255);
    ExpectSettingsBack(run);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, LocaleProbe,
    testing::Values(ProbeCase{"NoLocaleUtf8Terminal", nullptr, "\x1b[1;2R", "V0.1\xC3\x9F"},
                    ProbeCase{"NoLocaleEightBitTerminal", nullptr, "\x1b[1;3R", "V0.1\xE1"},
                    ProbeCase{"NoLocaleNoAnswer", nullptr, nullptr, "V0.1\xE1"},
                    ProbeCase{"LocaleCUtf8Terminal", "C", "\x1b[5;2R", "V0.1\xC3\x9F"},
                    ProbeCase{"NoLocaleLateUtf8Answer", nullptr, "\x1b[1;2R", "V0.1\xE1", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A locale that names its character set decides alone: nothing is asked.
TEST(Terminal, ALocaleWithACharacterSetAsksNothing) {
    for (const char* locale : {"C.UTF-8", "xx_XX.ISO-8859-1"}) {
        SCOPED_TRACE(locale);
        PtyOptions options;
        options.Environment = TerminalEnvironment(locale);
        PtyProcess run;
        StartAndWaitForScreen(run, options);
        EXPECT_EQ(run.Output.find("\x1b[6n"), std::string::npos);
        EXPECT_TRUE(run.Output.starts_with(FirstUpdate) || run.Output.find(FirstUpdate) < 16)
            << testing::PrintToString(run.Output.substr(0, 40));
        TypeKeys(run, "\x1c");
        ASSERT_TRUE(WaitForExit(run, BreakMs));
    }
}

// A terminal without cursor addressing cannot show a screen: one line on
// standard error, status 2, nothing else written, the settings untouched.
// A door's pipe or socket output does not depend on TERM.
TEST(Terminal, DumbTerminalIsRefusedBeforeAnythingIsWritten) {
    PtyOptions options;
    options.Environment = TerminalEnvironment();
    options.Environment[0] = "TERM=dumb";
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options)) << std::strerror(errno);
    ASSERT_TRUE(WaitForExit(run, StartMs));
    EXPECT_EQ(ExitCode(run), 2);
    EXPECT_TRUE(std::regex_match(run.Output, std::regex("tarifex: [^\x1b\r\n]*TERM=dumb[^\x1b\r\n]*\r\n")))
        << testing::PrintToString(run.Output);
    ExpectSettingsBack(run);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    options.Output = out[1];
    PtyProcess door;
    ASSERT_TRUE(StartInPty(door, options)) << std::strerror(errno);
    close(out[1]);
    TypeKeys(door, "4");
    ASSERT_TRUE(WaitForExit(door, NormalEndMs));
    EXPECT_EQ(ExitCode(door), 0);
    std::string shown;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    EXPECT_NE(shown.find("Bye , bye !"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Input that is not a terminal: a pipe or a socket, as a mailbox door gives.

enum class Line : uint8_t { Pipe, Socket };

struct InputCase {
    const char* Name;
    Line Kind;
    const char* Keys;  // typed ahead, before the program starts
    bool Close;        // true: then the line ends; false: "4" comes at the menu and it stays open
    int Status;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.Name; }

class StreamInput : public testing::TestWithParam<InputCase> {};

TEST_P(StreamInput, IsReadAsKeysAndItsEndIsCtrlBreakOnceTheyAreUsedUp) {
    const InputCase& c = GetParam();
    int ends[2];
    if (c.Kind == Line::Pipe) ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    else ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    int programEnd = ends[0], ourEnd = ends[1];
    std::size_t typed = std::strlen(c.Keys);
    ASSERT_EQ(write(ourEnd, c.Keys, typed), static_cast<ssize_t>(typed));
    if (c.Close) {
        close(ourEnd);
        ourEnd = -1;
    }

    PtyOptions options;
    options.Input = programEnd;
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    close(programEnd);
    if (!c.Close) {
        // The terminal the menu goes to keeps its own settings, which turn
        // LF into CR LF: still every cell shows as it should.
        ASSERT_TRUE(ReadUntil(run, "Main Menu", NormalEndMs));
        ReadFor(run, 300);
        VtermStart(80, 25);
        VtermFeed(run.Output);
        EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
        ASSERT_EQ(write(ourEnd, "4", 1), 1);
    }
    // Keys typed ahead wait for the intro's 2.5 s.
    bool ended = WaitForExit(run, typed > 0 || !c.Close ? NormalEndMs : BreakMs);
    if (ourEnd >= 0) close(ourEnd);
    ASSERT_TRUE(ended) << "hangs on its input";
    EXPECT_EQ(ExitCode(run), c.Status);
    if (c.Status == 255) ExpectBreakShown(run);
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "") << "touched a terminal it does not read";
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, StreamInput,
    testing::Values(InputCase{"ClosedPipe", Line::Pipe, "", true, 255},
                    InputCase{"ClosedSocket", Line::Socket, "", true, 255},
                    InputCase{"KeyDownAPipe", Line::Pipe, "", false, 0},
                    InputCase{"KeyDownASocket", Line::Socket, "", false, 0},
                    // The end of the input comes after the keys: they are still read.
                    InputCase{"KeyAheadOfTheEndOfAPipe", Line::Pipe, "4", true, 0},
                    InputCase{"KeyAheadOfTheEndOfASocket", Line::Socket, "4", true, 0},
                    InputCase{"KeysRunOutBeforeTheEnd", Line::Pipe, "1", true, 255}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Failed writes: the report on standard error (standard output is what
// failed), its code as exit status, the terminal given back.

enum class Sink : uint8_t { FullDisk, ClosedPipe, ClosedSocket };

struct FailureCase {
    const char* Name;
    Sink Output;
    int Code;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.Name; }

class WriteFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, EndsWithTheRuntimeErrorReport) {
    const FailureCase& c = GetParam();
    int output = -1;
    if (c.Output == Sink::FullDisk) {
        output = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(output, 0);
    } else {
        int ends[2];
        if (c.Output == Sink::ClosedPipe) ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        else ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        close(ends[0]);
        output = ends[1];
    }
    PtyOptions options;
    options.Output = output;
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    close(output);

    // Standard input is still the terminal: raw mode, then given back.
    ASSERT_TRUE(WaitForExit(run, StartMs));
    EXPECT_EQ(DeathSignal(run), 0) << "killed by signal";
    EXPECT_EQ(ExitCode(run), c.Code);
    std::string expected = "Runtime error " + std::to_string(c.Code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r?\r\n$";
    EXPECT_TRUE(std::regex_search(run.Output, std::regex(expected))) << testing::PrintToString(run.Output);
    ExpectSettingsBack(run);
}

INSTANTIATE_TEST_SUITE_P(Terminal, WriteFailure,
                         testing::Values(FailureCase{"FullDisk", Sink::FullDisk, 101},
                                         FailureCase{"ClosedPipe", Sink::ClosedPipe, 160},
                                         FailureCase{"ClosedSocket", Sink::ClosedSocket, 160}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// The program's pid as a child of the shell that started it, or 0.
pid_t ChildOf(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// A shell with job control on the terminal: the program is stopped, sent to
// the background with "bg", and brought back with "fg". In the background it
// leaves the shell's terminal alone; back in front it repaints the whole
// screen, so what the terminal shows is the main menu again.
TEST(Terminal, BackgroundKeepsOffTheShellsTerminalAndTheFrontRepaints) {
    PtyOptions options;
    options.Program = "/bin/bash";
    options.Arguments = {"--norc", "--noprofile", "-i"};
    options.Environment.push_back("PS1=$ ");
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options)) << std::strerror(errno);
    TypeKeys(run, std::string(TARIFEX_BINARY) + "\n");
    ASSERT_TRUE(ReadUntil(run, "Main Menu", 8000)) << testing::PrintToString(run.Output);
    ReadFor(run, 300);
    pid_t program = ChildOf(run.Pid);
    ASSERT_GT(program, 0);

    kill(program, SIGTSTP);
    ASSERT_TRUE(ReadUntil(run, "Stopped", 3000)) << testing::PrintToString(run.Output);
    std::size_t background = run.Output.size();
    TypeKeys(run, "bg\necho marker-$((6*7))\n");
    ASSERT_TRUE(ReadUntil(run, "marker-42", 3000, background));
    ReadFor(run, 300);
    EXPECT_EQ(run.Output.find("\x1b[?7l", background), std::string::npos)
        << "wrote to the shell's terminal from the background: "
        << testing::PrintToString(run.Output.substr(background));

    std::size_t front = run.Output.size();
    TypeKeys(run, "fg\n");
    ASSERT_TRUE(ReadUntil(run, "Main Menu", 3000, front))
        << "no repaint back in front: " << testing::PrintToString(run.Output.substr(front));
    ReadFor(run, 300);
    VtermStart(80, 25);
    VtermFeed(std::string_view(run.Output).substr(front));
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));

    TypeKeys(run, "4");
    ASSERT_TRUE(ReadUntil(run, "Bye , bye !", 3000, front));
    // Keys typed before the program has given the terminal back are its
    // own and are dropped then: wait for the shell's prompt.
    std::size_t farewell = run.Output.find("Bye , bye !", front);
    ASSERT_TRUE(ReadUntil(run, "$ ", 3000, farewell)) << testing::PrintToString(run.Output.substr(farewell));
    TypeKeys(run, "exit\n");
    EXPECT_TRUE(WaitForExit(run, 3000));
}

}  // namespace

// Callers of the RLogin mode (--rlogin behind systemd-socket-activate, as
// inetd or systemd runs it): a board's door client written out here, the
// headers and window changes that must end cleanly or leave a working
// session, and the real client Debian's rlogin on a pseudo-terminal, read
// back through a terminal emulator, a window change of its reaching the
// program. PuTTY by RLogin: tests/putty-check.sh.
#include <gtest/gtest.h>

#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/CallerLine.h"
#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/VtermScreen.h"

namespace {

using namespace std::string_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct LogFile {
    std::string Path = "/tmp/tarifex-rlogin-" + std::to_string(getpid()) + "-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log";
    ~LogFile() { std::remove(Path.c_str()); }
};

bool StartRlogin(TelnetService& service, const LogFile& log, std::vector<std::string> extra = {}) {
    service.Mode = "--rlogin";
    extra.insert(extra.end(), {"--log", log.Path, "--linger", "0"});
    return StartService(service, extra);
}

std::string WindowChange(int rows, int columns) {
    std::string m = "\xff\xffss"s;
    for (int v : {rows, columns, 0, 0}) m += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    return m;
}

const std::string BoardHeader = "\0ada\0[XA]ada\0ansi-bbs/38400\0"s;
constexpr const char* SmallNotice = "Your window is 60x20; Tarifex needs 80x24 or more.";

// ---- A board's door client --------------------------------------------------------

// The header answered by one NUL, the window asked for by the urgent byte,
// the caller and board logged, CP437 for a BBS terminal without a question.
TEST(RloginCaller, BoardClientAnsweredAndLogged) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartRlogin(service, log));
    Line wire(ConnectLoopback(service.Port, 3000));
    ASSERT_GE(wire.Fd, 0);
    // The urgent byte read where it was sent, among the rest.
    int inline_ = 1;
    setsockopt(wire.Fd, SOL_SOCKET, SO_OOBINLINE, &inline_, sizeof inline_);
    Send(wire, BoardHeader);
    ASSERT_TRUE(ReadUntil(wire, "Main Menu", 8000));
    EXPECT_EQ(wire.Received.substr(0, 2), "\0\x80"s);
    ReadSome(wire, 300);
    EXPECT_TRUE(CallerSees(std::string_view(wire.Received).substr(2), "main-menu.screen"));
    Send(wire, "4");
    ASSERT_TRUE(ReadUntilClosed(wire, 5000));
    EXPECT_TRUE(CallerSees(std::string_view(wire.Received).substr(2), "farewell.screen"));
    std::string logged = ReadFile(log.Path);
    for (const char* text : {" start line=stdio+rlogin encoding=cp437 size=80x25 ",
                             " client terminal=ansi-bbs answer-column=0 encoding=cp437 by=terminal-type\n",
                             " rlogin caller=ada board=XA names=tagged speed=38400\n", " end reason=farewell status=0 "})
        EXPECT_NE(logged.find(text), std::string::npos) << text << "\n" << logged;
}

// ---- Headers that cannot be used: one log line, the line closed, no answer -------

struct BadHeaderCase {
    const char* Name;
    std::string Bytes;
    bool Leaves;          // the caller closes its side after the bytes
    const char* Logged;   // the one line, after "refused "
};

const BadHeaderCase BadHeaders[] = {
    {"a name too long", "\0"s + std::string(65, 'n') + "\0x\0ansi\0"s, false,
     "rlogin: header string 1 longer than 64 bytes"},
    {"a terminal too long", "\0a\0b\0"s + std::string(200, 't') + "\0"s, false,
     "rlogin: header string 3 longer than 64 bytes"},
    {"no NUL first", "ada\0ada\0ansi/9600\0"s, false, "rlogin: not an RLogin header (no NUL first)"},
    {"a flood before the header", std::string(200000, 'x'), false, "rlogin: not an RLogin header (no NUL first)"},
    {"never ends", "\0ada\0ada\0ans"s, false, "rlogin: no whole header within 2 s (12 bytes came)"},
    {"the caller leaves", "\0ada\0ada"s, true, "rlogin: the caller left before the header ended (8 bytes came)"},
};

void PrintTo(const BadHeaderCase& c, std::ostream* out) { *out << c.Name; }

class BadHeader : public testing::TestWithParam<BadHeaderCase> {};

TEST_P(BadHeader, EndsWithOneLogLine) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    const BadHeaderCase& c = GetParam();
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartRlogin(service, log, {"--idle-timeout", "2"}));
    Line wire(ConnectLoopback(service.Port, 3000));
    ASSERT_GE(wire.Fd, 0);
    Send(wire, c.Bytes);
    if (c.Leaves) shutdown(wire.Fd, SHUT_WR);
    ASSERT_TRUE(ReadUntilClosed(wire, 6000));
    EXPECT_EQ(wire.Received.find('\0'), std::string::npos) << "the header was answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> lines = LinesOf(ReadFile(log.Path));
    ASSERT_EQ(lines.size(), 1u) << ReadFile(log.Path);
    EXPECT_NE(lines[0].find(" refused "s + c.Logged), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(RloginCaller, BadHeader, testing::ValuesIn(BadHeaders));

// ---- Window changes: odd ones leave a working session ---------------------------

struct WindowCase {
    const char* Name;
    std::vector<std::string> Pieces;  // sent after the header, 200 ms apart
    const char* Shows;                // text awaited
    const char* Fixture;              // the whole screen then; nullptr: the notice on row 1
    const char* Logged;               // a log line's text; nullptr: none about the window
};

const WindowCase WindowCases[] = {
    {"0x0", {WindowChange(0, 0)}, "Main Menu", "main-menu.screen", " rlogin: window change 0x0 ignored\n"},
    {"65535x65535", {WindowChange(65535, 65535)}, "Main Menu", "main-menu.screen",
     " rlogin: window change 65535x65535 ignored\n"},
    // Not a window change: keys, which the menu ignores; "3" still works.
    {"FF FF then keys", {"\xff\xff" "ab3"s}, "Sundrel BBS", "contact.screen", nullptr},
    {"cut across reads", {WindowChange(20, 60).substr(0, 3), WindowChange(20, 60).substr(3, 4), WindowChange(20, 60).substr(7)},
     SmallNotice, nullptr, " client window=60x20\n"},
    {"repeated", {WindowChange(20, 60) + WindowChange(22, 70), WindowChange(25, 80)}, "Main Menu", "main-menu.screen",
     " client window="},
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.Name; }

class OddWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(OddWindow, SessionGoesOn) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    const WindowCase& c = GetParam();
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartRlogin(service, log));
    Line wire(ConnectLoopback(service.Port, 3000));
    ASSERT_GE(wire.Fd, 0);
    Send(wire, BoardHeader);
    for (const std::string& piece : c.Pieces) {
        Send(wire, piece);
        ReadSome(wire, 200);
    }
    ASSERT_TRUE(ReadUntil(wire, c.Shows, 8000)) << testing::PrintToString(wire.Received.substr(0, 300));
    ReadSome(wire, 300);
    std::string_view shown = std::string_view(wire.Received).substr(1);
    if (c.Fixture != nullptr) {
        EXPECT_TRUE(CallerSees(shown, c.Fixture));
    } else {
        VtermStart(60, 20, OutputEncoding::Cp437);
        VtermFeed(shown);
        EXPECT_EQ(VtermRowText(1), SmallNotice + std::string(60 - std::string_view(SmallNotice).size(), ' '));
    }
    std::string logged = ReadFile(log.Path);
    if (c.Logged != nullptr) EXPECT_NE(logged.find(c.Logged), std::string::npos) << logged;
    else EXPECT_EQ(logged.find("window"), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(RloginCaller, OddWindow, testing::ValuesIn(WindowCases));

// A thousand window changes to the size in use cost the caller nothing.
TEST(RloginCaller, TheSizeInUseToldAgainSendsNothing) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartRlogin(service, log));
    Line wire(ConnectLoopback(service.Port, 3000));
    ASSERT_GE(wire.Fd, 0);
    Send(wire, BoardHeader);
    ASSERT_TRUE(ReadUntil(wire, "Main Menu", 8000));
    ReadSome(wire, 300);
    std::size_t before = wire.Received.size();
    std::string same;
    for (int i = 0; i < 1000; ++i) same += WindowChange(25, 80);
    Send(wire, same);
    ReadSome(wire, 500);
    EXPECT_EQ(wire.Received.size(), before);
    EXPECT_TRUE(CallerSees(std::string_view(wire.Received).substr(1), "main-menu.screen"));
}

// ---- Real clients on a pseudo-terminal -----------------------------------------------

struct ClientCase {
    const char* Name;
    const char* Program;
    std::vector<std::string> Arguments;  // "PORT" stands for the service's port
    const char* Term;
    OutputEncoding Decodes;              // how the terminal shows bytes
    const char* ClientLogged;            // after " client "
    const char* CallerLogged;            // after " rlogin "
};

const ClientCase ClientCases[] = {
    {"rlogin, ansi-bbs", "/usr/bin/rlogin", {"-8", "-E", "-p", "PORT", "-l", "[XA]ada", "127.0.0.1"}, "ansi-bbs",
     OutputEncoding::Cp437, "terminal=ansi-bbs answer-column=0 encoding=cp437 by=terminal-type",
     "caller=ada board=XA names=tagged speed=38400"},
    {"rlogin, xterm in UTF-8", "/usr/bin/rlogin", {"-8", "-E", "-p", "PORT", "-l", "Ada", "127.0.0.1"}, "xterm",
     OutputEncoding::Utf8, "terminal=xterm answer-column=2 encoding=utf8 by=probe",
     "caller=root board=Ada names=plain speed=38400"},
    {"rlogin, xterm in CP437", "/usr/bin/rlogin", {"-8", "-E", "-p", "PORT", "-l", "Ada", "127.0.0.1"}, "xterm",
     OutputEncoding::Cp437, "terminal=xterm answer-column=3 encoding=cp437 by=probe",
     "caller=root board=Ada names=plain speed=38400"},
};

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.Name; }

// The client's terminal: what it shows fed to the emulator, its answers
// typed back, until the text shows.
struct Terminal {
    PtyProcess Run;
    std::size_t Fed = 0;
    bool Until(std::string_view text, int timeoutMs) {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            std::size_t from = Fed;
            ReadFor(Run, 20);
            VtermFeed(std::string_view(Run.Output).substr(Fed));
            Fed = Run.Output.size();
            std::string answers = VtermAnswers();
            if (!answers.empty()) TypeKeys(Run, answers);
            if (Run.Output.find(text, from > 64 ? from - 64 : 0) != std::string::npos) return true;
            if (MsSince(start) > timeoutMs) return false;
        }
    }
    void Resize(int columns, int rows) {
        VtermResize(columns, rows);
        ResizePty(Run, columns, rows);
    }
};

class RealClient : public testing::TestWithParam<ClientCase> {};

TEST_P(RealClient, RunsTheProgramAndFollowsItsWindow) {
    const ClientCase& c = GetParam();
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    if (access(c.Program, X_OK) != 0) GTEST_SKIP() << "no " << c.Program << " (tools/setup --test installs it)";
    // rlogin binds a port below 1024.
    if (geteuid() != 0) GTEST_SKIP() << "rlogin needs root";
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartRlogin(service, log));
    PtyOptions options;
    options.Program = c.Program;
    for (const std::string& a : c.Arguments) options.Arguments.push_back(a == "PORT" ? std::to_string(service.Port) : a);
    options.Environment = {"TERM="s + c.Term, "HOME=/nonexistent", "LC_ALL=C.UTF-8"};
    // The service may still be opening its port.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Terminal terminal;
    VtermStart(80, 25, c.Decodes);
    ASSERT_TRUE(StartInPty(terminal.Run, options));
    ASSERT_TRUE(terminal.Until("Main Menu", 10000)) << testing::PrintToString(terminal.Run.Output.substr(0, 300));
    terminal.Until("\x01", 400);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));

    // The client's window made smaller, then as large again.
    terminal.Resize(60, 20);
    ASSERT_TRUE(terminal.Until(SmallNotice, 4000));
    terminal.Until("\x01", 300);
    EXPECT_EQ(VtermRowText(1), SmallNotice + std::string(60 - std::string_view(SmallNotice).size(), ' '));
    terminal.Resize(80, 25);
    ASSERT_TRUE(terminal.Until("Main Menu", 4000));
    terminal.Until("\x01", 300);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));

    TypeKeys(terminal.Run, "4");
    EXPECT_TRUE(WaitForExit(terminal.Run, 6000));
    std::string logged = ReadFile(log.Path);
    // The start line first, the window told meanwhile after it.
    EXPECT_NE(LinesOf(logged).at(0).find(" start line=stdio+rlogin "), std::string::npos) << logged;
    for (const std::string& text : {" client "s + c.ClientLogged + "\n", " rlogin "s + c.CallerLogged + "\n",
                                    " client window=80x25\n"s, " end reason=farewell status=0 "s})
        EXPECT_NE(logged.find(text), std::string::npos) << text << "\n" << logged;
}

INSTANTIATE_TEST_SUITE_P(RloginCaller, RealClient, testing::ValuesIn(ClientCases));

}  // namespace

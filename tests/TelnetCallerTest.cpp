// Callers of the telnet service with the terminal they have: a client that
// answers the service's offers (its window size, its terminal type or a
// refusal) and shows what comes in a real terminal emulator (libvterm),
// which answers the cursor-position request itself. The character set chosen
// for each (the cursor report, TERMINAL-TYPE, no answer), a window too
// small, the notices on an 80x24 line, and the farewell held on the line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "console/CursorReport.h"
#include "support/CallerLine.h"
#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/VtermScreen.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr char Iac = '\xff', Will = '\xfb', Wont = '\xfc', Do = '\xfd', Dont = '\xfe', Sb = '\xfa', Se = '\xf0';
constexpr char Echo = 1, Sga = 3, Binary = 0, Naws = 31, TerminalType = 24;

std::string NawsReport(int columns, int rows) {
    std::string report = {Iac, Sb, Naws};
    for (int value : {columns, rows}) {
        for (char byte : {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}) {
            report += byte;
            if (byte == Iac) report += Iac;
        }
    }
    return report + Iac + Se;
}

// How a caller's client behaves.
struct ClientKind {
    OutputEncoding Decodes = OutputEncoding::Utf8;  // how its terminal takes bytes
    bool Answers = true;           // passes the terminal's cursor report on
    int AnswerDelayMs = 0;         // holds each answer back this long
    bool SplitsAnswer = false;     // sends it in two pieces, 100 ms apart
    const char* Type = nullptr;    // its TERMINAL-TYPE; nullptr: refuses the option
    int Columns = 80, Rows = 25;   // its window, sent with NAWS
    int SplitGapMs = 100;          // between the pieces of a split answer
    bool AnswersTwice = false;     // sends each answer again (a terminal behind a multiplexer)
};

// The caller's telnet client, with the emulator as its terminal.
struct Client {
    ClientKind Kind;
    Line Wire;
    std::size_t Parsed = 0;     // bytes of Wire.Received looked at
    std::string Data;           // what the service sent, its commands taken off
    enum { InData, AfterIac, AfterVerb, InSub, InSubIac } State = InData;
    char Verb = 0;
    std::string Sub;
    std::string Waiting;        // an answer held back
    Clock::time_point WaitingSince;

    explicit Client(const ClientKind& kind, int port) : Kind(kind), Wire(ConnectLoopback(port, 3000)) {
        VtermStart(kind.Columns, kind.Rows, kind.Decodes);
    }

    void Negotiate(char verb, char option) {
        auto is = [option](std::initializer_list<char> options) {
            for (char o : options)
                if (o == option) return true;
            return false;
        };
        std::string reply;
        if (verb == Will) reply = {Iac, is({Echo, Sga, Binary}) ? Do : Dont, option};
        if (verb == Do) {
            bool yes = is({Sga, Binary, Naws}) || (option == TerminalType && Kind.Type != nullptr);
            reply = {Iac, yes ? Will : Wont, option};
            if (option == Naws) reply += NawsReport(Kind.Columns, Kind.Rows);
        }
        Send(Wire, reply);
    }

    void EndSub() {
        if (Sub == "\x18\x01"s && Kind.Type != nullptr) Send(Wire, "\xff\xfa\x18\x00"s + Kind.Type + "\xff\xf0");
    }

    // Takes what came: commands answered, data to the terminal.
    void Take() {
        std::string shown;
        for (; Parsed < Wire.Received.size(); ++Parsed) {
            char b = Wire.Received[Parsed];
            switch (State) {
                case InData:
                    if (b == Iac) State = AfterIac;
                    else shown += b;
                    break;
                case AfterIac:
                    State = InData;
                    if (b == Iac) shown += b;
                    else if (b == Sb) { Sub.clear(); State = InSub; }
                    else if (b == Will || b == Wont || b == Do || b == Dont) { Verb = b; State = AfterVerb; }
                    break;
                case AfterVerb:
                    Negotiate(Verb, b);
                    State = InData;
                    break;
                case InSub:
                    if (b == Iac) State = InSubIac;
                    else Sub += b;
                    break;
                case InSubIac:
                    if (b == Se) { EndSub(); State = InData; }
                    else { Sub += b; State = InSub; }
                    break;
            }
        }
        Data += shown;
        VtermFeed(shown);
        std::string answers = VtermAnswers();
        if (!Kind.Answers || answers.empty()) return;
        if (Waiting.empty()) WaitingSince = Clock::now();
        Waiting += answers;
    }

    void SendAnswers() {
        if (Waiting.empty() || MsSince(WaitingSince) < Kind.AnswerDelayMs) return;
        if (Kind.AnswersTwice) Waiting += Waiting;
        if (Kind.SplitsAnswer && Waiting.size() > 3) {
            Send(Wire, Waiting.substr(0, 3));
            std::this_thread::sleep_for(std::chrono::milliseconds(Kind.SplitGapMs));
            Send(Wire, Waiting.substr(3));
        } else {
            Send(Wire, Waiting);
        }
        Waiting.clear();
    }

    // Runs the client for that long, or until the data holds text (true).
    bool RunUntil(std::string_view text, int timeoutMs, std::size_t from = 0) {
        auto start = Clock::now();
        for (;;) {
            ReadSome(Wire, 10);
            Take();
            SendAnswers();
            if (!text.empty() && Data.find(text, from) != std::string::npos) return true;
            if (Wire.Closed || MsSince(start) > timeoutMs) return false;
        }
    }
    void RunFor(int ms) { RunUntil("", ms); }
    bool RunUntilClosed(int timeoutMs) {
        auto start = Clock::now();
        while (!Wire.Closed && MsSince(start) < timeoutMs) RunFor(10);
        return Wire.Closed;
    }

    void Resize(int columns, int rows) {
        Kind.Columns = columns;
        Kind.Rows = rows;
        VtermResize(columns, rows);
        Send(Wire, NawsReport(columns, rows));
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LogFile {
    std::string Path = "/tmp/tarifex-caller-" + std::to_string(getpid()) + "-" +
                       std::to_string(Clock::now().time_since_epoch().count()) + ".log";
    ~LogFile() { std::remove(Path.c_str()); }
};

// What the service sent, read back as a terminal of the encoding the log
// names shows it, is the fixture's screen.
::testing::AssertionResult ShownInLoggedEncoding(const std::string& data, std::string_view logged, const char* fixture) {
    bool utf8 = logged.find("utf8") != std::string_view::npos;
    VtermStart(80, 25, utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437);
    VtermFeed(data);
    return TerminalMatches(VtermShownScreen(), LoadFixture(fixture));
}

// The presenter's first whole paint begins with autowrap off.
constexpr std::string_view FirstPaint = "\x1b[?7l";

// ---- The character set of each caller ---------------------------------------

struct EncodingCase {
    const char* Name;
    ClientKind Kind;
    const char* Keys;       // typed at once, while the client is asked
    const char* Fixture;    // the screen then
    const char* Logged;     // the log's client line, after "client "
};

const EncodingCase EncodingCases[] = {
    {"UTF-8 terminal", {}, "", "main-menu.screen", "terminal=none answer-column=2 encoding=utf8 by=probe"},
    {"8-bit terminal", {OutputEncoding::Cp437}, "", "main-menu.screen",
     "terminal=none answer-column=3 encoding=cp437 by=probe"},
    // No answer: CP437 after the time-out, and the key typed meanwhile is the menu's first.
    {"never answers", {OutputEncoding::Utf8, false}, "3", "contact.screen",
     "terminal=none answer-column=0 encoding=cp437 by=no-answer"},
    {"answers late", {OutputEncoding::Utf8, true, 600}, "", "main-menu.screen",
     "terminal=none answer-column=2 encoding=utf8 by=probe"},
    {"splits its answer", {OutputEncoding::Utf8, true, 0, true}, "", "main-menu.screen",
     "terminal=none answer-column=2 encoding=utf8 by=probe"},
    {"xterm", {OutputEncoding::Utf8, true, 0, false, "XTERM"}, "", "main-menu.screen",
     "terminal=XTERM answer-column=2 encoding=utf8 by=probe"},
    // A BBS terminal's name wins over what its answer says.
    {"ansi-bbs", {OutputEncoding::Utf8, true, 0, false, "ansi-bbs"}, "", "main-menu.screen",
     "terminal=ansi-bbs answer-column=2 encoding=cp437 by=terminal-type"},
    {"syncterm", {OutputEncoding::Cp437, true, 0, false, "syncterm"}, "3", "contact.screen",
     "terminal=syncterm answer-column=3 encoding=cp437 by=terminal-type"},
    // What a caller's client names goes to the log without shell meaning.
    {"terminal type with shell text", {OutputEncoding::Utf8, true, 0, false, "x$(touch a);b|c>d\x1b`e`"}, "",
     "main-menu.screen", "terminal=x__touch_a__b_c_d__e_ answer-column=2 encoding=utf8 by=probe"},
    // Longer than a subnegotiation is kept: cut to 40, not dropped.
    {"terminal type of 70 characters", {OutputEncoding::Utf8, true, 0, false,
      "ansi-bbs-0123456789012345678901234567890123456789012345678901234567"}, "", "main-menu.screen",
     "terminal=ansi-bbs-0123456789012345678901234567890 answer-column=2 encoding=utf8 by=probe"},
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.Name; }

class CallerEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(CallerEncoding, ChosenFromTheClientAndShownRight) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    const EncodingCase& c = GetParam();
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartService(service, {"--log", log.Path}));
    Client client(c.Kind, service.Port);
    ASSERT_GE(client.Wire.Fd, 0);
    Send(client.Wire, c.Keys);
    const char* awaited = std::string_view(c.Fixture) == "contact.screen" ? "Sundrel BBS" : "Main Menu";
    ASSERT_TRUE(client.RunUntil(awaited, 8000)) << testing::PrintToString(client.Data.substr(0, 200));
    client.RunFor(300);

    std::string logged = ReadFile(log.Path);
    EXPECT_NE(logged.find(" client "s + c.Logged + "\n"), std::string::npos) << logged;
    EXPECT_TRUE(ShownInLoggedEncoding(client.Data, c.Logged, c.Fixture));
    // Before the first screen the question has left nothing on the caller's screen.
    std::size_t first = client.Data.find(FirstPaint);
    ASSERT_NE(first, std::string::npos);
    VtermStart(80, 25, c.Kind.Decodes);
    VtermFeed(client.Data.substr(0, first));
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(VtermRowText(row), std::string(80, ' ')) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(TelnetCaller, CallerEncoding, testing::ValuesIn(EncodingCases));

// --encoding still decides, without asking.
TEST(TelnetCaller, EncodingOptionIsNotAsked) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartService(service, {"--encoding", "utf8", "--log", log.Path}));
    Client client({OutputEncoding::Cp437}, service.Port);
    ASSERT_TRUE(client.RunUntil("Main Menu", 8000));
    client.RunFor(300);
    EXPECT_EQ(client.Data.find(Utf8Question), std::string::npos);
    EXPECT_NE(ReadFile(log.Path).find(" encoding=utf8 by=option\n"), std::string::npos) << ReadFile(log.Path);
    VtermStart(80, 25, OutputEncoding::Utf8);
    VtermFeed(client.Data);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
}

// ---- Windows too small ---------------------------------------------------------

struct WindowCase {
    const char* Name;
    int Columns, Rows;
    const char* Notice;
    bool GoOnWithKey;   // a key instead of a larger window
};

const WindowCase WindowCases[] = {
    {"58x19", 58, 19, "Your window is 58x19; Tarifex needs 80x24 or more.", false},
    {"75x24", 75, 24, "Your window is 75x24; Tarifex needs 80x24 or more.", false},
    {"75x24, a key pressed", 75, 24, "Your window is 75x24; Tarifex needs 80x24 or more.", true},
    {"40x12", 40, 12, "Window 40x12; needs 80x24.", false},
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.Name; }

class SmallWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(SmallWindow, ToldItsSizeThenCarriesOn) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    const WindowCase& c = GetParam();
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    Client client({OutputEncoding::Utf8, true, 0, false, nullptr, c.Columns, c.Rows}, service.Port);
    ASSERT_TRUE(client.RunUntil(c.Notice, 5000)) << testing::PrintToString(client.Data);
    client.RunFor(1000);  // held: no intro meanwhile
    EXPECT_EQ(VtermRowText(1), c.Notice + std::string(c.Columns - std::string_view(c.Notice).size(), ' '));
    for (int row = 2; row <= c.Rows; ++row) EXPECT_EQ(VtermRowText(row), std::string(c.Columns, ' ')) << row;
    std::size_t before = client.Data.size();
    if (c.GoOnWithKey) Send(client.Wire, " ");
    else client.Resize(80, 25);
    ASSERT_TRUE(client.RunUntil("Main Menu", 5000, before));
    client.RunFor(300);
    if (!c.GoOnWithKey) {
        EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
        return;
    }
    // The key only carried on: the menu then reads the next key.
    before = client.Data.size();
    Send(client.Wire, "3");
    EXPECT_TRUE(client.RunUntil("Sundrel BBS", 3000, before));
}

INSTANTIATE_TEST_SUITE_P(TelnetCaller, SmallWindow, testing::ValuesIn(WindowCases));

// Made smaller during the run: told; at 80x24 the menu is whole again.
TEST(TelnetCaller, WindowShrunkDuringTheRun) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    Client client({}, service.Port);
    ASSERT_TRUE(client.RunUntil("Main Menu", 8000));
    client.RunFor(300);
    std::size_t before = client.Data.size();
    client.Resize(60, 20);
    ASSERT_TRUE(client.RunUntil("Your window is 60x20; Tarifex needs 80x24 or more.", 3000, before));
    before = client.Data.size();
    client.Resize(80, 24);
    ASSERT_TRUE(client.RunUntil("Main Menu", 3000, before));
    client.RunFor(300);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
}

// ---- Notices on the last row, and the row left after them -------------------

// Over telnet (NAWS 80x24) and on a pseudo-terminal of 80x24 and 80x25, as a
// board runs a door on standard input and output: the idle warning on the
// last row (in the intro), gone with the next key and the row as before;
// then the end's notice, held there; then, the program gone, the main
// menu's bottom bar (rows 21 to 23) intact and the cursor at column 1 of the
// blank row 24 below it, where the board or client writes next.
constexpr std::string_view IdleWarning = " No key for a while: Tarifex ends in 2 seconds unless a key is pressed.";
constexpr std::string_view IdleEnd = " No key for too long: Tarifex ends now.";

void ExpectRow(int row, std::string_view text) {
    EXPECT_EQ(VtermRowText(row), std::string(text) + std::string(80 - text.size(), ' ')) << "row " << row;
}

// What the terminal shows once the program has gone: rows 1 to 23 as the
// main menu drew them, row 24 blank with the cursor at its start, and on a
// 25-row terminal the last notice still on row 25.
void ExpectLeftBelowTheBar(int rows) {
    EXPECT_EQ(VtermCursor(), (VtermPosition{1, 24}));
    ExpectRow(24, "");
    if (rows == 25) ExpectRow(25, IdleEnd);
    Screen shown = VtermShownScreen();
    for (Cell& cell : shown.Cells[24]) cell = {' ', MakeAttribute(15, 0, false)};
    std::string menu = LoadFixture("main-menu.screen");
    menu.erase(menu.find("cursor: 1,21\n"), sizeof "cursor: 1,21\n" - 1);  // the cursor is judged above
    EXPECT_TRUE(TerminalMatches(shown, menu));
}

TEST(TelnetCaller, NoticesOnRow24OfAnNawsLine) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    ASSERT_TRUE(StartService(service, {"--idle-timeout", "4"}));
    Client client({OutputEncoding::Utf8, true, 0, false, nullptr, 80, 24}, service.Port);
    ASSERT_TRUE(client.RunUntil(IdleWarning.substr(1), 4000));
    client.RunFor(100);
    ExpectRow(24, IdleWarning);
    Send(client.Wire, "x");
    ASSERT_TRUE(client.RunUntil("Main Menu", 3000));
    client.RunFor(300);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
    ASSERT_TRUE(client.RunUntil("too long", 8000));
    client.RunFor(200);
    ExpectRow(24, IdleEnd);
    ASSERT_TRUE(client.RunUntilClosed(8000));
    ExpectLeftBelowTheBar(24);
}

TEST(TelnetCaller, NoticesOnTheLastRowOfAPseudoTerminal) {
    char directory[] = "/tmp/tarifex-caller.XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string dropFile = std::string(directory) + "/DOOR32.SYS";
    std::ofstream(dropFile) << "0\n0\n38400\nFictional BBS 2\n7\nAda Lovelace\nAda\n50\n30\n1\n3\n";
    for (int rows : {24, 25}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        PtyOptions options;
        options.Arguments = {"--dropfile", dropFile, "--idle-timeout", "4"};
        options.Rows = rows;
        PtyProcess run;
        ASSERT_TRUE(StartInPty(run, options));
        auto shown = [&run, rows] {
            VtermStart(80, rows, OutputEncoding::Cp437);
            VtermFeed(run.Output);
        };
        ASSERT_TRUE(ReadUntil(run, "ends in 2 seconds", 4000));
        ReadFor(run, 100);
        shown();
        ExpectRow(rows, IdleWarning);
        TypeKeys(run, "x");
        ASSERT_TRUE(ReadUntil(run, "Main Menu", 3000));
        ReadFor(run, 300);
        shown();
        EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
        ASSERT_TRUE(ReadUntil(run, "too long", 8000));
        ReadFor(run, 200);
        shown();
        ExpectRow(rows, IdleEnd);
        ASSERT_TRUE(WaitForExit(run, 8000));
        EXPECT_EQ(ExitCode(run), 3);
        shown();
        ExpectLeftBelowTheBar(rows);
    }
    std::remove(dropFile.c_str());
    rmdir(directory);
}

// ---- The farewell held on the line ----------------------------------------------

TEST(TelnetCaller, FarewellHeldThenHangUp) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    struct Case {
        std::vector<std::string> Options;
        bool KeyDuringHold;
        int AtLeastMs, BelowMs;
    };
    const Case cases[] = {{{}, false, 1400, 2500},
                          {{"--linger", "0.25"}, false, 200, 1000},
                          {{"--linger", "0"}, false, 0, 500},
                          {{"--linger", "10"}, true, 200, 1000}};  // a key ends the hold at once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options.empty() ? "default" : c.Options[1]);
        TelnetService service;
        ASSERT_TRUE(StartService(service, c.Options));
        Client client({}, service.Port);
        ASSERT_TRUE(client.RunUntil("Main Menu", 8000));
        client.RunFor(300);
        std::size_t before = client.Data.size();
        Send(client.Wire, "4");
        ASSERT_TRUE(client.RunUntil("Bye , bye !", 3000, before));
        auto farewell = Clock::now();
        if (c.KeyDuringHold) {
            client.RunFor(200);
            Send(client.Wire, "x");
        }
        client.RunUntilClosed(5000);
        int64_t held = MsSince(farewell);
        std::printf("farewell held %lld ms (%s)\n", static_cast<long long>(held),
                    c.Options.empty() ? "default" : c.Options[1].c_str());
        RecordProperty("held_ms_" + (c.Options.empty() ? "default"s : c.Options[1]), std::to_string(held));
        EXPECT_TRUE(client.Wire.Closed);
        EXPECT_GE(held, c.AtLeastMs);
        EXPECT_LT(held, c.BelowMs);
        EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("farewell.screen")));
    }
}

// ---- The line under stress ------------------------------------------------------

// Callers whose bytes before and around the question used to end the call or
// turn into keys: each session goes on, in the encoding its answer says, to
// the screen its keys lead to.
struct StressCase {
    const char* Name;
    ClientKind Kind;
    std::string First;      // sent the moment the line is up, before the question can arrive
    std::string Later;      // typed once the intro has ended
    const char* Fixture;    // the screen the keys lead to, shown in the logged encoding
    const char* Logged;     // part of the log's client lines
};

const StressCase StressCases[] = {
    {"300 bytes before the question", {OutputEncoding::Utf8, false}, std::string(300, 'x'), "3", "contact.screen",
     "answer-column=0 encoding=cp437 by=no-answer"},
    {"5000 bytes before the question", {OutputEncoding::Utf8, false}, std::string(5000, 'x'), "3", "contact.screen",
     "answer-column=0 encoding=cp437 by=no-answer"},
    {"250 bytes, then the answer", {}, std::string(250, 'x'), "", "main-menu.screen",
     "answer-column=2 encoding=utf8 by=probe"},
    {"4090 bytes, then the answer", {}, std::string(4090, 'x'), "2", "credits-page1.screen",
     "answer-column=2 encoding=utf8 by=probe"},
    // The copy is no Shift+F3 that turns two pages.
    {"the answer twice", {.AnswersTwice = true}, "2", "", "credits-page1.screen", "answer-column=2 encoding=utf8 by=probe"},
    // Its 1 would open the calculator.
    {"a late answer cut 300 ms apart", {.AnswerDelayMs = 1500, .SplitsAnswer = true, .SplitGapMs = 300}, "", "",
     "main-menu.screen", "by=no-answer\n.* client late answer-column=2 encoding=utf8"},
    // A Shift+F3 typed before the question is a key: it turns two pages.
    {"Shift+F3 before the question", {OutputEncoding::Utf8, false}, "2\x1b[1;2R", "", "credits-page3.screen",
     "answer-column=0 encoding=cp437 by=no-answer"},
};

void PrintTo(const StressCase& c, std::ostream* out) { *out << c.Name; }

class LineUnderStress : public testing::TestWithParam<StressCase> {};

TEST_P(LineUnderStress, SessionGoesOnAndTheAnswerIsNoKey) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    const StressCase& c = GetParam();
    TelnetService service;
    LogFile log;
    ASSERT_TRUE(StartService(service, {"--log", log.Path}));
    Client client(c.Kind, service.Port);
    ASSERT_GE(client.Wire.Fd, 0);
    Send(client.Wire, c.First);
    // The menu comes first, then what the keys typed ahead lead to.
    ASSERT_TRUE(client.RunUntil("Main Menu", 8000)) << testing::PrintToString(client.Data.substr(0, 200));
    client.RunFor(c.Kind.AnswerDelayMs > 0 ? 3500 : 2500);
    if (!c.Later.empty()) {
        Send(client.Wire, c.Later);
        client.RunFor(1000);
    }
    EXPECT_FALSE(client.Wire.Closed);

    std::string logged = ReadFile(log.Path);
    EXPECT_TRUE(std::regex_search(logged, std::regex(c.Logged))) << logged;
    EXPECT_EQ(logged.find(" end "), std::string::npos) << logged;
    EXPECT_TRUE(ShownInLoggedEncoding(client.Data, c.Logged, c.Fixture));
}

INSTANTIATE_TEST_SUITE_P(TelnetCaller, LineUnderStress, testing::ValuesIn(StressCases));

// A UTF-8 terminal whose answer comes after the wait: the session changes
// to UTF-8 and every screen from then on is right in it.
TEST(TelnetCaller, LateAnswerEveryScreenRightInUtf8) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    Client client({.AnswerDelayMs = 1500}, service.Port);
    ASSERT_TRUE(client.RunUntil("Main Menu", 8000));
    client.RunFor(2500);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
    struct Step {
        const char* Key;
        const char* Fixture;
    };
    const Step steps[] = {{"2", "credits-page1.screen"}, {" ", "credits-page2.screen"}, {" ", "credits-page3.screen"},
                          {" ", "main-menu.screen"},     {"3", "contact.screen"},       {" ", "main-menu.screen"},
                          {"1", "modem-type.screen"},    {"1", "volume-start.screen"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Fixture);
        Send(client.Wire, step.Key);
        client.RunFor(400);
        EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture(step.Fixture)));
    }
}

// How soon the intro's first drawing comes: for a client that answers
// nothing (not even the offers) within a second, for one that answers at once
// within 0.2 s.
TEST(TelnetCaller, FirstDrawingSoonForSilentAndAnsweringClients) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "answering" : "silent");
        TelnetService service;
        ASSERT_TRUE(StartService(service));
        // The service is up: a first caller is served, then the measured one.
        auto start = Clock::now();
        int64_t ms = -1;
        if (answers) {
            Client client({}, service.Port);
            start = Clock::now();
            ASSERT_TRUE(client.RunUntil(FirstPaint, 3000));
            ms = MsSince(start);
        } else {
            Line caller(ConnectLoopback(service.Port, 3000));
            start = Clock::now();
            ASSERT_TRUE(ReadUntil(caller, FirstPaint, 3000));
            ms = MsSince(start);
        }
        std::printf("first drawing after %lld ms (%s)\n", static_cast<long long>(ms), answers ? "answering" : "silent");
        RecordProperty(answers ? "answering_first_drawing_ms" : "silent_first_drawing_ms", std::to_string(ms));
        EXPECT_LT(ms, answers ? 200 : 1000);
    }
}

// Window sizes told again and again: the same size costs nothing, a storm of
// new ones repaints at most once per 100 ms and ends on the last.
TEST(TelnetCaller, RepeatedAndStormingSizes) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    Client client({}, service.Port);
    ASSERT_TRUE(client.RunUntil("Main Menu", 8000));
    client.RunFor(300);
    std::size_t before = client.Wire.Received.size();
    std::string same;
    for (int i = 0; i < 1000; ++i) same += NawsReport(80, 25);
    Send(client.Wire, same);
    client.RunFor(500);
    std::size_t sent = client.Wire.Received.size() - before;
    std::printf("1000 reports of the same size: %zu bytes out\n", sent);
    RecordProperty("same_size_bytes_out", std::to_string(sent));
    EXPECT_LT(sent, 1024u);

    before = client.Data.size();
    auto start = Clock::now();
    for (int i = 0; i < 300; ++i) {
        Send(client.Wire, NawsReport(81 + i % 40, 25 + i % 10));
        if (i % 30 == 0) client.RunFor(20);
    }
    client.Resize(100, 30);
    client.RunFor(600);
    int64_t ms = MsSince(start);
    std::size_t paints = 0;
    for (std::size_t at = before; (at = client.Data.find(FirstPaint, at)) != std::string::npos; ++at) ++paints;
    std::printf("301 new sizes in %lld ms: %zu paints\n", static_cast<long long>(ms), paints);
    EXPECT_LE(static_cast<int64_t>(paints), ms / 100 + 2);
    EXPECT_GE(paints, 1u);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
}

// The log's size is the caller's, as told with the first answers, whether
// the client is asked its character set or not; a later size comes in the
// end line.
TEST(TelnetCaller, LogGivesTheCallersSizeAtTheStartAndTheEnd) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    const std::vector<std::string> asked = {}, told = {"--encoding", "utf8"};
    for (const std::vector<std::string>* options : {&asked, &told}) {
        SCOPED_TRACE(options->empty() ? "asked" : "--encoding utf8");
        TelnetService service;
        LogFile log;
        std::vector<std::string> arguments = *options;
        arguments.insert(arguments.end(), {"--log", log.Path, "--linger", "0"});
        ASSERT_TRUE(StartService(service, arguments));
        Client client({.Columns = 100, .Rows = 30}, service.Port);
        ASSERT_TRUE(client.RunUntil("Main Menu", 8000));
        client.RunFor(300);
        client.Resize(90, 28);
        client.RunFor(300);
        Send(client.Wire, "4");
        EXPECT_TRUE(client.RunUntilClosed(5000));
        std::string logged = ReadFile(log.Path);
        EXPECT_NE(logged.find(" start line=stdio+telnet encoding=utf8 size=100x30 "), std::string::npos) << logged;
        EXPECT_TRUE(std::regex_search(logged, std::regex(" end reason=farewell status=0 length=[0-9]+s size=90x28\n"))) << logged;
    }
}

// ---- The answer among the keys ------------------------------------------------

TEST(TelnetCaller, CursorReportFoundAmongKeysAndTakenOff) {
    struct Case {
        std::string_view Bytes, Left;
        int Column;
    };
    const Case cases[] = {
        {"\x1b[12;2R", "", 2},
        {"ab\x1b[1;3Rcd", "abcd", 3},
        {"\x1b[A\x1b[5;80R", "\x1b[A", 80},
        {"\x1b[12;2", "\x1b[12;2", 0},          // not whole yet
        {"\x1b[;2R", "\x1b[;2R", 0},            // no row
        {"\x1b[99999999999;2R", "", 2},         // a flood of digits is capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.Bytes)));
        std::string bytes(c.Bytes);
        auto* data = reinterpret_cast<uint8_t*>(bytes.data());
        CursorReport report = FindCursorReport(data, static_cast<int>(bytes.size()));
        EXPECT_EQ(report.At >= 0 ? report.Column : 0, c.Column);
        bytes.resize(static_cast<std::size_t>(RemoveCursorReport(data, static_cast<int>(bytes.size()), report)));
        EXPECT_EQ(bytes, c.Left);
    }
}

// The watch for the answer, read by read on a clock: what comes out as keys
// and what answer it found.
TEST(TelnetCaller, AnswerWatchedAcrossReadsAndTime) {
    struct Read {
        int64_t At;   // ms after the question
        std::string_view Bytes;
    };
    struct Case {
        const char* Name;
        std::vector<Read> Reads;
        std::string_view Keys;
        int Column;   // 0: none found
    };
    const Case cases[] = {
        {"cut after ESC [", {{10, "a\x1b["}, {500, "1;2Rb"}}, "ab", 2},
        {"cut in every byte", {{0, "\x1b"}, {1, "["}, {2, "1"}, {3, ";"}, {4, "3"}, {5, "R"}}, "", 3},
        {"a begun report held too long is keys", {{0, "\x1b[1;"}, {1200, "2R"}}, "\x1b[1;2R", 0},
        {"a copy at once goes too", {{0, "\x1b[1;2R"}, {300, "\x1b[1;2R1"}}, "1", 2},
        {"a copy a while later is a key", {{0, "\x1b[1;2R"}, {1500, "\x1b[1;2R"}}, "\x1b[1;2R", 2},
        {"another report after the answer is a key", {{0, "\x1b[1;2R\x1b[5;80R"}}, "\x1b[5;80R", 2},
        {"an answer after the watch is a key", {{10500, "\x1b[1;2R"}}, "\x1b[1;2R", 0},
        {"a report too long is keys", {{0, "\x1b[000000000000000000000000000000001;2R"}}, "\x1b[000000000000000000000000000000001;2R", 0},
        {"arrows stay keys", {{0, "\x1b[A\x1b[1;5C"}, {10, "\x1b[5;2R"}}, "\x1b[A\x1b[1;5C", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerWatch watch;
        OpenAnswerWatch(watch, 0, 10000);
        std::string keys;
        uint8_t out[64 + AnswerHeldMax];
        auto settle = [&](int64_t now) {
            int n = SettleAnswerWatch(watch, now, out);
            keys.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
        };
        for (const Read& read : c.Reads) {
            int64_t due = AnswerWatchDue(watch);
            if (due >= 0 && due <= read.At) settle(due);
            int n = WatchAnswer(watch, reinterpret_cast<const uint8_t*>(read.Bytes.data()),
                                static_cast<int>(read.Bytes.size()), read.At, out);
            keys.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
        }
        settle(60000);
        EXPECT_EQ(keys, c.Keys);
        EXPECT_EQ(watch.Found ? watch.Column : 0, c.Column);
        EXPECT_FALSE(AnswerWatchActive(watch, 60000));
    }
}

}  // namespace

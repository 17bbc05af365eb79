// The Windows edition (tarifex.exe of the build in TARIFEX_WINDOWS_BUILD)
// under Wine, as callers and sysops meet it: a door started by a board that
// hands over its caller's socket handle in DOOR32.SYS (the test launcher,
// a Windows program), with and without telnet; a door on redirected
// standard handles; the program in a console, in tmux. What a caller sees
// is read back through the terminal emulator as a BBS client shows CP437.
// Run by `make test-windows`; skipped without a Windows build.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/CallerLine.h"
#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/TempDirectory.h"
#include "support/VtermScreen.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- Wine ------------------------------------------------------------------

std::string WindowsBuild() {
    const char* build = std::getenv("TARIFEX_WINDOWS_BUILD");
    return build != nullptr ? build : "";
}

std::string Prefix() { return WindowsBuild() + "/wineprefix"; }

std::string WineLoader() { return access("/usr/lib/wine/wine64", X_OK) == 0 ? "/usr/lib/wine/wine64" : "wine64"; }

std::vector<std::string> WineEnvironment() {
    std::vector<std::string> environment = TerminalEnvironment();
    environment.push_back("WINEDEBUG=-all");
    environment.push_back("WINEPREFIX=" + Prefix());
    environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    if (const char* path = std::getenv("PATH")) environment.push_back("PATH="s + path);
    return environment;
}

// The path as a Windows program under Wine names it: drive Z: is the root.
std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

class Wine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (WindowsBuild().empty()) return;
        std::string script = SOURCE_DIR "/tests/windows/wine-server.sh";
        ASSERT_EQ(std::system(("sh " + script + " start '" + Prefix() + "' </dev/null >/dev/null 2>&1").c_str()), 0);
    }
    static void TearDownTestSuite() {
        if (WindowsBuild().empty()) return;
        std::string script = SOURCE_DIR "/tests/windows/wine-server.sh";
        int ignored = std::system(("sh " + script + " stop '" + Prefix() + "' </dev/null >/dev/null 2>&1").c_str());
        (void)ignored;
    }
    void SetUp() override {
        if (WindowsBuild().empty()) GTEST_SKIP() << "TARIFEX_WINDOWS_BUILD names no Windows build";
    }
};


// A Windows program under Wine with its standard handles on these
// descriptors (-1: a terminal of its own).
bool StartWine(PtyProcess& run, std::vector<std::string> arguments, int input, int output) {
    PtyOptions options;
    options.Program = WineLoader();
    options.Arguments = std::move(arguments);
    options.Environment = WineEnvironment();
    options.Input = input;
    options.Output = options.Error = output;
    return StartInPty(run, options);
}

// ---- The caller's end of a line ---------------------------------------------

// What comes until the line is quiet for quietMs.
void ReadQuiet(Line& caller, int quietMs) {
    while (ReadSome(caller, quietMs)) {}
}

// ---- A board on Windows -------------------------------------------------------

// The launcher listening, its port read back.
struct Board {
    TempDirectory Directory;
    PtyProcess Run;
    int Port = -1;
};

bool StartBoard(Board& board, std::vector<std::string> doorArguments) {
    std::string launcher = WindowsBuild() + "/tests/windows/tarifex_test_launcher.exe";
    std::vector<std::string> arguments = {launcher, WindowsPath(board.Directory.Path + "/port"),
                                          WindowsPath(board.Directory.Path), WindowsPath(WindowsBuild() + "/tarifex.exe"),
                                          "--log", WindowsPath(board.Directory.Path + "/door.log")};
    arguments.insert(arguments.end(), doorArguments.begin(), doorArguments.end());
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    bool started = StartWine(board.Run, arguments, null, null);
    close(null);
    if (!started) return false;
    auto start = Clock::now();
    while (MsSince(start) < 20000) {
        std::string port = board.Directory.Read("port");
        if (port.find('\n') != std::string::npos) {
            board.Port = std::stoi(port);
            return true;
        }
        SleepMs(20);
    }
    return false;
}

constexpr char BoardsLine[] = "\r\nBack at Fictional BBS 2: the door ended with status ";

TEST_F(Wine, DoorOnTheSocketHandleABoardPassesInDoor32Sys) {
    Board board;
    ASSERT_TRUE(StartBoard(board, {}));
    auto connected = Clock::now();
    Line caller(ConnectLoopback(board.Port, 0));
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(ReadSome(caller, 15000));
    std::cout << "figure: first screen byte of the Windows door under Wine " << MsSince(connected)
              << " ms after the caller connected (the board starting tarifex.exe included)\n";
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 8000));
    ReadQuiet(caller, 300);
    EXPECT_TRUE(CallerSees(caller.Received, "main-menu.screen"));

    // The calculator: modem type 2, then 50 MB by five steps of ten.
    Send(caller, "1");
    ASSERT_TRUE(ReadUntil(caller, "Modem type", 5000));
    Send(caller, "2");
    ASSERT_TRUE(ReadUntil(caller, "Calculator", 5000));
    Send(caller, ">>>>>");
    ReadQuiet(caller, 400);
    EXPECT_TRUE(CallerSees(caller.Received, "volume-type2-50.screen"));
    // Up arrow split over two segments, well within the escape time: one
    // key (0 and 72, which change nothing), not ESC, which would leave.
    Send(caller, "\x1b");
    SleepMs(60);
    Send(caller, "[A");
    ReadQuiet(caller, 500);
    EXPECT_TRUE(CallerSees(caller.Received, "volume-type2-50.screen"));
    // A lone ESC is the ESC key once its time is up: back to the menu.
    std::size_t before = caller.Received.size();
    Send(caller, "\x1b");
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 3000, before));
    ReadQuiet(caller, 300);
    EXPECT_TRUE(CallerSees(caller.Received, "main-menu.screen"));

    Send(caller, "4");
    ASSERT_TRUE(ReadUntil(caller, BoardsLine + "0.\r\n"s, 8000));
    std::size_t boardsLine = caller.Received.find(BoardsLine);
    EXPECT_TRUE(CallerSees(caller.Received.substr(0, boardsLine), "farewell.screen"));
    ReadQuiet(caller, 2000);
    EXPECT_TRUE(caller.Closed);
    ASSERT_TRUE(WaitForExit(board.Run, 5000));
    EXPECT_EQ(ExitCode(board.Run), 0);

    std::string log = board.Directory.Read("door.log");
    // The caller's address is the one this end of the line has.
    sockaddr_in self{};
    socklen_t length = sizeof self;
    getsockname(caller.Fd, reinterpret_cast<sockaddr*>(&self), &length);
    std::string peer = " node=3 peer=127.0.0.1:" + std::to_string(ntohs(self.sin_port)) + " ";
    EXPECT_NE(log.find(peer + "start line=socket:"), std::string::npos) << log;
    // 30 minutes less a minute and 5 s: the time-up before the board's.
    EXPECT_NE(log.find(" encoding=cp437 size=80x25 idle=300s limit=1735s\n"), std::string::npos) << log;
    EXPECT_NE(log.find(peer + "end reason=farewell status=0 length="), std::string::npos) << log;
}

TEST_F(Wine, TelnetCallerWhoHangsUpEndsTheDoor) {
    Board board;
    ASSERT_TRUE(StartBoard(board, {"--telnet"}));
    Line caller(ConnectLoopback(board.Port, 0));
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 15000));
    ReadQuiet(caller, 300);
    EXPECT_EQ(static_cast<uint8_t>(caller.Received[0]), 0xFF) << "the telnet offers come first";
    EXPECT_TRUE(CallerSees(WithoutTelnet(caller.Received), "main-menu.screen"));

    auto hungUp = Clock::now();
    close(caller.Fd);
    caller.Fd = -1;
    ASSERT_TRUE(WaitForExit(board.Run, 5000));
    EXPECT_LT(MsSince(hungUp), 3000);
    EXPECT_EQ(ExitCode(board.Run), 255);
    std::string log = board.Directory.Read("door.log");
    EXPECT_NE(log.find("+telnet encoding=cp437"), std::string::npos) << log;
    EXPECT_NE(log.find(" end reason=hang-up-or-break status=255 "), std::string::npos) << log;
}

// A board that listens for its doors: the door connects back, and a caller
// who types nothing is gone after the idle time (status 3).
TEST_F(Wine, ConnectsBackToTheBoardAndEndsWhenIdle) {
    int port = 0;
    int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    TempDirectory directory;
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    PtyProcess door;
    ASSERT_TRUE(StartWine(door, {WindowsBuild() + "/tarifex.exe", "--connect", "127.0.0.1:" + std::to_string(port),
                                 "--idle-timeout", "4", "--log", WindowsPath(directory.Path + "/door.log")},
                          null, null));
    close(null);
    Line board(Accept(listener, 15000));
    close(listener);
    ASSERT_GE(board.Fd, 0);
    // The idle time counts from the start, the intro (2.5 s) included.
    auto connected = Clock::now();
    ASSERT_TRUE(ReadUntil(board, "Main Menu", 8000));
    ReadQuiet(board, 4000);
    EXPECT_TRUE(board.Closed);
    ASSERT_TRUE(WaitForExit(door, 5000));
    EXPECT_EQ(ExitCode(door), 3);
    EXPECT_GE(MsSince(connected), 3500);
    std::string log = directory.Read("door.log");
    EXPECT_NE(log.find(" idle=4s "), std::string::npos) << log;
    EXPECT_NE(log.find(" end reason=idle status=3 "), std::string::npos) << log;
}

// ---- Redirected standard handles ---------------------------------------------

// Runs a program with input on one pipe and its output read from another
// to the end; the output and the exit status.
struct PipedRun {
    std::string Output;
    int Status = -1;
};

PipedRun RunOnPipes(const std::string& program, std::vector<std::string> arguments,
                    std::vector<std::string> environment, const std::string& input) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    PtyOptions options;
    options.Program = program;
    options.Arguments = std::move(arguments);
    options.Environment = std::move(environment);
    options.Input = in[0];
    options.Output = out[1];
    PtyProcess run;
    PipedRun result;
    bool started = StartInPty(run, options);
    close(in[0]);
    close(out[1]);
    EXPECT_TRUE(started);
    // The keys go in while the program runs, after its start.
    std::thread typist([&input, fd = in[1]] {
        SleepMs(500);
        std::size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    });
    auto start = Clock::now();
    char bytes[65536];
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        if (MsSince(start) > 20000 || poll(&ready, 1, 200) < 0) break;
        if (ready.revents == 0) continue;
        ssize_t n = read(out[0], bytes, sizeof bytes);
        if (n <= 0) break;
        result.Output.append(bytes, static_cast<std::size_t>(n));
    }
    typist.join();
    close(in[1]);
    close(out[0]);
    if (WaitForExit(run, 5000)) result.Status = ExitCode(run);
    return result;
}

// Every byte value typed but the menu's keys, ESC and Ctrl+\ (Ctrl+Break
// on a terminal); 0x1A, CR and LF among them, then the farewell key.
std::string EveryOtherByteThenFour() {
    std::string keys;
    for (int b = 0; b < 256; ++b)
        if ((b < '1' || b > '4') && b != 0x1B && b != 0x1C) keys += static_cast<char>(b);
    return keys + "\r\n\x1a" + "4";
}

TEST_F(Wine, DoorOnPipesTakesAndGivesBytesAsTheyAre) {
    TempDirectory directory;
    std::ofstream(directory.Path + "/DOOR32.SYS", std::ios::binary)
        << "0\r\n0\r\n38400\r\nFictional BBS 2\r\n7\r\nAda Lovelace\r\nAda\r\n50\r\n30\r\n1\r\n3\r\n";
    std::string keys = EveryOtherByteThenFour();
    PipedRun windows = RunOnPipes(WineLoader(), {WindowsBuild() + "/tarifex.exe", "--dropfile", WindowsPath(directory.Path)},
                                  WineEnvironment(), keys);
    PipedRun linux = RunOnPipes(TARIFEX_BINARY, {"--dropfile", directory.Path}, TerminalEnvironment(), keys);
    EXPECT_EQ(windows.Status, 0) << "0x1A is no end of input, nor does any other byte end the run";
    EXPECT_EQ(linux.Status, 0);
    EXPECT_TRUE(CallerSees(windows.Output, "farewell.screen"));
    // No CR LF for LF, no code page between: byte for byte the Linux door's.
    EXPECT_TRUE(windows.Output == linux.Output) << windows.Output.size() << " bytes against " << linux.Output.size();
}

// ---- The console, in tmux ----------------------------------------------------

// A tmux server of the test's own, its socket in a directory that goes with it.
struct Tmux {
    TempDirectory Directory;
    std::string Run(const std::string& command) const {
        std::string line = "tmux -S " + Directory.Path + "/tmux " + command + " 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(line.c_str(), "r")) {
            char chunk[4096];
            while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
            pclose(pipe);
        }
        return output;
    }
    std::string Pane() const { return Run("capture-pane -p -t door"); }
    bool WaitFor(std::string_view text, int timeoutMs) const {
        auto start = Clock::now();
        while (Pane().find(text) == std::string::npos)
            if (MsSince(start) > timeoutMs) return false;
            else SleepMs(100);
        return true;
    }
    // One of the menu's lines at least: Wine may lose the others.
    bool WaitForMenu() const {
        auto start = Clock::now();
        while (MsSince(start) < 15000) {
            std::string pane = Pane();
            for (const char* line : {"[1] Calculate Dist-Site fee", "[2] Look at the boring credz",
                                     "[3] How to join us as a member/courier", "[4] Leave this piece of HD-Space junk"})
                if (pane.find(line) != std::string::npos) return true;
            SleepMs(100);
        }
        return false;
    }
    void Keys(const std::string& keys) const {
        Run("send-keys -t door " + keys);
        SleepMs(700);  // Wine's console passes the screen on in its own time
    }
    ~Tmux() { Run("kill-server"); }
};

// The program in a console of its own in tmux, until it says its status.
void StartInConsole(const Tmux& tmux) {
    std::string environment;
    for (const std::string& variable : WineEnvironment()) environment += " '" + variable + "'";
    tmux.Run("new-session -d -x 80 -y 25 -s door \"env" + environment + " " + WineLoader() + " " + WindowsBuild() +
             "/tarifex.exe --encoding cp437; echo status=\\$?; sleep 60\"");
}

// Wine 8's console in a terminal draws its own copy of the screen there and
// loses parts of large updates in many colours (the menu over the intro, a
// screen over another), so screens cannot be compared whole; what the keys
// do is seen in where they lead.
TEST_F(Wine, ConsoleTakesKeysAndFunctionKeysAsPcCodes) {
    Tmux tmux;
    StartInConsole(tmux);
    ASSERT_TRUE(tmux.WaitForMenu()) << tmux.Pane();
    // The calculator, left with ESC; then the credits, whose three pages
    // turn at any key: F1 is 0 and 59, two keys, so "x" turns the last one
    // and 4 is the menu's again. Had ESC or F1 come as anything else, 4
    // would not end the run.
    for (const char* keys : {"1", "2", "F4", "Escape", "2", "F1", "x", "4"}) tmux.Keys(keys);
    EXPECT_TRUE(tmux.WaitFor("status=0", 5000)) << tmux.Pane();
}

// Under Wine, Ctrl+C reaches the program as the console's event, not as a
// key (on Windows, with processed input off, it is the key 3): it ends the
// run as Ctrl+Break does.
TEST_F(Wine, ConsoleEndsAtCtrlCAsAtCtrlBreak) {
    Tmux tmux;
    StartInConsole(tmux);
    ASSERT_TRUE(tmux.WaitForMenu()) << tmux.Pane();
    tmux.Keys("C-c");
    EXPECT_TRUE(tmux.WaitFor("status=255", 5000)) << tmux.Pane();
}

}  // namespace

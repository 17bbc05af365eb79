// The real program as a door, the ways boards start it: on a pseudo-terminal
// with a drop file; on an inherited socket with standard input /dev/null;
// connecting back to a board that listens; as a telnet service under
// systemd-socket-activate, with a raw client and with the telnet client;
// with hostile telnet input, its limits in real time, and a caller who goes
// away while a write is blocked. What a caller sees is read back through
// the terminal emulator as a BBS client shows CP437.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/CallerLine.h"
#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/TempDirectory.h"
#include "support/VtermScreen.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using Clock = std::chrono::steady_clock;

// ---- Starting the program -----------------------------------------------------


// DOOR32.SYS as a board writes it for a caller on that comm type and handle.
std::string Door32(int commType, int handle, int minutes = 30) {
    return std::to_string(commType) + "\n" + std::to_string(handle) +
           "\n38400\nFictional BBS 2\n7\nAda Lovelace\nAda\n50\n" + std::to_string(minutes) + "\n1\n3\n";
}


// The program with standard input, output and error on /dev/null, fd passed
// on at its own number, its own terminal kept for nothing but the session.
struct Detached {
    int Null = DevNull();
    PtyProcess Run;
    ~Detached() { close(Null); }
};

bool StartDetached(Detached& door, std::vector<std::string> arguments, int keep = -1) {
    PtyOptions options;
    options.Arguments = std::move(arguments);
    options.Input = options.Output = options.Error = door.Null;
    options.Keep = keep;
    return StartInPty(door.Run, options);
}

// ---- Drop files and the line they name ----------------------------------------

TEST(DoorEndToEnd, PseudoTerminalWithDropFileIsCp437WhateverTheLocale) {
    TempDirectory directory;
    directory.Write("DOOR32.SYS", Door32(0, 0));
    PtyOptions options;  // C.UTF-8
    options.Arguments = {"--dropfile", directory.Path, "--log", directory.Path + "/door.log"};
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    ASSERT_TRUE(ReadUntil(run, "Main Menu", 8000));
    ReadFor(run, 300);
    EXPECT_TRUE(CallerSees(run.Output, "main-menu.screen"));
    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_TRUE(CallerSees(run.Output, "farewell.screen"));
    EXPECT_TRUE(SettingsDifference(run.Before, PtySettings(run)).empty());

    std::string log = directory.Read("door.log");
    std::string who = " pid=" + std::to_string(run.Pid) + " node=3 ";
    // 30 minutes as the file says, less a minute and 5 s: the board counts whole minutes.
    EXPECT_NE(log.find(who + "start line=stdio encoding=cp437 size=80x25 idle=300s limit=1735s\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find(who + "end reason=farewell status=0 length="), std::string::npos) << log;
}

TEST(DoorEndToEnd, SocketInDropFileWithStandardInputDevNull) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Line caller(pair[0]);
    TempDirectory directory;
    directory.Write("door32.sys", Door32(2, pair[1]));
    Detached door;
    ASSERT_TRUE(StartDetached(door, {"--dropfile", directory.Path + "/door32.sys"}, pair[1]));
    close(pair[1]);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 8000));
    ReadSome(caller, 300);
    EXPECT_TRUE(CallerSees(caller.Received, "main-menu.screen"));
    Send(caller, "4");
    EXPECT_TRUE(ReadUntilClosed(caller, 5000));
    ASSERT_TRUE(WaitForExit(door.Run, 5000));
    EXPECT_EQ(ExitCode(door.Run), 0);
    EXPECT_TRUE(CallerSees(caller.Received, "farewell.screen"));
    EXPECT_EQ(door.Run.Output, "");  // nothing on its terminal
}

// A board that gives the door the caller on standard input and names a
// socket as well: only standard input is used, or the caller would see
// everything twice.
TEST(DoorEndToEnd, SocketInDropFileIgnoredWhileStandardInputIsTheCaller) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Line other(pair[0]);
    TempDirectory directory;
    directory.Write("door32.sys", Door32(2, pair[1]));
    PtyOptions options;
    options.Arguments = {"--dropfile", directory.Path};
    options.Keep = pair[1];
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    close(pair[1]);
    ASSERT_TRUE(ReadUntil(run, "Main Menu", 8000));
    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_EQ(ExitCode(run), 0);
    ReadSome(other, 100);
    EXPECT_EQ(other.Received, "");
}

// BBSDEV.DRP names a socket and UTF-8: that socket is the line, whatever
// standard input is, and the caller gets UTF-8; its logoff time is the
// time limit.
TEST(DoorEndToEnd, BbsDevSocketInUtf8) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Line caller(pair[0]);
    TempDirectory directory;
    time_t logoff = time(nullptr) + 600;
    char deadline[32];
    tm utc{};
    gmtime_r(&logoff, &utc);
    strftime(deadline, sizeof deadline, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string lines[19] = {"1", "socket", std::to_string(pair[1]), "Margaret", "2", "80", "25", "Y", "", "",
                             deadline, "UTF-8"};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::string path = directory.Write("BBSDEV.DRP", text);
    PtyOptions options;
    options.Environment.push_back("BBSDEV_DRP=" + path);
    options.Arguments = {"--log", directory.Path + "/door.log"};
    options.Keep = pair[1];
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    close(pair[1]);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 8000));
    ReadSome(caller, 300);
    VtermStart(80, 25, OutputEncoding::Utf8);
    VtermFeed(caller.Received);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
    Send(caller, "4");
    EXPECT_TRUE(ReadUntilClosed(caller, 5000));
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_EQ(ExitCode(run), 0);
    std::string log = directory.Read("door.log");
    std::string start = " node=none peer=unix start line=socket:" + std::to_string(pair[1]) +
                        " encoding=utf8 size=80x25 idle=300s limit=";
    EXPECT_NE(log.find(start), std::string::npos) << log;
    int limit = std::atoi(log.c_str() + log.find(start) + start.size());
    EXPECT_GE(limit, 595);
    EXPECT_LE(limit, 600);
}

TEST(DoorEndToEnd, ConnectsBackToTheBoard) {
    int port = 0;
    int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    Detached door;
    ASSERT_TRUE(StartDetached(door, {"--connect", "127.0.0.1:" + std::to_string(port)}));
    Line caller(Accept(listener, 5000));
    close(listener);
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 8000));
    Send(caller, "3");
    ASSERT_TRUE(ReadUntil(caller, "Sundrel BBS", 3000));
    ReadSome(caller, 300);
    EXPECT_TRUE(CallerSees(caller.Received, "contact.screen"));
    Send(caller, " 4");
    EXPECT_TRUE(ReadUntilClosed(caller, 5000));
    ASSERT_TRUE(WaitForExit(door.Run, 5000));
    EXPECT_EQ(ExitCode(door.Run), 0);
}

struct Refusal {
    int Status = -1;
    std::string Said;  // standard error, whole
    int64_t Ms = 0;    // from the start to the exit
    bool IsOneLine() const { return Said.rfind("tarifex: ", 0) == 0 && Said.find('\n') == Said.size() - 1; }
};

// Runs the program detached (standard input and output /dev/null unless
// told) to its end, with standard error read back.
Refusal RunToRefusal(const std::vector<std::string>& arguments, int keep = -1,
                     const std::vector<std::string>& environment = {}, bool closeInput = false) {
    Refusal refusal;
    int error[2];
    if (pipe2(error, O_CLOEXEC) != 0) return refusal;
    int null = DevNull();
    PtyOptions options;
    options.Arguments = arguments;
    options.Input = null;  // a drop file's socket counts
    options.Output = null;
    options.Error = error[1];
    options.Keep = keep;
    options.CloseInput = closeInput;
    options.Environment.insert(options.Environment.end(), environment.begin(), environment.end());
    PtyProcess run;
    auto start = Clock::now();
    bool started = StartInPty(run, options);
    close(error[1]);
    close(null);
    if (started && WaitForExit(run, 15000)) refusal.Status = ExitCode(run);
    refusal.Ms = MsSince(start);
    char text[1024];
    ssize_t n = 0;
    while ((n = read(error[0], text, sizeof text)) > 0) refusal.Said.append(text, static_cast<std::size_t>(n));
    close(error[0]);
    return refusal;
}

struct RefusedCase {
    const char* Name;
    std::string DropFile;  // written as door32.sys; empty: none
    std::vector<std::string> Arguments;
    std::string Message;   // the line on standard error, DIR for the directory
};

TEST(DoorEndToEnd, UnusableDropFilesAndLinesEndWithStatus2BeforeDrawing) {
    const RefusedCase cases[] = {
        {"broken field", "2\n7\n", {"--dropfile", "DIR"}, "tarifex: DIR/door32.sys line 3: missing (the file has 2 lines, at least 11 are needed)\n"},
        {"empty directory", "", {"--dropfile", "DIR"}, "tarifex: DIR: no DOOR32.SYS, DOOR.SYS or DORINFOx.DEF in this directory\n"},
        {"socket not open", Door32(2, 87), {"--dropfile", "DIR"}, "tarifex: DIR/door32.sys line 2: socket 87 is not open\n"},
        {"--socket not open", "", {"--socket", "86"}, "tarifex: --socket 86 is not open\n"},
        {"nobody listens", "", {"--connect", "127.0.0.1:" + std::to_string(FreePort())}, "Connection refused\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDirectory directory;
        if (!c.DropFile.empty()) directory.Write("door32.sys", c.DropFile);
        std::vector<std::string> arguments = c.Arguments;
        for (std::string& a : arguments)
            if (a == "DIR") a = directory.Path;
        std::string message = c.Message;
        for (std::size_t at; (at = message.find("DIR")) != std::string::npos;) message.replace(at, 3, directory.Path);
        Refusal refusal = RunToRefusal(arguments);
        EXPECT_EQ(refusal.Status, 2);
        EXPECT_TRUE(refusal.IsOneLine() && refusal.Said.ends_with(message)) << refusal.Said;
    }
}

// A socket number, wherever it came from, must name an open, connected
// stream socket; anything else is one line naming the number's source.
TEST(DoorEndToEnd, ASocketNumberMustNameAConnectedStreamSocket) {
    TempDirectory directory;
    int port = 0;
    int listening = Listen(&port);
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int file = open((directory.Path + "/file").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    std::string bbsDev = directory.Write("BBSDEV.DRP", "1\r\nsocket\r\n" + std::to_string(udp) +
                                                           "\r\nM\r\n1\r\n80\r\n25\r\nY\r\n\r\n\r\n\r\nIBM437\r\n");
    struct Case {
        const char* Name;
        int Handle;  // in DOOR32.SYS; -1: none written
        std::vector<std::string> Arguments;
        int Keep;
        std::string Message;
        std::vector<std::string> Environment = {};
    };
    const std::string drop = directory.Path + "/door32.sys line 2: socket ";
    const Case cases[] = {
        {"standard input", -1, {"--socket", "0"}, -1, "tarifex: --socket 0 is not a socket but a terminal or device\n"},
        {"standard output", -1, {"--socket", "1"}, -1, "tarifex: --socket 1 is not a socket but a terminal or device\n"},
        {"standard error", -1, {"--socket", "2"}, -1, "tarifex: --socket 2 is not a socket but a pipe\n"},
        {"the log's own", 3, {"--dropfile", directory.Path, "--log", directory.Path + "/door.log"}, -1,
         "tarifex: " + drop + "3 is the session log, not the caller's socket\n"},
        {"listening", -1, {"--socket", std::to_string(listening)}, listening,
         "tarifex: --socket " + std::to_string(listening) + " is a listening socket, not a connection\n"},
        {"UDP", -1, {}, udp,
         "tarifex: " + bbsDev + " line 3: socket " + std::to_string(udp) + " is a datagram (UDP) socket, not a stream\n",
         {"BBSDEV_DRP=" + bbsDev}},
        {"regular file", -1, {"--socket", std::to_string(file)}, file,
         "tarifex: --socket " + std::to_string(file) + " is not a socket but a regular file\n"},
        {"pipe", pipeEnds[1], {"--dropfile", directory.Path}, pipeEnds[1],
         "tarifex: " + drop + std::to_string(pipeEnds[1]) + " is not a socket but a pipe\n"},
        {"not connected", unconnected, {"--dropfile", directory.Path}, unconnected,
         "tarifex: " + drop + std::to_string(unconnected) + " is not connected (Transport endpoint is not connected)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        unlink((directory.Path + "/door32.sys").c_str());
        if (c.Handle >= 0) directory.Write("door32.sys", Door32(2, c.Handle));
        Refusal refusal = RunToRefusal(c.Arguments, c.Keep, c.Environment);
        EXPECT_EQ(refusal.Status, 2);
        EXPECT_TRUE(refusal.IsOneLine()) << refusal.Said;
        EXPECT_EQ(refusal.Said, c.Message);
    }
    // The refusal is in the log too, with the process and the node.
    std::string log = directory.Read("door.log");
    EXPECT_NE(log.find(" node=3 refused " + drop + "3 is the session log"), std::string::npos) << log;
    for (int fd : {listening, udp, unconnected, file, pipeEnds[0], pipeEnds[1]}) close(fd);
}

// The log's own faults: a FIFO without a reader is refused at once, not
// waited on; a log that takes nothing is told once on standard error.
TEST(DoorEndToEnd, LogThatCannotBeWritten) {
    TempDirectory directory;
    std::string fifo = directory.Path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Refusal refusal = RunToRefusal({"--log", fifo, "--dropfile", directory.Path});
    EXPECT_EQ(refusal.Status, 2);
    EXPECT_EQ(refusal.Said, "tarifex: --log " + fifo + ": a FIFO that nobody reads\n");
    EXPECT_LT(refusal.Ms, 3000);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Line caller(pair[0]);
    int error[2];
    ASSERT_EQ(pipe2(error, O_CLOEXEC), 0);
    Detached door;
    PtyOptions options;
    options.Arguments = {"--socket", std::to_string(pair[1]), "--log", "/dev/full"};
    options.Input = options.Output = door.Null;
    options.Error = error[1];
    options.Keep = pair[1];
    ASSERT_TRUE(StartInPty(door.Run, options));
    close(pair[1]);
    close(error[1]);
    ASSERT_TRUE(ReadUntil(caller, "\x1b[", 8000));
    SendSignal(door.Run, SIGTERM);  // the end line is lost as well
    ASSERT_TRUE(WaitForExit(door.Run, 5000));
    char text[1024];
    ssize_t n = read(error[0], text, sizeof text);
    close(error[0]);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
              "tarifex: --log /dev/full: No space left on device; session lines are lost\n");
}

// A log that could be turned against the one who runs the door: a symbolic
// link, existing or dangling, is refused and what it names left alone; a
// line cut short by a file size limit is followed by a whole line.
TEST(DoorEndToEnd, SessionLogRefusesLinksAndMendsCutLines) {
    TempDirectory directory;
    std::string target = directory.Write("target", "precious\n");
    struct LinkCase {
        const char* Name;
        std::string PointsTo;
    };
    const LinkCase links[] = {{"existing", target}, {"dangling", directory.Path + "/missing"}};
    for (const LinkCase& c : links) {
        SCOPED_TRACE(c.Name);
        std::string link = directory.Path + "/" + c.Name + ".log";
        ASSERT_EQ(symlink(c.PointsTo.c_str(), link.c_str()), 0);
        Refusal refusal = RunToRefusal({"--log", link, "--dropfile", directory.Path + "/none"});
        EXPECT_EQ(refusal.Status, 2);
        EXPECT_EQ(refusal.Said, "tarifex: --log " + link + ": a symbolic link; name the file itself\n");
        EXPECT_EQ(directory.Read("target"), "precious\n");
        EXPECT_NE(access((directory.Path + "/missing").c_str(), F_OK), 0);
    }

    // 1000 bytes, then a limit of 1024 (ulimit -f 2) cuts the next line;
    // the run after it begins its line on a line of its own.
    std::string before = std::string(999, '#') + "\n";
    std::string log = directory.Write("cut.log", before);
    std::vector<std::string> refused = {"--log", log, "--dropfile", directory.Path + "/none"};
    PtyOptions limited;
    limited.Program = "/bin/sh";
    limited.Arguments = {"-c", "ulimit -f 2; exec \"$0\" \"$@\"", TARIFEX_BINARY};
    limited.Arguments.insert(limited.Arguments.end(), refused.begin(), refused.end());
    limited.Input = limited.Output = limited.Error = DevNull();
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, limited));
    ASSERT_TRUE(WaitForExit(run, 5000));
    ASSERT_EQ(directory.Read("cut.log").size(), 1024u);
    EXPECT_EQ(RunToRefusal(refused).Status, 2);
    std::string text = directory.Read("cut.log");
    ASSERT_EQ(text.rfind(before, 0), 0u);
    std::string added = text.substr(before.size());
    std::size_t cut = added.find('\n');
    ASSERT_EQ(cut, 24u) << added;
    std::string whole = added.substr(cut + 1);
    EXPECT_TRUE(std::regex_match(whole, std::regex("20[0-9-]+T[0-9:]+Z pid=[0-9]+ node=none refused [^\n]*\n"))) << whole;
}

// With standard input closed, the log must not take its place: the drop
// file's socket is still the line.
TEST(DoorEndToEnd, StandardInputClosedStillMeansTheDropFilesSocket) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Line caller(pair[0]);
    TempDirectory directory;
    directory.Write("door32.sys", Door32(2, pair[1]));
    PtyOptions options;
    options.Arguments = {"--dropfile", directory.Path, "--log", directory.Path + "/door.log"};
    options.Keep = pair[1];
    options.CloseInput = true;
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    close(pair[1]);
    ASSERT_TRUE(ReadUntil(caller, "\x1b[", 8000));
    SendSignal(run, SIGTERM);
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_NE(directory.Read("door.log").find(" start line=socket:" + std::to_string(pair[1]) + " "), std::string::npos)
        << directory.Read("door.log");
}

// A board that takes the connection and never answers it (its backlog
// full): --connect gives up after 10 s, or the idle time-out when shorter.
TEST(DoorEndToEnd, ConnectGivesUpOnABoardThatNeverAnswers) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        fillers.push_back(fd);
    }
    std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Both at once: the test costs the longer one only.
    Refusal shortWait, longWait;
    std::thread idle([&] { shortWait = RunToRefusal({"--connect", target, "--idle-timeout", "2"}); });
    longWait = RunToRefusal({"--connect", target});
    idle.join();
    EXPECT_EQ(shortWait.Status, 2);
    EXPECT_EQ(shortWait.Said, "tarifex: --connect " + target + ": no answer within 2 s\n");
    EXPECT_GE(shortWait.Ms, 1900);
    EXPECT_LT(shortWait.Ms, 4000);
    EXPECT_EQ(longWait.Status, 2);
    EXPECT_EQ(longWait.Said, "tarifex: --connect " + target + ": no answer within 10 s\n");
    EXPECT_GE(longWait.Ms, 9900);
    EXPECT_LT(longWait.Ms, 11000);
    for (int fd : fillers) close(fd);
    close(listener);
}

// ---- The end on a line that stops being read ------------------------------------

// WWIV's STDIO chain relays the door's pseudo-terminal a byte at a time and
// stops the moment it sees the door has exited. The farewell and the
// terminal's mode resets must have been read by then.
TEST(DoorEndToEnd, TheLastOutputIsReadBeforeTheExitOnAPseudoTerminal) {
    TempDirectory directory;
    directory.Write("door32.sys", "0\n0\n38400\nWWIV 5.9.1.3995\n12\nGrace Hopper\nGrace\n10\n1380\n1\n1\n");
    PtyOptions options;
    options.Arguments = {"--dropfile", directory.Path};
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    std::string received;
    bool typed = false;
    auto start = Clock::now();
    for (;;) {
        pollfd ready{run.Master, POLLIN, 0};
        int events = poll(&ready, 1, 1000);
        int status = 0;
        if (waitpid(run.Pid, &status, WNOHANG) == run.Pid) {  // the relay's order: the exit first
            run.Ended = true;
            run.WaitStatus = status;
            break;
        }
        if (events > 0) {
            char byte = 0;
            if (read(run.Master, &byte, 1) == 1) received += byte;
        }
        if (!typed && received.find("Main Menu") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            TypeKeys(run, "4");
            typed = true;
        }
        ASSERT_LT(MsSince(start), 20000);
    }
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_TRUE(received.ends_with("\x1b[0m\x1b[?25h\x1b[?7h")) << testing::PrintToString(received.substr(received.size() - 80));
    EXPECT_TRUE(CallerSees(received, "farewell.screen"));
}

// ---- The farewell held --------------------------------------------------------

// Reads fd into received until it holds text; false after timeoutMs.
bool ReadFdUntil(int fd, std::string& received, std::string_view text, int timeoutMs) {
    auto start = Clock::now();
    while (received.find(text) == std::string::npos) {
        int64_t left = timeoutMs - MsSince(start);
        if (left <= 0) return false;
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(std::min<int64_t>(left, 20))) <= 0) continue;
        char bytes[4096];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0) return false;
        received.append(bytes, static_cast<std::size_t>(n));
    }
    return true;
}

// On every line a board gives a door, and through the SSH wrapper on a
// pseudo-terminal: after 4 the farewell stays, the program still there 1.0 s
// after it was drawn and gone after the 1.5 s hold; a key during the hold
// ends it at once.
TEST(DoorEndToEnd, FarewellHeldOnEveryLineUntilTimeOrKey) {
    enum Kind { Pipe, Pty, Socket, SshWrapper };
    struct Case {
        const char* Name;
        Kind On;
        bool KeyDuringHold;
    };
    const Case cases[] = {{"pipe", Pipe, false},        {"pseudo-terminal", Pty, false},
                          {"socket", Socket, false},    {"ssh wrapper", SshWrapper, false},
                          {"pipe, key", Pipe, true},    {"pseudo-terminal, key", Pty, true},
                          {"socket, key", Socket, true}, {"ssh wrapper, key", SshWrapper, true}};
    TempDirectory directory;
    directory.Write("door32.sys", Door32(0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int null = DevNull();
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        PtyOptions options;
        options.Arguments = {"--dropfile", directory.Path};
        if (c.On == Pipe) {
            ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
            options.Input = in[0];
            options.Output = out[1];
            options.Error = null;
        } else if (c.On == Socket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in), 0);
            out[0] = dup(in[0]);
            options.Arguments = {"--socket", std::to_string(in[1])};
            options.Input = options.Output = options.Error = null;
            options.Keep = in[1];
        } else if (c.On == SshWrapper) {
            options.Program = FIXTURE_DIR "/../../contrib/ssh/tarifex-ssh";
            options.Arguments = {TARIFEX_BINARY};
            options.Environment = {"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
        }
        PtyProcess run;
        ASSERT_TRUE(StartInPty(run, options));
        // The program's ends are its own now.
        for (int* fd : {&in[c.On == Pipe ? 0 : 1], &out[1]})
            if (*fd >= 0 && c.On != Pty && c.On != SshWrapper) {
                close(*fd);
                *fd = -1;
            }
        int keys = c.On == Pipe ? in[1] : c.On == Socket ? in[0] : run.Master;
        int screen = c.On == Pipe || c.On == Socket ? out[0] : run.Master;
        std::string received;
        ASSERT_TRUE(ReadFdUntil(screen, received, "Main Menu", 8000));
        ReadFdUntil(screen, received, "\x01", 300);  // settles
        ASSERT_EQ(write(keys, "4", 1), 1);
        ASSERT_TRUE(ReadFdUntil(screen, received, "Bye , bye !", 3000));
        auto drawn = Clock::now();
        if (c.KeyDuringHold) {
            ReadFdUntil(screen, received, "\x01", 300);
            ASSERT_EQ(write(keys, "x", 1), 1);
        } else {
            ReadFdUntil(screen, received, "\x01", 1000);
            EXPECT_FALSE(WaitForExit(run, 0)) << "gone " << MsSince(drawn) << " ms after the farewell";
        }
        // Read on meanwhile, as a caller's client does: a line with unread
        // bytes is waited for at the end.
        auto hold = Clock::now();
        while (!WaitForExit(run, 0) && MsSince(hold) < 4000)
            if (screen != run.Master) ReadFdUntil(screen, received, "\x01", 10);
        ASSERT_TRUE(WaitForExit(run, 0));
        int64_t held = MsSince(drawn);
        std::printf("%s: farewell held %lld ms\n", c.Name, static_cast<long long>(held));
        EXPECT_EQ(ExitCode(run), 0);
        if (c.KeyDuringHold) EXPECT_LT(held, 1250);
        else EXPECT_GE(held, 1400);
        EXPECT_LT(held, 2600);
        for (int fd : {in[0], in[1], out[0], out[1], null})
            if (fd >= 0) close(fd);
    }
}

// ---- Drop files as each board writes them ----------------------------------------

// Each fixture of tests/fixtures/dropfiles started the way its board starts
// a door (its README names the board's files): on the line that board means,
// with the time it gives, written just now: seconds less 5 s for the end,
// minutes less a minute more, as the board may have begun its last one.
TEST(DoorEndToEnd, DropFilesAsEachBoardWritesThem) {
    struct Case {
        const char* Directory;
        bool OnPty;        // standard input and output the board's pseudo-terminal; else /dev/null
        int Rows;          // the pseudo-terminal's
        int Socket;        // the caller's socket at this number in the door (-1: none)
        std::vector<std::string> Arguments;  // FILE: the drop file, DIR: its directory, PORT: the board's
        std::string Line;  // the log's line= ("socket:" alone: a number of the door's own)
        int Limit, Node;
    };
    const Case cases[] = {
        {"synchronet-stdio", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 3415, 1},
        {"synchronet-socket", false, 25, 23, {"--dropfile", "FILE"}, "socket:23", 2635, 2},
        {"wwiv-door32", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 1375, 1},
        {"wwiv-doorsys", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 1375, 1},
        {"wwiv-dorinfo", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 1315, 1},
        {"enigma-door32", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 32695, 2},
        {"enigma-socket", true, 25, -1, {"--dropfile", "FILE", "--connect", "127.0.0.1:PORT"}, "socket:", 32695, 2},
        {"enigma-door", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 15355, 2},
        {"enigma-dorinfo", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 32695, 2},
        {"magicka-stdio", true, 24, 17, {"--dropfile", "DIR"}, "stdio", 3535, 1},
        {"magicka-socket", true, 24, 17, {"--dropfile", "DIR", "--socket", "17"}, "socket:17", 3535, 1},
        {"mystic", false, 25, 19, {"--dropfile", "FILE"}, "socket:19", 3415, 3},
        {"talisman", true, 25, -1, {"--dropfile", "DIR"}, "stdio", 2335, 2},
        {"maximus-door32", false, 25, 25, {"--dropfile", "DIR"}, "socket:25", 1735, 1},
        {"maximus-doorsys", true, 25, -1, {"--dropfile", "FILE"}, "stdio", 1785, 1},
        {"elebbs", false, 25, 27, {"--dropfile", "FILE"}, "socket:27", 1915, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Directory);
        // A copy, as the board has just written it: the time counts from then.
        TempDirectory written;
        std::string dir = written.Path;
        std::string file;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(FIXTURE_DIR) + "/dropfiles/" + c.Directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            file = written.Write(entry.path().filename().string(), bytes.str());
        }
        TempDirectory logs;
        int port = 0;
        int listener = Listen(&port);
        std::vector<std::string> arguments = {"--log", logs.Path + "/door.log"};
        for (std::string a : c.Arguments) {
            if (a == "FILE") a = file;
            if (a == "DIR") a = dir;
            if (std::size_t at = a.find("PORT"); at != std::string::npos) a.replace(at, 4, std::to_string(port));
            arguments.push_back(a);
        }
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Line caller(pair[0]);
        if (c.Socket >= 0) {
            ASSERT_LT(fcntl(c.Socket, F_GETFD), 0) << "descriptor " << c.Socket << " is taken in the test";
            ASSERT_EQ(dup3(pair[1], c.Socket, O_CLOEXEC), c.Socket);
        }
        Detached door;
        PtyOptions options;
        options.Arguments = arguments;
        options.Rows = c.Rows;
        if (!c.OnPty) options.Input = options.Output = door.Null;
        options.Keep = c.Socket;
        ASSERT_TRUE(StartInPty(door.Run, options));
        if (c.Socket >= 0) close(c.Socket);
        close(pair[1]);
        Line board(c.Line == "socket:" ? Accept(listener, 5000) : -1);
        close(listener);
        auto start = Clock::now();
        std::string log;
        while ((log = logs.Read("door.log")).find(" start ") == std::string::npos && MsSince(start) < 8000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SendSignal(door.Run, SIGTERM);
        ASSERT_TRUE(WaitForExit(door.Run, 5000));
        std::string size = c.Line == "stdio" ? "80x" + std::to_string(c.Rows) : "80x25";
        EXPECT_NE(log.find(" node=" + std::to_string(c.Node) + " "), std::string::npos) << log;
        EXPECT_NE(log.find(" start line=" + c.Line), std::string::npos) << log;
        EXPECT_NE(log.find(" limit=" + std::to_string(c.Limit) + "s\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" size=" + size + " "), std::string::npos) << log;
        if (c.Line == "socket:") {
            EXPECT_NE(log.find(" peer=127.0.0.1:" + std::to_string(port) + " "), std::string::npos) << log;
        }
    }
}

// Three minutes, the file written 20 s before the door starts: the time-up
// (and the end, 1.5 s after it) comes before 160 s after the start, the
// board's own limit at the soonest: for minutes also a minute sooner, as the
// board may have begun its last one.
TEST(DoorEndToEnd, DropFileTimeCountsFromWhenTheBoardWroteIt) {
    struct Case {
        const char* Name;
        std::string Text;
        int Limit;
    };
    std::string doorSys = "COM0:\n38400\n8\n1\n38400\nY\nY\nY\nY\nAda Lovelace\nLondon\n-\n-\nX\n50\n7\n01/01/26\n180\n3\n";
    const Case cases[] = {
        {"DOOR32.SYS", Door32(0, 0, 3), 95},
        {"DOOR32.SYS", "0\n0\n38400\nWWIV 5.9.0\n7\nAda Lovelace\nAda\n50\n180\n1\n1\n", 155},
        {"DOOR.SYS", doorSys, 155},
        {"DORINFO1.DEF", "Fictional BBS\nGrace\nHopper\nCOM0\n38400 BAUD,N,8,1\n0\nAda\nLovelace\nLondon\n2\n50\n3\n-1\n", 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " " + c.Text.substr(0, 24));
        TempDirectory directory;
        std::string file = directory.Write(c.Name, c.Text);
        timespec written{};
        clock_gettime(CLOCK_REALTIME, &written);
        written.tv_sec -= 20;
        timespec times[2] = {written, written};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        PtyOptions options;
        options.Arguments = {"--dropfile", file, "--log", directory.Path + "/door.log"};
        PtyProcess run;
        ASSERT_TRUE(StartInPty(run, options));
        auto start = Clock::now();
        std::string log;
        while ((log = directory.Read("door.log")).find(" start ") == std::string::npos && MsSince(start) < 8000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        HangUp(run);
        ASSERT_TRUE(WaitForExit(run, 5000));
        std::size_t at = log.find(" limit=");
        ASSERT_NE(at, std::string::npos) << log;
        int limit = std::atoi(log.c_str() + at + 7);
        EXPECT_EQ(limit, c.Limit) << log;
        EXPECT_LT(limit + 1.5, 160);
    }
}

// ---- Telnet ---------------------------------------------------------------------


TEST(DoorEndToEnd, TelnetServiceWithARawClient) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    Line caller(ConnectLoopback(service.Port, 3000));
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(ReadUntil(caller, TelnetOffers, 3000));
    EXPECT_EQ(caller.Received.substr(0, TelnetOffers.size()), TelnetOffers);
    // The answers a client gives and a request of its own.
    Send(caller, "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x1f\xff\xfc\x18\xff\xfb\x27"s);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 8000));
    ReadSome(caller, 300);
    // Only the refusal of option 39 comes back: no answer to an answer.
    std::string commands;
    for (std::size_t at = TelnetOffers.size(); (at = caller.Received.find('\xff', at)) != std::string::npos; at += 3)
        commands += caller.Received.substr(at, 3);
    EXPECT_EQ(commands, "\xff\xfe\x27") << testing::PrintToString(caller.Received.substr(0, 80));
    EXPECT_TRUE(CallerSees(WithoutTelnet(caller.Received), "main-menu.screen"));

    // A window of 100x30 repaints the screen for that size.
    std::size_t before = caller.Received.size();
    Send(caller, "\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 3000, before));
    ReadSome(caller, 300);
    VtermStart(100, 30, OutputEncoding::Cp437);
    VtermFeed(WithoutTelnet(caller.Received.substr(before)));
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));

    Send(caller, "4");
    EXPECT_TRUE(ReadUntilClosed(caller, 5000));
    EXPECT_TRUE(CallerSees(WithoutTelnet(caller.Received), "farewell.screen"));
}

TEST(DoorEndToEnd, TelnetClientInCharacterModeWithoutLocalEcho) {
    if (!HaveSocketActivate() || access("/usr/bin/telnet", X_OK) != 0)
        GTEST_SKIP() << "no systemd-socket-activate or telnet (Debian packages systemd, telnet)";
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    ASSERT_GE(Line(ConnectLoopback(service.Port, 3000)).Fd, 0);  // listening; this caller leaves at once
    PtyOptions options;
    options.Program = "/usr/bin/telnet";
    options.Arguments = {"127.0.0.1", std::to_string(service.Port)};
    PtyProcess client;
    ASSERT_TRUE(StartInPty(client, options));
    ASSERT_TRUE(ReadUntil(client, "Main Menu", 8000)) << client.Output.substr(0, 300);
    ReadFor(client, 500);
    // A key the menu ignores: no echo of it, no Enter needed for the next.
    TypeKeys(client, "x");
    ReadFor(client, 500);
    std::size_t start = client.Output.find("\x1b[");
    ASSERT_NE(start, std::string::npos);
    EXPECT_TRUE(CallerSees(client.Output.substr(start), "main-menu.screen"));
    TypeKeys(client, "3");
    ASSERT_TRUE(ReadUntil(client, "Sundrel BBS", 3000));
    ReadFor(client, 300);
    EXPECT_TRUE(CallerSees(client.Output.substr(start), "contact.screen"));
    TypeKeys(client, " ");
    ReadFor(client, 300);
    TypeKeys(client, "4");
    ASSERT_TRUE(WaitForExit(client, 5000)) << "the farewell closes the connection";
    EXPECT_NE(client.Output.find("Connection closed by foreign host"), std::string::npos);
}

TEST(DoorEndToEnd, HostileTelnetInputLeavesTheProgramResponsive) {
    if (!HaveSocketActivate()) GTEST_SKIP() << "no systemd-socket-activate (Debian package systemd)";
    TelnetService service;
    ASSERT_TRUE(StartService(service));
    Line caller(ConnectLoopback(service.Port, 3000));
    ASSERT_GE(caller.Fd, 0);
    ASSERT_TRUE(ReadUntil(caller, "Main Menu", 8000));
    auto start = Clock::now();
    // An endless subnegotiation, an IAC storm, window sizes of nothing and
    // of everything, requests for every option.
    Send(caller, "\xff\xfa\x18"s + std::string(1 << 20, 'x'));
    Send(caller, "\xff\xf0"s + std::string(20001, '\xff') + "\xf1");
    Send(caller, "\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"s);
    Send(caller, "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0"s);
    std::string requests;
    for (int option = 0; option < 256; ++option)
        for (char verb : {'\xfb', '\xfd'}) requests += "\xff"s + verb + static_cast<char>(option);
    Send(caller, requests);
    std::size_t before = caller.Received.size();
    Send(caller, "3");
    EXPECT_TRUE(ReadUntil(caller, "Sundrel BBS", 5000, before));
    Send(caller, " 4");
    EXPECT_TRUE(ReadUntilClosed(caller, 8000));
    EXPECT_LT(MsSince(start), 10000);
}

// ---- The line's end and the limits, in real time --------------------------------

// A TCP connection over loopback with small buffers: the program's end
// (to pass on with --socket) sends little before it waits for room.
struct NarrowConnection {
    int Door = -1;
    Line Caller;
};

bool Connect(NarrowConnection& connection) {
    int port = 0;
    int listener = Listen(&port, 1024);
    if (listener < 0) return false;
    connection.Door = ConnectLoopback(port, 3000);
    connection.Caller.Fd = Accept(listener, 3000);
    close(listener);
    int small = 4096;
    setsockopt(connection.Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return connection.Door >= 0 && connection.Caller.Fd >= 0;
}

// Keys that make the program draw screen after screen, never read: its
// writes soon wait for room that does not come.
void KeysForScreens(Line& caller) {
    std::string keys;
    for (int i = 0; i < 100; ++i) keys += "3 ";
    ssize_t sent = send(caller.Fd, keys.data(), keys.size(), MSG_NOSIGNAL);
    EXPECT_EQ(sent, static_cast<ssize_t>(keys.size()));
}

TEST(DoorEndToEnd, CallerGoneWhileAWriteIsBlockedEndsWithinASecond) {
    NarrowConnection connection;
    ASSERT_TRUE(Connect(connection));
    Detached door;
    ASSERT_TRUE(StartDetached(door, {"--socket", std::to_string(connection.Door)}, connection.Door));
    close(connection.Door);
    KeysForScreens(connection.Caller);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the intro, then screens until no room is left
    ASSERT_FALSE(WaitForExit(door.Run, 0));
    auto start = Clock::now();
    close(connection.Caller.Fd);  // with bytes unread: a reset
    connection.Caller.Fd = -1;
    ASSERT_TRUE(WaitForExit(door.Run, 3000));
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(ExitCode(door.Run), 255);
}

// A client that takes nothing, with the connection up: after the idle
// time-out without progress the caller counts as gone, as at a hang-up.
TEST(DoorEndToEnd, ACallerWhoTakesNothingIsGoneAfterTheIdleTime) {
    NarrowConnection connection;
    ASSERT_TRUE(Connect(connection));
    Detached door;
    auto start = Clock::now();
    ASSERT_TRUE(StartDetached(door, {"--socket", std::to_string(connection.Door), "--idle-timeout", "3"},
                              connection.Door));
    close(connection.Door);
    KeysForScreens(connection.Caller);
    ASSERT_TRUE(WaitForExit(door.Run, 12000));
    EXPECT_EQ(ExitCode(door.Run), 255);
    EXPECT_GE(MsSince(start), 3000);
}

// The idle notice read back through the terminal at two moments 2 s apart:
// its count went down by 2 (the reads may fall either side of a tick); a
// key then gives the row back as the main menu had it.
TEST(DoorEndToEnd, IdleNoticeCountsDownThenAKeyRestoresTheRow) {
    TempDirectory directory;
    directory.Write("DOOR32.SYS", Door32(0, 0));
    PtyOptions options;
    options.Arguments = {"--dropfile", directory.Path, "--idle-timeout", "12"};
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, options));
    // Half-way, at 6 s, in the main menu (drawn at 2.5 s).
    ASSERT_TRUE(ReadUntil(run, "unless a key", 9000));
    auto secondsShown = [&run] {
        VtermStart(80, 25, OutputEncoding::Cp437);
        VtermFeed(run.Output);
        std::string row = VtermRowText(25);
        std::size_t at = row.find("ends in ");
        return at == std::string::npos ? -1 : std::atoi(row.c_str() + at + 8);
    };
    ReadFor(run, 300);
    int first = secondsShown();
    ReadFor(run, 2000);
    int second = secondsShown();
    std::printf("idle notice: %d, then %d two seconds later\n", first, second);
    EXPECT_GE(first, 5);
    EXPECT_NEAR(first - second, 2, 1);
    TypeKeys(run, "x");
    ReadFor(run, 500);
    VtermStart(80, 25, OutputEncoding::Cp437);
    VtermFeed(run.Output);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
    HangUp(run);
    ASSERT_TRUE(WaitForExit(run, 5000));
}

TEST(DoorEndToEnd, IdleAndTimeLimitInRealTime) {
    struct Case {
        std::vector<std::string> Options;
        int Status;
        const char* Warning;
        const char* End;
    };
    const Case cases[] = {
        {{"--idle-timeout", "2"}, 3, "No key for a while: Tarifex ends in 1 second unless",
         " No key for too long: Tarifex ends now."},
        {{"--time-limit", "2", "--idle-timeout", "0"}, 4, "Your time is nearly up: Tarifex ends in 1 second.",
         " Your time is up: Tarifex ends now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.End);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Line caller(pair[0]);
        Detached door;
        std::vector<std::string> arguments = {"--socket", std::to_string(pair[1])};
        arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
        auto start = Clock::now();
        ASSERT_TRUE(StartDetached(door, arguments, pair[1]));
        close(pair[1]);
        ASSERT_TRUE(ReadUntil(caller, c.Warning, 3000)) << caller.Received.size();
        int64_t warnedAt = MsSince(start);
        EXPECT_TRUE(ReadUntilClosed(caller, 3000));
        ASSERT_TRUE(WaitForExit(door.Run, 2000));
        int64_t endedAt = MsSince(start);
        EXPECT_EQ(ExitCode(door.Run), c.Status);
        EXPECT_GE(warnedAt, 900);
        EXPECT_GE(endedAt, 3400);  // the last notice held 1.5 s
        EXPECT_LT(endedAt, 5000);
        VtermStart(80, 25, OutputEncoding::Cp437);
        VtermFeed(caller.Received);
        EXPECT_EQ(VtermRowText(25).rfind(c.End, 0), 0u) << VtermRowText(25);
        EXPECT_EQ(VtermRowText(24), std::string(80, ' '));
        // The cursor at the start of the first blank row below what the intro drew.
        VtermPosition cursor = VtermCursor();
        EXPECT_EQ(cursor.Column, 1);
        ASSERT_GT(cursor.Row, 1);
        EXPECT_NE(VtermRowText(cursor.Row - 1), std::string(80, ' '));
        for (int row = cursor.Row; row <= 24; ++row) EXPECT_EQ(VtermRowText(row), std::string(80, ' ')) << row;
        EXPECT_EQ(caller.Received.find("^C"), std::string::npos);
        EXPECT_TRUE(caller.Received.ends_with("\x1b[0m\x1b[?25h\x1b[?7h"));
    }
}

}  // namespace

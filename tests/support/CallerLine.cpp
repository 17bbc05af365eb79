/*
 * Plays the remote end of a TCP line on the loopback address and starts the telnet service that
 * answers it. Bytes gather in Line::Received through ReadSome, which also marks the line closed;
 * the waiting functions call it in short slices and check their deadline between them. Send reads
 * as well, so neither end stalls on a full buffer. What was received can then be stripped of
 * telnet commands or shown on an emulated terminal and compared with a fixture.
 */
#include "support/CallerLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "support/ScreenFixture.h"
#include "support/VtermScreen.h"

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// False means no new bytes, not necessarily a closed line: a timeout or an interrupted call leaves
// Closed alone. An orderly end (0 bytes) or another socket error sets it, after which each call
// returns at once.
bool ReadSome(Line& line, int waitMs) {
    pollfd in{line.Fd, POLLIN, 0};
    if (line.Closed || poll(&in, 1, waitMs) <= 0) return false;
    char bytes[65536];
    ssize_t n = recv(line.Fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) line.Closed = true;
        return false;
    }
    line.Received.append(bytes, static_cast<std::size_t>(n));
    return true;
}

// Searches before it looks at Closed, so text that came just ahead of the close is still found.
// Each search begins at from again, so text split over two reads matches; a larger from skips
// earlier output.
bool ReadUntil(Line& line, std::string_view text, int timeoutMs, std::size_t from) {
    auto start = Clock::now();
    while (line.Received.find(text, from) == std::string::npos) {
        if (line.Closed || MsSince(start) > timeoutMs) return false;
        ReadSome(line, 20);
    }
    return true;
}

bool ReadUntilClosed(Line& line, int timeoutMs) {
    auto start = Clock::now();
    while (!line.Closed && MsSince(start) < timeoutMs) ReadSome(line, 20);
    return line.Closed;
}

void Send(Line& line, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed line into an error return, where SIGPIPE would
        // end the test program.
        ssize_t n = send(line.Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        ReadSome(line, 0);  // the program may be waiting to write, too
    }
}

::testing::AssertionResult CallerSees(std::string_view bytes, const char* fixture) {
    VtermStart(80, 25, OutputEncoding::Cp437);
    VtermFeed(bytes);
    return TerminalMatches(VtermShownScreen(), LoadFixture(fixture));
}

// For example 'a' FF FB 01 'b' becomes "ab", and FF FF becomes a single FF. Codes from FB up carry
// an option byte, so three bytes go; other commands lose two. The casts matter because char may be
// signed.
std::string WithoutTelnet(std::string_view bytes) {
    std::string data;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<uint8_t>(bytes[i]) != 0xFF) {
            data += bytes[i];
        } else if (i + 1 < bytes.size() && static_cast<uint8_t>(bytes[i + 1]) == 0xFF) {
            data += bytes[++i];
        } else if (i + 1 < bytes.size() && static_cast<uint8_t>(bytes[i + 1]) >= 0xFB) {
            i += 2;
        } else {
            ++i;
        }
    }
    return data;
}

int Listen(int* port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen, so that accepted connections inherit the size.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) return -1;
    // The port was left 0, so bind let the system choose; this reads back which one it took.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

int Accept(int listener, int timeoutMs) {
    pollfd in{listener, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0) return -1;
    // The close-on-exec flag is not inherited from the listener. Without it, a child process could
    // hold the line open.
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int ConnectLoopback(int port, int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        // A new socket for each try, since one whose connect failed cannot portably be used again.
        // The deadline is checked after the try, so at least one is made.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        close(fd);
        if (MsSince(start) > timeoutMs) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int FreePort() {
    int port = 0;
    int fd = Listen(&port);
    close(fd);
    return port;
}

TelnetService::~TelnetService() {
    // Signals the activator only if it was started and has not ended, then gives it up to 2
    // seconds to go.
    if (Activator.Pid > 0 && !Activator.Ended) SendSignal(Activator, SIGTERM);
    WaitForExit(Activator, 2000);
    close(Null);
}

bool StartService(TelnetService& service, std::vector<std::string> extra) {
    PtyOptions options;
    options.Program = "/usr/bin/systemd-socket-activate";
    // With -a and --inetd each connection gets its own process, with the socket as its standard
    // input and output. The extra options must stay last, behind the program's name and mode.
    options.Arguments = {"-l", "127.0.0.1:" + std::to_string(service.Port), "-a", "--inetd", TARIFEX_BINARY, service.Mode};
    options.Arguments.insert(options.Arguments.end(), extra.begin(), extra.end());
    options.Error = options.Output = options.Input = service.Null;
    return StartInPty(service.Activator, options);
}


bool HaveSocketActivate() { return access("/usr/bin/systemd-socket-activate", X_OK) == 0; }
int DevNull() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

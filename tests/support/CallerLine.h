// The caller's end of a socket line, for tests of the program as a door and
// as a telnet service: connect, read with deadlines, send, what the caller
// sees, and the telnet service itself, started under systemd-socket-activate.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "support/PtyProcess.h"

int64_t MsSince(std::chrono::steady_clock::time_point start);

struct Line {
    int Fd = -1;
    std::string Received;  // every byte so far
    bool Closed = false;   // the program's end has closed
    Line() = default;
    explicit Line(int fd) : Fd(fd) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line() {
        if (Fd >= 0) close(Fd);
    }
};

// Reads what comes within waitMs of the last byte; true when something came.
bool ReadSome(Line& line, int waitMs);
bool ReadUntil(Line& line, std::string_view text, int timeoutMs, std::size_t from = 0);
// Reads to the line's end; true when it closed within the time.
bool ReadUntilClosed(Line& line, int timeoutMs);
void Send(Line& line, std::string_view bytes);

// Whether the bytes, shown as a BBS client shows CP437 on 80x25, are the
// screen of the fixture.
::testing::AssertionResult CallerSees(std::string_view bytes, const char* fixture);

// The bytes as a telnet client shows them: commands off, IAC IAC as 255.
std::string WithoutTelnet(std::string_view bytes);

// A listening socket on 127.0.0.1 and its port (a receive buffer of that
// size when above 0); -1 when that fails.
int Listen(int* port, int receiveBuffer = 0);
int Accept(int listener, int timeoutMs);
// Connects to 127.0.0.1:port, trying again until timeoutMs have passed.
int ConnectLoopback(int port, int timeoutMs);
// A port nobody listens on just now.
int FreePort();

int DevNull();

// tarifex --telnet behind systemd-socket-activate, as a telnet service
// (or with Mode "--rlogin" as an RLogin one).
struct TelnetService {
    const char* Mode = "--telnet";
    int Port = FreePort();
    int Null = DevNull();
    PtyProcess Activator;
    ~TelnetService();
};

// Starts it with these options added after its mode.
bool StartService(TelnetService& service, std::vector<std::string> extra = {});
bool HaveSocketActivate();

// What the service sends first: WILL ECHO, WILL SGA, DO SGA, WILL BINARY,
// DO BINARY, DO NAWS, DO TERMINAL-TYPE.
inline constexpr char TelnetOfferBytes[] =
    "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18";
inline constexpr std::string_view TelnetOffers{TelnetOfferBytes, sizeof TelnetOfferBytes - 1};

// The start of a run as a door on Windows (StartConsole, door/Door.h), as
// door/Door.cpp does it on Linux and with the same log lines: the drop
// files read, the line chosen, the console set up on it, the limits and the
// session log started. A line is a Winsock socket handle that the board made
// inheritable; the log is opened for appending, so that the lines of several
// nodes never mix.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdlib.h>

#include "console/Console.h"
#include "console/TerminalDevice.h"
#include "door/Door.h"
#include "door/DoorDevice.h"
#include "door/DropFile.h"
#include "door/Limits.h"
#include "windows/Winsock.h"

void StartWinsock() {
    static bool started;
    if (started) return;
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SOCKET OwnSocket(SOCKET inherited) {
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(inherited, GetCurrentProcessId(), &info) != 0) return inherited;
    SOCKET own = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return own == INVALID_SOCKET ? inherited : own;
}

namespace {

// Files are opened in binary mode, before main: a drop file's bytes reach
// its parser as they are, as on Linux.
const int BinaryFiles = _fmode = _O_BINARY;

Device Chosen;             // the device of the run, its Exit writing the log's last line
void (*PlainExit)(int);    // the device's own Exit
int64_t StartedAt;         // the device's clock at the start, for the session's length

// ---- The session log -------------------------------------------------------

HANDLE LogFile = INVALID_HANDLE_VALUE;
int LogNode = -1;          // the node and the caller's address, on every line once known
char LogPeer[80];

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
    if (LogFile == INVALID_HANDLE_VALUE) return;
    char line[768];
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    std::size_t used = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    char node[16] = "none";
    if (LogNode >= 0) std::snprintf(node, sizeof node, "%d", LogNode);
    int n = std::snprintf(line + used, sizeof line - used, "pid=%lu node=%s%s%s ", GetCurrentProcessId(), node,
                          LogPeer[0] != '\0' ? " peer=" : "", LogPeer);
    used += static_cast<std::size_t>(std::max(n, 0));
    va_list arguments;
    va_start(arguments, format);
    n = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    va_end(arguments);
    if (n < 0) return;
    used = std::min(used + static_cast<std::size_t>(n), sizeof line - 2);
    line[used++] = '\n';
    DWORD written = 0;
    WriteFile(LogFile, line, static_cast<DWORD>(used), &written, nullptr);  // one append: whole lines
}

// ---- Refusing to start ---------------------------------------------------------

[[noreturn]] void RefuseText(const char* text) {
    LogLine("refused %s", text);
    std::fprintf(stderr, "tarifex: %s\n", text);
    std::exit(CannotStartExitStatus);
}

[[noreturn]] void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Refuse(const char* format, ...) {
    char text[600];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    RefuseText(text);
}

[[noreturn]] void RefuseWith(const DropFileError& error) {
    constexpr std::size_t Prefix = sizeof "tarifex: " - 1;
    RefuseText(std::strncmp(error.Text, "tarifex: ", Prefix) == 0 ? error.Text + Prefix : error.Text);
}

// ---- The line ------------------------------------------------------------------

// A board that starts its door with the caller's socket leaves standard
// input to its own console, or to nothing; a pipe or file there is the
// caller (comm type 0 with redirected handles).
bool InputIsNoLine() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return true;
    DWORD type = GetFileType(input);
    return type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK;
}

// The handle must be an open, connected stream socket: anything else would
// take the screen somewhere the caller is not. Looked at, and returned, as
// the program's own socket.
SOCKET CheckSocket(int handle, const char* source) {
    DWORD flags = 0;
    if (handle <= 0 || !GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)), &flags))
        Refuse("%s is not open", source);
    SOCKET s = OwnSocket(static_cast<SOCKET>(handle));
    int type = 0;
    int length = sizeof type;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0)
        Refuse("%s is not a socket", source);
    if (type != SOCK_STREAM) Refuse("%s is a %s socket, not a stream", source, type == SOCK_DGRAM ? "datagram (UDP)" : "non-stream");
    BOOL listening = FALSE;
    length = sizeof listening;
    if (getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &length) == 0 && listening)
        Refuse("%s is a listening socket, not a connection", source);
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        Refuse("%s is not connected (Winsock error %d)", source, WSAGetLastError());
    return s;
}

// The caller's address for the log: ADDR:PORT or [ADDR]:PORT.
void NotePeer(SOCKET s) {
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
    char host[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        std::snprintf(LogPeer, sizeof LogPeer, "%s:%u", host, ntohs(v4->sin_port));
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        std::snprintf(LogPeer, sizeof LogPeer, "[%s]:%u", host, ntohs(v6->sin6_port));
    }
}

// How long --connect waits for the board, as on Linux: 10 s, or the idle
// time-out when shorter.
constexpr int64_t ConnectMs = 10000;

// 0 once s is connected to address within waitMs, else the Winsock error.
int ConnectWithin(SOCKET s, const addrinfo* address, int64_t waitMs) {
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int error = 0;
    if (connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) return error;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000 * 1000)};
        if (select(0, nullptr, &writable, &failed, &wait) <= 0) return WSAETIMEDOUT;
        if (FD_ISSET(s, &failed)) {
            int length = sizeof error;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
            return error != 0 ? error : WSAECONNREFUSED;
        }
        error = 0;
    }
    nonBlocking = 0;  // the line device chooses its own mode
    ioctlsocket(s, FIONBIO, &nonBlocking);
    return error;
}

// HOST:PORT, the host in brackets for IPv6 ([::1]:2323).
int ConnectTo(const char* target, int64_t idleSeconds) {
    char host[256];
    const char* colon = std::strrchr(target, ':');
    if (colon == nullptr || colon == target || colon[1] == '\0') Refuse("--connect %s: not HOST:PORT", target);
    std::size_t length = static_cast<std::size_t>(colon - target);
    const char* start = target;
    if (*start == '[' && length >= 2 && start[length - 1] == ']') {
        ++start;
        length -= 2;
    }
    if (length >= sizeof host) Refuse("--connect %s: the host name is too long", target);
    std::memcpy(host, start, length);
    host[length] = '\0';
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int status = getaddrinfo(host, colon + 1, &hints, &found); status != 0)
        Refuse("--connect %s: %s", target, gai_strerrorA(status));
    int64_t waitMs = idleSeconds > 0 ? std::min(ConnectMs, idleSeconds * 1000) : ConnectMs;
    int64_t deadline = static_cast<int64_t>(GetTickCount64()) + waitMs;
    int error = WSAETIMEDOUT;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int64_t left = deadline - static_cast<int64_t>(GetTickCount64());
        if (left <= 0) break;
        // Not inheritable: the door's line stays its own.
        SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            error = WSAGetLastError();
            continue;
        }
        error = ConnectWithin(s, a, left);
        if (error == 0) {
            freeaddrinfo(found);
            return static_cast<int>(s);
        }
        closesocket(s);
    }
    freeaddrinfo(found);
    if (error == WSAETIMEDOUT)
        Refuse("--connect %s: no answer within %lld s", target, static_cast<long long>((waitMs + 999) / 1000));
    Refuse("--connect %s: Winsock error %d", target, error);
}

const char* ReasonFor(int status) {
    switch (status) {
        case 0: return "farewell";
        case IdleExitStatus: return "idle";
        case TimeUpExitStatus: return "time-up";
        case BreakExitStatus: return "hang-up-or-break";
        default: return "error";
    }
}

// Winsock sends what is still queued after the process has gone, and the
// board keeps the connection: nothing to wait for here.
[[noreturn]] void ExitDoorRun(int status) {
    int64_t seconds = (Chosen.Now() - StartedAt) / 1000;
    LogLine("end reason=%s status=%d length=%llds", ReasonFor(status), status, static_cast<long long>(seconds));
    PlainExit(status);
    std::abort();
}

}  // namespace

void StartConsole(const DoorOptions& options, std::optional<OutputEncoding> encoding, int argc,
                  const char* const* argv) {
    (void)BinaryFiles;
    StartWinsock();
    bool inputDead = InputIsNoLine();
    if (options.Log != nullptr) {
        LogFile = CreateFileA(options.Log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (LogFile == INVALID_HANDLE_VALUE) Refuse("--log %s: Windows error %lu", options.Log, GetLastError());
    }

    DoorInfo drop, bbs;
    DropFileError error;
    bool door = options.DropFile != nullptr || options.Socket >= 0 || options.Connect != nullptr || options.Telnet;
    if (options.DropFile != nullptr && !LoadDropFile(options.DropFile, drop, error)) RefuseWith(error);
    const char* bbsPath = std::getenv("BBSDEV_DRP");
    if (bbsPath != nullptr && *bbsPath != '\0') {
        if (!LoadBbsDev(bbsPath, bbs, error)) RefuseWith(error);
        door = true;
    }
    LogNode = drop.Node >= 0 ? drop.Node : bbs.Node;
    int64_t idle = options.IdleTimeout >= 0 ? options.IdleTimeout : door ? DefaultIdleSeconds : 0;

    // The line, chosen as on Linux: a drop file's socket only where
    // standard input is no line itself.
    int socket = -1;   // the handle as given
    SOCKET own = INVALID_SOCKET;
    char source[4200];
    if (options.Socket >= 0) {
        std::snprintf(source, sizeof source, "--socket %d", options.Socket);
        own = CheckSocket(options.Socket, source);
        socket = options.Socket;
    } else if (options.Connect != nullptr) {
        socket = ConnectTo(options.Connect, idle);
        own = static_cast<SOCKET>(socket);
    } else if (bbs.SocketFromBbsDev) {
        std::snprintf(source, sizeof source, "%s line 3: socket %d", bbsPath, bbs.Socket);
        own = CheckSocket(bbs.Socket, source);
        socket = bbs.Socket;
    } else if (drop.Socket >= 0 && inputDead) {
        std::snprintf(source, sizeof source, "%s line 2: socket %d", drop.Path, drop.Socket);
        own = CheckSocket(drop.Socket, source);
        socket = drop.Socket;
    }
    char lineName[64] = "stdio";
    if (socket >= 0) std::snprintf(lineName, sizeof lineName, "socket:%d", socket);
    if (options.Telnet) std::snprintf(lineName + std::strlen(lineName), sizeof lineName - std::strlen(lineName), "+telnet");
    if (socket >= 0) NotePeer(own);

    OutputEncoding chosen = encoding.value_or(bbs.Utf8 == 1 ? OutputEncoding::Utf8 : OutputEncoding::Cp437);
    if (socket >= 0 || options.Telnet) {
        DoorLine line;
        if (socket >= 0) line.Input = line.Output = static_cast<int>(own);
        line.Telnet = options.Telnet;
        line.StallMs = static_cast<int>(idle * 1000);
        line.Encoding = chosen;
        if (bbs.Columns > 0) {
            line.Columns = bbs.Columns;
            line.Rows = bbs.Rows;
        }
        Chosen = OpenDoorDevice(line);
    } else {
        Chosen = OpenTerminalDevice(door ? std::optional<OutputEncoding>(chosen) : encoding);
        if (door) Chosen.Colours = ColourMode::Standard;
    }
    if (door || LogFile != INVALID_HANDLE_VALUE) {
        PlainExit = Chosen.Exit;
        Chosen.Exit = ExitDoorRun;
    }
    SetupConsole(Chosen, argc, argv);

    int64_t limit = options.TimeLimit;
    auto take = [&limit](int64_t seconds) {
        if (seconds >= 0 && (limit < 0 || seconds < limit)) limit = seconds;
    };
    take(drop.SecondsLeft);
    if (bbs.LogoffAt >= 0) take(std::max<int64_t>(0, bbs.LogoffAt - time(nullptr)));
    StartedAt = Chosen.Now();
    StartDoorLimits(StartedAt, idle, limit);

    int columns = 80, rows = 25;
    Chosen.Size(&columns, &rows);
    char limitText[32] = "none";
    if (limit >= 0) std::snprintf(limitText, sizeof limitText, "%llds", static_cast<long long>(limit));
    LogLine("start line=%s encoding=%s size=%dx%d idle=%llds limit=%s", lineName,
            Chosen.Encoding == OutputEncoding::Utf8 ? "utf8" : "cp437", columns, rows, static_cast<long long>(idle),
            limitText);
}

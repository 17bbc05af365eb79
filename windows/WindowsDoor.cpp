// The start of a run as a door on Windows (StartConsole, door/Door.h), in
// the steps door/Door.cpp takes on Linux (door/DoorStart.h) and with the
// same log lines (door/SessionLog.h): the drop files read, the line chosen,
// the console set up on it, the limits and the session log started. A line
// is a Winsock socket handle that the board made inheritable; the log is
// opened for appending, so that the lines of several nodes never mix.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdlib.h>

#include "console/Console.h"
#include "console/TerminalDevice.h"
#include "door/Door.h"
#include "door/DoorDevice.h"
#include "door/DoorStart.h"
#include "door/DropFile.h"
#include "door/Limits.h"
#include "door/SessionLog.h"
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

Device Chosen;             // the device of the run

// ---- The session log -------------------------------------------------------

HANDLE LogFile = INVALID_HANDLE_VALUE;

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

// The caller's address for the log.
void NotePeer(SOCKET s) {
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0) SetLogPeer(peer);
}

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

// --connect: the first of the host's addresses that answers in time.
int ConnectTo(const char* target, int64_t idleSeconds) {
    addrinfo* found = LookUpBoard(target);
    int64_t waitMs = ConnectWaitMs(idleSeconds);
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

}  // namespace

// ---- What the shared steps (door/DoorStart.h) ask of Windows -------------------

const char* AppendToLog(const char* line, std::size_t size) {
    static char why[40];
    DWORD written = 0;  // one append: whole lines
    if (WriteFile(LogFile, line, static_cast<DWORD>(size), &written, nullptr) && written == size) return nullptr;
    if (written != 0) return LogLineCutShort;
    std::snprintf(why, sizeof why, "Windows error %lu", GetLastError());
    return why;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

int CheckLineSocket(int handle, const char* source) { return static_cast<int>(CheckSocket(handle, source)); }

int ConnectToBoard(const char* target, int64_t idleSeconds) { return ConnectTo(target, idleSeconds); }

// Winsock sends what is still queued after the process has gone, and the
// board keeps the connection: nothing to wait for here.
void DrainLine(int) {}

void StartConsole(const DoorOptions& options, std::optional<OutputEncoding> encoding, int argc,
                  const char* const* argv) {
    (void)BinaryFiles;
    StartWinsock();
    bool inputDead = InputIsNoLine();
    if (options.Log != nullptr) {
        LogFile = CreateFileA(options.Log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (LogFile == INVALID_HANDLE_VALUE) Refuse("--log %s: Windows error %lu", options.Log, GetLastError());
        LogOpened(options.Log);
    }
    // Windows has no inetd to hand over an RLogin connection.
    if (options.Rlogin) Refuse("--rlogin: not in the Windows edition; use --telnet");

    DoorInfo drop, bbs;
    const char* bbsPath = nullptr;
    bool door = ReadDoorFiles(options, drop, bbs, bbsPath);
    int64_t idle = options.IdleTimeout >= 0 ? options.IdleTimeout : door ? DefaultIdleSeconds : 0;

    DoorSocket caller = ChooseSocket(options, drop, bbs, bbsPath, inputDead, idle);
    if (caller.Given >= 0) NotePeer(static_cast<SOCKET>(caller.Own));

    OutputEncoding chosen = encoding.value_or(bbs.Utf8 == 1 ? OutputEncoding::Utf8 : OutputEncoding::Cp437);
    if (caller.Given >= 0 || options.Telnet) {
        Chosen = OpenDoorDevice(LineFor(caller, options, bbs, idle, chosen));
    } else {
        Chosen = OpenTerminalDevice(door && !options.Remote ? std::optional<OutputEncoding>(chosen) : encoding);
        if (door) Chosen.Colours = ColourMode::Standard;
    }
    Chosen.EndHoldMs = EndHoldMsFor(options, door);
    if (door || LogFile != INVALID_HANDLE_VALUE) EndRunWithLogLine(Chosen);
    SetupConsole(Chosen, argc, argv);

    StartLimitsAndLog(Chosen, options, drop, bbs, idle, caller.Name);
}

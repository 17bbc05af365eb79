// The door's start on Windows: a line is a Winsock socket handle that the
// board made inheritable (DOOR32.SYS comm type 2, --socket).
#include "door/DoorSystem.h"

#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>

#include "windows/Winsock.h"

namespace {

// Files are opened in binary mode, before main: a drop file's bytes reach
// its parser, and the log's lines end in LF, as on Linux.
const int BinaryFiles = _fmode = _O_BINARY;

}  // namespace

void StartWinsock() {
    static bool started;
    if (started) return;
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

bool LineIsOpen(int line) {
    DWORD flags = 0;
    return line > 0 && GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(line)), &flags) != 0;
}

// A board that starts its door with the caller's socket leaves standard
// input to the board's console, or to nothing; a pipe or file there is the
// caller (comm type 0 with redirected handles).
bool InputIsNoLine() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return true;
    DWORD type = GetFileType(input);
    return type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK;
}

int ConnectLine(const char* host, const char* port, char* why, std::size_t whySize) {
    StartWinsock();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host, port, &hints, &found);
    if (status != 0) {
        std::snprintf(why, whySize, "%s", gai_strerrorA(status));
        return -1;
    }
    int error = 0;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Not inheritable: the door's line stays its own.
        SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (s != INVALID_SOCKET && connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
            freeaddrinfo(found);
            return static_cast<int>(s);
        }
        error = WSAGetLastError();
        if (s != INVALID_SOCKET) closesocket(s);
    }
    freeaddrinfo(found);
    std::snprintf(why, whySize, "Winsock error %d", error);
    return -1;
}

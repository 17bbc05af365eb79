/*
 * Answers whether an inherited descriptor or standard input can serve as the line, and opens an
 * outgoing connection, with plain POSIX calls.
 */
#include "door/DoorSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// F_GETFD fails on a closed descriptor; success does not show that it is a socket.
bool LineIsOpen(int line) { return line >= 0 && fcntl(line, F_GETFD) >= 0; }

// Closed, or /dev/null as one board leaves it when it hands over a socket.
bool InputIsNoLine() {
    struct stat input{}, null{};
    if (fstat(STDIN_FILENO, &input) != 0) return true;
    // Comparing device numbers recognises the null device under any path.
    return S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 && input.st_rdev == null.st_rdev;
}

int ConnectLine(const char* host, const char* port, char* why, std::size_t whySize) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host, port, &hints, &found);
    if (status != 0) {
        std::snprintf(why, whySize, "%s", gai_strerror(status));
        return -1;
    }
    int error = 0;
    // Addresses are tried in the resolver's order, and when all fail the last one's error is
    // reported.
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        // Saved before close, which may change errno.
        error = errno;
        if (fd >= 0) close(fd);
    }
    freeaddrinfo(found);
    std::snprintf(why, whySize, "%s", std::strerror(error));
    return -1;
}

// Small POSIX pieces that every device on a file descriptor needs alike:
// its clock, its signal set-up and its waits in poll.
#pragma once

#include <csignal>
#include <cstdint>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// Milliseconds on the monotonic clock: a device's Now.
inline int64_t MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

#ifndef _WIN32  // the Windows build takes only the clock and AboveStandardStreams
// A signal the caller ignores (nohup, a shell without job control) stays
// ignored.
inline bool IgnoredAtStart(int number) {
    struct sigaction current{};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
#endif

// Empties a non-blocking self-pipe once its wake-up is seen.
inline void DrainPipe(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {}
}

// poll's timeout until deadline (< 0: none, -1); a deadline already reached
// gives 0, so that what is waiting is still looked at once.
inline int PollTimeoutUntil(int64_t deadline) {
    if (deadline < 0) return -1;
    int64_t left = deadline - MonotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A descriptor of the program's own moved above standard input, output and
// error (closed on exec): one opened while one of those was closed must not
// take its place and pass for it. On Windows a C library descriptor is no
// handle that anyone inherits, and those of drop files are closed at once.
#ifdef _WIN32
inline int AboveStandardStreams(int fd) { return fd; }
#else
inline int AboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}
#endif

// The few POSIX names the shared code uses that MinGW's C library lacks,
// each with what it means on Windows. Included before every source of the
// Windows build.
#pragma once

#include <fcntl.h>
#include <time.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT  // not handed on to programs started later
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0  // there is no controlling terminal to acquire
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // only a FIFO would block in open, and Windows has none on a path
#endif
#ifndef EDQUOT
#define EDQUOT 122  // no quota errors come from Windows; any number unused by MinGW
#endif
#define timegm _mkgmtime

// The start of an RLogin line (door/Rlogin.h): the client's header read
// within a time, answered, and the client asked for its window size. What
// comes after the header is left on the line for the device.
#pragma once

#include <cstdint>

#include "door/Rlogin.h"

struct RloginStart {
    RloginTerminal Terminal;
    RloginCaller Caller;
};

// Reads the header from input, at most waitMs in all. A header that never
// ends, is too long or is no RLogin header ends the run here with one line
// in the session log (status 2); the caller gets nothing back.
RloginStart StartRloginLine(int input, int output, int64_t waitMs);

// The log's line for who calls: caller=, board=, how the names came and the
// speed the client named.
void LogRloginCaller(const RloginStart& start);

// The log's line for the client's window: the first size it tells, and the
// first change ignored as 0 or absurd; later ones only take effect.
void LogRloginWindow(int columns, int rows, bool ignored);

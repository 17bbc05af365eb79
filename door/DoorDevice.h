// The device of a door on a line of its own: a socket handed over by the
// board or connected back to it, or a raw telnet connection on standard
// input and output. No terminal settings are touched; the line's end (end of
// input, a reset, a hang-up) ends the run as a hang-up does, within a second
// even while a write is blocked, and SIGHUP, SIGTERM and SIGINT are
// Ctrl+Break. With telnet, the commands are taken off the input, every 0xFF
// sent is doubled, and a NAWS report repaints as a resize does.
#pragma once

#include "console/Device.h"

struct DoorLine {
    int Input = 0, Output = 1;   // the same socket, or standard input and output
    bool Telnet = false;
    OutputEncoding Encoding = OutputEncoding::Cp437;
    int Columns = 80, Rows = 25; // the size until the client reports one
    // A write that makes no progress this long means the caller has gone
    // without a word (0: wait for ever): the run ends as at a hang-up.
    int StallMs = 0;
};

// Opens the device once; the returned device gives the line back.
const Device& OpenDoorDevice(const DoorLine& line);

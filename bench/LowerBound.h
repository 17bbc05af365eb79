// The fewest bytes the frames can be sent in with the presenter's own
// sequences, frame by frame in reading order: what no presenter speaking
// that repertoire that way can undercut. docs/benchmarks.md says what the
// model leaves out.
#pragma once

#include <cstdint>

#include "console/Device.h"
#include "console/ScreenModel.h"

struct BoundLine {
    OutputEncoding Encoding;
    bool LineFeedExact;  // LF keeps the column (a terminal the program owns)
};

// Forgets the terminal: the next frame starts from the opening clear.
void ResetBound(const BoundLine& line);

// The bytes of the cheapest way to bring an 80x25 terminal from the last
// frame to this one (16 standard colours); the terminal then shows it.
uint64_t BoundFrame(const Screen& shown);

// How often a state had more pens than it keeps since ResetBound: 0, or the
// bound may be a little high.
int BoundOverflows();

// The limits a door keeps: an idle time-out counted from the last key, and
// the caller's time limit. A notice on the last row (row 25, or row 24 of an
// 80x24 window) warns one minute before the end (half-way for limits up to
// two minutes), counts the seconds down once a second and goes with the
// next key; at the end a last notice, then the program ends with status 3
// (idle) or 4 (time up), as its other exits do.
#pragma once

#include <cstdint>

inline constexpr int IdleExitStatus = 3;
inline constexpr int TimeUpExitStatus = 4;

// Watches the console's waits from now on (the device's clock, in ms).
// idleSeconds 0 and limitSeconds < 0: no such limit.
void StartDoorLimits(int64_t now, int64_t idleSeconds, int64_t limitSeconds);

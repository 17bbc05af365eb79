// The nine monthly fees and the crew's profit in each, and the writing of an
// amount with two decimals.
#pragma once

#include <cstdint>

#include "calculator/SixByteReal.h"

inline constexpr int FeeMonths = 9;

struct FeeScheduleRow {
    SixByteReal Fee;
    SixByteReal Profit;
};

// Fills schedule[0..8] (Month 1 to 9) for a modem type's time factor and a
// monthly volume in MB.
void ComputeFeeSchedule(int16_t timeFactor, int16_t mbPerMonth, FeeScheduleRow* schedule);

// Stores the text of an amount with the given decimals in text (room for 32)
// and returns its length.
int FormatFixed(SixByteReal value, int decimals, uint8_t* text);

// Writes that text at the cursor.
void WriteFixed(SixByteReal value, int decimals);

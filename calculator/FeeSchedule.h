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

// The cost of 12 units of upload time, and each month's weight of that cost.
inline constexpr SixByteReal UploadRate = DecimalReal("0.23");
inline constexpr SixByteReal MonthMultiplier[FeeMonths] = {
    DecimalReal("3"),   DecimalReal("2.8"), DecimalReal("2.7"),
    DecimalReal("2.5"), DecimalReal("2.4"), DecimalReal("2.2"),
    DecimalReal("2.1"), DecimalReal("1.9"), DecimalReal("1.8"),
};

// Fills schedule[0..8] (Month 1 to 9) for a modem type's time factor and a
// monthly volume in MB:
//   UploadCost = (TimeFactor x MbPerMonth / 12) x 0.23
//   Fee        = UploadCost x MonthMultiplier + 30
//   Profit     = Fee - (UploadCost + 10)
// every step rounded to SixByteReal.
void ComputeFeeSchedule(int16_t timeFactor, int16_t mbPerMonth, FeeScheduleRow* schedule);

// Stores the text of an amount with the given decimals in text (room for 32)
// and returns its length: "-" for a negative amount (unless every digit shown
// is 0), the integer digits, "." and the decimals.
// From 10 to 100 (every amount of the fee table) the digits follow the
// display rule: the amount is scaled to one digit before the point in rounded
// steps, v / 10 below 64 and (v / 100) x 10 from 64 on, and that exact value
// x 10^(decimals + 1) is rounded half up. Other amounts show their exact value
// rounded half up. Decimals beyond what fits in 32 characters are left off;
// an amount whose integer digits alone do not fit (from 10^32 on) is written
// as 12 significant digits and a power of ten, such as 1.70141183460E+38.
int FormatFixed(SixByteReal value, int decimals, uint8_t* text);

// Writes that text at the cursor.
void WriteFixed(SixByteReal value, int decimals);

// The fee schedule and its two-decimal texts worked out step by step in
// exact fractions, each step rounded by reference::Nearest: what every
// amount of the program must be.
#pragma once

#include <array>
#include <string>

#include "calculator/FeeSchedule.h"
#include "support/ExactReal.h"

struct ReferenceRow {
    SixByteReal Fee;
    SixByteReal Profit;
    std::string FeeText;
    std::string ProfitText;
};

// The nine months at an upload time (TimeFactor x MbPerMonth).
std::array<ReferenceRow, FeeMonths> ReferenceSchedule(int uploadTime);

// The scaled value s of the display rule for 10 <= v < 100; with singleStep
// always v / 10, the way the rule does not go.
reference::Exact ReferenceScaled(SixByteReal amount, bool singleStep = false);

// The two-decimal text of an amount from 10 to 100 by the display rule.
std::string ReferenceText(SixByteReal amount, bool singleStep = false);

/*
 * Rebuilds the monthly fee table in exact fractions, rounding to the nearest SixByteReal after
 * each operation, so the answer follows one fixed chain of roundings. ReferenceSchedule fills the
 * rows and gets each text from ReferenceText, which takes its scaled value from ReferenceScaled.
 */
#include "support/FeeReference.h"

#include <cstdio>

using reference::Exact;
using reference::Integer;

namespace {

constexpr const char* MultiplierText[FeeMonths] = {"3", "2.8", "2.7", "2.5", "2.4", "2.2", "2.1", "1.9", "1.8"};

Exact Rounded(const Exact& value) { return reference::ValueOf(reference::Nearest(value)); }

}  // namespace

std::array<ReferenceRow, FeeMonths> ReferenceSchedule(int uploadTime) {
    static const Exact rate = Rounded(reference::Decimal("0.23"));
    static const std::array<Exact, FeeMonths> multiplier = [] {
        std::array<Exact, FeeMonths> held;
        for (int month = 0; month < FeeMonths; ++month) held[month] = Rounded(reference::Decimal(MultiplierText[month]));
        return held;
    }();
    const Exact cost = Rounded(Rounded(Integer(uploadTime) / Integer(12)) * rate);
    // The sum is rounded before it is subtracted from any fee, since taking off cost and then 10
    // could round differently.
    const Exact costAndTen = Rounded(cost + Integer(10));
    std::array<ReferenceRow, FeeMonths> rows;
    for (int month = 0; month < FeeMonths; ++month) {
        const Exact fee = Rounded(Rounded(cost * multiplier[month]) + Integer(30));
        rows[month].Fee = reference::Nearest(fee);
        rows[month].Profit = reference::Nearest(fee - costAndTen);
        rows[month].FeeText = ReferenceText(rows[month].Fee);
        rows[month].ProfitText = ReferenceText(rows[month].Profit);
    }
    return rows;
}

Exact ReferenceScaled(SixByteReal amount, bool singleStep) {
    const Exact value = reference::ValueOf(amount);
    // From 64 up the value is rounded twice, which may differ from v / 10 in the last bit.
    if (value < Integer(64) || singleStep) return Rounded(value / Integer(10));
    return Rounded(Rounded(value / Integer(100)) * Integer(10));
}

std::string ReferenceText(SixByteReal amount, bool singleStep) {
    // 23.45 scales to 2.345, times 1000 is 2345, printed as 23 and 45.
    const uint64_t n = reference::RoundHalfUp(ReferenceScaled(amount, singleStep) * Integer(1000));
    char text[32];
    std::snprintf(text, sizeof text, "%02llu.%02llu", static_cast<unsigned long long>(n / 100),
                  static_cast<unsigned long long>(n % 100));
    return text;
}

// The fee schedule and its two-decimal texts over every reachable input,
// against an exact step-by-step reference, and the writing of other amounts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "calculator/FeeSchedule.h"
#include "calculator/SixByteReal.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "support/ExactReal.h"
#include "support/FeeReference.h"
#include "support/ScriptedConsole.h"

namespace {

using reference::Exact;
using reference::Integer;

// One modem type. TimeFactor times the volume in MB is the upload time, the single number the
// expected fees depend on; the largest product here is 1200.
struct Modem {
    int16_t TimeFactor;
    // Inclusive: the sweep runs from 0 up to and including this volume.
    int16_t MaxMbPerMonth;
};

// The eight modem types, in key order.
constexpr Modem Modems[] = {{20, 50}, {12, 100}, {11, 100}, {10, 100}, {9, 100}, {8, 150}, {4, 300}, {2, 300}};

// The month multipliers in tenths, for exact integer sums.
constexpr int MultiplierTenths[FeeMonths] = {30, 28, 27, 25, 24, 22, 21, 19, 18};

// Gives an amount with two decimals as a string. The length that FormatFixed returns marks the end
// of the text, so no terminating zero is counted on.
std::string Text(SixByteReal amount) {
    uint8_t text[32];
    const int length = FormatFixed(amount, 2, text);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

// ---- The reference (support/FeeReference) and the exact values behind it.

// The exact amount x 1000 as a fraction over 12: Fee = 30 + t x 23 x m / 1200,
// Profit = 20 + t x 23 x (m - 1) / 1200.
int64_t ExactThousandthsTimes12(int uploadTime, int month, bool profit) {
    // Profit is the Fee less one month's cost and 10, so it takes the multiplier less 1, which is
    // 10 tenths, and a base of 20 instead of 30.
    const int tenths = MultiplierTenths[month] - (profit ? 10 : 0);
    // Keeping the factor 12 leaves the division by 12 undone, so the sum stays a whole number.
    // Upload time 2 in Month 1: 30000 x 12 + 2 x 23 x 30 = 361380, and 361380 / 12 = 30115
    // thousandths, or 30.115.
    return (profit ? 20000 : 30000) * 12 + int64_t{uploadTime} * 23 * tenths;
}

// The same formula steps in double precision, printed the usual way.
std::string DoubleText(int uploadTime, int month, bool profit) {
    static const double multipliers[FeeMonths] = {3, 2.8, 2.7, 2.5, 2.4, 2.2, 2.1, 1.9, 1.8};
    const double cost = (uploadTime / 12.0) * 0.23;
    const double fee = cost * multipliers[month] + 30;
    // The subtraction starts from the rounded fee instead of using multiplier - 1, so Profit
    // carries the rounding of both steps.
    const double amount = profit ? fee - (cost + 10) : fee;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}

// Turns a text such as "30.12" into 30 x 100 + 12 = 3012. It needs exactly two decimals and no
// minus sign, because the decimals are added to the whole part.
int Hundredths(const std::string& text) {
    return std::stoi(text.substr(0, text.size() - 3)) * 100 + std::stoi(text.substr(text.size() - 2));
}

// ---- The sweep over every modem type and every volume.

TEST(FeeScheduleSweep, EveryModemTypeAndVolumeMatchesTheReferenceAndGivesTheStatedCounts) {
    // Keyed by upload time because several modem types reach the same one: 12 x 100, 8 x 150 and 4
    // x 300 all give 1200. The reference is then worked out once for each time, and the counts
    // below take each time once.
    std::map<int, std::array<ReferenceRow, FeeMonths>> byUploadTime;
    for (const Modem& modem : Modems) {
        for (int16_t mb = 0; mb <= modem.MaxMbPerMonth; ++mb) {
            const int uploadTime = modem.TimeFactor * mb;
            auto found = byUploadTime.find(uploadTime);
            if (found == byUploadTime.end()) found = byUploadTime.emplace(uploadTime, ReferenceSchedule(uploadTime)).first;
            FeeScheduleRow schedule[FeeMonths];
            // Runs for each pair of factor and volume, even when the upload time was met before,
            // so pairs with equal products are all held to the same row.
            ComputeFeeSchedule(modem.TimeFactor, mb, schedule);
            for (int month = 0; month < FeeMonths; ++month) {
                const ReferenceRow& expected = found->second[month];
                // The six-byte values are compared as well as the texts, since different values
                // can read the same to two decimals. A failed ASSERT leaves the whole test, so the
                // counts below are reached only when all schedules match.
                ASSERT_EQ(schedule[month].Fee, expected.Fee) << "t=" << uploadTime << " month " << month + 1;
                ASSERT_EQ(schedule[month].Profit, expected.Profit) << "t=" << uploadTime << " month " << month + 1;
                ASSERT_EQ(Text(schedule[month].Fee), expected.FeeText) << "t=" << uploadTime;
                ASSERT_EQ(Text(schedule[month].Profit), expected.ProfitText) << "t=" << uploadTime;
                // At upload time 0 each month costs the same 30.00, so the strict fall from month
                // to month holds only above 0. It is checked on exact values because neighbouring
                // months may show the same text.
                if (month > 0 && uploadTime > 0) {
                    ASSERT_TRUE(reference::ValueOf(schedule[month].Fee) < reference::ValueOf(schedule[month - 1].Fee));
                }
            }
        }
    }

    // The second pass reads the stored reference rows. The first pass has shown them equal to the
    // computed schedules, so these counts describe both.
    int amounts = 0, midway = 0, midwayUp = 0, midwayDown = 0, unlikeDouble = 0;
    // The lowest starts above any five-character amount and the highest below, so the first amount
    // replaces both.
    int lowestHundredths = 1 << 30, highestHundredths = 0;
    for (const auto& [uploadTime, rows] : byUploadTime) {
        for (int month = 0; month < FeeMonths; ++month) {
            for (bool profit : {false, true}) {
                SCOPED_TRACE("t=" + std::to_string(uploadTime) + " month " + std::to_string(month + 1) +
                             (profit ? " Profit" : " Fee"));
                const std::string shown = Text(profit ? rows[month].Profit : rows[month].Fee);
                // Five characters mean two digits, the point and two decimals, the form Hundredths
                // relies on.
                ASSERT_EQ(shown.size(), 5u);
                ++amounts;
                const int hundredths = Hundredths(shown);
                lowestHundredths = std::min(lowestHundredths, hundredths);
                highestHundredths = std::max(highestHundredths, hundredths);
                // In this unit a hundredth is 120. Upload time 2 in Month 3 gives 361242, and (2 x
                // 361242 + 120) / 240 is 3010 in whole numbers, so 30.10 is expected.
                const int64_t twelveX = ExactThousandthsTimes12(uploadTime, month, profit);
                // Midway means a whole number of thousandths that ends in 5: 361380 divides by 12
                // to 30115. Such amounts may go either way, so they are counted by direction
                // instead of being held to half-up rounding.
                if (twelveX % 12 == 0 && (twelveX / 12) % 10 == 5) {
                    ++midway;
                    // The lower neighbour in hundredths: 30115 gives 3011, so a shown 30.12 is one
                    // above it and counts as up, while 32.87 for 32875 counts as down.
                    const int64_t down = twelveX / 12 / 10;
                    if (hundredths == down + 1) ++midwayUp;
                    else if (hundredths == down) ++midwayDown;
                    else ADD_FAILURE() << shown << " is neither neighbour of the midway value";
                } else {
                    // Everywhere else the exact value rounded to two decimals:
                    // floor(x x 100 + 1/2) with x x 100 = twelveX / 120.
                    EXPECT_EQ(hundredths, (2 * twelveX + 120) / 240) << shown;
                }
                // Only counted, not treated as a failure: the double-precision steps are expected
                // to differ, and the total below fixes how often.
                if (DoubleText(uploadTime, month, profit) != shown) ++unlikeDouble;
            }
        }
    }
    EXPECT_EQ(byUploadTime.size(), 581u);
    // 581 upload times x 9 months x 2 amounts.
    EXPECT_EQ(amounts, 10458);
    EXPECT_EQ(midway, 732);
    // The two directions add up to the midway total, 508 + 224 = 732. A change in the order or
    // rounding of the calculation steps can move amounts from one to the other while the total
    // stays.
    EXPECT_EQ(midwayUp, 508);
    EXPECT_EQ(midwayDown, 224);
    EXPECT_EQ(unlikeDouble, 325);
    EXPECT_EQ(lowestHundredths, 2000);   // Profit at volume 0
    EXPECT_EQ(highestHundredths, 9900);  // Fee of Month 1 at upload time 1200
}

// ---- Whole schedules and single amounts as worked out by hand.

struct ScheduleExample {
    const char* What;
    int16_t TimeFactor;
    int16_t Mb;
    // Index 0 is Month 1.
    const char* Fee[FeeMonths];
    const char* Profit[FeeMonths];
};

// At type 1 and 50 MB the upload time is 1000 and the cost 1000 / 12 x 0.23 = 19.1667, so Month 1
// gives 30 + 3 x 19.1667 = 87.50 and a Profit of 87.50 - 29.1667 = 58.33. The three blocks after
// it all have upload time 1200 and therefore the same texts.
const ScheduleExample ScheduleExamples[] = {
    {"type 1 at 50 MB", 20, 50,
     {"87.50", "83.67", "81.75", "77.92", "76.00", "72.17", "70.25", "66.42", "64.50"},
     {"58.33", "54.50", "52.58", "48.75", "46.83", "43.00", "41.08", "37.25", "35.33"}},
    {"type 2 at 100 MB", 12, 100,
     {"99.00", "94.40", "92.10", "87.50", "85.20", "80.60", "78.30", "73.70", "71.40"},
     {"66.00", "61.40", "59.10", "54.50", "52.20", "47.60", "45.30", "40.70", "38.40"}},
    {"type 6 at 150 MB", 8, 150,
     {"99.00", "94.40", "92.10", "87.50", "85.20", "80.60", "78.30", "73.70", "71.40"},
     {"66.00", "61.40", "59.10", "54.50", "52.20", "47.60", "45.30", "40.70", "38.40"}},
    {"type 7 at 300 MB", 4, 300,
     {"99.00", "94.40", "92.10", "87.50", "85.20", "80.60", "78.30", "73.70", "71.40"},
     {"66.00", "61.40", "59.10", "54.50", "52.20", "47.60", "45.30", "40.70", "38.40"}},
    {"type 3 at 0 MB", 11, 0,
     {"30.00", "30.00", "30.00", "30.00", "30.00", "30.00", "30.00", "30.00", "30.00"},
     {"20.00", "20.00", "20.00", "20.00", "20.00", "20.00", "20.00", "20.00", "20.00"}},
};

TEST(FeeScheduleExamples, WholeSchedulesReadAsWorkedOut) {
    for (const ScheduleExample& example : ScheduleExamples) {
        SCOPED_TRACE(example.What);
        FeeScheduleRow schedule[FeeMonths];
        ComputeFeeSchedule(example.TimeFactor, example.Mb, schedule);
        for (int month = 0; month < FeeMonths; ++month) {
            EXPECT_EQ(Text(schedule[month].Fee), example.Fee[month]) << "Month " << month + 1;
            EXPECT_EQ(Text(schedule[month].Profit), example.Profit[month]) << "Month " << month + 1;
        }
    }
}

struct AmountExample {
    const char* What;
    int16_t TimeFactor;
    int16_t Mb;
    // Counted from 1, so the schedule index is one less.
    int Month;
    bool Profit;
    int64_t ExactThousandths;  // 0 when the exact value has more digits
    const char* Shown;
};

// No plain rule for ties gives these directions: 30.115 and 30.345 go up, 31.495 and 32.875 go
// down. Equal upload times must agree whatever the modem, as 12 x 5 and 20 x 3 both show 33.10 in
// Month 3.
const AmountExample AmountExamples[] = {
    {"type 8 at 1 MB", 2, 1, 1, false, 30115, "30.12"},
    {"type 8 at 3 MB", 2, 3, 1, false, 30345, "30.35"},
    {"type 5 at 1 MB", 9, 1, 1, true, 20345, "20.35"},
    {"type 8 at 13 MB", 2, 13, 1, false, 31495, "31.49"},
    {"type 3 at 3 MB", 11, 3, 1, true, 21265, "21.26"},
    {"type 4 at 5 MB", 10, 5, 1, false, 32875, "32.87"},
    {"type 8 at 25 MB", 2, 25, 1, false, 32875, "32.87"},
    {"type 2 at 5 MB", 12, 5, 3, false, 33105, "33.10"},
    {"type 2 at 5 MB", 12, 5, 3, true, 21955, "21.95"},
    {"type 1 at 3 MB", 20, 3, 3, false, 33105, "33.10"},
    {"type 7 at 15 MB", 4, 15, 3, true, 21955, "21.95"},
    // From 64 on the rule takes its two rounded steps.
    {"type 5 at 86 MB", 9, 86, 1, false, 74505, "74.51"},
    {"type 4 at 69 MB", 10, 69, 1, false, 69675, "69.67"},
    // Neighbouring months can read the same.
    {"type 8 at 1 MB", 2, 1, 3, false, 0, "30.10"},
    {"type 8 at 1 MB", 2, 1, 4, false, 0, "30.10"},
};

TEST(FeeScheduleExamples, MidwayAndOtherSingleAmountsReadAsWorkedOut) {
    for (const AmountExample& example : AmountExamples) {
        SCOPED_TRACE(std::string(example.What) + " Month " + std::to_string(example.Month) +
                     (example.Profit ? " Profit" : " Fee"));
        FeeScheduleRow schedule[FeeMonths];
        ComputeFeeSchedule(example.TimeFactor, example.Mb, schedule);
        const FeeScheduleRow& row = schedule[example.Month - 1];
        EXPECT_EQ(Text(example.Profit ? row.Profit : row.Fee), example.Shown);
        const int64_t twelveX = ExactThousandthsTimes12(example.TimeFactor * example.Mb, example.Month - 1, example.Profit);
        // Checks the table's own figures against the formula. Where no exact figure is given, the
        // remainder shows that the amount is not a whole number of hundredths, so its text really
        // is rounded: 361242 leaves 42.
        if (example.ExactThousandths != 0) EXPECT_EQ(twelveX, 12 * example.ExactThousandths);
        else EXPECT_NE(twelveX % 120, 0);
    }
}

// Looks at the intermediate values behind the midway texts. Each call overwrites the schedule, and
// index 0 is the Fee of Month 1.
TEST(FeeScheduleExamples, MidwayDirectionsComeFromTheRoundedSteps) {
    FeeScheduleRow schedule[FeeMonths];
    // Upload time 2: the Fee lies just below 30.115, yet v / 10 lands just
    // above 3.0115, so it shows 30.12.
    ComputeFeeSchedule(2, 1, schedule);
    EXPECT_TRUE(reference::ValueOf(schedule[0].Fee) < reference::Decimal("30.115"));
    EXPECT_TRUE(reference::Decimal("3.0115") < ReferenceScaled(schedule[0].Fee));
    // Upload time 50: the Fee is exactly 32.875, and v / 10 falls below 3.2875.
    ComputeFeeSchedule(10, 5, schedule);
    // 32.875 is 32 + 7/8, which binary holds without error, so the downward turn can only come
    // from the division that follows.
    EXPECT_TRUE(reference::ValueOf(schedule[0].Fee) == reference::Decimal("32.875"));
    EXPECT_TRUE(ReferenceScaled(schedule[0].Fee) < reference::Decimal("3.2875"));
    // From 64 on, a single division by 10 would turn the other way.
    ComputeFeeSchedule(9, 86, schedule);
    // With true, ReferenceText takes the single division. The result differs from the 74.51 in
    // AmountExamples, and the 69.68 below from its 69.67, which is why those two amounts tell the
    // rules apart.
    EXPECT_EQ(ReferenceText(schedule[0].Fee, true), "74.50");
    ComputeFeeSchedule(10, 69, schedule);
    EXPECT_EQ(ReferenceText(schedule[0].Fee, true), "69.68");
}

// ---- Amounts the fee table never shows.

SixByteReal Make(bool negative, uint64_t significand, int power) {
    // The value is significand x 2^power, for a significand with bit 39 set: 2^39 with power 11 is
    // 2^50. The exponent byte is power + 168, so powers from -167 to 87 fill 1 to 255, and
    // OtherAmounts uses both ends.
    return {static_cast<uint8_t>(power + 129 + 39), negative, significand};
}

struct OtherAmount {
    const char* What;
    SixByteReal Value;
    int Decimals;
    const char* Text;
};

// Several cases sit at the limit of 32 characters. 2^62 has 19 digits, so the point and 12
// decimals fill it; -2^100 takes 32 with its sign and loses point and decimals; 2^110 has 34
// digits and changes to a power of ten.
const OtherAmount OtherAmounts[] = {
    {"zero", SixByteReal{}, 2, "0.00"},
    {"zero, no decimals", SixByteReal{}, 0, "0"},
    {"five", ToSixByteReal(5), 2, "5.00"},
    {"a hundred", ToSixByteReal(100), 2, "100.00"},
    {"negative in the rule's range", DecimalReal("-30.5"), 2, "-30.50"},
    {"negative midway through the rule", DecimalReal("-32.875"), 2, "-32.87"},
    {"a half", DecimalReal("0.5"), 2, "0.50"},
    {"tiny negative shows no sign", DecimalReal("-0.001"), 2, "0.00"},
    {"small negative", DecimalReal("-0.006"), 2, "-0.01"},
    {"rounds up to 100", DecimalReal("99.999"), 2, "100.00"},
    {"rounds up to 10", DecimalReal("9.999"), 2, "10.00"},
    {"exact below 10, half up", DecimalReal("2.5"), 0, "3"},
    {"one decimal", DecimalReal("12345.678"), 1, "12345.7"},
    {"no decimals", DecimalReal("12345.678"), 0, "12346"},
    {"negative decimals count as none", ToSixByteReal(7), -3, "7"},
    {"largest 16-bit", ToSixByteReal(32767), 2, "32767.00"},
    {"smallest 16-bit", ToSixByteReal(-32768), 2, "-32768.00"},
    {"2^50 exactly", Make(false, uint64_t{1} << 39, 11), 2, "1125899906842624.00"},
    {"decimals cut to fit", ToSixByteReal(1), 40, "1.000000000000000000000000000000"},
    {"decimals cut beside a long integer", Make(false, uint64_t{1} << 39, 23), 20, "4611686018427387904.000000000000"},
    {"2^100, no room for decimals", Make(false, uint64_t{1} << 39, 61), 2, "1267650600228229401496703205376"},
    {"-2^100, no room for decimals", Make(true, uint64_t{1} << 39, 61), 2, "-1267650600228229401496703205376"},
    {"2^110 written with a power of ten", Make(false, uint64_t{1} << 39, 71), 2, "1.29807421463E+33"},
    {"largest", Make(false, (uint64_t{1} << 40) - 1, 87), 2, "1.70141183460E+38"},
    {"most negative", Make(true, (uint64_t{1} << 40) - 1, 87), 2, "-1.70141183460E+38"},
    {"smallest positive", Make(false, uint64_t{1} << 39, -167), 2, "0.00"},
};

TEST(FormatFixed, OtherAmountsFollowTheGeneralRule) {
    for (const OtherAmount& amount : OtherAmounts) {
        SCOPED_TRACE(amount.What);
        uint8_t text[32];
        const int length = FormatFixed(amount.Value, amount.Decimals, text);
        // Comes before the string is built, so that a length beyond the buffer stops the test
        // instead of being read.
        ASSERT_LE(length, 32);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)), amount.Text);
    }
}

}  // namespace

TEST(FormatFixed, AmountsOutsideTheTableRangeShowTheirExactValueRoundedHalfUp) {
    // The fixed seed repeats the same random sequence from run to run.
    std::mt19937_64 random(4);
    for (int i = 0; i < 3000; ++i) {
        // Bit 39 is forced on and the 39 bits below it are random, which gives a normalised
        // significand.
        const uint64_t significand = (uint64_t{1} << 39) | (random() & ((uint64_t{1} << 39) - 1));
        // Powers from 0 down to -69 put the magnitudes between 2^-30 and 2^40. The cast comes
        // before the minus because negating the unsigned remainder would wrap.
        const SixByteReal value = Make(random() % 2 == 0, significand, -static_cast<int>(random() % 70));
        // Rounding works on the magnitude, so negative amounts round half away from zero.
        const Exact magnitude = reference::ValueOf(value) * Integer(value.Negative ? -1 : 1);
        // From 10 up to but not including 100 the table's stepwise rule applies, where a midway
        // value may go down, as 32.875 does; half-up would be the wrong expectation there.
        if (!(magnitude < Integer(10)) && magnitude < Integer(100)) continue;
        const int decimals = static_cast<int>(random() % 7);
        Exact scale = Integer(1);
        // The same power of ten twice: as an exact number for the rounding, and as an integer for
        // splitting the result into whole part and decimals.
        unsigned long long scale10 = 1;
        for (int k = 0; k < decimals; ++k) {
            scale = scale * Integer(10);
            scale10 *= 10;
        }
        // At most about 2^40 x 10^6, or 1.1 x 10^18, which fits 64 bits. The longest text has 21
        // characters, so no decimals are cut.
        const uint64_t n = reference::RoundHalfUp(magnitude * scale);
        char expected[48];
        // Without decimals there is no point either. Otherwise n splits around the point with
        // zeros filled in: 503 at two decimals becomes 5 and 03. The sign appears only when n is
        // not 0, so -0.001 reads 0.00.
        if (decimals == 0)
            std::snprintf(expected, sizeof expected, "%s%llu", value.Negative && n != 0 ? "-" : "",
                          static_cast<unsigned long long>(n));
        else
            std::snprintf(expected, sizeof expected, "%s%llu.%0*llu", value.Negative && n != 0 ? "-" : "",
                          static_cast<unsigned long long>(n) / scale10, decimals,
                          static_cast<unsigned long long>(n) % scale10);
        uint8_t text[32];
        const int length = FormatFixed(value, decimals, text);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)), expected)
            << "significand " << significand << " decimals " << decimals;
    }
}

TEST(WriteFixed, WritesTheTextAtTheCursorInTheColoursInEffect) {
    StartAsFromTheMenu();
    ClearScreen();
    FeeScheduleRow schedule[FeeMonths];
    // This Fee reads 74.51 only by the two-step rule, so WriteFixed is held to the same rounding
    // as FormatFixed.
    ComputeFeeSchedule(9, 86, schedule);
    MoveTo(45, 11);
    WriteFixed(schedule[0].Fee, 2);
    const Screen& screen = ConsoleScreen();
    std::string row;
    // Screen columns and rows count from 1, the cells from 0. One column on each side of the five
    // characters is read too, so padding or a stray character would show; the cleared screen makes
    // those two blank.
    for (int column = 44; column <= 50; ++column) row += static_cast<char>(screen.Cells[10][column - 1].Char);
    EXPECT_EQ(row, " 74.51 ");
    EXPECT_EQ(screen.Cells[10][44].Colours, MakeAttribute(15, 0, false));
    // Column 45 plus five characters: the cursor rests just after the text, on the same row.
    EXPECT_EQ(screen.CursorColumn, 50);
    EXPECT_EQ(screen.CursorRow, 11);
}

// SixByteReal against exact fractions: conversion, the four operations with
// their rounding, and the decimal constants as held.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "calculator/FeeSchedule.h"
#include "calculator/SixByteReal.h"
#include "support/ExactReal.h"

namespace {

using reference::Exact;

constexpr uint64_t Lead = uint64_t{1} << 39;
constexpr uint64_t AllOnes = (uint64_t{1} << 40) - 1;

// significand x 2^power, the significand with its leading bit at bit 39.
SixByteReal Make(bool negative, uint64_t significand, int power) {
    return {static_cast<uint8_t>(power + 129 + 39), negative, significand};
}

std::string Show(SixByteReal value) {
    char text[64];
    std::snprintf(text, sizeof text, "{exp %d, %c, 0x%010llx}", value.Exponent, value.Negative ? '-' : '+',
                  static_cast<unsigned long long>(value.Significand));
    return text;
}

// The held constants as written, their digits as held, and their values.
struct HeldConstant {
    const char* Text;
    const char* Held;  // 16 significant digits of the held value; nullptr when exact
    SixByteReal Value;
};

const HeldConstant HeldConstants[] = {
    {"0.23", "0.2300000000000182", UploadRate},
    {"3", nullptr, MonthMultiplier[0]},
    {"2.8", "2.799999999999272", MonthMultiplier[1]},
    {"2.7", "2.700000000000728", MonthMultiplier[2]},
    {"2.5", nullptr, MonthMultiplier[3]},
    {"2.4", "2.400000000001455", MonthMultiplier[4]},
    {"2.2", "2.200000000000728", MonthMultiplier[5]},
    {"2.1", "2.099999999998545", MonthMultiplier[6]},
    {"1.9", "1.899999999999636", MonthMultiplier[7]},
    {"1.8", "1.799999999999272", MonthMultiplier[8]},
    {"12", nullptr, DecimalReal("12")},
    {"30", nullptr, DecimalReal("30")},
    {"10", nullptr, DecimalReal("10")},
};

// The sixteen digits of the table name the very values the parser holds.
static_assert(DecimalReal("0.23") == DecimalReal("0.2300000000000182"));
static_assert(DecimalReal("2.8") == DecimalReal("2.799999999999272"));
static_assert(DecimalReal("2.1") == DecimalReal("2.099999999998545"));
static_assert(DecimalReal("30") == ToSixByteReal(30));

TEST(SixByteRealConstants, AreTheNearestValuesOfTheirDecimalsAndReadAsTabled) {
    for (const HeldConstant& constant : HeldConstants) {
        SCOPED_TRACE(constant.Text);
        const Exact written = reference::Decimal(constant.Text);
        EXPECT_EQ(constant.Value, reference::Nearest(written)) << Show(constant.Value);
        if (constant.Held == nullptr) {
            EXPECT_TRUE(reference::ValueOf(constant.Value) == written);
        } else {
            EXPECT_FALSE(reference::ValueOf(constant.Value) == written);
            EXPECT_EQ(reference::SignificantDigits(reference::ValueOf(constant.Value), 16), constant.Held);
        }
    }
}

struct ParsedDecimal {
    const char* Text;
    SixByteReal Value;
};

#define PARSED(text) ParsedDecimal{text, DecimalReal(text)}
const ParsedDecimal ParsedDecimals[] = {
    PARSED("0.1"), PARSED("0.3"), PARSED("-1.5"), PARSED("0.5"), PARSED("1"), PARSED("-0.00001"),
    PARSED("1099511627775"),   // 2^40 - 1: exact
    PARSED("2199023255551"),   // 2^41 - 1: a tie, rounds up to 2^41
    PARSED("2199023255549"),   // 2^41 - 3: a tie between 2^41 - 4 and 2^41 - 2, away to the latter
    // 1 + 2^-41, the midpoint of 1 and its upper neighbour, cut to 38 digits
    // falls just below it; one more in the last digit lies just above.
    PARSED("1.0000000000004547473508864641189575195"),
    PARSED("1.0000000000004547473508864641189575196"),
    PARSED("0.0000000000000000000000000000000000001"),
    PARSED("99999999999999999999999999999999999999"),
};
#undef PARSED

TEST(SixByteRealConstants, DecimalTextsOfAnyShapeGiveTheNearestValue) {
    for (const ParsedDecimal& parsed : ParsedDecimals) {
        SCOPED_TRACE(parsed.Text);
        EXPECT_EQ(parsed.Value, reference::Nearest(reference::Decimal(parsed.Text))) << Show(parsed.Value);
    }
}

TEST(SixByteRealConversion, HoldsEverySixteenBitIntegerExactly) {
    for (int value = -32768; value <= 32767; ++value) {
        const SixByteReal converted = ToSixByteReal(static_cast<int16_t>(value));
        ASSERT_TRUE(reference::ValueOf(converted) == reference::Integer(value)) << value << " " << Show(converted);
    }
}

enum class Operation { Add, Subtract, Multiply, Divide };

const char* Name(Operation operation) {
    switch (operation) {
        case Operation::Add: return "+";
        case Operation::Subtract: return "-";
        case Operation::Multiply: return "x";
        case Operation::Divide: return "/";
    }
    return "?";
}

SixByteReal Apply(Operation operation, SixByteReal left, SixByteReal right) {
    switch (operation) {
        case Operation::Add: return left + right;
        case Operation::Subtract: return left - right;
        case Operation::Multiply: return left * right;
        case Operation::Divide: return left / right;
    }
    return {};
}

SixByteReal Expected(Operation operation, SixByteReal left, SixByteReal right) {
    switch (operation) {
        case Operation::Add: return reference::RoundedSum(left, right);
        case Operation::Subtract: return reference::RoundedDifference(left, right);
        case Operation::Multiply: return reference::RoundedProduct(left, right);
        case Operation::Divide: return reference::RoundedQuotient(left, right);
    }
    return {};
}

struct EdgeCase {
    const char* What;
    Operation Op;
    SixByteReal Left;
    SixByteReal Right;
    SixByteReal Result;  // as worked out by hand
};

const SixByteReal One = Make(false, Lead, -39);
const SixByteReal Two = Make(false, Lead, -38);

const EdgeCase EdgeCases[] = {
    // Exactly half of the last bit of 1: a tie, away from zero, either sign.
    {"1 + 2^-40", Operation::Add, One, Make(false, Lead, -79), Make(false, Lead + 1, -39)},
    {"-1 - 2^-40", Operation::Subtract, Make(true, Lead, -39), Make(false, Lead, -79), Make(true, Lead + 1, -39)},
    {"-1 + -2^-40", Operation::Add, Make(true, Lead, -39), Make(true, Lead, -79), Make(true, Lead + 1, -39)},
    // A tie at an odd significand: still away from zero, not to even.
    {"(1 + 2^-39) + 2^-40", Operation::Add, Make(false, Lead + 1, -39), Make(false, Lead, -79), Make(false, Lead + 2, -39)},
    // Just below and above the tie.
    {"1 + 2^-40 - 2^-79", Operation::Add, One, Make(false, AllOnes, -120), One},
    {"1 + 2^-40 + 2^-80", Operation::Add, One, Make(false, Lead + 1, -79), Make(false, Lead + 1, -39)},
    // Carries into the next power of two.
    {"(2 - 2^-39) + 2^-40", Operation::Add, Make(false, AllOnes, -39), Make(false, Lead, -79), Two},
    {"(2 - 2^-39) + (2 - 2^-39)", Operation::Add, Make(false, AllOnes, -39), Make(false, AllOnes, -39), Make(false, AllOnes, -38)},
    {"(2^40 - 1) + 1", Operation::Add, Make(false, AllOnes, 0), One, Make(false, Lead, 1)},
    {"(1 + 2^-39) x (2 - 2^-38)", Operation::Multiply, Make(false, Lead + 1, -39), Make(false, AllOnes - 1, -39), Two},
    // Below a power of two the neighbours lie twice as close.
    {"1 - 2^-41 (a tie)", Operation::Subtract, One, Make(false, Lead, -80), One},
    {"1 - 2^-40 (exact)", Operation::Subtract, One, Make(false, Lead, -79), Make(false, AllOnes, -40)},
    {"1 - 3 x 2^-42", Operation::Subtract, One, Make(false, Lead + Lead / 2, -80), Make(false, AllOnes, -40)},
    // Cancellation leaves a few bits, exactly; equal values give a plain zero.
    {"(1 + 2^-39) - 1", Operation::Subtract, Make(false, Lead + 1, -39), One, Make(false, Lead, -78)},
    {"(2 - 2^-39) - (2 - 2^-38)", Operation::Subtract, Make(false, AllOnes, -39), Make(false, AllOnes - 1, -39), Make(false, Lead, -78)},
    {"x - x", Operation::Subtract, Make(false, 0xABCDEF0123, -30), Make(false, 0xABCDEF0123, -30), SixByteReal{}},
    {"-x + x", Operation::Add, Make(true, 0xABCDEF0123, -30), Make(false, 0xABCDEF0123, -30), SixByteReal{}},
    {"0 x -x", Operation::Multiply, SixByteReal{}, Make(true, 0xABCDEF0123, -30), SixByteReal{}},
    {"0 - 0", Operation::Subtract, SixByteReal{}, SixByteReal{}, SixByteReal{}},
    {"0 - x", Operation::Subtract, SixByteReal{}, Make(false, 0xABCDEF0123, -30), Make(true, 0xABCDEF0123, -30)},
    // Operands far apart: the smaller one vanishes, in either direction.
    {"2^40 + 2^-60", Operation::Add, Make(false, Lead, 1), Make(false, Lead, -99), Make(false, Lead, 1)},
    {"1 - 2^-100", Operation::Subtract, One, Make(false, Lead, -139), One},
    // Multiplication ties: 1.5 x an odd significand leaves exactly half a bit.
    {"1.5 x (1 + 2^-39)", Operation::Multiply, Make(false, 3 * (Lead / 2), -39), Make(false, Lead + 1, -39),
     Make(false, 3 * (Lead / 2) + 2, -39)},
    {"-1.5 x (1 + 3 x 2^-39)", Operation::Multiply, Make(true, 3 * (Lead / 2), -39), Make(false, Lead + 3, -39),
     Make(true, 3 * (Lead / 2) + 5, -39)},
    // Division: a 40-bit quotient of 40-bit significands is never a tie, but comes close.
    {"1 / 3", Operation::Divide, One, Make(false, 3 * (Lead / 2), -38), Make(false, 0xAAAAAAAAAB, -41)},
    {"-2 / 3", Operation::Divide, Make(true, Lead, -38), Make(false, 3 * (Lead / 2), -38), Make(true, 0xAAAAAAAAAB, -40)},
    {"1 / 10", Operation::Divide, One, Make(false, 5 * (Lead / 4), -36), Make(false, 0xCCCCCCCCCD, -43)},
    {"x / x", Operation::Divide, Make(true, 0xFEDCBA9876, 20), Make(true, 0xFEDCBA9876, 20), One},
    {"(2 - 2^-39) / (1 + 2^-39)", Operation::Divide, Make(false, AllOnes, -39), Make(false, Lead + 1, -39),
     Make(false, AllOnes - 2, -39)},
};

TEST(SixByteRealOperations, EdgeOperandsRoundAsWorkedOutAndAsTheExactReference) {
    for (const EdgeCase& edge : EdgeCases) {
        SCOPED_TRACE(edge.What);
        const SixByteReal result = Apply(edge.Op, edge.Left, edge.Right);
        EXPECT_EQ(result, edge.Result) << Show(result) << " instead of " << Show(edge.Result);
        EXPECT_EQ(result, Expected(edge.Op, edge.Left, edge.Right)) << Show(result);
    }
}

// Operands spread over a wide range of magnitudes, with significands that
// are random or lie at the edges (a power of two, all ones, one above).
SixByteReal RandomOperand(std::mt19937_64& random) {
    const uint64_t kinds[] = {Lead, AllOnes, Lead + 1, AllOnes - 1, Lead + (Lead >> 1)};
    uint64_t significand = Lead | (random() & (Lead - 1));
    if (random() % 4 == 0) significand = kinds[random() % 5];
    const int power = static_cast<int>(random() % 121) - 60 - 39;
    return Make(random() % 2 == 0, significand, power);
}

TEST(SixByteRealOperations, RandomOperandsRoundToTheNearestValueTiesAwayFromZero) {
    std::mt19937_64 random(20240611);
    const Operation operations[] = {Operation::Add, Operation::Subtract, Operation::Multiply, Operation::Divide};
    for (int i = 0; i < 2500; ++i) {
        const SixByteReal left = RandomOperand(random);
        SixByteReal right = RandomOperand(random);
        // Often close in magnitude, where sums cancel and carry.
        if (i % 3 == 0) right.Exponent = static_cast<uint8_t>(left.Exponent - 1 + static_cast<int>(random() % 3));
        // And half a last bit apart, where sums tie (products of these would
        // leave the range).
        const bool tie = i % 7 == 0;
        if (tie) right = Make(random() % 2 == 0, Lead, left.Exponent - 129 - 39 - 40);
        for (Operation operation : operations) {
            if (tie && (operation == Operation::Multiply || operation == Operation::Divide)) continue;
            const SixByteReal result = Apply(operation, left, right);
            ASSERT_EQ(result, Expected(operation, left, right))
                << Show(left) << " " << Name(operation) << " " << Show(right) << " gave " << Show(result);
        }
    }
}

TEST(SixByteRealOperations, MultiplicationTiesWithRandomOddSignificands) {
    // 1.5 x m with m odd and below 2^41 / 3 leaves exactly half a last bit.
    std::mt19937_64 random(7);
    const SixByteReal oneAndHalf = Make(false, 3 * (Lead / 2), -39);
    for (int i = 0; i < 300; ++i) {
        const uint64_t odd = (Lead + random() % ((uint64_t{1} << 41) / 3 - Lead)) | 1;
        const SixByteReal right = Make(random() % 2 == 0, odd, -39);
        const SixByteReal result = oneAndHalf * right;
        ASSERT_EQ(result, reference::RoundedProduct(oneAndHalf, right)) << Show(right);
        // Away from zero: the magnitude ends above 1.5 x m.
        ASSERT_TRUE(reference::Integer(0) <
                    (reference::ValueOf(result) - reference::ValueOf(oneAndHalf) * reference::ValueOf(right)) *
                        reference::Integer(right.Negative ? -1 : 1));
    }
}

}  // namespace

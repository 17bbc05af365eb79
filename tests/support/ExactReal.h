// Exact arithmetic for checking SixByteReal: big natural numbers of a fixed
// size, fractions of them, and rounding to the nearest SixByteReal done the
// slow, obvious way (find the power of two by comparison, divide out the
// significand, compare the remainder with a half).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "calculator/SixByteReal.h"

namespace reference {

// 512 bits, well beyond the 300 or so that these tests need; going beyond
// throws instead of wrapping.
inline constexpr int LimbCount = 16;
struct BigNat {
    uint32_t Limb[LimbCount] = {};
};

BigNat Nat(uint64_t value);
BigNat Add(const BigNat& left, const BigNat& right);
BigNat Subtract(const BigNat& left, const BigNat& right);  // left >= right
BigNat Multiply(const BigNat& left, const BigNat& right);
BigNat ShiftLeft(const BigNat& value, int bits);
int Compare(const BigNat& left, const BigNat& right);
bool IsZero(const BigNat& value);
int Bits(const BigNat& value);
// floor(dividend / divisor), which must be below 2^quotientBits (at most 64).
uint64_t Quotient(const BigNat& dividend, const BigNat& divisor, int quotientBits, BigNat* remainder);

// A fraction with its sign; the denominator is never zero.
struct Exact {
    bool Negative = false;
    BigNat Numerator = Nat(0);
    BigNat Denominator = Nat(1);
};

Exact Integer(int64_t value);
Exact Decimal(std::string_view text);  // "-12.345"
Exact PowerOfTwo(int power);
// Zero, or +-Significand x 2^(Exponent - 168); throws on a malformed value.
Exact ValueOf(SixByteReal value);

Exact operator+(const Exact& left, const Exact& right);
Exact operator-(const Exact& left, const Exact& right);
Exact operator*(const Exact& left, const Exact& right);
Exact operator/(const Exact& left, const Exact& right);
Exact operator-(const Exact& value);
int Compare(const Exact& left, const Exact& right);
inline bool operator==(const Exact& left, const Exact& right) { return Compare(left, right) == 0; }
inline bool operator<(const Exact& left, const Exact& right) { return Compare(left, right) < 0; }

// The nearest SixByteReal, a tie away from zero; throws when out of range.
SixByteReal Nearest(const Exact& value);
// Nearest(ValueOf(left) op ValueOf(right)).
SixByteReal RoundedSum(SixByteReal left, SixByteReal right);
SixByteReal RoundedDifference(SixByteReal left, SixByteReal right);
SixByteReal RoundedProduct(SixByteReal left, SixByteReal right);
SixByteReal RoundedQuotient(SixByteReal left, SixByteReal right);

// floor(|value| + 1/2), which must be below 2^63.
uint64_t RoundHalfUp(const Exact& value);
// A positive value to the given count of significant digits, rounded half
// up, written plainly: "0.2300000000000182".
std::string SignificantDigits(const Exact& value, int digits);

}  // namespace reference

#include "calculator/SixByteReal.h"

namespace {

bool IsZero(SixByteReal value) { return value.Exponent == 0; }

// The power of two of the significand's last bit.
int LowPower(SixByteReal value) { return value.Exponent - RealPowerOffset; }

SixByteReal Add(SixByteReal left, SixByteReal right) {
    if (IsZero(right)) return IsZero(left) ? SixByteReal{} : left;
    if (IsZero(left)) return right;
    if (left.Exponent < right.Exponent) {
        const SixByteReal larger = right;
        right = left;
        left = larger;
    }
    const int distance = left.Exponent - right.Exponent;
    // The smaller value lies below a quarter of the larger one's last bit:
    // the sum rounds back to the larger one.
    if (distance > 80) return left;
    const WideUnsigned big = static_cast<WideUnsigned>(left.Significand) << distance;
    const WideUnsigned small = right.Significand;
    const int power = LowPower(right);
    if (left.Negative == right.Negative) return RoundToReal(left.Negative, big + small, power);
    if (big == small) return {};
    // The exact difference fits in 128 bits, so only the final rounding is inexact.
    if (big > small) return RoundToReal(left.Negative, big - small, power);
    return RoundToReal(right.Negative, small - big, power);
}

}  // namespace

SixByteReal operator+(SixByteReal left, SixByteReal right) { return Add(left, right); }

SixByteReal operator-(SixByteReal left, SixByteReal right) { return Add(left, -right); }

SixByteReal operator-(SixByteReal value) {
    if (!IsZero(value)) value.Negative = !value.Negative;
    return value;
}

SixByteReal operator*(SixByteReal left, SixByteReal right) {
    if (IsZero(left) || IsZero(right)) return {};
    const WideUnsigned product = static_cast<WideUnsigned>(left.Significand) * right.Significand;
    return RoundToReal(left.Negative != right.Negative, product, LowPower(left) + LowPower(right));
}

SixByteReal operator/(SixByteReal left, SixByteReal right) {
    const bool negative = left.Negative != right.Negative;
    if (IsZero(left)) return {};
    if (IsZero(right)) return {255, negative, (uint64_t{1} << RealSignificandBits) - 1};
    // A quotient of 41 or 42 bits; the remainder cannot change the rounding.
    constexpr int extra = RealSignificandBits + 1;
    const WideUnsigned quotient = (static_cast<WideUnsigned>(left.Significand) << extra) / right.Significand;
    return RoundToReal(negative, quotient, LowPower(left) - LowPower(right) - extra);
}

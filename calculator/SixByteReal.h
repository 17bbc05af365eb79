// The 6-byte floating-point format in which every fee is computed: zero, or a
// sign times a 40-bit significand (a leading 1 and 39 fraction bits) times a
// power of two. Every operation rounds its exact result to the nearest value
// of the format, a result midway between two neighbours away from zero.
// Only integer arithmetic is used, so the digits never depend on the host's
// floating point.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 WideUnsigned;
#else
#include "calculator/Unsigned128.h"
using WideUnsigned = Unsigned128;  // 32-bit ARM
#endif

struct SixByteReal {
    uint8_t Exponent;       // biased by 129; 0 means zero
    bool Negative;
    uint64_t Significand;   // 40 bits, the leading 1 included

    friend constexpr bool operator==(const SixByteReal&, const SixByteReal&) = default;
};

// A value other than zero is Significand x 2^(Exponent - RealExponentBias - 39).
inline constexpr int RealExponentBias = 129;
inline constexpr int RealSignificandBits = 40;
inline constexpr uint64_t RealLeadingBit = uint64_t{1} << (RealSignificandBits - 1);
inline constexpr int RealPowerOffset = RealExponentBias + RealSignificandBits - 1;

constexpr int BitLength(WideUnsigned value) {
    const auto high = static_cast<uint64_t>(value >> 64);
    if (high != 0) return 128 - __builtin_clzll(high);
    const auto low = static_cast<uint64_t>(value);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// The nearest SixByteReal to magnitude x 2^power (with the sign). Bits that a
// caller cut off below magnitude need no sticky flag as long as magnitude has
// more than 40 bits: with ties going away from zero, "round up" is exactly
// "the first dropped bit is set", whatever follows it.
// Out of range (never reached by this program): too small gives zero, too
// large the largest magnitude, so nothing traps.
constexpr SixByteReal RoundToReal(bool negative, WideUnsigned magnitude, int power) {
    if (magnitude == 0) return {};
    const int length = BitLength(magnitude);
    if (length > RealSignificandBits) {
        const int shift = length - RealSignificandBits;
        const WideUnsigned half = WideUnsigned{1} << (shift - 1);
        const bool up = (magnitude & ((half << 1) - 1)) >= half;
        magnitude = (magnitude >> shift) + (up ? 1 : 0);
        power += shift;
        if (magnitude >> RealSignificandBits) {  // carried into the next power of two
            magnitude >>= 1;
            ++power;
        }
    } else {
        magnitude <<= RealSignificandBits - length;
        power -= RealSignificandBits - length;
    }
    const int exponent = power + RealPowerOffset;
    if (exponent < 1) return {};
    if (exponent > 255) return {255, negative, (uint64_t{1} << RealSignificandBits) - 1};
    return {static_cast<uint8_t>(exponent), negative, static_cast<uint64_t>(magnitude)};
}

// The nearest SixByteReal to numerator / denominator; the denominator lies
// between 1 and 2^127.
constexpr SixByteReal RationalReal(bool negative, WideUnsigned numerator, WideUnsigned denominator) {
    if (numerator == 0) return {};
    WideUnsigned quotient = numerator / denominator;
    WideUnsigned remainder = numerator % denominator;
    int power = 0;
    // Long division until the quotient has 41 bits; the rest only decides
    // between "below" and "at or above" half, which the 41st bit already does.
    while (BitLength(quotient) <= RealSignificandBits) {
        quotient <<= 1;
        remainder <<= 1;
        --power;
        if (remainder >= denominator) {
            remainder -= denominator;
            quotient |= 1;
        }
    }
    return RoundToReal(negative, quotient, power);
}

// Not constexpr on purpose: reaching it makes the constant fail to compile.
inline void NotADecimalNumber() {}

// A decimal constant such as DecimalReal("2.8"), held as the nearest value and
// worked out while compiling: at most 38 digits, an optional "-" and ".".
template <std::size_t N>
consteval SixByteReal DecimalReal(const char (&text)[N]) {
    bool negative = false;
    bool point = false;
    int digits = 0;
    WideUnsigned numerator = 0;
    WideUnsigned denominator = 1;
    std::size_t i = 0;
    if (text[0] == '-') {
        negative = true;
        ++i;
    }
    for (; i + 1 < N; ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 38) NotADecimalNumber();
        numerator = numerator * 10 + static_cast<unsigned>(c - '0');
        if (point) denominator *= 10;
    }
    if (digits == 0) NotADecimalNumber();
    return RationalReal(negative, numerator, denominator);
}

// Every 16-bit integer is held exactly.
constexpr SixByteReal ToSixByteReal(int16_t value) {
    const int wide = value;
    return RoundToReal(wide < 0, static_cast<WideUnsigned>(wide < 0 ? -wide : wide), 0);
}

SixByteReal operator+(SixByteReal left, SixByteReal right);
SixByteReal operator-(SixByteReal left, SixByteReal right);
SixByteReal operator*(SixByteReal left, SixByteReal right);
// Division by zero (never done here) gives the largest magnitude, or zero for 0 / 0.
SixByteReal operator/(SixByteReal left, SixByteReal right);
SixByteReal operator-(SixByteReal value);

// A 128-bit unsigned integer of two 64-bit halves, for compilers without
// unsigned __int128 (GCC for 32-bit ARM): the same operations with the same
// wrap-around, all constexpr, so that the fee arithmetic and its constants
// give the same bits on every host.
#pragma once

#include <compare>
#include <cstdint>
#include <type_traits>

struct Unsigned128 {
    uint64_t High = 0;
    uint64_t Low = 0;

    constexpr Unsigned128() = default;
    constexpr Unsigned128(uint64_t value) : Low(value) {}  // NOLINT: widening as a built-in integer does
    constexpr Unsigned128(uint64_t high, uint64_t low) : High(high), Low(low) {}

    // Narrowing keeps the low bits, as a cast of a built-in integer does.
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    explicit constexpr operator T() const {
        return static_cast<T>(Low);
    }
    explicit constexpr operator bool() const { return (High | Low) != 0; }

    friend constexpr bool operator==(Unsigned128, Unsigned128) = default;
    friend constexpr std::strong_ordering operator<=>(Unsigned128 a, Unsigned128 b) {
        if (a.High != b.High) return a.High <=> b.High;
        return a.Low <=> b.Low;
    }

    friend constexpr Unsigned128 operator+(Unsigned128 a, Unsigned128 b) {
        const uint64_t low = a.Low + b.Low;
        return {a.High + b.High + (low < a.Low ? 1u : 0u), low};
    }
    friend constexpr Unsigned128 operator-(Unsigned128 a, Unsigned128 b) {
        return {a.High - b.High - (a.Low < b.Low ? 1u : 0u), a.Low - b.Low};
    }
    friend constexpr Unsigned128 operator*(Unsigned128 a, Unsigned128 b) {
        // The low halves' full product from 32-bit pieces; the high halves
        // only reach the upper word.
        const uint64_t a0 = a.Low & 0xFFFFFFFFu, a1 = a.Low >> 32;
        const uint64_t b0 = b.Low & 0xFFFFFFFFu, b1 = b.Low >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const uint64_t low = (middle << 32) | (p00 & 0xFFFFFFFFu);
        const uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
        return {high + a.High * b.Low + a.Low * b.High, low};
    }
    friend constexpr Unsigned128 operator<<(Unsigned128 a, int shift) {
        if (shift == 0) return a;
        if (shift >= 64) return {a.Low << (shift - 64), 0};
        return {(a.High << shift) | (a.Low >> (64 - shift)), a.Low << shift};
    }
    friend constexpr Unsigned128 operator>>(Unsigned128 a, int shift) {
        if (shift == 0) return a;
        if (shift >= 64) return {0, a.High >> (shift - 64)};
        return {a.High >> shift, (a.Low >> shift) | (a.High << (64 - shift))};
    }
    friend constexpr Unsigned128 operator&(Unsigned128 a, Unsigned128 b) { return {a.High & b.High, a.Low & b.Low}; }
    friend constexpr Unsigned128 operator|(Unsigned128 a, Unsigned128 b) { return {a.High | b.High, a.Low | b.Low}; }

    // Quotient and remainder by shifting and subtracting, one bit at a time;
    // 64-bit division when both fit. The divisor is not zero.
    struct Division {
        uint64_t QuotientHigh, QuotientLow, RemainderHigh, RemainderLow;
    };
    static constexpr Division Divide(Unsigned128 a, Unsigned128 b) {
        if (a.High == 0 && b.High == 0) return {0, a.Low / b.Low, 0, a.Low % b.Low};
        Unsigned128 quotient, remainder;
        for (int bit = 127; bit >= 0; --bit) {
            remainder = (remainder << 1) | ((a >> bit) & 1u);
            if (remainder >= b) {
                remainder = remainder - b;
                quotient = quotient | (Unsigned128{1} << bit);
            }
        }
        return {quotient.High, quotient.Low, remainder.High, remainder.Low};
    }
    friend constexpr Unsigned128 operator/(Unsigned128 a, Unsigned128 b) {
        const Division d = Divide(a, b);
        return {d.QuotientHigh, d.QuotientLow};
    }
    friend constexpr Unsigned128 operator%(Unsigned128 a, Unsigned128 b) {
        const Division d = Divide(a, b);
        return {d.RemainderHigh, d.RemainderLow};
    }

    constexpr Unsigned128& operator+=(Unsigned128 b) { return *this = *this + b; }
    constexpr Unsigned128& operator-=(Unsigned128 b) { return *this = *this - b; }
    constexpr Unsigned128& operator*=(Unsigned128 b) { return *this = *this * b; }
    constexpr Unsigned128& operator/=(Unsigned128 b) { return *this = *this / b; }
    constexpr Unsigned128& operator|=(Unsigned128 b) { return *this = *this | b; }
    constexpr Unsigned128& operator<<=(int shift) { return *this = *this << shift; }
    constexpr Unsigned128& operator>>=(int shift) { return *this = *this >> shift; }
};

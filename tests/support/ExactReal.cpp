/*
 * Computes with exact fractions, as a sign and two big natural numbers, and rounds only at the
 * end. Values enter through Integer, Decimal, PowerOfTwo or ValueOf, pass through the operators
 * without loss, and leave through Nearest, RoundHalfUp or SignificantDigits. Fractions are not
 * reduced, so numerators and denominators grow with each operation. The numbers have a fixed count
 * of 32-bit limbs, lowest first, and a result that does not fit throws instead of losing bits.
 * Results that come to zero are kept without a minus sign.
 */
#include "support/ExactReal.h"

#include <algorithm>
#include <stdexcept>

namespace reference {

namespace {

// Limbs up to the highest one that is not 0, and 0 for the value zero. The other functions take
// lengths from here, so leading zero limbs do not matter.
int UsedLimbs(const BigNat& value) {
    int used = LimbCount;
    while (used > 0 && value.Limb[used - 1] == 0) --used;
    return used;
}

// value / 2, rounded down.
void HalveInPlace(BigNat& value) {
    const int used = UsedLimbs(value);
    for (int i = 0; i < used; ++i) {
        // Going upward, the next limb is still unhalved when its lowest bit is taken as bit 31
        // here: limbs {0, 1}, which is 2^32, become {2^31, 0}.
        const uint32_t next = i + 1 < used ? value.Limb[i + 1] : 0;
        value.Limb[i] = (value.Limb[i] >> 1) | (next << 31);
    }
}

}  // namespace

BigNat Nat(uint64_t value) {
    BigNat result;
    result.Limb[0] = static_cast<uint32_t>(value);
    result.Limb[1] = static_cast<uint32_t>(value >> 32);
    return result;
}

bool IsZero(const BigNat& value) { return UsedLimbs(value) == 0; }

// Length in binary: 2^(Bits - 1) <= value < 2^Bits, and 0 for zero. 2^32 uses two limbs, giving 32
// + 1 = 33.
int Bits(const BigNat& value) {
    const int used = UsedLimbs(value);
    if (used == 0) return 0;
    int bits = 32 * (used - 1);
    for (uint32_t top = value.Limb[used - 1]; top != 0; top >>= 1) ++bits;
    return bits;
}

int Compare(const BigNat& left, const BigNat& right) {
    const int leftUsed = UsedLimbs(left);
    const int rightUsed = UsedLimbs(right);
    // Unused limbs are 0, so the number with more used limbs is larger; with equal lengths, the
    // highest differing limb decides.
    if (leftUsed != rightUsed) return leftUsed < rightUsed ? -1 : 1;
    for (int i = leftUsed - 1; i >= 0; --i) {
        if (left.Limb[i] != right.Limb[i]) return left.Limb[i] < right.Limb[i] ? -1 : 1;
    }
    return 0;
}

BigNat Add(const BigNat& left, const BigNat& right) {
    BigNat result;
    uint64_t carry = 0;
    const int used = std::max(UsedLimbs(left), UsedLimbs(right));
    // The loop runs one limb past the longer operand to store the last carry, so that limb must
    // exist. An operand that reaches the top limb is therefore refused even if the sum would fit.
    if (used == LimbCount) throw std::overflow_error("BigNat sum too large");
    for (int i = 0; i <= used; ++i) {
        carry += uint64_t{left.Limb[i]} + right.Limb[i];
        result.Limb[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0) throw std::overflow_error("BigNat sum too large");
    return result;
}

BigNat Subtract(const BigNat& left, const BigNat& right) {
    // This check also guarantees that no borrow is left after the top limb.
    if (Compare(left, right) < 0) throw std::domain_error("BigNat difference below zero");
    BigNat result;
    int64_t borrow = 0;
    const int used = UsedLimbs(left);
    for (int i = 0; i < used; ++i) {
        int64_t digit = int64_t{left.Limb[i]} - right.Limb[i] - borrow;
        borrow = digit < 0 ? 1 : 0;
        // Borrows 2^32 from the next limb. For 2^32 - 1, limb 0 gives -1, stored as 0xFFFFFFFF,
        // and limb 1 gives 1 - 0 - 1 = 0.
        if (digit < 0) digit += int64_t{1} << 32;
        result.Limb[i] = static_cast<uint32_t>(digit);
    }
    return result;
}

BigNat Multiply(const BigNat& left, const BigNat& right) {
    const int leftUsed = UsedLimbs(left);
    const int rightUsed = UsedLimbs(right);
    // A product of m and n limbs takes m + n or m + n - 1 of them, so a total of LimbCount + 1 may
    // still fit; the copy below checks the topmost limb.
    if (leftUsed + rightUsed > LimbCount + 1) throw std::overflow_error("BigNat product too large");
    uint64_t wide[2 * LimbCount + 1] = {};
    for (int i = 0; i < leftUsed; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < rightUsed; ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) is exactly 2^64 - 1, the largest sum
            // possible here.
            const uint64_t sum = wide[i + j] + uint64_t{left.Limb[i]} * right.Limb[j] + carry;
            wide[i + j] = sum & 0xFFFFFFFFu;
            carry = sum >> 32;
        }
        wide[i + rightUsed] += carry;
    }
    BigNat result;
    for (int i = 0; i < leftUsed + rightUsed; ++i) {
        if (i < LimbCount) result.Limb[i] = static_cast<uint32_t>(wide[i]);
        else if (wide[i] != 0) throw std::overflow_error("BigNat product too large");
    }
    return result;
}

BigNat ShiftLeft(const BigNat& value, int bits) {
    if (bits < 0) throw std::domain_error("negative shift");
    if (IsZero(value)) return value;
    // Nothing is shifted out past the top limb after this check. Zero has returned already, so it
    // accepts any count that is not negative.
    if (Bits(value) + bits > 32 * LimbCount) throw std::overflow_error("BigNat shift too large");
    BigNat result;
    const int limbs = bits / 32;
    const int rest = bits % 32;
    // One limb above the moved value, for the bits that spill over: 0x80000001 shifted by 33 fills
    // limb 1 with 2 and limb 2 with 1.
    const int top = std::min(LimbCount - 1, UsedLimbs(value) + limbs);
    for (int i = top; i >= limbs; --i) {
        uint64_t part = uint64_t{value.Limb[i - limbs]} << rest;
        // A rest of 0 must skip this, because shifting a 32-bit value by 32 is undefined.
        if (rest != 0 && i - limbs - 1 >= 0) part |= value.Limb[i - limbs - 1] >> (32 - rest);
        result.Limb[i] = static_cast<uint32_t>(part);
    }
    return result;
}

// Needs dividend < divisor x 2^quotientBits and throws otherwise; the result is a uint64_t, so
// quotientBits must not exceed 64. For 100 / 7 the lengths 7 and 3 start it at bit 4: 112 is too
// large, then 56, 28 and 14 are taken off, giving 14 with remainder 2. remainder may be null.
uint64_t Quotient(const BigNat& dividend, const BigNat& divisor, int quotientBits, BigNat* remainder) {
    if (IsZero(divisor)) throw std::domain_error("division by zero");
    if (Compare(ShiftLeft(divisor, quotientBits), dividend) <= 0) throw std::overflow_error("quotient too large");
    // Schoolbook binary long division, one quotient bit at a time: part is
    // divisor x 2^bit.
    // Higher bits than the lengths allow are 0.
    BigNat rest = dividend;
    const int top = std::max(0, std::min(quotientBits - 1, Bits(dividend) - Bits(divisor)));
    BigNat part = ShiftLeft(divisor, top);
    uint64_t quotient = 0;
    for (int bit = top; bit >= 0; --bit) {
        if (Compare(part, rest) <= 0) {
            rest = Subtract(rest, part);
            quotient |= uint64_t{1} << bit;
        }
        // Exact down to bit 0, as part is still a multiple of two until then; after the last
        // halving it is not read again.
        HalveInPlace(part);
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

Exact Integer(int64_t value) {
    Exact result;
    result.Negative = value < 0;
    // Negated as unsigned, so that the lowest int64_t, which has no positive counterpart, gives
    // 2^63.
    result.Numerator = Nat(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    return result;
}

// Each digit is appended to the numerator, and each one behind the point also multiplies the
// denominator by 10: "-12.5" becomes -125/10. A second point or any other character throws; text
// without digits gives 0.
Exact Decimal(std::string_view text) {
    Exact result;
    std::size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        result.Negative = true;
        ++i;
    }
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') throw std::invalid_argument("not a decimal number");
        result.Numerator = Add(Multiply(result.Numerator, Nat(10)), Nat(static_cast<uint64_t>(text[i] - '0')));
        if (point) result.Denominator = Multiply(result.Denominator, Nat(10));
    }
    if (IsZero(result.Numerator)) result.Negative = false;
    return result;
}

Exact PowerOfTwo(int power) {
    Exact result;
    result.Numerator = Nat(1);
    if (power >= 0) result.Numerator = ShiftLeft(Nat(1), power);
    else result.Denominator = ShiftLeft(Nat(1), -power);
    return result;
}

// The value is Significand x 2^(Exponent - 129 - 39), with the leading one stored as bit 39. 1 has
// exponent 129 and significand 2^39. Exponent 0 is reserved for zero.
Exact ValueOf(SixByteReal value) {
    if (value.Exponent == 0) {
        if (value.Negative || value.Significand != 0) throw std::domain_error("malformed zero");
        return Exact{};
    }
    if (value.Significand < (uint64_t{1} << 39) || value.Significand >= (uint64_t{1} << 40))
        throw std::domain_error("significand without its leading bit in place");
    Exact result = PowerOfTwo(value.Exponent - 129 - 39);
    result.Numerator = Multiply(result.Numerator, Nat(value.Significand));
    result.Negative = value.Negative;
    return result;
}

Exact operator-(const Exact& value) {
    Exact result = value;
    if (!IsZero(value.Numerator)) result.Negative = !value.Negative;
    return result;
}

Exact operator+(const Exact& left, const Exact& right) {
    const BigNat a = Multiply(left.Numerator, right.Denominator);
    const BigNat b = Multiply(right.Numerator, left.Denominator);
    Exact result;
    result.Denominator = Multiply(left.Denominator, right.Denominator);
    // Equal signs add the magnitudes. Otherwise the smaller is taken from the larger, as Subtract
    // throws below zero, and the larger gives the sign: 1/2 + (-3/4) compares 4 with 6 over 8 and
    // gives -2/8.
    if (left.Negative == right.Negative) {
        result.Numerator = Add(a, b);
        result.Negative = left.Negative;
    } else if (Compare(a, b) >= 0) {
        result.Numerator = Subtract(a, b);
        result.Negative = left.Negative;
    } else {
        result.Numerator = Subtract(b, a);
        result.Negative = right.Negative;
    }
    if (IsZero(result.Numerator)) result.Negative = false;
    return result;
}

Exact operator-(const Exact& left, const Exact& right) { return left + (-right); }

Exact operator*(const Exact& left, const Exact& right) {
    Exact result;
    result.Numerator = Multiply(left.Numerator, right.Numerator);
    result.Denominator = Multiply(left.Denominator, right.Denominator);
    result.Negative = !IsZero(result.Numerator) && left.Negative != right.Negative;
    return result;
}

Exact operator/(const Exact& left, const Exact& right) {
    if (IsZero(right.Numerator)) throw std::domain_error("division by zero");
    Exact result;
    result.Numerator = Multiply(left.Numerator, right.Denominator);
    result.Denominator = Multiply(left.Denominator, right.Numerator);
    result.Negative = !IsZero(result.Numerator) && left.Negative != right.Negative;
    return result;
}

int Compare(const Exact& left, const Exact& right) {
    const bool leftZero = IsZero(left.Numerator);
    const bool rightZero = IsZero(right.Numerator);
    // The sign counts as 0 for zero, so a zero marked negative still equals a plain one.
    const int leftSign = leftZero ? 0 : (left.Negative ? -1 : 1);
    const int rightSign = rightZero ? 0 : (right.Negative ? -1 : 1);
    if (leftSign != rightSign) return leftSign < rightSign ? -1 : 1;
    const int magnitude = Compare(Multiply(left.Numerator, right.Denominator),
                                  Multiply(right.Numerator, left.Denominator));
    // Of two negative values the one with the larger magnitude is smaller: -3 against -2 gives -1.
    return leftSign < 0 ? -magnitude : magnitude;
}

namespace {

// |value| >= 2^power
bool AtLeastPowerOfTwo(const Exact& value, int power) {
    // Scales the denominator or the numerator, depending on the sign of power, so both sides stay
    // whole numbers.
    if (power >= 0) return Compare(value.Numerator, ShiftLeft(value.Denominator, power)) >= 0;
    return Compare(ShiftLeft(value.Numerator, -power), value.Denominator) >= 0;
}

}  // namespace

// For 1/10 the bit lengths 1 and 4 suggest e = -3, but 1/8 is too large, so e becomes -4. The
// significand is 0.1 x 2^43 = 879609302220.8, rounded to 879609302221, and the exponent is 125.
SixByteReal Nearest(const Exact& value) {
    if (IsZero(value.Numerator)) return {};
    // The power of two: 2^e <= |value| < 2^(e+1).
    int e = Bits(value.Numerator) - Bits(value.Denominator);
    while (!AtLeastPowerOfTwo(value, e)) --e;
    while (AtLeastPowerOfTwo(value, e + 1)) ++e;
    // The significand: floor(|value| x 2^(39 - e)), then the remainder against a half.
    const BigNat scaledNumerator = ShiftLeft(value.Numerator, 39 - e > 0 ? 39 - e : 0);
    const BigNat scaledDenominator = ShiftLeft(value.Denominator, e - 39 > 0 ? e - 39 : 0);
    BigNat remainder;
    uint64_t significand = Quotient(scaledNumerator, scaledDenominator, 40, &remainder);
    // Doubling the remainder compares it with a half exactly; a tie rounds away from zero.
    if (Compare(ShiftLeft(remainder, 1), scaledDenominator) >= 0) ++significand;
    // Forty one bits rounded up give 2^40, one bit too long; 2^39 with the next power of two is
    // the same value.
    if (significand == uint64_t{1} << 40) {
        significand >>= 1;
        ++e;
    }
    const int exponent = e + 129;
    // Exponent 0 would mean zero, so a value too small throws rather than turning into it.
    if (exponent < 1 || exponent > 255) throw std::range_error("beyond the SixByteReal exponent");
    return {static_cast<uint8_t>(exponent), value.Negative, significand};
}

SixByteReal RoundedSum(SixByteReal left, SixByteReal right) { return Nearest(ValueOf(left) + ValueOf(right)); }
SixByteReal RoundedDifference(SixByteReal left, SixByteReal right) { return Nearest(ValueOf(left) - ValueOf(right)); }
SixByteReal RoundedProduct(SixByteReal left, SixByteReal right) { return Nearest(ValueOf(left) * ValueOf(right)); }
SixByteReal RoundedQuotient(SixByteReal left, SixByteReal right) { return Nearest(ValueOf(left) / ValueOf(right)); }

uint64_t RoundHalfUp(const Exact& value) {
    // floor((2 N + D) / (2 D))
    const BigNat twice = ShiftLeft(value.Numerator, 1);
    // Adding D to 2N adds a half before rounding down: 5/2 gives (10 + 2) / 4 = 3. Only the
    // magnitude is read, and results of 2^63 or more throw.
    return Quotient(Add(twice, value.Denominator), ShiftLeft(value.Denominator, 1), 63, nullptr);
}

// Gives digits significant digits without an exponent: with 3 digits, 0.01234 has q = -2, is
// scaled by 10^4 to 123 and becomes "0.0123". Above 18 digits the scaled number may no longer fit
// RoundHalfUp, which then throws.
std::string SignificantDigits(const Exact& value, int digits) {
    if (IsZero(value.Numerator) || value.Negative) throw std::domain_error("needs a positive value");
    // The power of ten: 10^q <= value < 10^(q+1).
    const auto powerOfTen = [](int power) {
        Exact result = Integer(1);
        for (int i = 0; i < (power < 0 ? -power : power); ++i) {
            if (power > 0) result.Numerator = Multiply(result.Numerator, Nat(10));
            else result.Denominator = Multiply(result.Denominator, Nat(10));
        }
        return result;
    };
    int q = 0;
    while (value < powerOfTen(q)) --q;
    while (!(value < powerOfTen(q + 1))) ++q;
    uint64_t n = RoundHalfUp(value * powerOfTen(digits - 1 - q));
    std::string text = std::to_string(n);
    // 9.996 with 3 digits rounds to 1000: q goes from 0 to 1 and the last 0 is dropped, leaving
    // "10.0".
    if (static_cast<int>(text.size()) > digits) {  // rounded up to the next power of ten
        ++q;
        text.pop_back();
    }
    if (q < 0) return "0." + std::string(static_cast<std::size_t>(-q - 1), '0') + text;
    // All digits lie before the point, so zeros fill the places up to it: 12345 with 3 digits
    // gives "12300".
    if (q + 1 >= digits) return text + std::string(static_cast<std::size_t>(q + 1 - digits), '0');
    return text.substr(0, static_cast<std::size_t>(q + 1)) + "." + text.substr(static_cast<std::size_t>(q + 1));
}

}  // namespace reference

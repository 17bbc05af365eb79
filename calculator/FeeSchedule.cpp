#include "calculator/FeeSchedule.h"

#include "console/Console.h"

namespace {

constexpr SixByteReal Ten = ToSixByteReal(10);
constexpr SixByteReal Twelve = ToSixByteReal(12);
constexpr SixByteReal Thirty = ToSixByteReal(30);
constexpr SixByteReal Hundred = ToSixByteReal(100);

constexpr int TextRoom = 32;
constexpr int SignificantDigits = 12;  // of the form with a power of ten

struct PowerTable {
    WideUnsigned FiveTo[32];  // 5^k: 10^k is 5^k x 2^k, and 5^31 x 2^40 still fits
    WideUnsigned TenTo[39];
};

constexpr PowerTable MakePowerTable() {
    PowerTable table{};
    WideUnsigned power = 1;
    for (int k = 0; k < 32; ++k, power *= 5) table.FiveTo[k] = power;
    power = 1;
    for (int k = 0; k < 39; ++k, power *= 10) table.TenTo[k] = power;
    return table;
}

constexpr PowerTable Powers = MakePowerTable();

bool IsZero(SixByteReal value) { return value.Exponent == 0; }

// |left| < |right| for values other than zero.
bool BelowInMagnitude(SixByteReal left, SixByteReal right) {
    if (left.Exponent != right.Exponent) return left.Exponent < right.Exponent;
    return left.Significand < right.Significand;
}

// The power of two of the significand's last bit.
int LowPower(SixByteReal value) { return value.Exponent - RealPowerOffset; }

int CountDigits(WideUnsigned n) {
    int count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

// The integer part of a value other than zero; below 2^127.
WideUnsigned WholePart(SixByteReal value) {
    const int power = LowPower(value);
    if (power >= 0) return static_cast<WideUnsigned>(value.Significand) << power;
    return power > -RealSignificandBits ? value.Significand >> -power : 0;
}

// significand x 5^k x 2^power rounded half up, the product below 2^112.
WideUnsigned RoundedHalfUp(uint64_t significand, int k, int power) {
    const WideUnsigned product = significand * Powers.FiveTo[k];
    if (power >= 0) return product << power;
    if (power <= -111) return 0;  // below a half
    return (product + (WideUnsigned{1} << (-power - 1))) >> -power;
}

// The display rule, for 10 <= |v| < 100: v is brought to one digit before the
// point in rounded steps, s = v / 10 below 64 and s = (v / 100) x 10 from 64
// on (where the division by 100 leaves a value below 1); the digits are the
// exact s x 10^(decimals + 1) rounded half up.
WideUnsigned DisplayRuleDigits(SixByteReal magnitude, int decimals) {
    const bool below64 = magnitude.Exponent - RealExponentBias < 6;
    const SixByteReal scaled = below64 ? magnitude / Ten : (magnitude / Hundred) * Ten;
    return RoundedHalfUp(scaled.Significand, decimals + 1, LowPower(scaled) + decimals + 1);
}

// Any other amount: its exact value x 10^decimals rounded half up.
WideUnsigned ExactDigits(SixByteReal magnitude, int decimals) {
    return RoundedHalfUp(magnitude.Significand, decimals, LowPower(magnitude) + decimals);
}

// The digits of n, most significant first, at least minimum of them.
int Digits(WideUnsigned n, int minimum, uint8_t* digits) {
    uint8_t reversed[40];
    int count = 0;
    do {
        reversed[count++] = static_cast<uint8_t>('0' + static_cast<int>(n % 10));
        n /= 10;
    } while (n != 0 || count < minimum);
    for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

// Amounts whose integer part alone does not fit (from 10^32 on): twelve
// significant digits and the power of ten, such as 1.70141183460E+38.
int FormatWithExponent(bool negative, WideUnsigned whole, uint8_t* text) {
    int exponent = CountDigits(whole) - 1;
    const WideUnsigned unit = Powers.TenTo[exponent + 1 - SignificantDigits];
    WideUnsigned n = (whole + unit / 2) / unit;
    if (n == Powers.TenTo[SignificantDigits]) {
        n /= 10;
        ++exponent;
    }
    uint8_t digits[40];
    Digits(n, SignificantDigits, digits);
    int length = 0;
    if (negative) text[length++] = '-';
    text[length++] = digits[0];
    text[length++] = '.';
    for (int i = 1; i < SignificantDigits; ++i) text[length++] = digits[i];
    text[length++] = 'E';
    text[length++] = '+';
    length += Digits(static_cast<WideUnsigned>(exponent), 2, text + length);
    return length;
}

}  // namespace

void ComputeFeeSchedule(int16_t timeFactor, int16_t mbPerMonth, FeeScheduleRow* schedule) {
    // A 16-bit product, as the input bounds keep it within 0 to 1200.
    const auto uploadTime = static_cast<int16_t>(timeFactor * mbPerMonth);
    const SixByteReal uploadCost = (ToSixByteReal(uploadTime) / Twelve) * UploadRate;
    for (int month = 0; month < FeeMonths; ++month)
        schedule[month].Fee = uploadCost * MonthMultiplier[month] + Thirty;
    const SixByteReal costAndBase = uploadCost + Ten;
    for (int month = 0; month < FeeMonths; ++month)
        schedule[month].Profit = schedule[month].Fee - costAndBase;
}

int FormatFixed(SixByteReal value, int decimals, uint8_t* text) {
    SixByteReal magnitude = value;
    magnitude.Negative = false;
    const bool zero = IsZero(value);
    const bool displayRule = !zero && !BelowInMagnitude(magnitude, Ten) && BelowInMagnitude(magnitude, Hundred);
    const int sign = value.Negative ? 1 : 0;
    const WideUnsigned whole = zero ? 0 : WholePart(magnitude);
    const int wholeDigits = CountDigits(whole);
    if (sign + wholeDigits > TextRoom) return FormatWithExponent(value.Negative, whole, text);
    // As many of the decimals asked for as fit beside the integer part.
    const int room = TextRoom - sign - wholeDigits - 1;
    if (decimals > room) decimals = room;
    if (decimals < 0) decimals = 0;
    uint8_t digits[40];
    for (;;) {
        const WideUnsigned n = zero ? 0 : displayRule ? DisplayRuleDigits(magnitude, decimals)
                                                     : ExactDigits(magnitude, decimals);
        const int count = Digits(n, decimals + 1, digits);
        const bool showSign = value.Negative && n != 0;
        const int length = (showSign ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
        // Rounding up can add a digit before the point (99.999 to 100.00).
        if (length > TextRoom && decimals > 0) {
            --decimals;
            continue;
        }
        int at = 0;
        if (showSign) text[at++] = '-';
        for (int i = 0; i < count; ++i) {
            if (i == count - decimals) text[at++] = '.';
            text[at++] = digits[i];
        }
        return at;
    }
}

void WriteFixed(SixByteReal value, int decimals) {
    uint8_t text[TextRoom];
    const int length = FormatFixed(value, decimals, text);
    WriteText({text, static_cast<uint16_t>(length)});
}

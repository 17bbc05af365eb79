#include "calculator/FeeSchedule.h"

#include "console/Console.h"

namespace {

constexpr SixByteReal One = ToSixByteReal(1);
constexpr SixByteReal Ten = ToSixByteReal(10);
constexpr SixByteReal Twelve = ToSixByteReal(12);
constexpr SixByteReal Thirty = ToSixByteReal(30);

// Nearest values of 10^-38 to 10^38, the powers a SixByteReal can reach.
constexpr int LargestPowerOfTen = 38;
constexpr int MaxDecimals = 30;
constexpr int TextRoom = 32;

struct PowerTable {
    SixByteReal Real[2 * LargestPowerOfTen + 1];
    WideUnsigned FiveTo[32];  // 5^k exactly, for the digits of s x 10^k
};

constexpr PowerTable MakePowerTable() {
    PowerTable table{};
    WideUnsigned power = 1;
    for (int p = 0; p <= LargestPowerOfTen; ++p) {
        table.Real[LargestPowerOfTen + p] = RationalReal(false, power, 1);
        table.Real[LargestPowerOfTen - p] = RationalReal(false, 1, power);
        if (p < LargestPowerOfTen) power *= 10;
    }
    power = 1;
    for (int k = 0; k < 32; ++k, power *= 5) table.FiveTo[k] = power;
    return table;
}

constexpr PowerTable Powers = MakePowerTable();

// The display rule's two cases for amounts from 10 to 100 divide by these,
// so they must be the exact integers.
static_assert(Powers.Real[LargestPowerOfTen + 1] == Ten);
static_assert(Powers.Real[LargestPowerOfTen + 2] == ToSixByteReal(100));

bool IsZero(SixByteReal value) { return value.Exponent == 0; }

// |left| < |right| for values other than zero.
bool BelowInMagnitude(SixByteReal left, SixByteReal right) {
    if (left.Exponent != right.Exponent) return left.Exponent < right.Exponent;
    return left.Significand < right.Significand;
}

// Brings a positive value v to s = v / 10^power with 1 <= s < 10, in rounded
// steps. The power of ten is guessed from the power of two, e with
// 2^e <= v < 2^(e+1): the largest p with 10^p <= 2^(e+1). A guess one too
// high leaves s below 1, which one more rounded multiplication by 10 repairs:
// for amounts from 64 to 100 that is (v / 100) x 10.
SixByteReal ScaleToOneDigit(SixByteReal value, int& power) {
    const int binary = value.Exponent - RealExponentBias;
    power = ((binary + 1) * 78913) >> 18;  // floor((e + 1) x log10 2) over this range
    if (power > LargestPowerOfTen) power = LargestPowerOfTen;
    if (power < -LargestPowerOfTen) power = -LargestPowerOfTen;
    SixByteReal scaled = value / Powers.Real[LargestPowerOfTen + power];
    if (BelowInMagnitude(scaled, One)) {
        scaled = scaled * Ten;
        --power;
    } else if (!BelowInMagnitude(scaled, Ten)) {
        scaled = scaled / Ten;
        ++power;
    }
    return scaled;
}

// The exact s x 10^k rounded half up, for 1 <= s < 10 and k <= 31.
WideUnsigned ScaledDigits(SixByteReal scaled, int k) {
    if (k < -1) return 0;  // below 0.1
    // s = Significand / 2^shift with shift from 36 to 39.
    const int shift = RealPowerOffset - scaled.Exponent;
    if (k == -1) {
        const WideUnsigned unit = WideUnsigned{10} << shift;
        return (scaled.Significand + unit / 2) / unit;
    }
    // 10^k = 5^k x 2^k; the product stays below 2^112.
    const WideUnsigned product = scaled.Significand * Powers.FiveTo[k];
    const int drop = shift - k;  // at least 5
    return (product + (WideUnsigned{1} << (drop - 1))) >> drop;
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

// Twelve significant digits and a power of ten, for amounts far too large
// for the fixed form; at most 18 characters.
int FormatWithExponent(bool negative, SixByteReal scaled, int power, uint8_t* text) {
    constexpr int significant = 12;
    WideUnsigned n = ScaledDigits(scaled, significant - 1);
    if (n == 1000000000000) {  // s rounded up to 10
        n /= 10;
        ++power;
    }
    uint8_t digits[40];
    Digits(n, significant, digits);
    int length = 0;
    if (negative) text[length++] = '-';
    text[length++] = digits[0];
    text[length++] = '.';
    for (int i = 1; i < significant; ++i) text[length++] = digits[i];
    text[length++] = 'E';
    text[length++] = power < 0 ? '-' : '+';
    length += Digits(static_cast<WideUnsigned>(power < 0 ? -power : power), 2, text + length);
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
    if (decimals < 0) decimals = 0;
    if (decimals > MaxDecimals) decimals = MaxDecimals;
    int power = 0;
    SixByteReal scaled{};
    if (!IsZero(value)) {
        SixByteReal magnitude = value;
        magnitude.Negative = false;
        scaled = ScaleToOneDigit(magnitude, power);
    }
    const int k = power + decimals;
    if (k <= 31) {
        const WideUnsigned n = IsZero(value) ? 0 : ScaledDigits(scaled, k);
        uint8_t digits[40];
        const int count = Digits(n, decimals + 1, digits);
        const bool sign = value.Negative && n != 0;
        const int length = (sign ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
        if (length <= TextRoom) {
            int at = 0;
            if (sign) text[at++] = '-';
            for (int i = 0; i < count; ++i) {
                if (i == count - decimals) text[at++] = '.';
                text[at++] = digits[i];
            }
            return at;
        }
    }
    return FormatWithExponent(value.Negative, scaled, power, text);
}

void WriteFixed(SixByteReal value, int decimals) {
    uint8_t text[TextRoom];
    const int length = FormatFixed(value, decimals, text);
    WriteText({text, static_cast<uint16_t>(length)});
}

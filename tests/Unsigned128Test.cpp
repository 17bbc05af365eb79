// The two-halves 128-bit integer that stands in for unsigned __int128 on
// 32-bit ARM: every operation the fee arithmetic uses, against the
// compiler's own 128-bit integer where there is one, and at fixed values
// everywhere (the armhf build has only those).
#include <gtest/gtest.h>

#include <random>

#include "calculator/Unsigned128.h"

namespace {

// 10^38 and 2^127, and 10^38 / 7 worked out by hand: 14285714285714285714285714285714285714.
constexpr Unsigned128 TenTo38 = [] {
    Unsigned128 value = 1;
    for (int i = 0; i < 38; ++i) value *= 10;
    return value;
}();
static_assert(TenTo38 == Unsigned128{0x4B3B4CA85A86C47Aull, 0x098A224000000000ull});
static_assert(TenTo38 / 7 == Unsigned128{0x0ABF54180CEEAE5Aull, 0x93A604E492492492ull});
static_assert(TenTo38 % 7 == 2);
static_assert((Unsigned128{1} << 127) >> 127 == 1);
static_assert(Unsigned128{0, ~0ull} + 1 == Unsigned128{1, 0});
static_assert(Unsigned128{1, 0} - 1 == Unsigned128{0, ~0ull});
static_assert(Unsigned128{0} - 1 == Unsigned128{~0ull, ~0ull});  // wraps as unsigned does
static_assert(Unsigned128{~0ull} * ~0ull == Unsigned128{~0ull - 1, 1});
static_assert(static_cast<uint64_t>(Unsigned128{5, 7}) == 7 && static_cast<bool>(Unsigned128{5, 0}));

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Native;

Native ToNative(Unsigned128 value) { return (Native{value.High} << 64) | value.Low; }

TEST(Unsigned128, EveryOperationAgreesWithTheCompilersOwn) {
    std::mt19937_64 random(20261226);
    // Values of every width, and the edges of the halves.
    auto pick = [&](int bits) {
        const Native value = (Native{random()} << 64) | random();
        return bits >= 128 ? value : value & ((Native{1} << bits) - 1);
    };
    for (int round = 0; round < 20000; ++round) {
        const Native a = pick(1 + static_cast<int>(random() % 128));
        Native b = pick(1 + static_cast<int>(random() % 128));
        if (b == 0) b = 1;
        const Unsigned128 x{static_cast<uint64_t>(a >> 64), static_cast<uint64_t>(a)};
        const Unsigned128 y{static_cast<uint64_t>(b >> 64), static_cast<uint64_t>(b)};
        const int shift = static_cast<int>(random() % 128);
        SCOPED_TRACE(round);
        ASSERT_EQ(ToNative(x + y), a + b);
        ASSERT_EQ(ToNative(x - y), a - b);
        ASSERT_EQ(ToNative(x * y), a * b);
        ASSERT_EQ(ToNative(x / y), a / b);
        ASSERT_EQ(ToNative(x % y), a % b);
        ASSERT_EQ(ToNative(x << shift), a << shift);
        ASSERT_EQ(ToNative(x >> shift), a >> shift);
        ASSERT_EQ(ToNative(x & y), a & b);
        ASSERT_EQ(ToNative(x | y), a | b);
        ASSERT_EQ(x < y, a < b);
        ASSERT_EQ(x == y, a == b);
    }
}
#endif

}  // namespace

// The 6-byte floating-point format in which every fee is computed.
// (Layout and operations to follow.)
#pragma once

#include <cstdint>

struct SixByteReal {
    uint8_t Exponent;       // biased by 129; 0 means zero
    bool Negative;
    uint64_t Significand;   // 40 bits, the leading 1 included
};

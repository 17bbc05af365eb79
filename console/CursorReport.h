// The answer a terminal gives to the question for its cursor position
// (DSR 6): ESC [ row ; column R, found among keys typed meanwhile. Both the
// terminal device and a telnet line ask it, to learn whether the far end
// takes UTF-8.
#pragma once

#include <algorithm>
#include <cstdint>

// The question, after a character that is one cell wide in UTF-8 ("é", C3 A9)
// and two in any 8-bit character set, written at column 1; and its erasure.
inline constexpr char Utf8Question[] = "\r\xC3\xA9\x1b[6n";
inline constexpr char Utf8QuestionErase[] = "\r\x1b[K";

struct CursorReport {
    int At = -1, End = -1;  // where the answer stands among the bytes: [At, End)
    int Column = 0;
};

// The first whole answer in bytes[0, count), or At -1.
inline CursorReport FindCursorReport(const uint8_t* bytes, int count) {
    auto number = [bytes, count](int& j) {
        int value = 0, start = j;
        // Capped: a flood of digits is no position, and must not overflow.
        while (j < count && bytes[j] >= '0' && bytes[j] <= '9') value = std::min(value * 10 + (bytes[j++] - '0'), 99999);
        return j > start ? value : -1;
    };
    for (int i = 0; i + 1 < count; ++i) {
        if (bytes[i] != 0x1B || bytes[i + 1] != '[') continue;
        int j = i + 2;
        if (number(j) < 0 || j >= count || bytes[j++] != ';') continue;
        int column = number(j);
        if (column < 0 || j >= count || bytes[j] != 'R') continue;
        return {i, j + 1, column};
    }
    return {};
}

// Takes the answer out of bytes; returns the count left.
inline int RemoveCursorReport(uint8_t* bytes, int count, const CursorReport& report) {
    if (report.At < 0) return count;
    std::copy(bytes + report.End, bytes + count, bytes + report.At);
    return count - (report.End - report.At);
}

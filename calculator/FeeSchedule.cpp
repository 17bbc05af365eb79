#include "calculator/FeeSchedule.h"

#include "console/Console.h"

// Placeholder until the arithmetic lands.
void ComputeFeeSchedule(int16_t, int16_t, FeeScheduleRow* schedule) {
    for (int month = 0; month < FeeMonths; ++month) schedule[month] = {};
}

int FormatFixed(SixByteReal, int, uint8_t* text) {
    const char* zero = "00.00";
    for (int i = 0; i < 5; ++i) text[i] = static_cast<uint8_t>(zero[i]);
    return 5;
}

void WriteFixed(SixByteReal value, int decimals) {
    uint8_t text[32];
    int length = FormatFixed(value, decimals, text);
    WriteText({text, static_cast<uint16_t>(length)});
}

// The 80x25 text screen as the program sees it: cells, cursor and the colours
// in effect. Pure data and rules; nothing here talks to a terminal.
#pragma once

#include <cstdint>

#include "console/Cp437.h"

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// A PC attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
using Attribute = uint8_t;

constexpr Attribute MakeAttribute(int foreground, int background, bool blink) {
    return static_cast<Attribute>((foreground & 15) | ((background & 7) << 4) | (blink ? 128 : 0));
}
constexpr int ForegroundOf(Attribute a) { return a & 15; }
constexpr int BackgroundOf(Attribute a) { return (a >> 4) & 7; }
constexpr bool BlinksOf(Attribute a) { return (a & 128) != 0; }

struct Cell {
    uint8_t Char;     // CP437 code
    Attribute Colours;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    Cell Cells[ScreenRows][ScreenColumns];  // [row - 1][column - 1]
    int16_t CursorColumn;                   // 1-80
    int16_t CursorRow;                      // 1-25
    Attribute Colours;                      // the colours the next write uses
};

// Start-up state: blank in 7 on 0, cursor at (1, 1). A terminal cannot report
// the cell under its cursor, so these stand in for it.
void ResetScreen(Screen& screen);

void ClearScreenModel(Screen& screen);
void MoveCursor(Screen& screen, int column, int row);
void SetForeground(Screen& screen, int colour);
void SetBackground(Screen& screen, int colour);
void PutChar(Screen& screen, uint8_t code);
void PutText(Screen& screen, TextView text);
void NewLine(Screen& screen);

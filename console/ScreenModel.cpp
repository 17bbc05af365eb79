/*
 * Keeps a text screen as a grid of cells, a current attribute and a 1-based cursor. Text goes
 * character by character through PutChar, which stamps the attribute and wraps through NewLine,
 * scrolling at the bottom. ResetScreen must come first, as it sets the colours and cursor the rest
 * rely on.
 */
#include "console/ScreenModel.h"

#include <cstring>

namespace {

void BlankRow(Screen& screen, int row) {
    for (Cell& cell : screen.Cells[row - 1]) cell = {' ', screen.Colours};
}

void ScrollUp(Screen& screen) {
    std::memmove(&screen.Cells[0], &screen.Cells[1], sizeof(screen.Cells[0]) * (ScreenRows - 1));
    BlankRow(screen, ScreenRows);
}

}  // namespace

void ResetScreen(Screen& screen) {
    // Set before clearing, because blanks take the current colours.
    screen.Colours = MakeAttribute(7, 0, false);
    ClearScreenModel(screen);
}

void ClearScreenModel(Screen& screen) {
    for (int row = 1; row <= ScreenRows; ++row) BlankRow(screen, row);
    screen.CursorColumn = 1;
    screen.CursorRow = 1;
}

void MoveCursor(Screen& screen, int column, int row) {
    // An outside target leaves the cursor unmoved, keeping PutChar's indexes within the grid.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    screen.CursorColumn = static_cast<int16_t>(column);
    screen.CursorRow = static_cast<int16_t>(row);
}

void SetForeground(Screen& screen, int colour) {
    // Colours are 8-bit; from 16 up the colour blinks: 132 is blinking red.
    int code = colour & 255;
    // 263 wraps to 7, steady; the background stays.
    screen.Colours = MakeAttribute(code & 15, BackgroundOf(screen.Colours), code >= 16);
}

void SetBackground(Screen& screen, int colour) {
    screen.Colours = MakeAttribute(ForegroundOf(screen.Colours), colour & 7, BlinksOf(screen.Colours));
}

void NewLine(Screen& screen) {
    screen.CursorColumn = 1;
    if (screen.CursorRow == ScreenRows) ScrollUp(screen);
    else ++screen.CursorRow;
}

void PutChar(Screen& screen, uint8_t code) {
    screen.Cells[screen.CursorRow - 1][screen.CursorColumn - 1] = {code, screen.Colours};
    // Wrapping is immediate, so filling the bottom row's last cell scrolls the screen.
    if (screen.CursorColumn == ScreenColumns) NewLine(screen);
    else ++screen.CursorColumn;
}

void PutText(Screen& screen, TextView text) {
    for (uint16_t i = 0; i < text.Length; ++i) PutChar(screen, text.Chars[i]);
}

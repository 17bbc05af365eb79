#include "shell/TitleBar.h"

#include "console/Console.h"

namespace {

// Working values of both operations; nothing is carried between calls.
int16_t CharCounter;    // the cell of the row being written, 1 to 80
int16_t FreeWidth;      // 80 less the caption's length
int16_t CaptionColumn;  // where the caption starts

void FillRow(int row, uint8_t code) {
    MoveTo(1, row);
    for (CharCounter = 1; CharCounter <= ScreenColumns; ++CharCounter) WriteChar(code);
}

}  // namespace

void DrawTitleBar(int row, TextView text, int textColour) {
    // The blocks take the background in effect: black everywhere but under
    // the intro's first bar.
    SetTextColour(15);
    FillRow(row, 220);  // ▄
    SetTextColour(7);
    FillRow(row + 1, 219);  // █
    SetTextColour(8);
    FillRow(row + 2, 223);  // ▀
    SetTextColour(textColour);
    SetBackColour(7);
    // Truncating division: the caption sits just left of the centre, and a
    // caption of 79 or more starts off the screen, so MoveTo leaves the cursor.
    FreeWidth = static_cast<int16_t>(ScreenColumns - text.Length);
    CaptionColumn = static_cast<int16_t>(FreeWidth / 2);
    MoveTo(CaptionColumn, row + 1);
    WriteText(text);
    SetBackColour(0);
    SetTextColour(15);
}

void EraseBand(int row) {
    for (int r = row; r < row + 3; ++r) FillRow(r, ' ');
}

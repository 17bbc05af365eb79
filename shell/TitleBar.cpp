#include "shell/TitleBar.h"

#include "console/Console.h"

namespace {

void FillRow(int row, uint8_t code) {
    MoveTo(1, row);
    for (int column = 1; column <= ScreenColumns; ++column) WriteChar(code);
}

}  // namespace

void DrawTitleBar(int row, TextView text, int textColour) {
    SetTextColour(15);
    FillRow(row, 220);  // ▄
    SetTextColour(7);
    FillRow(row + 1, 219);  // █
    SetTextColour(8);
    FillRow(row + 2, 223);  // ▀
    SetTextColour(textColour);
    SetBackColour(7);
    // Truncating division: the caption sits just left of the centre.
    int column = (ScreenColumns - text.Length) / 2;
    MoveTo(column, row + 1);
    WriteText(text);
    SetBackColour(0);
    SetTextColour(15);
}

void EraseBand(int row) {
    for (int r = row; r < row + 3; ++r) FillRow(r, ' ');
}

// The page draws the screen model itself (web/page.js), so the browser
// edition has no use for the terminal presenter's escape sequences: an
// update here only tells whether anything visible changed since the last
// one (one byte, which the web device does not read). As with a terminal, a
// blank shows only its background.
#include <cstring>

#include "console/Presenter.h"

namespace {

Screen Shown;  // the screen at the last update
bool ShownKnown;

Cell Visible(Cell cell) {
    if (cell.Char == 0 || cell.Char == ' ') return {' ', static_cast<Attribute>(cell.Colours & 0x70)};
    return cell;
}

bool Same(const Screen& a, const Screen& b) {
    if (a.CursorColumn != b.CursorColumn || a.CursorRow != b.CursorRow) return false;
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column)
            if (!(Visible(a.Cells[row][column]) == Visible(b.Cells[row][column]))) return false;
    return true;
}

}  // namespace

void ResetPresenter(Presenter&, OutputEncoding, int, int, ColourMode, bool) { ShownKnown = false; }

void InvalidatePresenter(Presenter&) { ShownKnown = false; }

std::size_t PresentScreen(Presenter&, const Screen& screen, uint8_t* out) {
    if (ShownKnown && Same(Shown, screen)) return 0;
    Shown = screen;
    ShownKnown = true;
    out[0] = 0;
    return 1;
}

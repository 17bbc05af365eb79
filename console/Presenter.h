// Brings a terminal up to date with the screen model: a front buffer of what
// the terminal shows, a diff against it, and the ECMA-48 / CP437 / UTF-8
// encoders. Produces bytes only; the caller writes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/Device.h"
#include "console/ScreenModel.h"

// Room for the largest update: a full repaint with a colour change and a
// cursor move at every cell.
inline constexpr std::size_t PresentBufferSize = 96 * 1024;

struct Presenter {
    Cell Front[ScreenRows][ScreenColumns];  // what the terminal shows now
    bool FrontKnown;         // false: the next update clears the terminal and paints everything
    int Columns, Rows;       // the terminal's size; cells beyond it are not drawn
    OutputEncoding Encoding;
    Attribute Pen;           // the terminal's current SGR colours
    bool PenKnown;
    int CursorColumn, CursorRow;  // the terminal's cursor, 1-based
    bool CursorKnown;
};

void ResetPresenter(Presenter& presenter, OutputEncoding encoding, int columns, int rows);

// Forget what the terminal shows: the next update repaints it whole.
void InvalidatePresenter(Presenter& presenter);

// Stores in out the bytes that make the terminal show the screen and its
// cursor, and returns their count: 0 when the terminal is up to date.
std::size_t PresentScreen(Presenter& presenter, const Screen& screen, uint8_t* out);

// What gives a terminal back after the program: colours reset, cursor shown,
// autowrap on. Safe to write from a signal handler.
inline constexpr char RestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";

// A terminal emulator (libvterm) for tests: feed it what the program sends,
// then read cells, colours and the cursor back in the screen model's terms.
// One terminal at a time.
//
// UTF-8 output is fed as it is. CP437 output is fed as a bulletin-board
// client takes it: every byte from 128 up is a glyph (libvterm's 8-bit mode
// would take 128-159 as C1 controls, so these bytes reach it as their
// Unicode glyphs instead). Bold with colours 30-37 reads as the bright
// colours 8-15, as those clients show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/Device.h"
#include "console/ScreenModel.h"

// A fresh terminal of that size: blank, cursor at (1, 1), autowrap on.
void VtermStart(int columns, int rows, OutputEncoding encoding = OutputEncoding::Utf8);
// The terminal changes its size, keeping what fits.
void VtermResize(int columns, int rows);

void VtermFeed(std::string_view bytes);
void VtermFeed(const uint8_t* bytes, std::size_t count);
// What the terminal has sent back since the last call (its answer to a
// cursor-position request, ESC [ row ; column R).
std::string VtermAnswers();

// The cell at (column, row), 1-based. Its character is the CP437 code of the
// glyph shown (an erased cell is a space; a glyph CP437 lacks, or half of a
// wide one, is '?'); colours 0-15 / 0-7 in PC order, the terminal's default
// colours as 7 on 0. A 24-bit colour counts as the PC colour whose VGA shade
// it is exactly, and as a default colour when it is none of them.
Cell VtermCell(int column, int row);

struct VtermShade {
    int Red, Green, Blue;
    bool operator==(const VtermShade&) const = default;
};
// The shades a VGA card shows the 16 PC colours in.
extern const VtermShade VgaShades[16];

// A colour of a cell as the terminal holds it: a 24-bit one the program sent
// (Direct), or one of the terminal's own numbered colours or its default,
// in the shade this emulator's palette gives it.
struct VtermColour {
    bool Direct;
    VtermShade Shade;
};
VtermColour VtermForeground(int column, int row);
VtermColour VtermBackground(int column, int row);
// The Unicode character shown there (0 for an erased cell).
char32_t VtermGlyph(int column, int row);
// True when the cell's foreground (or background) is the terminal's default
// rather than a colour the program set.
bool VtermDefaultForeground(int column, int row);
bool VtermDefaultBackground(int column, int row);

struct VtermPosition {
    int Column, Row;  // 1-based
    bool operator==(const VtermPosition&) const = default;
};
VtermPosition VtermCursor();
bool VtermCursorVisible();

// The glyphs of a row as UTF-8, erased cells as spaces.
std::string VtermRowText(int row);

// The terminal's top left 80x25 and its cursor as a screen, for the fixture
// comparisons; rows the terminal lacks stay blank in white on black, as the
// program's screens have them.
Screen VtermShownScreen();

// Where terminals differ within what the presenter relies on.
enum VtermQuirk : uint8_t {
    NoQuirks = 0,
    KeepsAutowrap = 1,     // ignores DECAWM, but holds the cursor at the margin
    HomesOnLineEdits = 2,  // IL and DL put the cursor in column 1, as DEC terminals do
    AddsCarriageReturns = 4,  // LF comes as CR LF (a line discipline's output processing, a pipe, telnet)
};
// The bytes as a terminal with these quirks (VtermQuirk bits) takes them,
// for a terminal this many columns wide.
std::string WithQuirks(std::string sent, int quirks, int columns);

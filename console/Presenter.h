// Brings a terminal up to date with the screen model: a front buffer of what
// the terminal shows, a diff against it, and the ECMA-48 / CP437 / UTF-8
// encoders. Produces bytes only; the caller writes them.
//
// What the bytes rely on, and nothing more:
// - CUP, CUU/CUD/CUF/CUB, EL, ED, SGR 0, 5, 30-37 and 40-47, CR, LF and BS
//   in both encodings; SGR 1 (bold for the bright colours) in CP437 output;
//   CHA, VPA, ECH and SGR 25 and 90-97 in UTF-8 output only. Each update
//   takes the cheapest of these that is exact, cell run by cell run.
// - In 24-bit colour (UTF-8 output only), SGR 38;2;r;g;b and 48;2;r;g;b
//   with the VGA shades instead of 30-37, 90-97 and 40-47, also for the
//   black of the first clear: nothing then depends on the terminal's theme.
// - IL and DL, for a block of rows moved 1 to 3 rows up or down when moving
//   it costs fewer bytes than repainting: DL first, then IL, so that the rows
//   DL brings in at the bottom are the ones IL pushes out. Afterwards only
//   the cursor's row counts as known (DEC terminals home it, others do not).
// - Erasing fills with the current background (bce), as xterm, libvterm, the
//   Linux console and bulletin-board clients do.
// - Autowrap is turned off (DECAWM) at the first update. A terminal that
//   ignores that but keeps the cursor on the last column until the next
//   character (as VT100-style terminals do) is fine too: after writing the
//   last column the column counts as unknown, so no character and no
//   relative sideways move follows before a CR or an absolute move.
// - LF is never sent on the terminal's last row. Where the line may turn LF
//   into CR LF (a pipe, a socket, telnet, a terminal whose settings others
//   made), it is only sent at column 1, where that changes nothing; on a
//   terminal whose output processing the program turned off, anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/Device.h"
#include "console/ScreenModel.h"

// The largest update there can be: the opening sequence, then every visible
// cell changed, each with the longest cursor move (CUP to row 25, column 80),
// the longest SGR and the longest glyph; then the final cursor move. Cheaper
// alternatives (a shorter move, re-sending cells between, erasing, moving
// rows) are only taken when they cost less, so no update costs more than this.
// The buffer is sized for 24-bit colour, the longer of the two colour modes.
inline constexpr std::size_t PresentMaxMoveBytes = 8;   // ESC[25;80H
inline constexpr std::size_t PresentMaxGlyphBytes = 3;  // UTF-8 of a CP437 glyph
struct PresentLimits {
    std::size_t OpeningBytes, MaxSgrBytes;
};
// The 16 standard colours: ESC[?7l ESC[0;40m ESC[2J; the longest SGR is
// ESC[0;1;37;47m in CP437 output (in UTF-8 output ESC[97;47;25m, 11).
inline constexpr PresentLimits StandardLimits = {16, 12};
// 24-bit colour: ESC[?7l ESC[0;48;2;0;0;0m ESC[2J; the longest SGR is
// ESC[38;2;255;255;255;48;2;170;170;170;25m.
inline constexpr PresentLimits TrueColourLimits = {24, 39};
constexpr std::size_t PresentMaxUpdateBytes(const PresentLimits& limits) {
    return limits.OpeningBytes +
           std::size_t{ScreenRows} * ScreenColumns * (PresentMaxMoveBytes + limits.MaxSgrBytes + PresentMaxGlyphBytes) +
           PresentMaxMoveBytes;
}
// The longest of either mode.
inline constexpr std::size_t PresentOpeningBytes = TrueColourLimits.OpeningBytes;
inline constexpr std::size_t PresentMaxSgrBytes = TrueColourLimits.MaxSgrBytes;
inline constexpr std::size_t PresentBufferSize = PresentMaxUpdateBytes({PresentOpeningBytes, PresentMaxSgrBytes});
static_assert(PresentOpeningBytes >= StandardLimits.OpeningBytes && PresentMaxSgrBytes >= StandardLimits.MaxSgrBytes);

// The terminal's SGR state as far as it is known; -1 where it is not.
struct PenState {
    int8_t Colour;      // foreground: 0-15 in UTF-8 output; 0-7 in CP437 output, where Bold adds 8
    int8_t Bold;        // CP437 output only
    int8_t Blink;
    int8_t Background;  // 0-7
};

enum class CursorState : uint8_t {
    Unknown,
    Known,     // at CursorColumn, CursorRow
    AtMargin,  // on CursorRow, just written in the last column: only CR or an absolute move is safe
};

struct Presenter {
    Cell Front[ScreenRows][ScreenColumns];  // what the terminal shows now, as ShownCell gives it
    Cell Model[ScreenRows][ScreenColumns];  // the screen at the last update: rows still equal need no look
    bool FrontKnown;         // false: the next update clears the terminal and paints everything
    int Columns, Rows;       // the terminal's size; cells beyond it are not drawn
    int PaintedColumns, PaintedRows;  // the size at the last clear: another one repaints too
    OutputEncoding Encoding;
    ColourMode Colours;      // TrueColour only ever with UTF-8 output
    bool LineFeedExact;      // LF keeps the column (the device's LineFeedExact)
    PenState Pen;
    CursorState Cursor;
    int CursorColumn, CursorRow;  // 1-based
};

// CP437 output keeps the 16 standard colours whatever colours asks: the
// bulletin-board clients it is for know little beyond SGR 0, 1, 5, 3x and 4x.
void ResetPresenter(Presenter& presenter, OutputEncoding encoding, int columns, int rows,
                    ColourMode colours = ColourMode::Standard, bool lineFeedExact = false);

// Forget what the terminal shows: the next update repaints it whole.
void InvalidatePresenter(Presenter& presenter);

// Stores in out (PresentBufferSize bytes) the bytes that make the terminal
// show the screen and its cursor, and returns their count: 0 when the
// terminal is up to date.
std::size_t PresentScreen(Presenter& presenter, const Screen& screen, uint8_t* out);

// A cell as the terminal shows it. In CP437 output, codes below 32 and 127
// would act as controls if sent raw, so a printable look-alike stands in for
// them (► is drawn as >, ☺ as o, ▬ as ▄). A blank (code 0 or a space) shows
// nothing of its foreground or blink, so blanks differ only in background.
Cell ShownCell(OutputEncoding encoding, Cell cell);

// What gives a terminal back after the program: colours reset (SGR 0 ends
// 24-bit colours too), cursor shown, autowrap on. Safe to write from a
// signal handler.
inline constexpr char RestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";

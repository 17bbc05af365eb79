#include "console/Presenter.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------- glyphs

// CP437 output draws these for the codes that would act as controls:
//                                   " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
constexpr TextView ControlStandIns = " oO****∙█o█*****><|!PS▄|^v><└-^v"_cp;
constexpr uint8_t DeleteStandIn = '^';  // ⌂
static_assert(ControlStandIns.Length == 32);

constexpr uint8_t Blank = ' ';

// The code each code is drawn as, per encoding (UTF-8, CP437); code 0 as a
// space.
struct ShownCodeTable {
    uint8_t Code[2][256];
};

constexpr ShownCodeTable MakeShownCodes() {
    ShownCodeTable table{};
    for (int code = 0; code < 256; ++code) {
        auto shown = static_cast<uint8_t>(code);
        if (code == 0) shown = Blank;
        table.Code[0][code] = shown;
        if (code < 32) shown = ControlStandIns.Chars[code];
        if (code == 127) shown = DeleteStandIn;
        table.Code[1][code] = shown;
    }
    return table;
}

constexpr ShownCodeTable ShownCodes = MakeShownCodes();

bool IsBlank(const Cell& cell) { return cell.Char == Blank; }

// The background outside the 80x25 screen on a larger terminal: the first
// update clears the terminal in it, and erasing keeps it so.
constexpr int OutsideBackground = 0;

// PC colour order swaps bits 0 and 2 against ANSI: PC 1 (blue) is ANSI 4.
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// The shades a VGA card shows the 16 colours in, for 24-bit colour: each
// channel 0, 85, 170 or 255; brown is dark yellow with its green halved.
struct Shade {
    uint8_t Red, Green, Blue;
};
constexpr Shade VgaShades[16] = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},    // black, blue, green, cyan
    {170, 0, 0},    {170, 0, 170},   {170, 85, 0},    {170, 170, 170},  // red, magenta, brown, light grey
    {85, 85, 85},   {85, 85, 255},   {85, 255, 85},   {85, 255, 255},   // dark grey and the light forms
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};

// ---------------------------------------------------------------- bytes

// Where bytes go. Without a buffer they are only counted: trial runs price
// an alternative that way before the cheaper one is sent.
struct Output {
    uint8_t* Bytes;
    std::size_t Length;
};

void PutByte(Output& out, uint8_t byte) {
    if (out.Bytes != nullptr) out.Bytes[out.Length] = byte;
    ++out.Length;
}

void Put(Output& out, const char* text) {
    while (*text != '\0') PutByte(out, static_cast<uint8_t>(*text++));
}

// A short sequence built aside, to compare ways of doing one thing.
struct Sequence {
    uint8_t Bytes[PresentMaxSgrBytes + 1];  // an SGR in 24-bit colour is the longest
    int Length;
};

void Add(Sequence& s, char c) { s.Bytes[s.Length++] = static_cast<uint8_t>(c); }

void Add(Sequence& s, const char* text) {
    while (*text != '\0') Add(s, *text++);
}

void AddNumber(Sequence& s, int value) {
    char digits[8];
    int n = 0;
    do { digits[n++] = static_cast<char>('0' + value % 10); value /= 10; } while (value > 0);
    while (n > 0) Add(s, digits[--n]);
}

void Add(Sequence& s, const Sequence& more) {
    for (int i = 0; i < more.Length; ++i) s.Bytes[s.Length++] = more.Bytes[i];
}

// CSI with one parameter; 1 is every one of these sequences' default.
void AddCsi(Sequence& s, int n, char final) {
    Add(s, "\x1b[");
    if (n != 1) AddNumber(s, n);
    Add(s, final);
}

void Put(Output& out, const Sequence& s) {
    for (int i = 0; i < s.Length; ++i) PutByte(out, s.Bytes[i]);
}

void PutGlyph(Output& out, OutputEncoding encoding, uint8_t code) {
    if (encoding == OutputEncoding::Cp437) {
        PutByte(out, code);  // already a stand-in where the code is a control
        return;
    }
    char32_t u = Cp437ToUnicode[code];
    if (u < 0x80) {
        PutByte(out, static_cast<uint8_t>(u));
    } else if (u < 0x800) {
        PutByte(out, static_cast<uint8_t>(0xC0 | (u >> 6)));
        PutByte(out, static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else {
        PutByte(out, static_cast<uint8_t>(0xE0 | (u >> 12)));
        PutByte(out, static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
        PutByte(out, static_cast<uint8_t>(0x80 | (u & 0x3F)));
    }
}

// ---------------------------------------------------------------- colours

// Adds SGR 38;2 or 48;2 (base 38 or 48) with the colour's VGA shade.
void AddShade(int* parameters, int& n, int base, int colour) {
    const Shade& shade = VgaShades[colour];
    parameters[n++] = base;
    parameters[n++] = 2;
    parameters[n++] = shade.Red;
    parameters[n++] = shade.Green;
    parameters[n++] = shade.Blue;
}

// The SGR that makes the pen draw want; for a blank only the background
// matters, so the rest of the pen stays as it is.
Sequence SgrFor(PenState& pen, OutputEncoding encoding, ColourMode colours, const Cell& want) {
    int parameters[11];
    int n = 0;
    int fg = ForegroundOf(want.Colours);
    int bg = BackgroundOf(want.Colours);
    int blink = BlinksOf(want.Colours) ? 1 : 0;
    bool blank = IsBlank(want);
    if (encoding == OutputEncoding::Cp437) {
        // These clients know SGR 0, 1, 5, 3x and 4x only: turning bold or
        // blink off means a reset and setting the colours again.
        int bold = fg >= 8 ? 1 : 0;
        if (!blank) {
            if ((bold == 0 && pen.Bold != 0) || (blink == 0 && pen.Blink != 0)) {
                parameters[n++] = 0;
                pen = {-1, 0, 0, -1};
            }
            if (bold == 1 && pen.Bold != 1) { parameters[n++] = 1; pen.Bold = 1; }
            if (blink == 1 && pen.Blink != 1) { parameters[n++] = 5; pen.Blink = 1; }
            if (pen.Colour != (fg & 7)) { parameters[n++] = 30 + AnsiColour(fg & 7); pen.Colour = static_cast<int8_t>(fg & 7); }
        }
        if (pen.Background != bg) { parameters[n++] = 40 + AnsiColour(bg); pen.Background = static_cast<int8_t>(bg); }
    } else {
        // The same pen in either colour mode: only how a colour is named
        // differs, so the deltas stay the cheapest in both.
        bool shades = colours == ColourMode::TrueColour;
        if (!blank && pen.Colour != fg) {
            if (shades) AddShade(parameters, n, 38, fg);
            else parameters[n++] = (fg >= 8 ? 90 : 30) + AnsiColour(fg & 7);
            pen.Colour = static_cast<int8_t>(fg);
        }
        if (pen.Background != bg) {
            if (shades) AddShade(parameters, n, 48, bg);
            else parameters[n++] = 40 + AnsiColour(bg);
            pen.Background = static_cast<int8_t>(bg);
        }
        if (!blank && pen.Blink != blink) { parameters[n++] = blink ? 5 : 25; pen.Blink = static_cast<int8_t>(blink); }
    }
    Sequence s{};
    if (n == 0) return s;
    Add(s, "\x1b[");
    for (int i = 0; i < n; ++i) {
        if (i > 0) Add(s, ';');
        AddNumber(s, parameters[i]);
    }
    Add(s, 'm');
    return s;
}

// ---------------------------------------------------------------- one update

// What this update wants the terminal to show, as ShownCell gives it.
Cell Want[ScreenRows][ScreenColumns];
// The front buffer kept aside while the rest of the screen is tried with ED.
Cell SavedFront[ScreenRows][ScreenColumns];

struct Pass {
    Presenter& P;
    Output Out;
    int Columns, Rows;  // the part of the screen the terminal shows
};

// The terminal's pen and cursor, saved around a trial run.
struct Head {
    PenState Pen;
    CursorState Cursor;
    int Column, Row;
};

Head SaveHead(const Presenter& p) { return {p.Pen, p.Cursor, p.CursorColumn, p.CursorRow}; }

void RestoreHead(Presenter& p, const Head& h) {
    p.Pen = h.Pen;
    p.Cursor = h.Cursor;
    p.CursorColumn = h.Column;
    p.CursorRow = h.Row;
}

bool RowChanged(const Pass& pass, int row) {
    return std::memcmp(Want[row - 1], pass.P.Front[row - 1], sizeof(Cell) * static_cast<std::size_t>(pass.Columns)) != 0;
}

bool Changed(const Pass& pass, int column, int row) {
    return !(Want[row - 1][column - 1] == pass.P.Front[row - 1][column - 1]);
}

// The first changed column of the row in from..to, or 0.
int FirstChange(const Pass& pass, int row, int from, int to) {
    for (int column = from; column <= to; ++column)
        if (Changed(pass, column, row)) return column;
    return 0;
}

bool At(const Presenter& p, int column, int row) {
    return p.Cursor == CursorState::Known && p.CursorColumn == column && p.CursorRow == row;
}

// Ways to column `to` on the current row from column `from` (0: not known).
int HorizontalMoves(int from, int to, bool utf8, Sequence* ways) {
    int n = 0;
    if (from > 0) {
        if (from == to) {
            ways[n++] = {};
        } else if (from < to) {
            ways[n] = {};
            AddCsi(ways[n++], to - from, 'C');
        } else {
            ways[n] = {};
            AddCsi(ways[n++], from - to, 'D');
            if (from - to <= 4) {
                ways[n] = {};
                for (int i = 0; i < from - to; ++i) Add(ways[n], '\b');
                ++n;
            }
        }
    }
    ways[n] = {};
    Add(ways[n], '\r');
    if (to > 1) AddCsi(ways[n], to - 1, 'C');
    ++n;
    if (utf8) {
        ways[n] = {};
        AddCsi(ways[n++], to, 'G');
    }
    return n;
}

// The cheapest exact cursor move to (column, row).
Sequence CheapestMove(const Presenter& p, int column, int row) {
    bool utf8 = p.Encoding == OutputEncoding::Utf8;
    Sequence best{};
    Add(best, "\x1b[");
    if (row != 1 || column != 1) AddNumber(best, row);
    if (column != 1) { Add(best, ';'); AddNumber(best, column); }
    Add(best, 'H');
    if (p.Cursor == CursorState::Unknown) return best;

    auto consider = [&best](const Sequence& s) { if (s.Length < best.Length) best = s; };
    int from = p.CursorRow;
    Sequence vertical[2];
    int verticals = 0;
    vertical[verticals] = {};
    if (row > from) AddCsi(vertical[verticals], row - from, 'B');
    if (row < from) AddCsi(vertical[verticals], from - row, 'A');
    ++verticals;
    if (utf8 && row != from) {
        vertical[verticals] = {};
        AddCsi(vertical[verticals++], row, 'd');
    }
    Sequence horizontal[4];
    int known = p.Cursor == CursorState::Known ? p.CursorColumn : 0;
    int horizontals = HorizontalMoves(known, column, utf8, horizontal);
    for (int v = 0; v < verticals; ++v)
        for (int h = 0; h < horizontals; ++h) {
            Sequence s = vertical[v];
            Add(s, horizontal[h]);
            consider(s);
        }
    // Line feeds, never on the last row, so nothing scrolls. Where the line
    // may add a CR to each, only from column 1, where that changes nothing;
    // where the program owns the output settings, from any known column.
    if (row > from && row - from <= 4) {
        bool exact = p.LineFeedExact && known > 0;
        Sequence s{};
        if (known != 1 && !exact) Add(s, '\r');
        for (int i = from; i < row; ++i) Add(s, '\n');
        Sequence rest[4];
        int n = HorizontalMoves(exact ? known : 1, column, utf8, rest);
        for (int h = 0; h < n; ++h) {
            Sequence t = s;
            Add(t, rest[h]);
            consider(t);
        }
    }
    return best;
}

void PutMove(Pass& pass, int column, int row) {
    Put(pass.Out, CheapestMove(pass.P, column, row));
    pass.P.Cursor = CursorState::Known;
    pass.P.CursorColumn = column;
    pass.P.CursorRow = row;
}

int SgrLength(const Presenter& p, const Cell& want) {
    PenState pen = p.Pen;
    return SgrFor(pen, p.Encoding, p.Colours, want).Length;
}

// Writes the wanted cell at the cursor, which stands on it.
void PutCell(Pass& pass, int column, int row) {
    Presenter& p = pass.P;
    const Cell& want = Want[row - 1][column - 1];
    Put(pass.Out, SgrFor(p.Pen, p.Encoding, p.Colours, want));
    PutGlyph(pass.Out, p.Encoding, want.Char);
    p.Front[row - 1][column - 1] = want;
    p.Cursor = column >= p.Columns ? CursorState::AtMargin : CursorState::Known;
    p.CursorColumn = column + 1;
    p.CursorRow = row;
}

const PresentLimits& LimitsOf(const Presenter& p) {
    return p.Colours == ColourMode::TrueColour ? TrueColourLimits : StandardLimits;
}

// Past this many cells a move is always cheaper than re-sending them.
int MaxBridge(const Presenter& p) { return static_cast<int>(PresentMaxMoveBytes + LimitsOf(p).MaxSgrBytes); }

// Gets the cursor to (column, row) to draw want there: by a move, or, when
// cheaper, by sending again the unchanged cells in between.
void Reach(Pass& pass, int column, int row, const Cell& want) {
    Presenter& p = pass.P;
    if (At(p, column, row)) return;
    if (p.Cursor == CursorState::Known && p.CursorRow == row && p.CursorColumn < column &&
        column - p.CursorColumn <= MaxBridge(p)) {
        int from = p.CursorColumn;
        std::size_t move = static_cast<std::size_t>(CheapestMove(p, column, row).Length + SgrLength(p, want));
        Head head = SaveHead(p);
        Pass trial{p, {nullptr, 0}, pass.Columns, pass.Rows};
        for (int c = from; c < column; ++c) PutCell(trial, c, row);
        std::size_t bridge = trial.Out.Length + static_cast<std::size_t>(SgrLength(p, want));
        RestoreHead(p, head);
        if (bridge < move) {
            for (int c = from; c < column; ++c) PutCell(pass, c, row);
            return;
        }
    }
    PutMove(pass, column, row);
}

void MarkBlank(Presenter& p, int row, int from, int to, int background) {
    for (int column = from; column <= to; ++column)
        p.Front[row - 1][column - 1] = {Blank, MakeAttribute(7, background, false)};
}

// ECH: blanks count cells from the cursor on; the cursor stays.
void PutEraseCells(Pass& pass, int column, int row, int count) {
    Presenter& p = pass.P;
    const Cell& want = Want[row - 1][column - 1];
    Put(pass.Out, SgrFor(p.Pen, p.Encoding, p.Colours, want));
    Sequence s{};
    AddCsi(s, count, 'X');
    Put(pass.Out, s);
    MarkBlank(p, row, column, column + count - 1, BackgroundOf(want.Colours));
}

// Sends the changed cells of the row in from..to.
void PutChanges(Pass& pass, int row, int from, int to, bool eraseRuns) {
    Presenter& p = pass.P;
    for (int column = from; column <= to; ++column) {
        if (!Changed(pass, column, row)) continue;
        const Cell& want = Want[row - 1][column - 1];
        Reach(pass, column, row, want);
        if (eraseRuns && IsBlank(want)) {
            // A run of blanks in one background can go by ECH, and the
            // cursor jumps past it.
            int end = column;
            while (end < to && Want[row - 1][end] == want) ++end;
            int last = column;
            for (int c = column; c <= end; ++c)
                if (Changed(pass, c, row)) last = c;
            if (last > column) {
                int next = FirstChange(pass, row, last + 1, to);
                Head head = SaveHead(p);
                Cell saved[ScreenColumns];
                for (int c = column; c <= last; ++c) saved[c - column] = p.Front[row - 1][c - 1];

                Pass written{p, {nullptr, 0}, pass.Columns, pass.Rows};
                PutChanges(written, row, column, last, false);
                if (next != 0) Reach(written, next, row, Want[row - 1][next - 1]);
                RestoreHead(p, head);
                for (int c = column; c <= last; ++c) p.Front[row - 1][c - 1] = saved[c - column];

                Pass erased{p, {nullptr, 0}, pass.Columns, pass.Rows};
                PutEraseCells(erased, column, row, last - column + 1);
                if (next != 0) Reach(erased, next, row, Want[row - 1][next - 1]);
                RestoreHead(p, head);
                for (int c = column; c <= last; ++c) p.Front[row - 1][c - 1] = saved[c - column];

                if (erased.Out.Length < written.Out.Length) {
                    PutEraseCells(pass, column, row, last - column + 1);
                    column = last;
                    continue;
                }
            }
        }
        PutCell(pass, column, row);
    }
}

enum class Erase : uint8_t { Line, Below };

// EL or ED may blank cells in this background: they reach the terminal's
// edge, so beyond the screen they must leave the outside as it is.
bool EraseFits(const Pass& pass, int background, Erase erase) {
    if (background == OutsideBackground) return true;
    if (pass.P.Columns > ScreenColumns) return false;
    return erase == Erase::Line || pass.P.Rows <= ScreenRows;
}

// Erases from column from (or the cursor, when it stands between from and
// the first change there) to the end of the row, or of the screen; every
// wanted cell from there on is blank in one background.
void PutErase(Pass& pass, int row, int from, Erase erase) {
    Presenter& p = pass.P;
    int first = FirstChange(pass, row, from, pass.Columns);
    const Cell& want = Want[row - 1][first - 1];
    int column = first;
    if (p.Cursor == CursorState::Known && p.CursorRow == row && p.CursorColumn >= from && p.CursorColumn <= first)
        column = p.CursorColumn;
    else
        Reach(pass, column, row, want);
    Put(pass.Out, SgrFor(p.Pen, p.Encoding, p.Colours, want));
    Put(pass.Out, erase == Erase::Line ? "\x1b[K" : "\x1b[J");
    int background = BackgroundOf(want.Colours);
    MarkBlank(p, row, column, pass.Columns, background);
    if (erase == Erase::Below)
        for (int r = row + 1; r <= pass.Rows; ++r) MarkBlank(p, r, 1, pass.Columns, background);
}

// The first column of the blank run in one background that ends the row,
// or Columns + 1.
int BlankTail(const Pass& pass, int row) {
    const Cell& last = Want[row - 1][pass.Columns - 1];
    if (!IsBlank(last)) return pass.Columns + 1;
    int column = pass.Columns;
    while (column > 1 && Want[row - 1][column - 2] == last) --column;
    return column;
}

// Brings one row up to date, with EL for its blank end when that is cheaper.
void PresentRow(Pass& pass, int row) {
    Presenter& p = pass.P;
    bool utf8 = p.Encoding == OutputEncoding::Utf8;
    if (!RowChanged(pass, row)) return;
    int tail = BlankTail(pass, row);
    if (tail > pass.Columns || FirstChange(pass, row, tail, pass.Columns) == 0 ||
        !EraseFits(pass, BackgroundOf(Want[row - 1][tail - 1].Colours), Erase::Line)) {
        PutChanges(pass, row, 1, pass.Columns, utf8);
        return;
    }
    Head head = SaveHead(p);
    Cell saved[ScreenColumns];
    for (int c = 0; c < pass.Columns; ++c) saved[c] = p.Front[row - 1][c];
    auto restore = [&] {
        RestoreHead(p, head);
        for (int c = 0; c < pass.Columns; ++c) p.Front[row - 1][c] = saved[c];
    };
    Pass written{p, {nullptr, 0}, pass.Columns, pass.Rows};
    PutChanges(written, row, 1, pass.Columns, utf8);
    restore();
    Pass erased{p, {nullptr, 0}, pass.Columns, pass.Rows};
    PutChanges(erased, row, 1, tail - 1, utf8);
    PutErase(erased, row, tail, Erase::Line);
    restore();
    if (erased.Out.Length < written.Out.Length) {
        PutChanges(pass, row, 1, tail - 1, utf8);
        PutErase(pass, row, tail, Erase::Line);
    } else {
        PutChanges(pass, row, 1, pass.Columns, utf8);
    }
}

// Brings the rows from `first` on up to date; with ED when the screen ends
// in blanks of one background that need sending and that is cheaper.
void PresentRows(Pass& pass, int first) {
    Presenter& p = pass.P;
    bool utf8 = p.Encoding == OutputEncoding::Utf8;
    // Where the blank end of the screen starts, in reading order.
    int tailRow = pass.Rows + 1, tailColumn = 1;
    const Cell& last = Want[pass.Rows - 1][pass.Columns - 1];
    if (IsBlank(last) && EraseFits(pass, BackgroundOf(last.Colours), Erase::Below)) {
        tailRow = pass.Rows;
        tailColumn = BlankTail(pass, tailRow);
        while (tailColumn == 1 && tailRow > 1 && BlankTail(pass, tailRow - 1) <= pass.Columns &&
               Want[tailRow - 2][pass.Columns - 1] == last) {
            --tailRow;
            tailColumn = BlankTail(pass, tailRow);
        }
    }
    // The row of the first change inside it: ED is a choice from there.
    int edRow = 0, edFrom = 1;
    for (int row = tailRow; row <= pass.Rows && edRow == 0; ++row) {
        int from = row == tailRow ? tailColumn : 1;
        if (RowChanged(pass, row) && FirstChange(pass, row, from, pass.Columns) != 0) { edRow = row; edFrom = from; }
    }
    for (int row = first; row <= pass.Rows; ++row) {
        if (row == edRow) {
            Head head = SaveHead(p);
            std::memcpy(SavedFront, p.Front, sizeof SavedFront);
            auto restore = [&] {
                RestoreHead(p, head);
                std::memcpy(p.Front, SavedFront, sizeof SavedFront);
            };
            Pass rowByRow{p, {nullptr, 0}, pass.Columns, pass.Rows};
            for (int r = row; r <= pass.Rows; ++r) PresentRow(rowByRow, r);
            restore();
            Pass erased{p, {nullptr, 0}, pass.Columns, pass.Rows};
            PutChanges(erased, row, 1, edFrom - 1, utf8);
            PutErase(erased, row, edFrom, Erase::Below);
            restore();
            if (erased.Out.Length < rowByRow.Out.Length) {
                PutChanges(pass, row, 1, edFrom - 1, utf8);
                PutErase(pass, row, edFrom, Erase::Below);
                return;
            }
        }
        PresentRow(pass, row);
    }
}

// ---------------------------------------------------------------- moved rows

// Rows From..To of the terminal that this update wants Delta rows lower
// (Delta > 0) or higher: DL and IL move them instead of repainting them.
struct Shift {
    int From, To, Delta;
};

constexpr int MaxShift = 3;

// A shift must promise at least this many glyphs fewer to be tried: moving
// costs some 10 to 25 bytes of cursor moves, SGR, DL and IL.
constexpr int MinShiftGain = 8;

// The front buffer kept aside while an update is tried with and without a shift.
Cell ShiftFront[ScreenRows][ScreenColumns];

bool RowsEqual(const Pass& pass, const Cell* a, const Cell* b) {
    return std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(pass.Columns)) == 0;
}

// The wanted row is what the terminal shows delta rows above it (below, for
// a negative delta).
bool Moved(const Pass& pass, int row, int delta) {
    int source = row - delta;
    return source >= 1 && source <= pass.Rows && RowsEqual(pass, Want[row - 1], pass.P.Front[source - 1]);
}

// A rough price of bringing a shown row to the wanted one: its changed
// glyphs, and one for its changed blanks, which erasing makes cheap.
int Price(const Pass& pass, const Cell* want, const Cell* shown) {
    int price = 0;
    bool blanks = false;
    for (int c = 0; c < pass.Columns; ++c) {
        if (want[c] == shown[c]) continue;
        if (IsBlank(want[c])) blanks = true;
        else ++price;
    }
    return price + (blanks ? 1 : 0);
}

// The background IL blanks the opened rows in: beyond the 80th column it
// must keep the outside as it is; inside, the one the first of them wants.
int OpenedBackground(const Pass& pass, const Shift& s) {
    const Presenter& p = pass.P;
    if (p.Columns > ScreenColumns) return OutsideBackground;
    int row = s.Delta > 0 ? s.From : s.To + s.Delta + 1;
    const Cell& last = Want[row - 1][pass.Columns - 1];
    if (IsBlank(last)) return BackgroundOf(last.Colours);
    return p.Pen.Background >= 0 ? p.Pen.Background : OutsideBackground;
}

// How many glyphs fewer the diff has to send after the shift, roughly.
int ShiftGain(const Pass& pass, const Shift& s, int background) {
    const Presenter& p = pass.P;
    Cell opened[ScreenColumns];
    for (Cell& cell : opened) cell = {Blank, MakeAttribute(7, background, false)};
    int low = s.Delta > 0 ? s.From : s.From + s.Delta;
    int high = s.Delta > 0 ? s.To + s.Delta : s.To;
    int gain = 0;
    for (int row = low; row <= high; ++row) {
        int source = row - s.Delta;
        const Cell* after = source >= s.From && source <= s.To ? p.Front[source - 1] : opened;
        gain += Price(pass, Want[row - 1], p.Front[row - 1]) - Price(pass, Want[row - 1], after);
    }
    return gain;
}

// Where two rows first differ, a few cells long: a row that could stand in
// for one of them must match it there, which is cheap to try first.
struct Probe {
    int At, Length;
};

bool FirstDifference(const Cell* a, const Cell* b, int columns, Probe& probe) {
    int at = 0;
    for (; at + 4 <= columns; at += 4)
        if (std::memcmp(a + at, b + at, 4 * sizeof(Cell)) != 0) { probe = {at, 4}; return true; }
    for (; at < columns; ++at)
        if (!(a[at] == b[at])) { probe = {at, 1}; return true; }
    return false;
}

// The most promising block of changed rows that the terminal shows 1 to
// MaxShift rows away; false when none promises enough.
bool FindShift(const Pass& pass, Shift& best, int& bestBackground) {
    static constexpr int Deltas[] = {1, -1, 2, -2, 3, -3};
    static_assert(sizeof Deltas / sizeof Deltas[0] == 2 * MaxShift);
    const Presenter& p = pass.P;
    int covered[6] = {0, 0, 0, 0, 0, 0};  // the last row of the run found per delta
    int bestGain = MinShiftGain - 1;
    for (int row = 1; row <= pass.Rows; ++row) {
        Probe probe{};
        if (!RowChanged(pass, row) || !FirstDifference(Want[row - 1], p.Front[row - 1], pass.Columns, probe)) continue;
        for (int k = 0; k < 6; ++k) {
            int delta = Deltas[k];
            int source = row - delta;
            if (row <= covered[k] || source < 1 || source > pass.Rows) continue;
            if (std::memcmp(Want[row - 1] + probe.At, p.Front[source - 1] + probe.At, sizeof(Cell) * static_cast<std::size_t>(probe.Length)) != 0)
                continue;
            if (!Moved(pass, row, delta)) continue;
            int first = row, last = row;
            while (first > 1 && Moved(pass, first - 1, delta)) --first;
            while (last < pass.Rows && Moved(pass, last + 1, delta)) ++last;
            covered[k] = last;
            Shift s{first - delta, last - delta, delta};
            int background = OpenedBackground(pass, s);
            int gain = ShiftGain(pass, s, background);
            if (gain > bestGain) {
                bestGain = gain;
                best = s;
                bestBackground = background;
            }
        }
    }
    return bestGain >= MinShiftGain;
}

// Gets the cursor onto the row, in any column: IL and DL act on whole rows.
void PutRowMove(Pass& pass, int row) {
    Presenter& p = pass.P;
    if (p.Cursor != CursorState::Unknown && p.CursorRow == row) return;
    Sequence best = CheapestMove(p, 1, row);
    bool vertical = false;
    if (p.Cursor != CursorState::Unknown) {
        Sequence s{};
        AddCsi(s, row > p.CursorRow ? row - p.CursorRow : p.CursorRow - row, row > p.CursorRow ? 'B' : 'A');
        if (s.Length < best.Length) { best = s; vertical = true; }
        if (p.Encoding == OutputEncoding::Utf8) {
            Sequence v{};
            AddCsi(v, row, 'd');
            if (v.Length < best.Length) { best = v; vertical = true; }
        }
    }
    Put(pass.Out, best);
    if (!vertical) {
        p.Cursor = CursorState::Known;
        p.CursorColumn = 1;
    }
    p.CursorRow = row;
}

// DL first, then IL: the rows DL brings in at the terminal's bottom, in
// whatever colours that terminal gives them, are the ones IL pushes out, so
// every row outside the block and the rows opened stays as it was, on a
// terminal of any height and width. Both may leave the cursor at column 1
// or where it was, so afterwards only its row counts as known.
void PutShift(Pass& pass, const Shift& s, int background) {
    Presenter& p = pass.P;
    int d = s.Delta > 0 ? s.Delta : -s.Delta;
    Sequence deleteLines{}, insertLines{};
    if (p.Encoding == OutputEncoding::Cp437) {
        // Some bulletin-board clients take a bare CSI M for the start of ANSI
        // music; with its count it is DL everywhere.
        Add(deleteLines, "\x1b[");
        AddNumber(deleteLines, d);
        Add(deleteLines, 'M');
    } else {
        AddCsi(deleteLines, d, 'M');
    }
    AddCsi(insertLines, d, 'L');
    Put(pass.Out, SgrFor(p.Pen, p.Encoding, p.Colours, {Blank, MakeAttribute(7, background, false)}));
    PutRowMove(pass, s.Delta > 0 ? s.To + 1 : s.From - d);
    Put(pass.Out, deleteLines);
    p.Cursor = CursorState::AtMargin;
    PutRowMove(pass, s.Delta > 0 ? s.From : s.To - d + 1);
    Put(pass.Out, insertLines);
    p.Cursor = CursorState::AtMargin;
    if (s.Delta > 0) {
        for (int row = s.To + d; row >= s.From + d; --row) std::memcpy(p.Front[row - 1], p.Front[row - 1 - d], sizeof p.Front[0]);
        for (int row = s.From; row < s.From + d; ++row) MarkBlank(p, row, 1, ScreenColumns, background);
    } else {
        for (int row = s.From - d; row <= s.To - d; ++row) std::memcpy(p.Front[row - 1], p.Front[row - 1 + d], sizeof p.Front[0]);
        for (int row = s.To - d + 1; row <= s.To; ++row) MarkBlank(p, row, 1, ScreenColumns, background);
    }
}

// Brings the terminal up to date: the rows, then the cursor.
void PresentAll(Pass& pass, int column, int row) {
    PresentRows(pass, 1);
    if (!At(pass.P, column, row)) PutMove(pass, column, row);
}

// Sends a shift first when the whole update costs fewer bytes with it.
void ShiftIfCheaper(Pass& pass, int column, int row) {
    Shift s{};
    int background = OutsideBackground;
    if (!FindShift(pass, s, background)) return;
    Presenter& p = pass.P;
    Head head = SaveHead(p);
    std::memcpy(ShiftFront, p.Front, sizeof ShiftFront);
    auto restore = [&] {
        RestoreHead(p, head);
        std::memcpy(p.Front, ShiftFront, sizeof ShiftFront);
    };
    Pass plain{p, {nullptr, 0}, pass.Columns, pass.Rows};
    PresentAll(plain, column, row);
    restore();
    Pass shifted{p, {nullptr, 0}, pass.Columns, pass.Rows};
    PutShift(shifted, s, background);
    PresentAll(shifted, column, row);
    restore();
    if (shifted.Out.Length < plain.Out.Length) PutShift(pass, s, background);
}

}  // namespace

Cell ShownCell(OutputEncoding encoding, Cell cell) {
    uint8_t code = ShownCodes.Code[encoding == OutputEncoding::Cp437][cell.Char];
    if (code == Blank) return {Blank, static_cast<Attribute>((cell.Colours & 0x70) | 7)};
    return {code, cell.Colours};
}

void ResetPresenter(Presenter& presenter, OutputEncoding encoding, int columns, int rows, ColourMode colours,
                    bool lineFeedExact) {
    presenter = {};
    presenter.LineFeedExact = lineFeedExact;
    presenter.Encoding = encoding;
    presenter.Colours = encoding == OutputEncoding::Utf8 ? colours : ColourMode::Standard;
    presenter.Columns = columns;
    presenter.Rows = rows;
}

void InvalidatePresenter(Presenter& presenter) {
    presenter.FrontKnown = false;
}

std::size_t PresentScreen(Presenter& p, const Screen& screen, uint8_t* bytes) {
    if (p.Columns < 1) p.Columns = 1;
    if (p.Rows < 1) p.Rows = 1;
    Pass pass{p, {bytes, 0}, p.Columns < ScreenColumns ? p.Columns : ScreenColumns,
              p.Rows < ScreenRows ? p.Rows : ScreenRows};
    bool fresh = !p.FrontKnown || p.Columns != p.PaintedColumns || p.Rows != p.PaintedRows;
    if (fresh) {
        // Autowrap off, so that the last cell never scrolls; then a clean
        // slate in the outside background.
        Put(pass.Out, p.Colours == ColourMode::TrueColour ? "\x1b[?7l\x1b[0;48;2;0;0;0m\x1b[2J"
                                                          : "\x1b[?7l\x1b[0;40m\x1b[2J");
        for (int row = 1; row <= ScreenRows; ++row) MarkBlank(p, row, 1, ScreenColumns, OutsideBackground);
        p.Pen = {-1, 0, 0, OutsideBackground};
        p.Cursor = CursorState::Unknown;
        p.FrontKnown = true;
        p.PaintedColumns = p.Columns;
        p.PaintedRows = p.Rows;
    }
    // After an update the terminal shows each row as wanted then, so a row
    // the program has not touched since wants what the terminal shows.
    std::size_t rowBytes = sizeof(Cell) * static_cast<std::size_t>(pass.Columns);
    bool touched = fresh;
    for (int row = 0; row < pass.Rows; ++row) {
        if (!fresh && std::memcmp(screen.Cells[row], p.Model[row], rowBytes) == 0) {
            std::memcpy(Want[row], p.Front[row], rowBytes);
            continue;
        }
        touched = true;
        for (int column = 0; column < pass.Columns; ++column)
            Want[row][column] = ShownCell(p.Encoding, screen.Cells[row][column]);
        std::memcpy(p.Model[row], screen.Cells[row], rowBytes);
    }
    int column = screen.CursorColumn < pass.Columns ? screen.CursorColumn : pass.Columns;
    int row = screen.CursorRow < pass.Rows ? screen.CursorRow : pass.Rows;
    if (touched) {
        if (!fresh) ShiftIfCheaper(pass, column, row);
        PresentRows(pass, 1);
    }
    if (!At(p, column, row)) PutMove(pass, column, row);
    return pass.Out.Length;
}

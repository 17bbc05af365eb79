#include "bench/LowerBound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/Cp437.h"
#include "console/Presenter.h"

// A shortest path through each frame, cell by cell in reading order. A
// state is where the cursor stands, how far the frame is done and the pen;
// its steps are the presenter's own: a glyph (of a changed cell, or of an
// unchanged one to bridge a gap), ECH, EL or ED over blanks of one
// background, the cheapest cursor move to the next changed cell, and before
// all that at most one block of rows moved by DL and IL. SGR costs what the
// presenter's cheapest SGR for that pen change costs.
namespace {

constexpr int Cells = ScreenColumns * ScreenRows;
constexpr int Infinite = 1 << 29;

BoundLine Line;
bool FrontKnown;
Cell Front[ScreenRows][ScreenColumns];  // what the terminal shows: the last frame
Cell Want[ScreenRows][ScreenColumns];
int CursorColumn, CursorRow;            // where the last frame left it

// ---------------------------------------------------------------- pens

struct Pen {
    int Fg, Bold, Blink, Bg;  // -1: not known; Fg 0-15 in UTF-8, 0-7 in CP437 (Bold adds 8)
};
constexpr int PenCount = 17 * 2 * 2 * 9;

// What each pen costs at the start of the next frame over the cheapest way
// so far: a frame may end in any pen, and a dearer end can pay off later.
int Carried[PenCount];

int IndexOf(const Pen& p) { return (((p.Fg + 1) * 2 + p.Bold) * 2 + p.Blink) * 9 + p.Bg + 1; }

Pen PenOf(int index) {
    Pen p{};
    p.Bg = index % 9 - 1;
    index /= 9;
    p.Blink = index % 2;
    index /= 2;
    p.Bold = index % 2;
    p.Fg = index / 2 - 1;
    return p;
}

bool IsBlank(const Cell& cell) { return cell.Char == ' '; }

// The bytes of the SGR that makes the pen draw want, and the pen after it.
int Sgr(Pen& pen, const Cell& want) {
    int fg = ForegroundOf(want.Colours), bg = BackgroundOf(want.Colours);
    int blink = BlinksOf(want.Colours) ? 1 : 0;
    bool blank = IsBlank(want);
    int n = 0, digits = 0;
    auto add = [&](int length) { ++n; digits += length; };
    if (Line.Encoding == OutputEncoding::Cp437) {
        int bold = fg >= 8 ? 1 : 0;
        if (!blank) {
            if ((bold == 0 && pen.Bold != 0) || (blink == 0 && pen.Blink != 0)) {
                add(1);
                pen = {-1, 0, 0, -1};
            }
            if (bold == 1 && pen.Bold != 1) { add(1); pen.Bold = 1; }
            if (blink == 1 && pen.Blink != 1) { add(1); pen.Blink = 1; }
            if (pen.Fg != (fg & 7)) { add(2); pen.Fg = fg & 7; }
        }
        if (pen.Bg != bg) { add(2); pen.Bg = bg; }
    } else {
        if (!blank && pen.Fg != fg) { add(2); pen.Fg = fg; }
        if (pen.Bg != bg) { add(2); pen.Bg = bg; }
        if (!blank && pen.Blink != blink) { add(blink ? 1 : 2); pen.Blink = blink; }
    }
    return n == 0 ? 0 : 2 + digits + (n - 1) + 1;
}

int GlyphBytes(uint8_t code) {
    if (Line.Encoding == OutputEncoding::Cp437) return 1;
    char32_t u = Cp437ToUnicode[code];
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// ---------------------------------------------------------------- moves

enum class At : uint8_t { Unknown, Known, Margin };  // Margin: just wrote the last column

struct Where {
    At Kind;
    int Column, Row;  // 1-based; Column only when Known
};

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
int CsiLength(int n) { return 3 + (n == 1 ? 0 : Digits(n)); }
int CupLength(int column, int row) {
    if (column == 1 && row == 1) return 3;
    return 3 + Digits(row) + (column != 1 ? 1 + Digits(column) : 0);
}

// Along the row from a known column (0: not known).
int Sideways(int from, int to) {
    bool utf8 = Line.Encoding == OutputEncoding::Utf8;
    int best = 1 + (to > 1 ? CsiLength(to - 1) : 0);  // CR, CUF
    if (utf8) best = std::min(best, CsiLength(to));    // CHA
    if (from > 0) {
        if (from == to) return 0;
        if (from < to) best = std::min(best, CsiLength(to - from));
        else best = std::min({best, CsiLength(from - to), from - to});  // CUB or BS
    }
    return best;
}

int Move(const Where& w, int column, int row) {
    int best = CupLength(column, row);
    if (w.Kind == At::Unknown) return best;
    bool utf8 = Line.Encoding == OutputEncoding::Utf8;
    int known = w.Kind == At::Known ? w.Column : 0;
    int down = row - w.Row;
    int vertical = down == 0 ? 0 : CsiLength(std::abs(down));
    if (utf8 && down != 0) vertical = std::min(vertical, CsiLength(row));  // VPA
    best = std::min(best, vertical + Sideways(known, column));
    if (down > 0) {
        // LF keeps the column only where the line does not add a CR.
        bool exact = Line.LineFeedExact && known > 0;
        int feeds = down + (known != 1 && !exact ? 1 : 0);
        best = std::min(best, feeds + Sideways(exact ? known : 1, column));
    }
    return best;
}

// Onto the row in any column, for DL and IL.
int RowMove(const Where& w, int row) {
    if (w.Kind != At::Unknown && w.Row == row) return 0;
    int best = CupLength(1, row);
    if (w.Kind == At::Unknown) return best;
    best = std::min(best, CsiLength(std::abs(row - w.Row)));
    if (Line.Encoding == OutputEncoding::Utf8) best = std::min(best, CsiLength(row));  // VPA
    if (Line.LineFeedExact && w.Kind == At::Known && row > w.Row) best = std::min(best, row - w.Row);
    return best;
}

// ---------------------------------------------------------------- the path

// States: 0 the start; 1 + x the cursor on cell x with the cells before it
// done; 1 + Cells + r just past the last column of row r; then the end.
// Each also says what an EL or ED sent earlier has left from the cursor on
// (0: nothing; 1 + b the rest of the row, 9 + b the rest of the screen
// blank in background b), and holds a cost per pen.
constexpr int StartState = 0;
constexpr int MarginState = 1 + Cells;
constexpr int EndState = MarginState + ScreenRows;
constexpr int States = EndState + 1;
constexpr int Erased = 17;
constexpr int RowErased = 1, ScreenErased = 9;

struct Entry {
    uint16_t Pen;
    int Cost;
};
constexpr int Slots = 64;
struct Costs {
    int Count;
    Entry Entries[Slots];
};
Costs Table[States][Erased];
int Touched[States * Erased];
int TouchedCount;
int Overflows;  // pens dropped for want of a slot (the bound may then be high)

int NextChanged[Cells + 1];               // nothing erased
int NextNonBlank[8][Cells + 1];           // the next cell that is not a blank in background b
int RunEnd[Cells];                        // the last cell of the row's run of equal blanks from here, -1 if not blank
uint8_t RowBackgrounds[Cells + 1];        // the backgrounds of the blanks from here to the row's end
uint8_t ScreenBackgrounds[Cells + 1];     // and to the screen's end

const Cell& WantAt(int x) { return Want[x / ScreenColumns][x % ScreenColumns]; }

int BackgroundOfErased(int erased) { return (erased - 1) % 8; }

bool ChangedUnder(int x, int erased) {
    if (erased == 0) return !(WantAt(x) == Front[x / ScreenColumns][x % ScreenColumns]);
    return !(IsBlank(WantAt(x)) && BackgroundOf(WantAt(x).Colours) == BackgroundOfErased(erased));
}

// The first cell at or after from that still needs sending.
int NextUnder(int from, int erased) {
    if (erased == 0) return NextChanged[from];
    int next = NextNonBlank[BackgroundOfErased(erased)][from];
    if (erased >= ScreenErased) return next;
    int rowEnd = (from / ScreenColumns + 1) * ScreenColumns;
    return next < rowEnd ? next : NextChanged[rowEnd];
}

void Reach(int state, int erased, int pen, int cost) {
    Costs& c = Table[state][erased];
    for (int i = 0; i < c.Count; ++i) {
        if (c.Entries[i].Pen != pen) continue;
        c.Entries[i].Cost = std::min(c.Entries[i].Cost, cost);
        return;
    }
    if (c.Count == 0) Touched[TouchedCount++] = state * Erased + erased;
    if (c.Count < Slots) {
        c.Entries[c.Count++] = {static_cast<uint16_t>(pen), cost};
        return;
    }
    ++Overflows;
    Entry* dearest = std::max_element(c.Entries, c.Entries + Slots, [](const Entry& a, const Entry& b) { return a.Cost < b.Cost; });
    if (dearest->Cost > cost) *dearest = {static_cast<uint16_t>(pen), cost};
}

void Clear() {
    for (int i = 0; i < TouchedCount; ++i) Table[Touched[i] / Erased][Touched[i] % Erased].Count = 0;
    TouchedCount = 0;
}

Where CellWhere(int x) { return {At::Known, x % ScreenColumns + 1, x / ScreenColumns + 1}; }

// From the cursor at w, on to the first cell at or after from that needs
// sending, or to the end; erased is what holds on from's row.
void JumpOn(const Where& w, int from, int erased, int pen, int cost, int endColumn, int endRow) {
    int target = NextUnder(from, erased);
    if (target == Cells) {
        Reach(EndState, 0, pen, cost + Move(w, endColumn, endRow));
        return;
    }
    if (erased != 0 && erased < ScreenErased && target / ScreenColumns != from / ScreenColumns) erased = 0;
    Reach(1 + target, erased, pen, cost + Move(w, target % ScreenColumns + 1, target / ScreenColumns + 1));
}

// The cheapest ways through the frame from w with the terminal showing
// Front, starting with each pen at its cost; the end state holds them.
void Solve(const Where& start, const int* startCost, int endColumn, int endRow) {
    NextChanged[Cells] = Cells;
    for (int b = 0; b < 8; ++b) NextNonBlank[b][Cells] = Cells;
    RowBackgrounds[Cells] = ScreenBackgrounds[Cells] = 0;
    for (int x = Cells - 1; x >= 0; --x) {
        const Cell& cell = WantAt(x);
        bool rowEnd = x % ScreenColumns == ScreenColumns - 1;
        NextChanged[x] = ChangedUnder(x, 0) ? x : NextChanged[x + 1];
        for (int b = 0; b < 8; ++b) NextNonBlank[b][x] = ChangedUnder(x, RowErased + b) ? x : NextNonBlank[b][x + 1];
        RunEnd[x] = !IsBlank(cell) ? -1 : rowEnd || !(WantAt(x + 1) == cell) ? x : RunEnd[x + 1];
        uint8_t own = IsBlank(cell) ? static_cast<uint8_t>(1u << BackgroundOf(cell.Colours)) : 0;
        RowBackgrounds[x] = static_cast<uint8_t>(own | (rowEnd ? 0 : RowBackgrounds[x + 1]));
        ScreenBackgrounds[x] = static_cast<uint8_t>(own | ScreenBackgrounds[x + 1]);
    }

    Clear();
    for (int pen = 0; pen < PenCount; ++pen)
        if (startCost[pen] < Infinite) JumpOn(start, 0, 0, pen, startCost[pen], endColumn, endRow);
    for (int x = 0; x < Cells; ++x) {
        int state = 1 + x;
        int row = x / ScreenColumns;
        bool rowEnd = x % ScreenColumns == ScreenColumns - 1;
        const Cell& want = WantAt(x);
        Where here = CellWhere(x);
        for (int erased = 0; erased < Erased; ++erased) {
            const Costs& costs = Table[state][erased];
            bool changed = ChangedUnder(x, erased);
            int next = NextUnder(x, erased);
            for (int i = 0; i < costs.Count; ++i) {
                int penIndex = costs.Entries[i].Pen;
                int cost = costs.Entries[i].Cost;
                if (!changed) JumpOn(here, x, erased, penIndex, cost, endColumn, endRow);
                if (next == Cells) continue;
                // The glyph: of a changed cell, or of an unchanged one before a
                // change close by on the row (no move is longer than 8 bytes).
                if (changed || (next / ScreenColumns == row && next - x <= 8)) {
                    Pen pen = PenOf(penIndex);
                    int bytes = Sgr(pen, want) + GlyphBytes(want.Char);
                    if (rowEnd) Reach(MarginState + row, erased >= ScreenErased ? erased : 0, IndexOf(pen), cost + bytes);
                    else Reach(state + 1, erased, IndexOf(pen), cost + bytes);
                }
                // ECH (UTF-8 output only) over the run of blanks from here,
                // to its last change.
                if (Line.Encoding == OutputEncoding::Utf8 && RunEnd[x] >= 0 && next <= RunEnd[x]) {
                    int last = RunEnd[x];
                    while (!ChangedUnder(last, erased)) --last;
                    Pen pen = PenOf(penIndex);
                    int bytes = Sgr(pen, want) + CsiLength(last - x + 1);
                    JumpOn(here, last + 1, last + 1 < (row + 1) * ScreenColumns ? erased : erased >= ScreenErased ? erased : 0,
                           IndexOf(pen), cost + bytes, endColumn, endRow);
                }
                // EL or ED in the background of some blank still to come:
                // from here on only what differs from that is sent.
                if (erased >= ScreenErased) continue;
                for (int b = 0; b < 8; ++b) {
                    Cell blank = ShownCell(Line.Encoding, {' ', MakeAttribute(7, b, false)});
                    Pen pen = PenOf(penIndex);
                    int bytes = Sgr(pen, blank) + 3;
                    if (erased == 0 && (RowBackgrounds[x] & (1u << b)) != 0 && next < (row + 1) * ScreenColumns)
                        Reach(state, RowErased + b, IndexOf(pen), cost + bytes);
                    if ((ScreenBackgrounds[x] & (1u << b)) != 0) Reach(state, ScreenErased + b, IndexOf(pen), cost + bytes);
                }
            }
        }
        if (!rowEnd) continue;
        Where past{At::Margin, 0, row + 1};
        for (int erased = 0; erased < Erased; ++erased) {
            const Costs& costs = Table[MarginState + row][erased];
            for (int i = 0; i < costs.Count; ++i)
                JumpOn(past, (row + 1) * ScreenColumns, erased, costs.Entries[i].Pen, costs.Entries[i].Cost, endColumn,
                       endRow);
        }
    }
}

// The end state's costs into ends, keeping the lower of the two.
void TakeEnds(int* ends) {
    const Costs& costs = Table[EndState][0];
    for (int i = 0; i < costs.Count; ++i) {
        int pen = costs.Entries[i].Pen;
        ends[pen] = std::min(ends[pen], costs.Entries[i].Cost);
    }
}

// ---------------------------------------------------------------- moved rows

Cell ShiftedFront[ScreenRows][ScreenColumns];
Cell KeptFront[ScreenRows][ScreenColumns];

bool RowsEqual(const Cell* a, const Cell* b) { return std::memcmp(a, b, sizeof(Cell) * ScreenColumns) == 0; }

// The bytes of moving rows from..to (1-based) by delta with DL then IL, as
// the presenter does it, and the terminal and cursor afterwards.
// The opened rows are blank in the background the first of them wants at
// its end, else in the pen's (black when that is not known).
int Shift(int from, int to, int delta, Where& w, const int* startCost, int* shiftedCost) {
    int d = std::abs(delta);
    int opened = delta > 0 ? from : to - d + 1;
    const Cell& last = Want[opened - 1][ScreenColumns - 1];
    int cheapest = 0;
    for (int penIndex = 0; penIndex < PenCount; ++penIndex)
        if (startCost[penIndex] < startCost[cheapest]) cheapest = penIndex;
    int penBackground = PenOf(cheapest).Bg;
    int background = IsBlank(last) ? BackgroundOf(last.Colours) : penBackground >= 0 ? penBackground : 0;
    Cell blank = ShownCell(Line.Encoding, {' ', MakeAttribute(7, background, false)});
    std::fill(shiftedCost, shiftedCost + PenCount, Infinite);
    for (int penIndex = 0; penIndex < PenCount; ++penIndex) {
        if (startCost[penIndex] >= Infinite) continue;
        Pen pen = PenOf(penIndex);
        int sgr = Sgr(pen, blank);
        int& c = shiftedCost[IndexOf(pen)];
        c = std::min(c, startCost[penIndex] + sgr);
    }
    int bytes = 0;
    int deleteRow = delta > 0 ? to + 1 : from - d;
    int insertRow = delta > 0 ? from : to - d + 1;
    int insertLength = d > 1 ? 4 : 3;
    int deleteLength = Line.Encoding == OutputEncoding::Cp437 ? 4 : insertLength;  // CP437: DL with its count
    bytes += RowMove(w, deleteRow) + deleteLength;
    bytes += RowMove({At::Margin, 0, deleteRow}, insertRow) + insertLength;
    w = {At::Margin, 0, insertRow};
    std::memcpy(ShiftedFront, Front, sizeof Front);
    if (delta > 0) {
        for (int row = to + d; row >= from + d; --row) std::memcpy(ShiftedFront[row - 1], Front[row - 1 - d], sizeof Front[0]);
        for (int row = from; row < from + d; ++row) std::fill(ShiftedFront[row - 1], ShiftedFront[row - 1] + ScreenColumns, blank);
    } else {
        for (int row = from - d; row <= to - d; ++row) std::memcpy(ShiftedFront[row - 1], Front[row - 1 + d], sizeof Front[0]);
        for (int row = to - d + 1; row <= to; ++row) std::fill(ShiftedFront[row - 1], ShiftedFront[row - 1] + ScreenColumns, blank);
    }
    return bytes;
}

}  // namespace

void ResetBound(const BoundLine& line) {
    Line = line;
    FrontKnown = false;
    Clear();
    Overflows = 0;
}

int BoundOverflows() { return Overflows; }

uint64_t BoundFrame(const Screen& shown) {
    uint64_t bytes = 0;
    Where start{At::Known, CursorColumn, CursorRow};
    if (!FrontKnown) {
        bytes = sizeof "\x1b[?7l\x1b[0;40m\x1b[2J" - 1;  // the opening clear, as the presenter sends it
        Cell blank = ShownCell(Line.Encoding, {' ', MakeAttribute(7, 0, false)});
        for (auto& row : Front) std::fill(row, row + ScreenColumns, blank);
        std::fill(Carried, Carried + PenCount, Infinite);
        Carried[IndexOf({-1, 0, 0, 0})] = 0;
        start = {At::Unknown, 0, 0};
        FrontKnown = true;
    }
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column)
            Want[row][column] = ShownCell(Line.Encoding, shown.Cells[row][column]);
    int endColumn = std::min<int>(shown.CursorColumn, ScreenColumns), endRow = std::min<int>(shown.CursorRow, ScreenRows);

    static int ends[PenCount], shiftedCost[PenCount];
    std::fill(ends, ends + PenCount, Infinite);
    Solve(start, Carried, endColumn, endRow);
    TakeEnds(ends);
    // One block of rows moved, when the terminal shows it 1 to 3 rows away.
    std::memcpy(KeptFront, Front, sizeof Front);
    for (int delta : {1, -1, 2, -2, 3, -3}) {
        for (int row = 1; row <= ScreenRows; ++row) {
            auto moved = [&](int r) {
                int source = r - delta;
                return r >= 1 && r <= ScreenRows && source >= 1 && source <= ScreenRows &&
                       RowsEqual(Want[r - 1], KeptFront[source - 1]);
            };
            if (!moved(row)) continue;
            int last = row;
            bool changes = false;
            while (moved(last + 1)) ++last;
            for (int r = row; r <= last; ++r) changes = changes || !RowsEqual(Want[r - 1], KeptFront[r - 1]);
            int first = row;
            row = last;
            if (!changes) continue;
            Where w = start;
            int shift = Shift(first - delta, last - delta, delta, w, Carried, shiftedCost);
            for (int& c : shiftedCost)
                if (c < Infinite) c += shift;
            std::memcpy(Front, ShiftedFront, sizeof Front);
            Solve(w, shiftedCost, endColumn, endRow);
            TakeEnds(ends);
            std::memcpy(Front, KeptFront, sizeof Front);
        }
    }
    int best = *std::min_element(ends, ends + PenCount);
    for (int pen = 0; pen < PenCount; ++pen) Carried[pen] = ends[pen] < Infinite ? ends[pen] - best : Infinite;
    std::memcpy(Front, Want, sizeof Front);
    CursorColumn = endColumn;
    CursorRow = endRow;
    return bytes + static_cast<uint64_t>(best);
}

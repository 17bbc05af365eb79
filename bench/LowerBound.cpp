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
constexpr int StartState = 0;
constexpr int MarginState = 1 + Cells;
constexpr int EndState = MarginState + ScreenRows;
constexpr int States = EndState + 1;

int Cost[States][PenCount];
uint16_t Active[States][PenCount];
int ActiveCount[States];

bool Changed[Cells + 1];
int NextChanged[Cells + 1];
int RunEnd[Cells];   // the last cell of the row's run of equal blanks from here, -1 if not blank
int BlankFrom;       // from here on every cell is the same blank

const Cell& WantAt(int x) { return Want[x / ScreenColumns][x % ScreenColumns]; }

void Reach(int state, int pen, int cost) {
    int& c = Cost[state][pen];
    if (cost >= c) return;
    if (c == Infinite) Active[state][ActiveCount[state]++] = static_cast<uint16_t>(pen);
    c = cost;
}

void Clear() {
    for (int s = 0; s < States; ++s) {
        for (int i = 0; i < ActiveCount[s]; ++i) Cost[s][Active[s][i]] = Infinite;
        ActiveCount[s] = 0;
    }
}

Where CellWhere(int x) { return {At::Known, x % ScreenColumns + 1, x / ScreenColumns + 1}; }

// From the cursor at w, on to the first changed cell at or after from, or
// to the end.
void JumpOn(const Where& w, int from, int pen, int cost, int endColumn, int endRow) {
    int target = NextChanged[from];
    if (target == Cells) Reach(EndState, pen, cost + Move(w, endColumn, endRow));
    else Reach(1 + target, pen, cost + Move(w, target % ScreenColumns + 1, target / ScreenColumns + 1));
}

// The cheapest ways through the frame from w with the terminal showing
// Front, starting with each pen at its cost; the end state holds them.
void Solve(const Where& start, const int* startCost, int endColumn, int endRow) {
    for (int x = Cells - 1; x >= 0; --x) Changed[x] = !(WantAt(x) == Front[x / ScreenColumns][x % ScreenColumns]);
    Changed[Cells] = false;
    NextChanged[Cells] = Cells;
    for (int x = Cells - 1; x >= 0; --x) NextChanged[x] = Changed[x] ? x : NextChanged[x + 1];
    for (int x = Cells - 1; x >= 0; --x) {
        const Cell& cell = WantAt(x);
        bool rowEnd = x % ScreenColumns == ScreenColumns - 1;
        RunEnd[x] = !IsBlank(cell) ? -1 : rowEnd || !(WantAt(x + 1) == cell) ? x : RunEnd[x + 1];
    }
    BlankFrom = Cells;
    while (BlankFrom > 0 && IsBlank(WantAt(BlankFrom - 1)) && WantAt(BlankFrom - 1) == WantAt(Cells - 1)) --BlankFrom;

    Clear();
    for (int pen = 0; pen < PenCount; ++pen)
        if (startCost[pen] < Infinite) Reach(StartState, pen, startCost[pen]);
    for (int i = 0; i < ActiveCount[StartState]; ++i) {
        int pen = Active[StartState][i];
        JumpOn(start, 0, pen, Cost[StartState][pen], endColumn, endRow);
    }
    for (int x = 0; x < Cells; ++x) {
        int state = 1 + x;
        int row = x / ScreenColumns;
        bool rowEnd = x % ScreenColumns == ScreenColumns - 1;
        const Cell& want = WantAt(x);
        Where here = CellWhere(x);
        for (int i = 0; i < ActiveCount[state]; ++i) {
            int penIndex = Active[state][i];
            int cost = Cost[state][penIndex];
            if (!Changed[x]) JumpOn(here, x, penIndex, cost, endColumn, endRow);
            // The glyph: of a changed cell, or of an unchanged one before a
            // change close by on the row (no move is longer than 8 bytes).
            int next = NextChanged[x];
            if (Changed[x] || (next < Cells && next / ScreenColumns == row && next - x <= 8)) {
                Pen pen = PenOf(penIndex);
                int bytes = Sgr(pen, want) + GlyphBytes(want.Char);
                Reach(rowEnd ? MarginState + row : state + 1, IndexOf(pen), cost + bytes);
            }
            if (RunEnd[x] < 0 || NextChanged[x] > RunEnd[x]) continue;
            // Erasing the run of blanks from here: ECH to its last change,
            // EL when it ends the row, ED when it ends the screen.
            int last = RunEnd[x];
            while (!Changed[last]) --last;
            Pen pen = PenOf(penIndex);
            int sgr = Sgr(pen, want);
            int erased = IndexOf(pen);
            JumpOn(here, last + 1, erased, cost + sgr + CsiLength(last - x + 1), endColumn, endRow);
            if (RunEnd[x] % ScreenColumns == ScreenColumns - 1)
                JumpOn(here, (row + 1) * ScreenColumns, erased, cost + sgr + 3, endColumn, endRow);
            if (x >= BlankFrom) Reach(EndState, erased, cost + sgr + 3 + Move(here, endColumn, endRow));
        }
        if (!rowEnd) continue;
        int margin = MarginState + row;
        Where past{At::Margin, 0, row + 1};
        for (int i = 0; i < ActiveCount[margin]; ++i) {
            int pen = Active[margin][i];
            JumpOn(past, (row + 1) * ScreenColumns, pen, Cost[margin][pen], endColumn, endRow);
        }
    }
}

// The end state's costs into ends, keeping the lower of the two.
void TakeEnds(int* ends) {
    for (int i = 0; i < ActiveCount[EndState]; ++i) {
        int pen = Active[EndState][i];
        ends[pen] = std::min(ends[pen], Cost[EndState][pen]);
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
    for (auto& row : Cost)
        for (int& c : row) c = Infinite;
    std::fill(ActiveCount, ActiveCount + States, 0);
}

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

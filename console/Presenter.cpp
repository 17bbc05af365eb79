#include "console/Presenter.h"

#include <cstring>

namespace {

struct Output {
    uint8_t* Bytes;
    std::size_t Length;
};

void Put(Output& out, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out.Bytes + out.Length, text, n);
    out.Length += n;
}

void PutNumber(Output& out, int value) {
    char digits[8];
    int n = 0;
    do { digits[n++] = static_cast<char>('0' + value % 10); value /= 10; } while (value > 0);
    while (n > 0) out.Bytes[out.Length++] = static_cast<uint8_t>(digits[--n]);
}

// PC colour order swaps bits 0 and 2 against ANSI: PC 1 (blue) is ANSI 4.
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void PutPen(Output& out, Presenter& p, Attribute pen) {
    int fg = ForegroundOf(pen);
    Put(out, "\x1b[0");
    if (p.Encoding == OutputEncoding::Cp437) {
        if (fg >= 8) Put(out, ";1");
        Put(out, ";3");
        PutNumber(out, AnsiColour(fg & 7));
    } else {
        Put(out, fg >= 8 ? ";9" : ";3");
        PutNumber(out, AnsiColour(fg & 7));
    }
    Put(out, ";4");
    PutNumber(out, AnsiColour(BackgroundOf(pen)));
    if (BlinksOf(pen)) Put(out, ";5");
    Put(out, "m");
    p.Pen = pen;
    p.PenKnown = true;
}

void PutMove(Output& out, Presenter& p, int column, int row) {
    Put(out, "\x1b[");
    PutNumber(out, row);
    Put(out, ";");
    PutNumber(out, column);
    Put(out, "H");
    p.CursorColumn = column;
    p.CursorRow = row;
    p.CursorKnown = true;
}

void PutGlyph(Output& out, Presenter& p, uint8_t code) {
    if (p.Encoding == OutputEncoding::Cp437) {
        // Control codes would act rather than show: draw them as blanks.
        out.Bytes[out.Length++] = (code < 32 || code == 127) ? ' ' : code;
        return;
    }
    char32_t u = code == 0 ? U' ' : Cp437ToUnicode[code];
    if (u < 0x80) {
        out.Bytes[out.Length++] = static_cast<uint8_t>(u);
    } else if (u < 0x800) {
        out.Bytes[out.Length++] = static_cast<uint8_t>(0xC0 | (u >> 6));
        out.Bytes[out.Length++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else {
        out.Bytes[out.Length++] = static_cast<uint8_t>(0xE0 | (u >> 12));
        out.Bytes[out.Length++] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
        out.Bytes[out.Length++] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    }
}

}  // namespace

void ResetPresenter(Presenter& presenter, OutputEncoding encoding, int columns, int rows) {
    presenter = {};
    presenter.Encoding = encoding;
    presenter.Columns = columns;
    presenter.Rows = rows;
}

void InvalidatePresenter(Presenter& presenter) {
    presenter.FrontKnown = false;
}

std::size_t PresentScreen(Presenter& p, const Screen& screen, uint8_t* bytes) {
    Output out{bytes, 0};
    if (!p.FrontKnown) {
        // Autowrap off, so that the last cell never scrolls; then a clean slate.
        Put(out, "\x1b[?7l\x1b[0m\x1b[2J");
        for (auto& row : p.Front)
            for (Cell& cell : row) cell = {' ', MakeAttribute(7, 0, false)};
        p.Pen = MakeAttribute(7, 0, false);
        p.PenKnown = true;
        p.CursorKnown = false;
        p.FrontKnown = true;
    }
    int rows = p.Rows < ScreenRows ? p.Rows : ScreenRows;
    int columns = p.Columns < ScreenColumns ? p.Columns : ScreenColumns;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const Cell& want = screen.Cells[row - 1][column - 1];
            Cell& have = p.Front[row - 1][column - 1];
            if (want == have) continue;
            if (!p.CursorKnown || p.CursorColumn != column || p.CursorRow != row) PutMove(out, p, column, row);
            if (!p.PenKnown || p.Pen != want.Colours) PutPen(out, p, want.Colours);
            PutGlyph(out, p, want.Char);
            have = want;
            if (column == p.Columns) p.CursorKnown = false;  // stuck at the margin
            else ++p.CursorColumn;
        }
    }
    int cursorColumn = screen.CursorColumn <= p.Columns ? screen.CursorColumn : p.Columns;
    int cursorRow = screen.CursorRow <= p.Rows ? screen.CursorRow : p.Rows;
    if (!p.CursorKnown || p.CursorColumn != cursorColumn || p.CursorRow != cursorRow)
        PutMove(out, p, cursorColumn, cursorRow);
    return out.Length;
}

// Fuzzes the presenter with any screen contents: cells of every code and
// colour, cursor moves, scrolls, moved rows, resizes and repaints. After
// every update its bytes go into libvterm, which must then show exactly the
// model; the update must fit the buffer, use only the sequences its output
// mode allows, and the same screen again must send nothing.
//
// Input: one byte of options (bits 0-1 the output mode and line, 2-3 terminal quirks,
// 4-7 the terminal size from a table), then edits, each a code byte and its
// operands; the screen is presented at every "update" edit and at the end.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/Presenter.h"
#include "console/ScreenModel.h"
#include "support/VtermScreen.h"

namespace {

// The output modes the presenter has. A new one (say 24-bit colour) is a row
// here plus what it allows in SgrAllowed and how the emulator reads it.
struct Mode {
    const char* Name;
    OutputEncoding Encoding;
    ColourMode Colours;
    const char* Finals;  // the CSI final bytes it may send
    // LF keeps the column (a terminal the program owns); elsewhere it must
    // only come at column 1, where a line that adds a CR changes nothing.
    bool LineFeedExact;
};

constexpr Mode Modes[] = {
    {"UTF-8", OutputEncoding::Utf8, ColourMode::Standard, "HABCDGdJKLMXm", false},
    {"CP437", OutputEncoding::Cp437, ColourMode::Standard, "HABCDJKLMm", false},
    {"UTF-8 24-bit", OutputEncoding::Utf8, ColourMode::TrueColour, "HABCDGdJKLMXm", false},
    {"UTF-8, LF keeps the column", OutputEncoding::Utf8, ColourMode::Standard, "HABCDGdJKLMXm", true},
};
constexpr int ModeCount = sizeof Modes / sizeof Modes[0];

struct Size {
    int Columns, Rows;
};

constexpr Size Sizes[16] = {{80, 25}, {80, 24}, {60, 20}, {132, 43}, {81, 26}, {40, 10}, {100, 30}, {79, 25},
                            {80, 26}, {1, 1},   {2, 3},   {80, 1},   {1, 25},   {120, 50}, {20, 5},  {81, 25}};

constexpr int MaxUpdates = 48;

uint8_t Out[PresentBufferSize];  // exactly the size the presenter promises to stay in

[[noreturn]] void Fail(const Mode& mode, int update, const std::string& what) {
    std::fprintf(stderr, "presenter invariant broken (%s, update %d): %s\n", mode.Name, update, what.c_str());
    std::abort();
}

// The operands of the edits; zeros once the input runs out.
struct Reader {
    const uint8_t* Data;
    std::size_t Size, At;
    bool More() const { return At < Size; }
    uint8_t Next() { return At < Size ? Data[At++] : 0; }
    int Column() { return Next() % ScreenColumns + 1; }
    int Row() { return Next() % ScreenRows + 1; }
};

void Fill(Screen& s, int column, int row, int length, uint8_t code, Attribute colours) {
    for (int c = column; c < column + length && c <= ScreenColumns; ++c) s.Cells[row - 1][c - 1] = {code, colours};
}

bool SgrAllowed(const Mode& mode, int p) {
    if (mode.Colours == ColourMode::TrueColour) return p == 0 || p == 5 || p == 25;  // colours only as 38;2 / 48;2
    if (p == 0 || p == 5 || (p >= 30 && p <= 37) || (p >= 40 && p <= 47)) return true;
    if (mode.Encoding == OutputEncoding::Utf8) return p == 25 || (p >= 90 && p <= 97);
    return p == 1;
}

// Every byte sent is a glyph, CR, LF, BS or one of the mode's sequences.
void CheckSequences(const Mode& mode, int update, const std::string& sent) {
    for (std::size_t i = 0; i < sent.size();) {
        uint8_t byte = static_cast<uint8_t>(sent[i]);
        if (byte != 0x1B) {
            if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\b') Fail(mode, update, "a control byte " + std::to_string(byte));
            if (byte == 0x7F) Fail(mode, update, "DEL sent");
            ++i;
            continue;
        }
        if (sent.compare(i, 5, "\x1b[?7l") == 0) { i += 5; continue; }
        if (i + 2 >= sent.size() || sent[i + 1] != '[') Fail(mode, update, "ESC not followed by [ and a final byte");
        std::size_t end = i + 2;
        while (end < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[end])) || sent[end] == ';')) ++end;
        if (end == sent.size()) Fail(mode, update, "a sequence cut off at the end of the update");
        const std::string parameters = sent.substr(i + 2, end - i - 2);
        const char final = sent[end];
        if (std::strchr(mode.Finals, final) == nullptr) Fail(mode, update, "CSI " + parameters + final + " not allowed");
        if (mode.Encoding == OutputEncoding::Cp437 && final == 'M' && parameters.empty())
            Fail(mode, update, "a bare CSI M starts ANSI music in some clients");
        if (final == 'm') {
            int values[64];
            int count = 0;
            for (std::size_t start = 0; start <= parameters.size();) {
                std::size_t semicolon = parameters.find(';', start);
                if (semicolon == std::string::npos) semicolon = parameters.size();
                if (semicolon == start) Fail(mode, update, "an empty SGR parameter");
                if (count == 64) Fail(mode, update, "an SGR of more than 64 parameters");
                values[count++] = std::atoi(parameters.substr(start, semicolon - start).c_str());
                start = semicolon + 1;
            }
            for (int k = 0; k < count; ++k) {
                int p = values[k];
                if (mode.Colours == ColourMode::TrueColour && (p == 38 || p == 48)) {
                    // 38;2;r;g;b or 48;2;r;g;b, and only in a shade of the VGA palette.
                    if (k + 4 >= count || values[k + 1] != 2) Fail(mode, update, "SGR " + std::to_string(p) + " not as 2;r;g;b");
                    VtermShade shade{values[k + 2], values[k + 3], values[k + 4]};
                    bool vga = false;
                    for (int c = 0; c < (p == 38 ? 16 : 8); ++c) vga = vga || VgaShades[c] == shade;
                    if (!vga) Fail(mode, update, "SGR " + std::to_string(p) + " in a shade outside the palette");
                    k += 4;
                    continue;
                }
                if (!SgrAllowed(mode, p)) Fail(mode, update, "SGR " + std::to_string(p) + " not allowed");
            }
        }
        i = end + 1;
    }
}


// Feeds the bytes; each LF must come at column 1 above the last row, so
// that neither output post-processing nor scrolling changes anything.
void Feed(const Mode& mode, int update, const std::string& sent, int rows) {
    std::size_t fed = 0;
    for (std::size_t at = sent.find('\n'); at != std::string::npos; at = sent.find('\n', at + 1)) {
        VtermFeed(std::string_view(sent).substr(fed, at - fed));
        fed = at;
        VtermPosition cursor = VtermCursor();
        if (cursor.Column != 1 && !mode.LineFeedExact) Fail(mode, update, "LF away from column 1");
        if (cursor.Row >= rows) Fail(mode, update, "LF on the last row");
    }
    VtermFeed(std::string_view(sent).substr(fed));
}

std::string Describe(int column, int row, Cell shown, Cell want) {
    char text[160];
    std::snprintf(text, sizeof text, "(%d,%d) shows char %d colours %d/%d%s, model char %d colours %d/%d%s", column, row,
                  shown.Char, ForegroundOf(shown.Colours), BackgroundOf(shown.Colours), BlinksOf(shown.Colours) ? " blink" : "",
                  want.Char, ForegroundOf(want.Colours), BackgroundOf(want.Colours), BlinksOf(want.Colours) ? " blink" : "");
    return text;
}

// The emulator shows the model as far as the terminal reaches (each glyph
// the CP437 table's, in the model's colours, none left to the terminal's
// defaults), blank black beyond 80x25, and the cursor where the model has it.
void CheckShown(const Mode& mode, int update, const Screen& screen, Size size) {
    const OutputEncoding encoding = mode.Encoding;
    for (int row = 1; row <= size.Rows; ++row) {
        for (int column = 1; column <= size.Columns; ++column) {
            bool inside = column <= ScreenColumns && row <= ScreenRows;
            Cell want = ShownCell(encoding, inside ? screen.Cells[row - 1][column - 1] : Cell{' ', MakeAttribute(7, 0, false)});
            Cell shown = ShownCell(encoding, VtermCell(column, row));
            if (!(shown == want)) Fail(mode, update, Describe(column, row, shown, want));
            char32_t glyph = VtermGlyph(column, row);
            if (want.Char == ' ' ? glyph != 0 && glyph != U' ' : glyph != Cp437ToUnicode[want.Char])
                Fail(mode, update, Describe(column, row, shown, want) + ": another glyph, U+" + std::to_string(glyph));
            if (VtermDefaultBackground(column, row) || (want.Char != ' ' && VtermDefaultForeground(column, row)))
                Fail(mode, update, Describe(column, row, shown, want) + ": left to the terminal's default colours");
            // In 24-bit mode no colour may come from the terminal's palette.
            if (mode.Colours == ColourMode::TrueColour &&
                (!VtermBackground(column, row).Direct || (want.Char != ' ' && !VtermForeground(column, row).Direct)))
                Fail(mode, update, Describe(column, row, shown, want) + ": a colour of the terminal's palette");
        }
    }
    VtermPosition want{screen.CursorColumn < size.Columns ? screen.CursorColumn : size.Columns,
                       screen.CursorRow < size.Rows ? screen.CursorRow : size.Rows};
    VtermPosition cursor = VtermCursor();
    if (!(cursor == want))
        Fail(mode, update, "cursor at (" + std::to_string(cursor.Column) + "," + std::to_string(cursor.Row) + "), model (" +
                               std::to_string(want.Column) + "," + std::to_string(want.Row) + ")");
}

void Update(const Mode& mode, int quirks, int update, Presenter& presenter, const Screen& screen, Size size) {
    std::size_t length = PresentScreen(presenter, screen, Out);
    if (length > PresentBufferSize) Fail(mode, update, "the update overran the buffer: " + std::to_string(length));
    std::string sent(reinterpret_cast<const char*>(Out), length);
    CheckSequences(mode, update, sent);
    Feed(mode, update, WithQuirks(sent, quirks, size.Columns), size.Rows);
    CheckShown(mode, update, screen, size);
    std::size_t again = PresentScreen(presenter, screen, Out);
    if (again != 0) Fail(mode, update, "the same screen again sent " + std::to_string(again) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Reader in{data, size, 0};
    const uint8_t options = in.Next();
    const Mode& mode = Modes[(options & 3) % ModeCount];
    const int quirks = (options >> 2) & 3;
    Size terminal = Sizes[options >> 4];

    Screen screen, older;
    ResetScreen(screen);
    older = screen;
    Presenter presenter;
    ResetPresenter(presenter, mode.Encoding, terminal.Columns, terminal.Rows, mode.Colours, mode.LineFeedExact);
    VtermStart(terminal.Columns, terminal.Rows, mode.Encoding);
    VtermFeed("left by the shell\r\n\x1b[44;1;5mmore of it\x1b[3;3H");

    int updates = 0;
    while (in.More() && updates < MaxUpdates) {
        switch (in.Next() % 12) {
            case 0: {  // one cell
                int column = in.Column(), row = in.Row();
                uint8_t code = in.Next();
                screen.Cells[row - 1][column - 1] = {code, in.Next()};
                break;
            }
            case 1: {  // a run of one cell to the right
                int column = in.Column(), row = in.Row(), length = in.Next() % (ScreenColumns + 1);
                uint8_t code = in.Next();
                Fill(screen, column, row, length, code, in.Next());
                break;
            }
            case 2: {  // a text in one colour
                int column = in.Column(), row = in.Row();
                Attribute colours = in.Next();
                for (int n = in.Next() % 32, c = column; n > 0 && c <= ScreenColumns; --n, ++c)
                    screen.Cells[row - 1][c - 1] = {in.Next(), colours};
                break;
            }
            case 3: {  // a block
                int column = in.Column(), row = in.Row(), width = in.Next() % (ScreenColumns + 1);
                int height = in.Next() % (ScreenRows + 1);
                uint8_t code = in.Next();
                Attribute colours = in.Next();
                for (int r = row; r < row + height && r <= ScreenRows; ++r) Fill(screen, column, r, width, code, colours);
                break;
            }
            case 4: {  // rows moved up or down by up to 3, what they leave blanked or kept
                int from = in.Row(), length = in.Row(), delta = in.Next() % 7 - 3;
                bool blank = (in.Next() & 1) != 0;
                Attribute colours = in.Next();
                int to = from + delta;
                if (to < 1 || delta == 0) break;
                if (from + length - 1 > ScreenRows) length = ScreenRows - from + 1;
                if (to + length - 1 > ScreenRows) length = ScreenRows - to + 1;
                if (length < 1) break;
                std::memmove(screen.Cells[to - 1], screen.Cells[from - 1], sizeof screen.Cells[0] * static_cast<std::size_t>(length));
                if (blank)
                    for (int r = from; r < from + length; ++r)
                        if (r < to || r >= to + length) Fill(screen, 1, r, ScreenColumns, ' ', colours);
                break;
            }
            case 5:  // cleared in some colours
                screen.Colours = in.Next();
                ClearScreenModel(screen);
                break;
            case 6: {  // written on through the model: wraps after column 80, scrolls from row 25
                screen.Colours = in.Next();
                MoveCursor(screen, in.Column(), in.Row());
                for (int n = in.Next(); n > 0; --n) {
                    uint8_t code = in.Next();
                    if (code == '\n') NewLine(screen);
                    else PutChar(screen, code);
                }
                break;
            }
            case 7:  // the cursor
                MoveCursor(screen, in.Column(), in.Row());
                break;
            case 8:  // an update
                Update(mode, quirks, ++updates, presenter, screen, terminal);
                break;
            case 9: {  // the terminal resized
                Size next = Sizes[in.Next() % 16];
                bool repaint = (in.Next() & 1) != 0;
                VtermResize(next.Columns, next.Rows);
                terminal = next;
                presenter.Columns = next.Columns;
                presenter.Rows = next.Rows;
                // The console repaints on every resize. A size other than
                // the one painted must repaint on its own too; back at that
                // size after a resize between updates, only the console knows.
                if (repaint || (next.Columns == presenter.PaintedColumns && next.Rows == presenter.PaintedRows))
                    InvalidatePresenter(presenter);
                break;
            }
            case 10:  // an older screen kept, or brought back
                if ((in.Next() & 1) != 0) older = screen;
                else std::memcpy(screen.Cells, older.Cells, sizeof screen.Cells);
                break;
            default:  // the terminal's contents lost (resumed from the background)
                InvalidatePresenter(presenter);
                break;
        }
    }
    Update(mode, quirks, ++updates, presenter, screen, terminal);
    return 0;
}

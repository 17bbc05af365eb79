// The terminal presenter checked through a real terminal emulator: what it
// sends is fed into libvterm, and every cell, colour and the cursor must
// then match the screen model, in both encodings and, in UTF-8 output, in
// 24-bit colour too, update after update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/Presenter.h"
#include "console/ScriptedDevice.h"
#include "shell/TitleBar.h"
#include "support/VtermScreen.h"
#include "support/ScriptedConsole.h"

namespace {

uint8_t Bytes[PresentBufferSize];

// How the presenter speaks to a terminal: either encoding in the 16 standard
// colours, and UTF-8 output in 24-bit colour.
struct Kind {
    OutputEncoding Encoding;
    ColourMode Colours;
};
constexpr Kind Kinds[] = {{OutputEncoding::Utf8, ColourMode::Standard},
                          {OutputEncoding::Cp437, ColourMode::Standard},
                          {OutputEncoding::Utf8, ColourMode::TrueColour}};

const char* Name(Kind kind) {
    if (kind.Colours == ColourMode::TrueColour) return "UTF-8 24-bit";
    return kind.Encoding == OutputEncoding::Utf8 ? "UTF-8" : "CP437";
}

// One update: the bytes sent, also fed into the emulator.
std::string Present(Presenter& presenter, const Screen& screen) {
    std::size_t length = PresentScreen(presenter, screen, Bytes);
    EXPECT_LE(length, PresentBufferSize);
    VtermFeed(Bytes, length);
    return {reinterpret_cast<const char*>(Bytes), length};
}

std::string Describe(Cell cell) {
    char text[48];
    std::snprintf(text, sizeof text, "char %d colours %d/%d%s", cell.Char, ForegroundOf(cell.Colours),
                  BackgroundOf(cell.Colours), BlinksOf(cell.Colours) ? " blink" : "");
    return text;
}

std::string DescribeColour(VtermColour colour) {
    char text[40];
    std::snprintf(text, sizeof text, "%s %d,%d,%d", colour.Direct ? "24-bit" : "numbered", colour.Shade.Red,
                  colour.Shade.Green, colour.Shade.Blue);
    return text;
}

// In 24-bit colour a cell's colours must be sent as exactly the VGA shades
// of the colours wanted (for a blank only its background counts); in the
// 16 standard colours never as 24-bit ones. Empty when they are right.
std::string ColourFault(Kind kind, int column, int row, Cell want) {
    VtermColour foreground = VtermForeground(column, row), background = VtermBackground(column, row);
    if (kind.Colours == ColourMode::Standard)
        return foreground.Direct || background.Direct ? "24-bit colour in the standard colours" : "";
    VtermColour wantBackground{true, VgaShades[BackgroundOf(want.Colours)]};
    if (!(background.Direct == wantBackground.Direct && background.Shade == wantBackground.Shade))
        return "background " + DescribeColour(background) + ", want " + DescribeColour(wantBackground);
    VtermColour wantForeground{true, VgaShades[ForegroundOf(want.Colours)]};
    if (want.Char != ' ' && !(foreground.Direct == wantForeground.Direct && foreground.Shade == wantForeground.Shade))
        return "foreground " + DescribeColour(foreground) + ", want " + DescribeColour(wantForeground);
    return "";
}

// The emulator shows what the model holds, as far as the terminal reaches;
// beyond the 80x25 screen it is blank and black; the cursor is where the
// model has it (held inside a smaller terminal).
::testing::AssertionResult TerminalShows(const Screen& screen, Kind kind, int columns, int rows) {
    OutputEncoding encoding = kind.Encoding;
    int mismatches = 0;
    std::string report;
    auto mismatch = [&](int column, int row, const std::string& what) {
        if (++mismatches <= 5) report += "\n  (" + std::to_string(column) + "," + std::to_string(row) + ") " + what;
    };
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            Cell shown = ShownCell(encoding, VtermCell(column, row));
            bool inside = column <= ScreenColumns && row <= ScreenRows;
            Cell want = inside ? ShownCell(encoding, screen.Cells[row - 1][column - 1])
                               : Cell{' ', MakeAttribute(7, 0, false)};
            if (!(shown == want)) mismatch(column, row, "shows " + Describe(shown) + ", model " + Describe(want));
            else if (VtermDefaultBackground(column, row) || (shown.Char != ' ' && VtermDefaultForeground(column, row)))
                mismatch(column, row, "relies on the terminal's default colours");
            else if (std::string fault = ColourFault(kind, column, row, want); !fault.empty())
                mismatch(column, row, fault);
        }
    }
    VtermPosition want{screen.CursorColumn < columns ? screen.CursorColumn : columns,
                       screen.CursorRow < rows ? screen.CursorRow : rows};
    VtermPosition cursor = VtermCursor();
    if (!(cursor == want))
        report += "\n  cursor at (" + std::to_string(cursor.Column) + "," + std::to_string(cursor.Row) +
                  "), model (" + std::to_string(want.Column) + "," + std::to_string(want.Row) + ")";
    if (mismatches == 0 && cursor == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " cells differ" << report;
}

// ---------------------------------------------------------------- random screens

// Seeded, and the same on every platform.
struct Random {
    std::mt19937 Engine;
    int Below(int n) { return static_cast<int>(Engine() % static_cast<uint32_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    Attribute Colours() { return MakeAttribute(Below(16), Below(8), Below(6) == 0); }
};

void Fill(Screen& screen, int column, int row, int length, uint8_t code, Attribute colours) {
    for (int c = column; c < column + length && c <= ScreenColumns; ++c) screen.Cells[row - 1][c - 1] = {code, colours};
}

// One random edit of the kinds screens make, and some they do not.
void Edit(Screen& screen, Random& random, const Screen& older) {
    int column = random.Between(1, ScreenColumns), row = random.Between(1, ScreenRows);
    switch (random.Below(11)) {
        case 0:  // scattered cells, any code, any colours
            for (int n = random.Between(1, 40); n > 0; --n)
                screen.Cells[random.Below(ScreenRows)][random.Below(ScreenColumns)] =
                    {static_cast<uint8_t>(random.Below(256)), random.Colours()};
            break;
        case 1: {  // a text in one colour
            Attribute colours = random.Colours();
            for (int n = random.Between(1, 30), c = column; n > 0 && c <= ScreenColumns; --n, ++c)
                screen.Cells[row - 1][c - 1] = {static_cast<uint8_t>(random.Between(33, 126)), colours};
            break;
        }
        case 2:  // digits rewritten in place, as the fee table does
            for (int r = random.Between(5, 12); r < 20; r += random.Between(1, 3))
                for (int c = 30; c < 38; ++c)
                    if (random.Below(2) == 0) screen.Cells[r - 1][c - 1].Char = static_cast<uint8_t>('0' + random.Below(10));
            break;
        case 3: {  // a bar: one glyph across the row
            static const uint8_t Glyphs[] = {220, 219, 223, 196, 177};
            Fill(screen, 1, row, ScreenColumns, Glyphs[random.Below(5)], random.Colours());
            break;
        }
        case 4:  // a blank run, to the end of the row or not
            Fill(screen, column, row, random.Below(2) == 0 ? ScreenColumns : random.Between(1, 20),
                 random.Below(3) == 0 ? 255 : ' ', random.Colours());
            break;
        case 5: {  // cleared in some colours, a few lines drawn
            screen.Colours = random.Colours();
            ClearScreenModel(screen);
            screen.Colours = MakeAttribute(15, 0, false);
            for (int n = random.Between(0, 6); n > 0; --n) {
                MoveCursor(screen, random.Between(1, 40), random.Between(1, ScreenRows));
                for (int k = random.Between(5, 40); k > 0; --k) PutChar(screen, static_cast<uint8_t>(random.Between(32, 255)));
            }
            break;
        }
        case 6:  // lines written at the bottom: the screen scrolls
            screen.Colours = random.Colours();
            MoveCursor(screen, 1, ScreenRows);
            for (int n = random.Between(1, 3); n > 0; --n) {
                for (int k = random.Between(0, 50); k > 0; --k) PutChar(screen, static_cast<uint8_t>(random.Between(65, 90)));
                NewLine(screen);
            }
            break;
        case 7:  // back to an older screen
            std::memcpy(screen.Cells, older.Cells, sizeof screen.Cells);
            break;
        case 8:  // the last cell and its neighbours
            screen.Cells[ScreenRows - 1][ScreenColumns - 1] = {static_cast<uint8_t>(random.Below(256)), random.Colours()};
            screen.Cells[random.Below(ScreenRows)][ScreenColumns - 1] = {'#', random.Colours()};
            break;
        case 9: {  // a block of rows moved up or down by 1 to 3, what it leaves blanked or kept, a cell or two edited
            int delta = random.Between(1, 3) * (random.Below(2) == 0 ? 1 : -1);
            int length = random.Between(1, 12);
            int from = random.Between(std::max(1, 1 - delta), std::min(ScreenRows, ScreenRows - delta) - length + 1);
            int to = from + delta;
            std::memmove(screen.Cells[to - 1], screen.Cells[from - 1], sizeof screen.Cells[0] * static_cast<std::size_t>(length));
            if (random.Below(2) == 0) {
                Attribute colours = random.Colours();
                for (int r = from; r < from + length; ++r)
                    if (r < to || r >= to + length) Fill(screen, 1, r, ScreenColumns, ' ', colours);
            }
            for (int n = random.Below(3); n > 0; --n)
                screen.Cells[to - 1 + random.Below(length)][random.Below(ScreenColumns)] = {'*', random.Colours()};
            break;
        }
        default:  // nothing but the cursor
            break;
    }
    MoveCursor(screen, random.Between(1, ScreenColumns), random.Between(1, ScreenRows));
}

struct Size {
    int Columns, Rows;
};

// Whether the bytes hold an IL (CSI Pn L): rows moved rather than repainted.
bool InsertsLines(const std::string& sent) {
    for (std::size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < sent.size() && std::isdigit(static_cast<unsigned char>(sent[end]))) ++end;
        if (end < sent.size() && sent[end] == 'L') return true;
    }
    return false;
}

// Random updates on a terminal that is resized between phases; returns how
// many of them moved rows.
int RunRandomUpdates(Kind kind, uint32_t seed, std::initializer_list<Size> sizes, int updates,
                     int quirks = NoQuirks, bool lineFeedExact = false) {
    Random random{std::mt19937(seed)};
    Screen screen, older;
    ResetScreen(screen);
    older = screen;
    Presenter presenter;
    const Size first = *sizes.begin();
    ResetPresenter(presenter, kind.Encoding, first.Columns, first.Rows, kind.Colours, lineFeedExact);
    VtermStart(first.Columns, first.Rows, kind.Encoding);
    VtermFeed("garbage left by the shell\r\n\x1b[44;1mmore of it");
    int phase = 0, moves = 0;
    for (Size size : sizes) {
        if (size.Columns != presenter.Columns || size.Rows != presenter.Rows) {
            VtermResize(size.Columns, size.Rows);
            presenter.Columns = size.Columns;
            presenter.Rows = size.Rows;
            // A new size alone repaints too; the console also says so.
            if (++phase % 2 == 0) InvalidatePresenter(presenter);
        }
        for (int update = 0; update < updates; ++update) {
            for (int n = random.Between(1, 3); n > 0; --n) Edit(screen, random, older);
            if (random.Below(8) == 0) older = screen;
            std::size_t length = PresentScreen(presenter, screen, Bytes);
            std::string sent = WithQuirks(std::string(reinterpret_cast<const char*>(Bytes), length), quirks, size.Columns);
            VtermFeed(sent);
            moves += InsertsLines(sent) ? 1 : 0;
            if (kind.Encoding == OutputEncoding::Cp437) {
                EXPECT_EQ(sent.find("\x1b[M"), std::string::npos) << "a bare CSI M starts ANSI music in some clients";
            }
            EXPECT_TRUE(TerminalShows(screen, kind, size.Columns, size.Rows))
                << Name(kind) << " " << size.Columns << "x" << size.Rows << ", update " << update;
            EXPECT_EQ(PresentScreen(presenter, screen, Bytes), 0u) << "the same screen again sends nothing";
            if (::testing::Test::HasFailure()) return moves;
        }
    }
    return moves;
}

// Moved blocks of rows among the edits: the ones cheaper to move than to
// repaint must go by DL and IL, on every size.
TEST(Presenter, RandomUpdatesShowExactlyTheModel) {
    for (Kind kind : Kinds) {
        EXPECT_GT(RunRandomUpdates(kind, 1, {{80, 25}}, 300), 10) << Name(kind);
        EXPECT_GT(RunRandomUpdates(kind, 2, {{80, 24}}, 100), 3) << Name(kind);
        EXPECT_GT(RunRandomUpdates(kind, 3, {{60, 20}}, 100), 3) << Name(kind);
        EXPECT_GT(RunRandomUpdates(kind, 4, {{132, 43}}, 100), 3) << Name(kind);
        EXPECT_GT(RunRandomUpdates(kind, 5, {{81, 26}}, 100), 3) << Name(kind);
    }
}

// A line that may turn LF into CR LF (a pipe, a socket, telnet, a terminal
// set by others) shows the same as one that does not; on a terminal whose
// output processing the program turned off, LF is also sent away from
// column 1, and it shows the same there too.
TEST(Presenter, LineFeedsShowTheSameWhetherTheLineAddsACarriageReturnOrNot) {
    struct Case {
        const char* Line;
        bool LineFeedExact;
        int Quirks;
    };
    constexpr Case Cases[] = {
        {"a line that may add CR", false, AddsCarriageReturns},
        {"a line that may add CR, as set", false, NoQuirks},
        {"a terminal the program owns", true, NoQuirks},
        {"a terminal the program owns, autowrap kept, line edits homing", true, KeepsAutowrap | HomesOnLineEdits},
    };
    for (const Case& c : Cases)
        for (Kind kind : Kinds) {
            SCOPED_TRACE(std::string(c.Line) + ", " + Name(kind));
            RunRandomUpdates(kind, 10, {{80, 25}, {132, 43}, {60, 20}}, 100, c.Quirks, c.LineFeedExact);
        }
}

// Owning the terminal makes a step down one row and a few columns left LF
// and BS, not CUD and CUB; elsewhere LF only goes at column 1.
TEST(Presenter, AStepDownAndLeftIsLineFeedAndBackspacesOnlyWhereLineFeedKeepsTheColumn) {
    struct Case {
        bool LineFeedExact;
        const char* Step;
    };
    constexpr Case Cases[] = {{true, "\n\b\b\b9"}, {false, "\x1b[B\b\b\b9"}};
    for (const Case& c : Cases)
        for (Kind kind : Kinds) {
            Presenter presenter;
            ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours, c.LineFeedExact);
            Screen screen;
            ResetScreen(screen);
            MoveCursor(screen, 30, 10);
            PutText(screen, "123"_cp);
            VtermStart(80, 25, kind.Encoding);
            Present(presenter, screen);
            MoveCursor(screen, 30, 11);
            PutChar(screen, '9');
            std::string sent = Present(presenter, screen);
            EXPECT_EQ(sent, c.Step) << Name(kind) << (c.LineFeedExact ? ", owned" : ", may add CR");
            EXPECT_TRUE(TerminalShows(screen, kind, 80, 25)) << Name(kind);
        }
}

TEST(Presenter, ResizeToSmallerAndLargerRepaints) {
    for (Kind kind : Kinds)
        RunRandomUpdates(kind, 6, {{80, 25}, {60, 20}, {100, 30}, {80, 24}, {40, 10}, {80, 25}}, 40);
}

TEST(Presenter, ATerminalThatKeepsAutowrapStillNeverWrapsOrScrolls) {
    for (Kind kind : Kinds)
        RunRandomUpdates(kind, 7, {{80, 25}, {60, 20}}, 100, KeepsAutowrap);
}

TEST(Presenter, WhereverLineEditsLeaveTheCursorTheScreenIsRight) {
    for (Kind kind : Kinds)
        EXPECT_GT(RunRandomUpdates(kind, 9, {{80, 25}, {132, 43}}, 100, HomesOnLineEdits | KeepsAutowrap), 5);
}

// ---------------------------------------------------------------- what is sent

// The PC colour below limit whose VGA shade these are, or -1.
int ShadeIndex(int red, int green, int blue, int limit) {
    for (int pc = 0; pc < limit; ++pc)
        if (VgaShades[pc] == VtermShade{red, green, blue}) return pc;
    return -1;
}

// Every sequence sent is of the small set the encoding allows, and LF only
// ever comes at column 1 above the last row. In 24-bit colour every colour
// goes as a VGA shade, none by its number.
TEST(Presenter, SendsOnlyTheSequencesItsEncodingAllows) {
    for (Kind kind : Kinds) {
        bool utf8 = kind.Encoding == OutputEncoding::Utf8;
        bool shades = kind.Colours == ColourMode::TrueColour;
        std::string opening = shades ? "\x1b[?7l\x1b[0;48;2;0;0;0m\x1b[2J" : "\x1b[?7l\x1b[0;40m\x1b[2J";
        Random random{std::mt19937(8)};
        Screen screen, older;
        ResetScreen(screen);
        older = screen;
        Presenter presenter;
        ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
        VtermStart(80, 25, kind.Encoding);
        bool first = true;
        for (int update = 0; update < 200; ++update) {
            for (int n = random.Between(1, 3); n > 0; --n) Edit(screen, random, older);
            if (random.Below(8) == 0) older = screen;
            std::size_t length = PresentScreen(presenter, screen, Bytes);
            std::string sent(reinterpret_cast<const char*>(Bytes), length);
            if (first) {
                EXPECT_EQ(sent.substr(0, opening.size()), opening) << Name(kind);
            }
            std::size_t i = first ? opening.size() : 0;
            first = false;
            std::size_t fed = 0;
            while (i < sent.size()) {
                uint8_t byte = static_cast<uint8_t>(sent[i]);
                if (byte == '\n') {
                    VtermFeed(sent.substr(fed, i - fed));
                    fed = i;
                    EXPECT_EQ(VtermCursor().Column, 1) << Name(kind) << " LF away from column 1";
                    EXPECT_LT(VtermCursor().Row, 25) << Name(kind) << " LF on the last row";
                    ++i;
                    continue;
                }
                if (byte == '\r' || byte == '\b') { ++i; continue; }
                if (byte != 0x1b) {
                    EXPECT_GE(byte, 0x20) << Name(kind) << " a control byte " << int{byte};
                    EXPECT_NE(byte, 0x7f) << Name(kind);
                    ++i;
                    continue;
                }
                ASSERT_LT(i + 2, sent.size());
                ASSERT_EQ(sent[i + 1], '[') << Name(kind);
                std::size_t end = i + 2;
                while (end < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[end])) || sent[end] == ';')) ++end;
                ASSERT_LT(end, sent.size());
                std::string parameters = sent.substr(i + 2, end - i - 2);
                char final = sent[end];
                std::string allowed = utf8 ? "HABCDGdJKLMXm" : "HABCDJKLMm";
                EXPECT_NE(allowed.find(final), std::string::npos) << Name(kind) << " ESC[" << parameters << final;
                if (final == 'm') {
                    std::vector<int> p;
                    for (std::size_t start = 0; start <= parameters.size();) {
                        std::size_t semicolon = parameters.find(';', start);
                        if (semicolon == std::string::npos) semicolon = parameters.size();
                        p.push_back(std::stoi(parameters.substr(start, semicolon - start)));
                        start = semicolon + 1;
                    }
                    for (std::size_t k = 0; k < p.size(); ++k) {
                        bool numbered = (p[k] >= 30 && p[k] <= 37) || (p[k] >= 40 && p[k] <= 47) ||
                                        (utf8 && p[k] >= 90 && p[k] <= 97);
                        if (shades && (p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                            EXPECT_GE(ShadeIndex(p[k + 2], p[k + 3], p[k + 4], p[k] == 38 ? 16 : 8), 0)
                                << Name(kind) << " SGR " << parameters << " names no VGA shade";
                            k += 4;
                            continue;
                        }
                        bool ok = p[k] == 0 || p[k] == 5 || (numbered && !shades) || (utf8 ? p[k] == 25 : p[k] == 1);
                        EXPECT_TRUE(ok) << Name(kind) << " SGR " << p[k] << " in " << parameters;
                    }
                }
                i = end + 1;
            }
            VtermFeed(sent.substr(fed));
            ASSERT_TRUE(TerminalShows(screen, kind, 80, 25)) << Name(kind) << " update " << update;
        }
    }
}

// A plain first paint of one cell, then that cell's neighbour in new
// colours: what goes between is the colour change alone.
TEST(Presenter, ColourChangesSendOnlyWhatChanges) {
    constexpr Attribute Grey = MakeAttribute(7, 0, false);
    struct Case {
        Attribute From, To;
        const char* Utf8;
        const char* Cp437;
        const char* TrueColour;  // UTF-8 output in 24-bit colour: the VGA shades
    };
    const Case cases[] = {
        {Grey, MakeAttribute(1, 0, false), "\x1b[34m", "\x1b[34m", "\x1b[38;2;0;0;170m"},  // blue
        {Grey, MakeAttribute(4, 0, false), "\x1b[31m", "\x1b[31m", "\x1b[38;2;170;0;0m"},  // red
        {Grey, MakeAttribute(6, 0, false), "\x1b[33m", "\x1b[33m", "\x1b[38;2;170;85;0m"},  // brown
        {Grey, MakeAttribute(3, 0, false), "\x1b[36m", "\x1b[36m", "\x1b[38;2;0;170;170m"},  // cyan
        {Grey, MakeAttribute(2, 0, false), "\x1b[32m", "\x1b[32m", "\x1b[38;2;0;170;0m"},
        {Grey, MakeAttribute(5, 0, false), "\x1b[35m", "\x1b[35m", "\x1b[38;2;170;0;170m"},
        {Grey, MakeAttribute(0, 0, false), "\x1b[30m", "\x1b[30m", "\x1b[38;2;0;0;0m"},
        {Grey, MakeAttribute(8, 0, false), "\x1b[90m", "\x1b[1;30m", "\x1b[38;2;85;85;85m"},
        {Grey, MakeAttribute(9, 0, false), "\x1b[94m", "\x1b[1;34m", "\x1b[38;2;85;85;255m"},
        {Grey, MakeAttribute(10, 0, false), "\x1b[92m", "\x1b[1;32m", "\x1b[38;2;85;255;85m"},
        {Grey, MakeAttribute(11, 0, false), "\x1b[96m", "\x1b[1;36m", "\x1b[38;2;85;255;255m"},
        {Grey, MakeAttribute(13, 0, false), "\x1b[95m", "\x1b[1;35m", "\x1b[38;2;255;85;255m"},
        {Grey, MakeAttribute(14, 0, false), "\x1b[93m", "\x1b[1;33m", "\x1b[38;2;255;255;85m"},
        {Grey, MakeAttribute(15, 0, false), "\x1b[97m", "\x1b[1m", "\x1b[38;2;255;255;255m"},
        {Grey, MakeAttribute(7, 1, false), "\x1b[44m", "\x1b[44m", "\x1b[48;2;0;0;170m"},
        {Grey, MakeAttribute(7, 2, false), "\x1b[42m", "\x1b[42m", "\x1b[48;2;0;170;0m"},
        {Grey, MakeAttribute(7, 4, false), "\x1b[41m", "\x1b[41m", "\x1b[48;2;170;0;0m"},
        {Grey, MakeAttribute(7, 5, false), "\x1b[45m", "\x1b[45m", "\x1b[48;2;170;0;170m"},
        {Grey, MakeAttribute(7, 6, false), "\x1b[43m", "\x1b[43m", "\x1b[48;2;170;85;0m"},
        {Grey, MakeAttribute(7, 3, false), "\x1b[46m", "\x1b[46m", "\x1b[48;2;0;170;170m"},
        {Grey, MakeAttribute(0, 7, false), "\x1b[30;47m", "\x1b[30;47m", "\x1b[38;2;0;0;0;48;2;170;170;170m"},
        {Grey, MakeAttribute(7, 0, true), "\x1b[5m", "\x1b[5m", "\x1b[5m"},
        {Grey, MakeAttribute(12, 1, true), "\x1b[91;44;5m", "\x1b[1;5;31;44m", "\x1b[38;2;255;85;85;48;2;0;0;170;5m"},
        {MakeAttribute(15, 0, false), Grey, "\x1b[37m", "\x1b[0;37;40m", "\x1b[38;2;170;170;170m"},
        {MakeAttribute(7, 1, true), MakeAttribute(7, 1, false), "\x1b[25m", "\x1b[0;37;44m", "\x1b[25m"},
        {MakeAttribute(9, 2, true), MakeAttribute(12, 2, true), "\x1b[91m", "\x1b[31m", "\x1b[38;2;255;85;85m"},
        {MakeAttribute(9, 2, false), MakeAttribute(1, 2, false), "\x1b[34m", "\x1b[0;34;42m", "\x1b[38;2;0;0;170m"},
        {MakeAttribute(7, 5, true), MakeAttribute(15, 7, false), "\x1b[97;47;25m", "\x1b[0;1;37;47m",
         "\x1b[38;2;255;255;255;48;2;170;170;170;25m"},  // the longest SGR of each
        {MakeAttribute(4, 5, false), MakeAttribute(4, 5, false), "", "", ""},
    };
    for (Kind kind : Kinds) {
        for (const Case& c : cases) {
            Screen screen;
            ResetScreen(screen);
            screen.Cells[0][0] = {'x', c.From};
            MoveCursor(screen, 2, 1);
            Presenter presenter;
            ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
            VtermStart(80, 25, kind.Encoding);
            Present(presenter, screen);
            screen.Cells[0][1] = {'A', c.To};
            MoveCursor(screen, 3, 1);
            std::string want = std::string(kind.Colours == ColourMode::TrueColour ? c.TrueColour
                                           : kind.Encoding == OutputEncoding::Utf8 ? c.Utf8
                                                                                    : c.Cp437) + "A";
            EXPECT_EQ(Present(presenter, screen), want) << Name(kind) << " " << Describe({'A', c.To});
            EXPECT_TRUE(TerminalShows(screen, kind, 80, 25)) << Name(kind) << " " << Describe({'A', c.To});
        }
    }
}

// Raw CP437 output is for bulletin-board clients: asked for 24-bit colour,
// it still sends the very bytes of the 16 standard colours.
TEST(Presenter, Cp437OutputStaysInTheStandardColours) {
    Random random{std::mt19937(10)};
    Screen screen, older;
    ResetScreen(screen);
    older = screen;
    Presenter standard, asked;
    ResetPresenter(standard, OutputEncoding::Cp437, 80, 25, ColourMode::Standard);
    ResetPresenter(asked, OutputEncoding::Cp437, 80, 25, ColourMode::TrueColour);
    static uint8_t more[PresentBufferSize];
    for (int update = 0; update < 40; ++update) {
        Edit(screen, random, older);
        std::size_t length = PresentScreen(standard, screen, Bytes);
        ASSERT_EQ(PresentScreen(asked, screen, more), length) << "update " << update;
        ASSERT_EQ(std::memcmp(Bytes, more, length), 0) << "update " << update;
    }
}

// All 256 codes: UTF-8 output shows each as its Unicode glyph; CP437 output
// sends from 32 up raw and a printable stand-in for the control codes.
TEST(Presenter, EveryCodeShowsAsItsGlyph) {
    for (Kind kind : Kinds) {
        Screen screen;
        ResetScreen(screen);
        for (int code = 0; code < 256; ++code)
            screen.Cells[2 * (code / 32)][code % 32 * 2] = {static_cast<uint8_t>(code), MakeAttribute(15, 1, false)};
        Presenter presenter;
        ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
        VtermStart(80, 25, kind.Encoding);
        Present(presenter, screen);
        ASSERT_TRUE(TerminalShows(screen, kind, 80, 25)) << Name(kind);
        for (int code = 0; code < 256; ++code) {
            int column = code % 32 * 2 + 1, row = 2 * (code / 32) + 1;
            Cell shown = VtermCell(column, row);
            bool blank = code == 0 || code == 32;
            bool control = code < 32 || code == 127;
            if (blank) {
                EXPECT_EQ(shown.Char, ' ') << Name(kind) << " code " << code;
            } else if (kind.Encoding == OutputEncoding::Utf8 || !control) {
                EXPECT_EQ(VtermGlyph(column, row), Cp437ToUnicode[code]) << Name(kind) << " code " << code;
                EXPECT_EQ(shown.Char, code) << Name(kind);
            } else {
                EXPECT_TRUE(shown.Char >= 33 && shown.Char != 127) << "code " << code << " stands in as " << int{shown.Char};
            }
        }
    }
    EXPECT_EQ(ShownCell(OutputEncoding::Cp437, {16, 7}).Char, '>');  // ►
    EXPECT_EQ(ShownCell(OutputEncoding::Cp437, {1, 7}).Char, 'o');   // ☺
    EXPECT_EQ(ShownCell(OutputEncoding::Cp437, {22, 7}).Char, 220);  // ▬ as ▄
}

// Erasing takes the current background in the emulator as in xterm: the
// presenter must set it first, and keep the outside of a larger terminal.
TEST(Presenter, ErasesInTheWantedBackgroundOnly) {
    for (Kind kind : Kinds) {
        for (Size size : {Size{80, 25}, Size{100, 30}}) {
            Screen screen;
            ResetScreen(screen);
            for (int row = 1; row <= ScreenRows; ++row)
                Fill(screen, 1, row, ScreenColumns, static_cast<uint8_t>('A' + row), MakeAttribute(row % 16, row % 8, false));
            Presenter presenter;
            ResetPresenter(presenter, kind.Encoding, size.Columns, size.Rows, kind.Colours);
            VtermStart(size.Columns, size.Rows, kind.Encoding);
            Present(presenter, screen);
            // Tails of rows and the whole lower half blank, in blue and in black.
            for (int row = 3; row <= 12; ++row) Fill(screen, 10, row, ScreenColumns, ' ', MakeAttribute(14, row % 2, row % 3 == 0));
            for (int row = 13; row <= ScreenRows; ++row) Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(15, 1, false));
            std::string sent = Present(presenter, screen);
            EXPECT_TRUE(TerminalShows(screen, kind, size.Columns, size.Rows)) << Name(kind) << " " << size.Columns;
            // Past the 80th column erasing would colour the outside, and CP437
            // output has no ECH: those blanks go as spaces.
            if (size.Columns == 80 || kind.Encoding == OutputEncoding::Utf8) {
                EXPECT_LT(sent.size(), 400u) << Name(kind) << " " << size.Columns;
            }
            for (int row = 13; row <= ScreenRows; ++row) Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(7, 0, false));
            sent = Present(presenter, screen);
            EXPECT_TRUE(TerminalShows(screen, kind, size.Columns, size.Rows)) << Name(kind) << " " << size.Columns;
            // A move, the black background (ESC[48;2;0;0;0m in 24-bit colour) and ED.
            EXPECT_LT(sent.size(), kind.Colours == ColourMode::TrueColour ? 30u : 20u) << Name(kind) << " one ED blanks the lower half";
        }
    }
}

// Adversarial updates: every cell differs from its neighbours in glyph and
// colours, all of them changed, or every other one, with the longest SGR.
// Each colour mode stays within its own bound; the buffer holds the larger.
TEST(Presenter, TheWorstUpdatesFitTheBuffer) {
    for (Kind kind : Kinds) {
        bool shades = kind.Colours == ColourMode::TrueColour;
        std::size_t bound = PresentMaxUpdateBytes(shades ? TrueColourLimits : StandardLimits);
        std::size_t worst = 0, longestSgr = 0;
        Presenter presenter;
        ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
        VtermStart(80, 25, kind.Encoding);
        Screen screen;
        ResetScreen(screen);
        // Bright without blink next to dark with blink: in CP437 output each
        // turns something off, so each needs SGR 0 and all colours again. The
        // last pair has the longest shades (170 and 255) and swaps blink.
        const Attribute pairs[][2] = {{MakeAttribute(15, 7, false), MakeAttribute(0, 6, true)},
                                      {MakeAttribute(9, 3, true), MakeAttribute(6, 4, false)},
                                      {MakeAttribute(8, 1, false), MakeAttribute(7, 2, true)},
                                      {MakeAttribute(15, 7, false), MakeAttribute(7, 5, true)}};
        for (int frame = 0; frame < 16; ++frame) {
            for (int row = 1; row <= ScreenRows; ++row)
                for (int column = 1; column <= ScreenColumns; ++column) {
                    bool changes = frame % 4 < 2 || (column + row + frame) % 2 == 0;
                    if (!changes) continue;
                    int k = (column + row + frame) % 2;
                    screen.Cells[row - 1][column - 1] = {static_cast<uint8_t>(0xB0 + (column * 7 + row * 3 + frame) % 48),
                                                         pairs[frame / 4][k]};
                }
            MoveCursor(screen, frame % 2 == 0 ? 80 : 1, frame % 2 == 0 ? 25 : 1);
            std::string sent = Present(presenter, screen);
            ASSERT_TRUE(TerminalShows(screen, kind, 80, 25)) << Name(kind) << " frame " << frame;
            worst = std::max(worst, sent.size());
            for (std::size_t at = sent.find("\x1b["); at != std::string::npos; at = sent.find("\x1b[", at + 1)) {
                std::size_t end = sent.find_first_not_of("0123456789;", at + 2);
                if (end != std::string::npos && sent[end] == 'm') longestSgr = std::max(longestSgr, end + 1 - at);
            }
        }
        EXPECT_LE(worst, bound) << Name(kind);
        EXPECT_LE(bound, PresentBufferSize);
        // The bound's longest SGR is one that is really sent; in UTF-8 output
        // the 16 colours take one byte less (ESC[97;47;25m).
        std::size_t longest = (shades ? TrueColourLimits : StandardLimits).MaxSgrBytes;
        EXPECT_EQ(longestSgr, kind.Encoding == OutputEncoding::Utf8 && !shades ? longest - 1 : longest) << Name(kind);
        std::printf("%s: worst update %zu bytes, longest SGR %zu, bound %zu, buffer %zu\n", Name(kind), worst,
                    longestSgr, bound, PresentBufferSize);
    }
}

// The intro's slide: a raised bar moves down a row at a time over a logo,
// wiping it. DL below the bar and IL above it move its three rows at once
// (repainting them took some 750 bytes a step in UTF-8).
TEST(Presenter, ASlidingBarMovesByDeleteAndInsertLine) {
    constexpr TextView Caption = "Tarifex V0.1ß"_cp;
    for (Kind kind : Kinds) {
        for (Size size : {Size{80, 25}, Size{132, 43}, Size{80, 24}, Size{60, 20}}) {
            Screen screen;
            ResetScreen(screen);
            for (int row = 10; row <= 15; ++row) Fill(screen, 22, row, 55, static_cast<uint8_t>('a' + row), MakeAttribute(9, 0, false));
            Fill(screen, 24, 16, 40, 'z', MakeAttribute(8, 0, false));
            Fill(screen, 1, 24, ScreenColumns, 177, MakeAttribute(3, 1, false));
            Presenter presenter;
            ResetPresenter(presenter, kind.Encoding, size.Columns, size.Rows, kind.Colours);
            VtermStart(size.Columns, size.Rows, kind.Encoding);
            Present(presenter, screen);
            std::size_t worst = 0;
            for (int row = 1; row <= 20; ++row) {
                Fill(screen, 1, row, ScreenColumns, 220, MakeAttribute(15, 0, false));      // ▄
                Fill(screen, 1, row + 1, ScreenColumns, 219, MakeAttribute(7, 0, false));   // █
                for (int c = 0; c < Caption.Length; ++c) screen.Cells[row][33 + c] = {Caption.Chars[c], MakeAttribute(1, 7, false)};
                Fill(screen, 1, row + 2, ScreenColumns, 223, MakeAttribute(8, 0, false));   // ▀
                MoveCursor(screen, 46, row + 1);
                std::string sent = Present(presenter, screen);
                ASSERT_TRUE(TerminalShows(screen, kind, size.Columns, size.Rows))
                    << Name(kind) << " " << size.Columns << "x" << size.Rows << ", bar at row " << row;
                if (row > 1 && row + 3 <= size.Rows) {
                    EXPECT_LT(sent.size(), 30u) << Name(kind) << " " << size.Columns << "x" << size.Rows << ", bar at row " << row;
                    worst = std::max(worst, sent.size());
                }
                for (int r = row; r <= row + 2; ++r) Fill(screen, 1, r, ScreenColumns, ' ', MakeAttribute(15, 0, false));
            }
            std::printf("%s %dx%d: a slide step at most %zu bytes\n", Name(kind), size.Columns, size.Rows, worst);
        }
    }
}

// Rows moved up and down: IL opens rows in the pen's background, which the
// presenter picks and must then know, whatever the opened rows want.
TEST(Presenter, MovedRowsOpenInTheBackgroundThePresenterKnows) {
    enum class Opened { BlankBlack, BlankCyan, BlackWithALastGlyph, LeftAsTheyWere };
    for (Kind kind : Kinds) {
        for (Size size : {Size{80, 25}, Size{132, 43}}) {
            for (int delta : {1, 3, -1, -2}) {
                for (Opened opened : {Opened::BlankBlack, Opened::BlankCyan, Opened::BlackWithALastGlyph, Opened::LeftAsTheyWere}) {
                    Screen screen;
                    ResetScreen(screen);
                    for (int row = 5; row <= 15; ++row)
                        Fill(screen, 1, row, 60, static_cast<uint8_t>('A' + row), MakeAttribute(14, 1, false));
                    // Drawn last, so the pen is left on blue.
                    Fill(screen, 1, 25, ScreenColumns, '=', MakeAttribute(15, 1, false));
                    Presenter presenter;
                    ResetPresenter(presenter, kind.Encoding, size.Columns, size.Rows, kind.Colours);
                    VtermStart(size.Columns, size.Rows, kind.Encoding);
                    Present(presenter, screen);

                    std::memmove(screen.Cells[5 + delta - 1], screen.Cells[4], sizeof screen.Cells[0] * 11);
                    int first = delta > 0 ? 5 : 16 + delta, last = delta > 0 ? 4 + delta : 15;
                    for (int row = first; row <= last; ++row) {
                        if (opened == Opened::BlankBlack) Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(7, 0, false));
                        if (opened == Opened::BlankCyan) Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(7, 3, false));
                        if (opened == Opened::BlackWithALastGlyph) {
                            Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(7, 0, false));
                            screen.Cells[row - 1][ScreenColumns - 1] = {'#', MakeAttribute(15, 0, false)};
                        }
                    }
                    std::string sent = Present(presenter, screen);
                    std::string what = std::string(Name(kind)) + " " + std::to_string(size.Columns) + "x" +
                                       std::to_string(size.Rows) + ", moved by " + std::to_string(delta) +
                                       ", opened kind " + std::to_string(static_cast<int>(opened));
                    EXPECT_TRUE(TerminalShows(screen, kind, size.Columns, size.Rows)) << what;
                    EXPECT_TRUE(InsertsLines(sent)) << what;
                    // The moves, and the opened rows that want more than one erase (beyond
                    // the 80th column, erasing in cyan would colour the outside).
                    bool drawn = opened == Opened::BlackWithALastGlyph || opened == Opened::LeftAsTheyWere ||
                                 (opened == Opened::BlankCyan && size.Columns > ScreenColumns);
                    EXPECT_LT(sent.size(), 40u + (drawn ? 90u * static_cast<unsigned>(last - first + 1) : 0u)) << what;
                    EXPECT_EQ(Present(presenter, screen), "") << what;
                }
            }
        }
    }
}

TEST(Presenter, OneCellChangeIsSmallAndAnIdenticalRedrawIsNothing) {
    for (Kind kind : Kinds) {
        Screen screen;
        ResetScreen(screen);
        screen.Colours = MakeAttribute(15, 0, false);
        for (int row = 5; row <= 15; ++row) {
            MoveCursor(screen, 20, row);
            PutText(screen, "Month 1      123.45      67.89"_cp);
        }
        MoveCursor(screen, 1, 21);
        Presenter presenter;
        ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
        VtermStart(80, 25, kind.Encoding);
        Present(presenter, screen);
        EXPECT_EQ(Present(presenter, screen), "");

        struct Case { int Column, Row; uint8_t Char; Attribute Colours; std::size_t AtMost; };
        const Case cases[] = {
            {35, 10, '9', MakeAttribute(15, 0, false), 14},  // a digit, the cursor away and back
            {2, 21, 'x', MakeAttribute(15, 0, false), 3},    // next to the cursor
            {1, 21, 'y', MakeAttribute(15, 0, false), 2},    // under the cursor
            {35, 10, '9', MakeAttribute(14, 0, false), 19},  // and in yellow
        };
        for (const Case& c : cases) {
            screen.Cells[c.Row - 1][c.Column - 1] = {c.Char, c.Colours};
            std::string sent = Present(presenter, screen);
            // Yellow as ESC[38;2;255;255;85m is 14 bytes longer than as ESC[93m.
            std::size_t atMost = c.AtMost + (kind.Colours == ColourMode::TrueColour && c.Colours != MakeAttribute(15, 0, false) ? 14 : 0);
            EXPECT_LE(sent.size(), atMost) << Name(kind) << " (" << c.Column << "," << c.Row << ")";
            EXPECT_TRUE(TerminalShows(screen, kind, 80, 25));
            EXPECT_EQ(Present(presenter, screen), "");
        }
        // A cleared screen drawn again the same, in another foreground for its
        // blanks: nothing shows different, nothing is sent.
        screen.Colours = MakeAttribute(9, 0, false);
        Screen again = screen;
        ClearScreenModel(again);
        std::memcpy(again.Cells[4], screen.Cells[4], sizeof screen.Cells[0] * 11);
        again.Cells[20][0] = screen.Cells[20][0];
        again.Cells[20][1] = screen.Cells[20][1];
        MoveCursor(again, 1, 21);
        EXPECT_EQ(Present(presenter, again), "") << Name(kind);
    }
}

// A terminal reads an update in pieces of any size, wherever the line cut
// it, also inside a character after ASCII text ("V0.1ß", "█" after a
// digit): every cut, and every byte cut out alone, shows the same screen.
TEST(Presenter, AnUpdateReadInPiecesShowsTheSame) {
    for (Kind kind : Kinds) {
        Screen screen;
        ResetScreen(screen);
        screen.Colours = MakeAttribute(15, 0, false);
        MoveCursor(screen, 30, 2);
        PutText(screen, "Tarifex V0.1ß"_cp);
        MoveCursor(screen, 1, 3);
        PutText(screen, "1█2▄x░"_cp);
        Presenter presenter;
        ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
        std::size_t length = PresentScreen(presenter, screen, Bytes);
        std::string_view sent(reinterpret_cast<const char*>(Bytes), length);
        for (std::size_t cut = 0; cut <= length; ++cut) {
            for (std::size_t alone : {0, 1}) {
                std::size_t next = std::min(cut + alone, length);
                VtermStart(80, 25, kind.Encoding);
                VtermFeed(sent.substr(0, cut));
                VtermFeed(sent.substr(cut, next - cut));
                VtermFeed(sent.substr(next));
                ASSERT_TRUE(TerminalShows(screen, kind, 80, 25)) << Name(kind) << " cut at " << cut << ", " << alone;
            }
        }
    }
}

TEST(Presenter, TheRestoreSequenceGivesTheTerminalBack) {
    for (Kind kind : Kinds) {
        Screen screen;
        ResetScreen(screen);
        screen.Colours = MakeAttribute(14, 4, true);
        MoveCursor(screen, 1, 10);
        PutText(screen, "Bye , bye !"_cp);
        Presenter presenter;
        ResetPresenter(presenter, kind.Encoding, 80, 25, kind.Colours);
        VtermStart(80, 25, kind.Encoding);
        VtermFeed("\x1b[?25l");
        Present(presenter, screen);
        VtermFeed(RestoreSequence);
        EXPECT_TRUE(VtermCursorVisible());
        VtermFeed("\x1b[20;1H");
        VtermFeed(std::string(81, 'w'));  // autowrap on again: the 81st wraps
        EXPECT_EQ(VtermCell(1, 21).Char, 'w');
        EXPECT_TRUE(VtermDefaultForeground(1, 21));
        EXPECT_TRUE(VtermDefaultBackground(1, 21));
        EXPECT_FALSE(VtermCell(1, 21).Colours & 128);
    }
}

// ---------------------------------------------------------------- through the console

class ConsoleOnTerminal : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        ScriptOptions options;
        options.Encoding = GetParam().Encoding;
        options.Colours = GetParam().Colours;
        StartScriptedConsole(options);
        VtermStart(80, 25, GetParam().Encoding);
    }
    // What the console sent since the last call, fed into the emulator.
    static std::string Take() {
        std::string sent = ScriptedOutput();
        ClearScriptedOutput();
        VtermFeed(sent);
        return sent;
    }
    static void DrawMenuLikeScreen() {
        SetTextColour(15);
        SetBackColour(0);
        ClearScreen();
        DrawTitleBar(21, "Tarifex V0.1ß"_cp, 1);
        DrawTitleBar(1, "Tarifex V0.1ß"_cp, 1);
        SetTextColour(1);
        MoveTo(1, 5);
        for (int line = 0; line < 9; ++line) WriteLine("                 ██▀▀██ ██  ██ ▄▀▀▀▄ ██▀▀▄ ▀▄ ▄▀ ▒▒░░"_cp);
        DrawTitleBar(14, "Main Menu"_cp, 0);
        MoveTo(1, 17);
        WriteLine("                      [1] Calculate Dist-Site fee"_cp);
        WriteLine("                      [2] Look at the boring credz"_cp);
        WriteLine("                      [3] How to join us as a member/courier"_cp);
        WriteLine("                      [4] Leave this piece of HD-Space junk"_cp);
    }
};

TEST_P(ConsoleOnTerminal, ARedrawnMenuSendsNothingAndAResizeRepaints) {
    DrawMenuLikeScreen();
    Pause(0);
    std::string first = Take();
    EXPECT_TRUE(TerminalShows(ConsoleScreen(), GetParam(), 80, 25));

    DrawMenuLikeScreen();
    Pause(0);
    EXPECT_EQ(Take(), "");

    MoveTo(40, 18);
    WriteChar('!');
    MoveTo(1, 21);
    Pause(0);
    std::string small = Take();
    EXPECT_TRUE(TerminalShows(ConsoleScreen(), GetParam(), 80, 25));

    ScriptResize(60, 20, 0);
    ScriptBytes("k", 10);
    VtermResize(60, 20);
    EXPECT_EQ(WaitKey(), 'k');
    std::string repaint = Take();
    EXPECT_TRUE(TerminalShows(ConsoleScreen(), GetParam(), 60, 20));
    EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);

    std::printf("%s: menu first paint %zu bytes, one character %zu bytes, repaint at 60x20 %zu bytes\n",
                Name(GetParam()), first.size(), small.size(), repaint.size());
}

void PrintTo(Kind kind, std::ostream* out) { *out << Name(kind); }

INSTANTIATE_TEST_SUITE_P(EveryKind, ConsoleOnTerminal, ::testing::ValuesIn(Kinds), [](const auto& info) {
    if (info.param.Colours == ColourMode::TrueColour) return std::string("Utf8TrueColour");
    return std::string(info.param.Encoding == OutputEncoding::Utf8 ? "Utf8" : "Cp437");
});

}  // namespace

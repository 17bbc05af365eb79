// The terminal presenter checked through a real terminal emulator: what it
// sends is fed into libvterm, and every cell, colour and the cursor must
// then match the screen model, in both encodings, update after update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "console/Console.h"
#include "console/Presenter.h"
#include "console/ScriptedDevice.h"
#include "shell/TitleBar.h"
#include "support/VtermScreen.h"
#include "support/ScriptedConsole.h"

namespace {

uint8_t Bytes[PresentBufferSize];

const char* Name(OutputEncoding encoding) { return encoding == OutputEncoding::Utf8 ? "UTF-8" : "CP437"; }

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

// The emulator shows what the model holds, as far as the terminal reaches;
// beyond the 80x25 screen it is blank and black; the cursor is where the
// model has it (held inside a smaller terminal).
::testing::AssertionResult TerminalShows(const Screen& screen, OutputEncoding encoding, int columns, int rows) {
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

// Where terminals differ within what the presenter relies on.
enum Quirks : uint8_t {
    None = 0,
    KeepsAutowrap = 1,      // ignores DECAWM, but holds the cursor at the margin
    HomesOnLineEdits = 2,   // IL and DL put the cursor in column 1, as DEC terminals do
};

// Random updates on a terminal that is resized between phases; returns how
// many of them moved rows.
int RunRandomUpdates(OutputEncoding encoding, uint32_t seed, std::initializer_list<Size> sizes, int updates,
                     int quirks = None) {
    Random random{std::mt19937(seed)};
    Screen screen, older;
    ResetScreen(screen);
    older = screen;
    Presenter presenter;
    const Size first = *sizes.begin();
    ResetPresenter(presenter, encoding, first.Columns, first.Rows);
    VtermStart(first.Columns, first.Rows, encoding);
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
            std::string sent(reinterpret_cast<const char*>(Bytes), length);
            if (quirks & KeepsAutowrap) {
                std::size_t at = sent.find("\x1b[?7l");
                if (at != std::string::npos) sent.erase(at, 5);
            }
            if (quirks & HomesOnLineEdits) {
                std::string homed;
                for (std::size_t i = 0; i < sent.size(); ++i) {
                    homed += sent[i];
                    if (sent[i] != 'L' && sent[i] != 'M') continue;
                    std::size_t at = i;
                    while (at > 0 && std::isdigit(static_cast<unsigned char>(sent[at - 1]))) --at;
                    if (at >= 2 && sent[at - 1] == '[' && sent[at - 2] == '\x1b') homed += '\r';
                }
                sent = homed;
            }
            VtermFeed(sent);
            moves += InsertsLines(sent) ? 1 : 0;
            if (encoding == OutputEncoding::Cp437) {
                EXPECT_EQ(sent.find("\x1b[M"), std::string::npos) << "a bare CSI M starts ANSI music in some clients";
            }
            EXPECT_TRUE(TerminalShows(screen, encoding, size.Columns, size.Rows))
                << Name(encoding) << " " << size.Columns << "x" << size.Rows << ", update " << update;
            EXPECT_EQ(PresentScreen(presenter, screen, Bytes), 0u) << "the same screen again sends nothing";
            if (::testing::Test::HasFailure()) return moves;
        }
    }
    return moves;
}

// Moved blocks of rows among the edits: the ones cheaper to move than to
// repaint must go by DL and IL, on every size.
TEST(Presenter, RandomUpdatesShowExactlyTheModel) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        EXPECT_GT(RunRandomUpdates(encoding, 1, {{80, 25}}, 300), 10) << Name(encoding);
        EXPECT_GT(RunRandomUpdates(encoding, 2, {{80, 24}}, 100), 3) << Name(encoding);
        EXPECT_GT(RunRandomUpdates(encoding, 3, {{60, 20}}, 100), 3) << Name(encoding);
        EXPECT_GT(RunRandomUpdates(encoding, 4, {{132, 43}}, 100), 3) << Name(encoding);
        EXPECT_GT(RunRandomUpdates(encoding, 5, {{81, 26}}, 100), 3) << Name(encoding);
    }
}

TEST(Presenter, ResizeToSmallerAndLargerRepaints) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437})
        RunRandomUpdates(encoding, 6, {{80, 25}, {60, 20}, {100, 30}, {80, 24}, {40, 10}, {80, 25}}, 40);
}

TEST(Presenter, ATerminalThatKeepsAutowrapStillNeverWrapsOrScrolls) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437})
        RunRandomUpdates(encoding, 7, {{80, 25}, {60, 20}}, 100, KeepsAutowrap);
}

TEST(Presenter, WhereverLineEditsLeaveTheCursorTheScreenIsRight) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437})
        EXPECT_GT(RunRandomUpdates(encoding, 9, {{80, 25}, {132, 43}}, 100, HomesOnLineEdits | KeepsAutowrap), 5);
}

// ---------------------------------------------------------------- what is sent

// Every sequence sent is of the small set the encoding allows, and LF only
// ever comes at column 1 above the last row.
TEST(Presenter, SendsOnlyTheSequencesItsEncodingAllows) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        bool utf8 = encoding == OutputEncoding::Utf8;
        Random random{std::mt19937(8)};
        Screen screen, older;
        ResetScreen(screen);
        older = screen;
        Presenter presenter;
        ResetPresenter(presenter, encoding, 80, 25);
        VtermStart(80, 25, encoding);
        bool first = true;
        for (int update = 0; update < 200; ++update) {
            for (int n = random.Between(1, 3); n > 0; --n) Edit(screen, random, older);
            if (random.Below(8) == 0) older = screen;
            std::size_t length = PresentScreen(presenter, screen, Bytes);
            std::string sent(reinterpret_cast<const char*>(Bytes), length);
            if (first) {
                EXPECT_EQ(sent.substr(0, 16), "\x1b[?7l\x1b[0;40m\x1b[2J");
            }
            std::size_t i = first ? 16 : 0;
            first = false;
            std::size_t fed = 0;
            while (i < sent.size()) {
                uint8_t byte = static_cast<uint8_t>(sent[i]);
                if (byte == '\n') {
                    VtermFeed(sent.substr(fed, i - fed));
                    fed = i;
                    EXPECT_EQ(VtermCursor().Column, 1) << Name(encoding) << " LF away from column 1";
                    EXPECT_LT(VtermCursor().Row, 25) << Name(encoding) << " LF on the last row";
                    ++i;
                    continue;
                }
                if (byte == '\r' || byte == '\b') { ++i; continue; }
                if (byte != 0x1b) {
                    EXPECT_GE(byte, 0x20) << Name(encoding) << " a control byte " << int{byte};
                    EXPECT_NE(byte, 0x7f) << Name(encoding);
                    ++i;
                    continue;
                }
                ASSERT_LT(i + 2, sent.size());
                ASSERT_EQ(sent[i + 1], '[') << Name(encoding);
                std::size_t end = i + 2;
                while (end < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[end])) || sent[end] == ';')) ++end;
                ASSERT_LT(end, sent.size());
                std::string parameters = sent.substr(i + 2, end - i - 2);
                char final = sent[end];
                std::string allowed = utf8 ? "HABCDGdJKLMXm" : "HABCDJKLMm";
                EXPECT_NE(allowed.find(final), std::string::npos) << Name(encoding) << " ESC[" << parameters << final;
                if (final == 'm') {
                    std::size_t start = 0;
                    while (start <= parameters.size()) {
                        std::size_t semicolon = parameters.find(';', start);
                        if (semicolon == std::string::npos) semicolon = parameters.size();
                        int p = std::stoi(parameters.substr(start, semicolon - start));
                        bool ok = p == 0 || p == 5 || (p >= 30 && p <= 37) || (p >= 40 && p <= 47) ||
                                  (utf8 ? (p == 25 || (p >= 90 && p <= 97)) : p == 1);
                        EXPECT_TRUE(ok) << Name(encoding) << " SGR " << p;
                        start = semicolon + 1;
                    }
                }
                i = end + 1;
            }
            VtermFeed(sent.substr(fed));
            ASSERT_TRUE(TerminalShows(screen, encoding, 80, 25)) << Name(encoding) << " update " << update;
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
    };
    const Case cases[] = {
        {Grey, MakeAttribute(1, 0, false), "\x1b[34m", "\x1b[34m"},  // blue
        {Grey, MakeAttribute(4, 0, false), "\x1b[31m", "\x1b[31m"},  // red
        {Grey, MakeAttribute(6, 0, false), "\x1b[33m", "\x1b[33m"},  // brown
        {Grey, MakeAttribute(3, 0, false), "\x1b[36m", "\x1b[36m"},  // cyan
        {Grey, MakeAttribute(2, 0, false), "\x1b[32m", "\x1b[32m"},
        {Grey, MakeAttribute(5, 0, false), "\x1b[35m", "\x1b[35m"},
        {Grey, MakeAttribute(0, 0, false), "\x1b[30m", "\x1b[30m"},
        {Grey, MakeAttribute(8, 0, false), "\x1b[90m", "\x1b[1;30m"},
        {Grey, MakeAttribute(9, 0, false), "\x1b[94m", "\x1b[1;34m"},
        {Grey, MakeAttribute(14, 0, false), "\x1b[93m", "\x1b[1;33m"},
        {Grey, MakeAttribute(15, 0, false), "\x1b[97m", "\x1b[1m"},
        {Grey, MakeAttribute(7, 1, false), "\x1b[44m", "\x1b[44m"},
        {Grey, MakeAttribute(7, 4, false), "\x1b[41m", "\x1b[41m"},
        {Grey, MakeAttribute(7, 6, false), "\x1b[43m", "\x1b[43m"},
        {Grey, MakeAttribute(7, 3, false), "\x1b[46m", "\x1b[46m"},
        {Grey, MakeAttribute(7, 0, true), "\x1b[5m", "\x1b[5m"},
        {Grey, MakeAttribute(12, 1, true), "\x1b[91;44;5m", "\x1b[1;5;31;44m"},
        {MakeAttribute(15, 0, false), Grey, "\x1b[37m", "\x1b[0;37;40m"},
        {MakeAttribute(7, 1, true), MakeAttribute(7, 1, false), "\x1b[25m", "\x1b[0;37;44m"},
        {MakeAttribute(9, 2, true), MakeAttribute(12, 2, true), "\x1b[91m", "\x1b[31m"},
        {MakeAttribute(9, 2, false), MakeAttribute(1, 2, false), "\x1b[34m", "\x1b[0;34;42m"},
        {MakeAttribute(4, 5, false), MakeAttribute(4, 5, false), "", ""},
    };
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        for (const Case& c : cases) {
            Screen screen;
            ResetScreen(screen);
            screen.Cells[0][0] = {'x', c.From};
            MoveCursor(screen, 2, 1);
            Presenter presenter;
            ResetPresenter(presenter, encoding, 80, 25);
            VtermStart(80, 25, encoding);
            Present(presenter, screen);
            screen.Cells[0][1] = {'A', c.To};
            MoveCursor(screen, 3, 1);
            std::string want = std::string(encoding == OutputEncoding::Utf8 ? c.Utf8 : c.Cp437) + "A";
            EXPECT_EQ(Present(presenter, screen), want) << Name(encoding) << " " << Describe({'A', c.To});
            EXPECT_TRUE(TerminalShows(screen, encoding, 80, 25)) << Name(encoding) << " " << Describe({'A', c.To});
        }
    }
}

// All 256 codes: UTF-8 output shows each as its Unicode glyph; CP437 output
// sends from 32 up raw and a printable stand-in for the control codes.
TEST(Presenter, EveryCodeShowsAsItsGlyph) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        Screen screen;
        ResetScreen(screen);
        for (int code = 0; code < 256; ++code)
            screen.Cells[2 * (code / 32)][code % 32 * 2] = {static_cast<uint8_t>(code), MakeAttribute(15, 1, false)};
        Presenter presenter;
        ResetPresenter(presenter, encoding, 80, 25);
        VtermStart(80, 25, encoding);
        Present(presenter, screen);
        ASSERT_TRUE(TerminalShows(screen, encoding, 80, 25)) << Name(encoding);
        for (int code = 0; code < 256; ++code) {
            int column = code % 32 * 2 + 1, row = 2 * (code / 32) + 1;
            Cell shown = VtermCell(column, row);
            bool blank = code == 0 || code == 32;
            bool control = code < 32 || code == 127;
            if (blank) {
                EXPECT_EQ(shown.Char, ' ') << Name(encoding) << " code " << code;
            } else if (encoding == OutputEncoding::Utf8 || !control) {
                EXPECT_EQ(VtermGlyph(column, row), Cp437ToUnicode[code]) << Name(encoding) << " code " << code;
                EXPECT_EQ(shown.Char, code) << Name(encoding);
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
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        for (Size size : {Size{80, 25}, Size{100, 30}}) {
            Screen screen;
            ResetScreen(screen);
            for (int row = 1; row <= ScreenRows; ++row)
                Fill(screen, 1, row, ScreenColumns, static_cast<uint8_t>('A' + row), MakeAttribute(row % 16, row % 8, false));
            Presenter presenter;
            ResetPresenter(presenter, encoding, size.Columns, size.Rows);
            VtermStart(size.Columns, size.Rows, encoding);
            Present(presenter, screen);
            // Tails of rows and the whole lower half blank, in blue and in black.
            for (int row = 3; row <= 12; ++row) Fill(screen, 10, row, ScreenColumns, ' ', MakeAttribute(14, row % 2, row % 3 == 0));
            for (int row = 13; row <= ScreenRows; ++row) Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(15, 1, false));
            std::string sent = Present(presenter, screen);
            EXPECT_TRUE(TerminalShows(screen, encoding, size.Columns, size.Rows)) << Name(encoding) << " " << size.Columns;
            // Past the 80th column erasing would colour the outside, and CP437
            // output has no ECH: those blanks go as spaces.
            if (size.Columns == 80 || encoding == OutputEncoding::Utf8) {
                EXPECT_LT(sent.size(), 400u) << Name(encoding) << " " << size.Columns;
            }
            for (int row = 13; row <= ScreenRows; ++row) Fill(screen, 1, row, ScreenColumns, ' ', MakeAttribute(7, 0, false));
            sent = Present(presenter, screen);
            EXPECT_TRUE(TerminalShows(screen, encoding, size.Columns, size.Rows)) << Name(encoding) << " " << size.Columns;
            EXPECT_LT(sent.size(), 20u) << Name(encoding) << " one ED blanks the lower half";
        }
    }
}

// Adversarial updates: every cell differs from its neighbours in glyph and
// colours, all of them changed, or every other one, with the longest SGR.
TEST(Presenter, TheWorstUpdatesFitTheBuffer) {
    std::size_t worst[2] = {0, 0};
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        Presenter presenter;
        ResetPresenter(presenter, encoding, 80, 25);
        VtermStart(80, 25, encoding);
        Screen screen;
        ResetScreen(screen);
        // Bright without blink next to dark with blink: in CP437 output each
        // turns something off, so each needs SGR 0 and all colours again.
        const Attribute pairs[][2] = {{MakeAttribute(15, 7, false), MakeAttribute(0, 6, true)},
                                      {MakeAttribute(9, 3, true), MakeAttribute(6, 4, false)},
                                      {MakeAttribute(8, 1, false), MakeAttribute(7, 2, true)}};
        for (int frame = 0; frame < 12; ++frame) {
            for (int row = 1; row <= ScreenRows; ++row)
                for (int column = 1; column <= ScreenColumns; ++column) {
                    bool changes = frame % 4 < 2 || (column + row + frame) % 2 == 0;
                    if (!changes) continue;
                    int k = (column + row + frame) % 2;
                    screen.Cells[row - 1][column - 1] = {static_cast<uint8_t>(0xB0 + (column * 7 + row * 3 + frame) % 48),
                                                         pairs[frame % 3][k]};
                }
            MoveCursor(screen, frame % 2 == 0 ? 80 : 1, frame % 2 == 0 ? 25 : 1);
            std::string sent = Present(presenter, screen);
            ASSERT_TRUE(TerminalShows(screen, encoding, 80, 25)) << Name(encoding) << " frame " << frame;
            worst[encoding == OutputEncoding::Cp437] = std::max(worst[encoding == OutputEncoding::Cp437], sent.size());
        }
    }
    EXPECT_LE(worst[0], PresentBufferSize);
    EXPECT_LE(worst[1], PresentBufferSize);
    std::printf("worst update: UTF-8 %zu bytes, CP437 %zu bytes, buffer %zu\n", worst[0], worst[1], PresentBufferSize);
}

// The intro's slide: a raised bar moves down a row at a time over a logo,
// wiping it. DL below the bar and IL above it move its three rows at once
// (repainting them took some 750 bytes a step in UTF-8).
TEST(Presenter, ASlidingBarMovesByDeleteAndInsertLine) {
    constexpr TextView Caption = "Tarifex V0.1ß"_cp;
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        for (Size size : {Size{80, 25}, Size{132, 43}, Size{80, 24}, Size{60, 20}}) {
            Screen screen;
            ResetScreen(screen);
            for (int row = 10; row <= 15; ++row) Fill(screen, 22, row, 55, static_cast<uint8_t>('a' + row), MakeAttribute(9, 0, false));
            Fill(screen, 24, 16, 40, 'z', MakeAttribute(8, 0, false));
            Fill(screen, 1, 24, ScreenColumns, 177, MakeAttribute(3, 1, false));
            Presenter presenter;
            ResetPresenter(presenter, encoding, size.Columns, size.Rows);
            VtermStart(size.Columns, size.Rows, encoding);
            Present(presenter, screen);
            std::size_t worst = 0;
            for (int row = 1; row <= 20; ++row) {
                Fill(screen, 1, row, ScreenColumns, 220, MakeAttribute(15, 0, false));      // ▄
                Fill(screen, 1, row + 1, ScreenColumns, 219, MakeAttribute(7, 0, false));   // █
                for (int c = 0; c < Caption.Length; ++c) screen.Cells[row][33 + c] = {Caption.Chars[c], MakeAttribute(1, 7, false)};
                Fill(screen, 1, row + 2, ScreenColumns, 223, MakeAttribute(8, 0, false));   // ▀
                MoveCursor(screen, 46, row + 1);
                std::string sent = Present(presenter, screen);
                ASSERT_TRUE(TerminalShows(screen, encoding, size.Columns, size.Rows))
                    << Name(encoding) << " " << size.Columns << "x" << size.Rows << ", bar at row " << row;
                if (row > 1 && row + 3 <= size.Rows) {
                    EXPECT_LT(sent.size(), 30u) << Name(encoding) << " " << size.Columns << "x" << size.Rows << ", bar at row " << row;
                    worst = std::max(worst, sent.size());
                }
                for (int r = row; r <= row + 2; ++r) Fill(screen, 1, r, ScreenColumns, ' ', MakeAttribute(15, 0, false));
            }
            std::printf("%s %dx%d: a slide step at most %zu bytes\n", Name(encoding), size.Columns, size.Rows, worst);
        }
    }
}

// Rows moved up and down: IL opens rows in the pen's background, which the
// presenter picks and must then know, whatever the opened rows want.
TEST(Presenter, MovedRowsOpenInTheBackgroundThePresenterKnows) {
    enum class Opened { BlankBlack, BlankCyan, BlackWithALastGlyph, LeftAsTheyWere };
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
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
                    ResetPresenter(presenter, encoding, size.Columns, size.Rows);
                    VtermStart(size.Columns, size.Rows, encoding);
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
                    std::string what = std::string(Name(encoding)) + " " + std::to_string(size.Columns) + "x" +
                                       std::to_string(size.Rows) + ", moved by " + std::to_string(delta) +
                                       ", opened kind " + std::to_string(static_cast<int>(opened));
                    EXPECT_TRUE(TerminalShows(screen, encoding, size.Columns, size.Rows)) << what;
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
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        Screen screen;
        ResetScreen(screen);
        screen.Colours = MakeAttribute(15, 0, false);
        for (int row = 5; row <= 15; ++row) {
            MoveCursor(screen, 20, row);
            PutText(screen, "Month 1      123.45      67.89"_cp);
        }
        MoveCursor(screen, 1, 21);
        Presenter presenter;
        ResetPresenter(presenter, encoding, 80, 25);
        VtermStart(80, 25, encoding);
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
            EXPECT_LE(sent.size(), c.AtMost) << Name(encoding) << " (" << c.Column << "," << c.Row << ")";
            EXPECT_TRUE(TerminalShows(screen, encoding, 80, 25));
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
        EXPECT_EQ(Present(presenter, again), "") << Name(encoding);
    }
}

TEST(Presenter, TheRestoreSequenceGivesTheTerminalBack) {
    for (OutputEncoding encoding : {OutputEncoding::Utf8, OutputEncoding::Cp437}) {
        Screen screen;
        ResetScreen(screen);
        screen.Colours = MakeAttribute(14, 4, true);
        MoveCursor(screen, 1, 10);
        PutText(screen, "Bye , bye !"_cp);
        Presenter presenter;
        ResetPresenter(presenter, encoding, 80, 25);
        VtermStart(80, 25, encoding);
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

class ConsoleOnTerminal : public ::testing::TestWithParam<OutputEncoding> {
protected:
    void SetUp() override {
        ScriptOptions options;
        options.Encoding = GetParam();
        StartScriptedConsole(options);
        VtermStart(80, 25, GetParam());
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

INSTANTIATE_TEST_SUITE_P(BothEncodings, ConsoleOnTerminal,
                         ::testing::Values(OutputEncoding::Utf8, OutputEncoding::Cp437),
                         [](const auto& info) { return std::string(info.param == OutputEncoding::Utf8 ? "Utf8" : "Cp437"); });

}  // namespace

// The SVG pictures of the screen: glyph outlines with the PC's ninth column,
// cells in their colours, block cells as background, blinking cells, and the
// console font read through its Unicode table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/ScreenSvg.h"

namespace {

// Shared by all the tests here. Each one fills it anew, through BlankFont or LoadPsfFont, so their
// order does not matter.
ConsoleFont Font;

// A font of empty glyphs, every code present.
void BlankFont() {
    std::memset(&Font, 0, sizeof Font);
    // The tests' expected positions rest on this height: 25 rows of 16 make 400.
    Font.Height = 16;
    for (bool& present : Font.Present) present = true;
}

// Spaces in grey on black. With a blank font they draw nothing, so what a picture shows beyond its
// black ground comes from the cells a test sets.
Screen BlackScreen() {
    Screen screen;
    ResetScreen(screen);
    for (auto& row : screen.Cells)
        for (Cell& cell : row) cell = {' ', MakeAttribute(7, 0, false)};
    return screen;
}

std::string Render(const Screen& screen) {
    std::string svg, error;
    EXPECT_TRUE(RenderScreenSvg(screen, Font, "test", svg, error)) << error;
    return svg;
}

// The outline of one glyph, as its definition in a picture that shows it.
std::string PathOf(uint8_t code) {
    Screen screen = BlackScreen();
    screen.Cells[0][0] = {code, MakeAttribute(7, 0, false)};
    std::string svg = Render(screen);
    char id[16];
    std::snprintf(id, sizeof id, "id=\"g%02X\" d=\"", code);
    std::size_t at = svg.find(id);
    // A blank glyph ends here, and so does a steady full one, since neither gets a definition.
    if (at == std::string::npos) return "(none)";
    at += std::strlen(id);
    return svg.substr(at, svg.find('"', at) - at);
}

// Each case sets the top four rows of one glyph and compares the whole path, so an extra or a
// split rectangle fails too. The bits read from the left: 0x66 has dots 1, 2, 5 and 6, which makes
// two runs, and equal rows below make each of them taller instead of adding more.
TEST(ScreenSvg, GlyphOutlinesMergeDotsAndRepeatTheEighthColumnOnlyForLineDrawing) {
    struct Case {
        const char* Name;
        uint8_t Code;
        uint8_t Rows[4];
        const char* Path;
    };
    const Case cases[] = {
        {"a full row of a letter stays 8 wide", 'A', {0xFF, 0, 0, 0}, "M0 0h8v1h-8z"},
        {"a full row of ─ runs into the ninth column", 0xC4, {0xFF, 0, 0, 0}, "M0 0h9v1h-9z"},
        {"the last line-drawing code too", 0xDF, {0x01, 0, 0, 0}, "M7 0h2v1h-2z"},
        {"░ keeps its gap", 0xB0, {0x01, 0, 0, 0}, "M7 0h1v1h-1z"},
        {"a blank eighth column leaves the ninth blank", 0xC4, {0xFE, 0, 0, 0}, "M0 0h7v1h-7z"},
        {"equal runs in rows below grow one rectangle", '|', {0x18, 0x18, 0x18, 0x18}, "M3 0h2v4h-2z"},
        {"a wider run below starts its own", 'v', {0x18, 0x3C, 0, 0}, "M3 0h2v1h-2zM2 1h4v1h-4z"},
        {"two runs in a row", '"', {0x66, 0x66, 0, 0}, "M1 0h2v2h-2zM5 0h2v2h-2z"},
    };
    for (const Case& c : cases) {
        BlankFont();
        std::memcpy(Font.Glyphs[c.Code], c.Rows, sizeof c.Rows);
        EXPECT_EQ(PathOf(c.Code), c.Path) << c.Name;
    }
}

TEST(ScreenSvg, CellsTakeTheirPlaceAndColours) {
    BlankFont();
    // A single dot is enough to make the glyph neither blank nor full, so it is drawn as a glyph.
    Font.Glyphs['A'][0] = 0x80;
    Screen screen = BlackScreen();
    screen.Cells[1][2] = {'A', MakeAttribute(14, 1, false)};   // column 3, row 2
    // Lands at x 78 * 9 = 702 and y 24 * 16 = 384. The space after it has the same background, so
    // both share one rectangle 18 wide.
    screen.Cells[24][78] = {'A', MakeAttribute(6, 3, false)};  // column 79, row 25
    screen.Cells[24][79] = {' ', MakeAttribute(6, 3, false)};
    std::string svg = Render(screen);

    EXPECT_NE(svg.find("width=\"720\" height=\"400\" viewBox=\"0 0 720 400\""), std::string::npos);
    EXPECT_NE(svg.find("<rect width=\"720\" height=\"400\" fill=\"#000000\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"18\" y=\"16\" width=\"9\" height=\"16\" fill=\"#0000AA\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"702\" y=\"384\" width=\"18\" height=\"16\" fill=\"#00AAAA\"/>"),
              std::string::npos);
    // The closing tag right after the one use element shows that nothing else was put in this
    // colour's group.
    EXPECT_NE(svg.find("<g fill=\"#FFFF55\">\n<use href=\"#g41\" x=\"18\" y=\"16\"/>\n</g>"), std::string::npos);
    EXPECT_NE(svg.find("<g fill=\"#AA5500\">\n<use href=\"#g41\" x=\"702\" y=\"384\"/>\n</g>"), std::string::npos);
    EXPECT_EQ(svg.find("#g20"), std::string::npos) << "blank cells draw no glyph";
    EXPECT_EQ(svg.find("class=\"b\""), std::string::npos);
}

TEST(ScreenSvg, RowsOfEqualBackgroundBecomeOneRectangleAndTheCommonestFillsThePicture) {
    BlankFont();
    Screen screen = BlackScreen();
    for (auto& row : screen.Cells)
        for (Cell& cell : row) cell.Colours = MakeAttribute(7, 4, false);
    // 10 columns by 3 rows from column 10: x 90, width 90, height 48.
    for (int row = 0; row < 3; ++row)
        for (int column = 10; column < 20; ++column) screen.Cells[row][column].Colours = MakeAttribute(7, 7, false);
    std::string svg = Render(screen);
    // Running on to the closing svg tag proves that the grey block is a single rectangle and that
    // the blank cells add no glyph groups.
    EXPECT_NE(svg.find("<rect width=\"720\" height=\"400\" fill=\"#AA0000\"/>\n"
                       "<rect x=\"90\" y=\"0\" width=\"90\" height=\"48\" fill=\"#AAAAAA\"/>\n</svg>"),
              std::string::npos)
        << svg;
}

TEST(ScreenSvg, ASolidBlockIsBackgroundUnlessItBlinks) {
    BlankFont();
    // The code lies in the line-drawing range, so the ninth column is filled as well and the glyph
    // counts as full.
    std::memset(Font.Glyphs[0xDB], 0xFF, sizeof Font.Glyphs[0xDB]);
    Font.Glyphs['X'][3] = 0x10;
    Screen screen = BlackScreen();
    screen.Cells[0][0] = {0xDB, MakeAttribute(4, 0, false)};
    screen.Cells[0][1] = {0xDB, MakeAttribute(4, 0, false)};
    // Blinking, so it must appear twice: its blue background, merged with that of the X beside it
    // into one rectangle at x 45, and its glyph in the blinking group.
    screen.Cells[2][5] = {0xDB, MakeAttribute(12, 1, true)};
    screen.Cells[2][6] = {'X', MakeAttribute(12, 1, true)};
    std::string svg = Render(screen);
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"18\" height=\"16\" fill=\"#AA0000\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<rect x=\"45\" y=\"32\" width=\"18\" height=\"16\" fill=\"#0000AA\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<g fill=\"#FF5555\" class=\"b\">\n<use href=\"#gDB\" x=\"45\" y=\"32\"/>\n"
                       "<use href=\"#g58\" x=\"54\" y=\"32\"/>\n</g>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("@keyframes b{50%{visibility:hidden}}"), std::string::npos);
    // The steady blocks are rectangles only, with no glyph drawn over them.
    EXPECT_EQ(svg.find("<use href=\"#gDB\" x=\"0\""), std::string::npos);
}

TEST(ScreenSvg, ACodeTheFontLacksIsAnError) {
    BlankFont();
    // The code is missing from the font but used in one cell, which must fail the whole picture.
    Font.Present[0x01] = false;
    Screen screen = BlackScreen();
    screen.Cells[5][5] = {0x01, MakeAttribute(7, 0, false)};
    std::string svg, error;
    EXPECT_FALSE(RenderScreenSvg(screen, Font, "test", svg, error));
    // The message gives the code as a decimal number.
    EXPECT_NE(error.find("code 1"), std::string::npos);
}

// Reads the shared Font. The renderer's own blank test is local to its file and cannot be called
// from here.
bool Blank(uint8_t code) {
    for (int y = 0; y < Font.Height; ++y)
        if (Font.Glyphs[code][y] != 0) return false;
    return true;
}

// The font the pictures use: every code reached through the Unicode table.
TEST(ScreenSvg, TheConsoleFontHasAGlyphForEveryCode) {
    std::string error;
    // An ASSERT, because the checks after it mean nothing without a loaded font.
    ASSERT_TRUE(LoadPsfFont(TARIFEX_CONSOLE_FONT, Font, error)) << error;
    EXPECT_EQ(Font.Height, 16);
    for (int code = 0; code < 256; ++code) {
        EXPECT_TRUE(Font.Present[code]) << code;
        // Code 0 is blanked by the loader; 0xFF is the no-break space in CP437.
        const bool blank = code == 0 || code == ' ' || code == 0xFF;
        EXPECT_EQ(Blank(static_cast<uint8_t>(code)), blank) << code;
    }
    for (int y = 0; y < 16; ++y) {
        // All eight bits in all sixteen rows, which is what lets the renderer treat this block as
        // background.
        EXPECT_EQ(Font.Glyphs[0xDB][y], 0xFF) << "█ row " << y;
        // ▄ and ▀ share the cell between them, row by row.
        EXPECT_EQ(Font.Glyphs[0xDC][y] ^ Font.Glyphs[0xDF][y], 0xFF) << "▄ and ▀ row " << y;
        // Each row is wholly set or wholly empty. With the check above, every row then belongs to
        // just one of the two halves.
        EXPECT_TRUE(Font.Glyphs[0xDC][y] == 0 || Font.Glyphs[0xDC][y] == 0xFF) << "▄ row " << y;
    }
    // Fixes which half is which: the checks in the loop would also pass with the two glyphs
    // swapped.
    EXPECT_EQ(Font.Glyphs[0xDC][15], 0xFF);
    EXPECT_EQ(Font.Glyphs[0xDF][0], 0xFF);
    // Two codes that look alike must still have glyphs of their own; a mix-up in the table lookup
    // could give both the same one.
    EXPECT_NE(std::memcmp(Font.Glyphs[0x01], Font.Glyphs[0x02], 16), 0) << "☺ and ☻";
    EXPECT_NE(std::memcmp(Font.Glyphs[0xE1], Font.Glyphs['B'], 16), 0) << "ß and B";
}

}  // namespace

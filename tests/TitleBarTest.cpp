// The raised title bar and the band that erases it.
#include <gtest/gtest.h>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "shell/TitleBar.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedConsole.h"

namespace {

// Each test starts on a cleared screen. A bar at row R takes rows R to R + 2, with the caption on
// row R + 1. Cursor positions count from 1 while Cells counts from 0, so the caption's row is
// Cells[R] and column c is index c - 1.
class TitleBar : public ::testing::Test {
protected:
    void SetUp() override {
        StartAsFromTheMenu();
        ClearScreen();
    }
};

// The caption has 9 characters, so it starts at column (80 - 9) div 2 = 35, behind 34 blocks and
// before 37, and the cursor ends at 35 + 9 = 44.
TEST_F(TitleBar, MainMenuBarAtRow14HasABlackCaptionOnGrey) {
    DrawTitleBar(14, "Main Menu"_cp, 0);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), R"(
legend: W=15/0 G=7/0 D=8/0 K=0/7
cursor: 44,15
text:
|
|
|
|
|
|
|
|
|
|
|
|
|
|▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄|
|██████████████████████████████████Main Menu█████████████████████████████████████|
|▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀|
colours:
|
|
|
|
|
|
|
|
|
|
|
|
|
|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW|
|GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGKKKKKKKKKGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG|
|DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
)"));
    // The caption is written in 0 on 7, so this holds only if the bar sets 15 on 0 after it.
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
}

TEST_F(TitleBar, BlocksTakeTheBackgroundInEffectAndTheCaptionStaysOnGrey) {
    // Set before the clear, so that the empty screen and the bar's blocks share background 4; only
    // the 13 caption cells bring their own 7.
    SetBackColour(4);
    ClearScreen();
    DrawTitleBar(1, "Tarifex V0.1ß"_cp, 129);  // blinking blue caption
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), R"(
legend: R=15/4 G=7/4 D=8/4 T=129/7
cursor: 46,2
text:
|▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄|
|████████████████████████████████Tarifex V0.1ß███████████████████████████████████|
|▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀|
colours:
|RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
|GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGTTTTTTTTTTTTTGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG|
|DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
)"));
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
}

// The caption starts at (80 - L) div 2 and the cursor ends just behind it.
TEST_F(TitleBar, CaptionColumnIsTheFreeWidthHalvedTowardZero) {
    struct Case {
        TextView Text;
        int Column;
    };
    const Case cases[] = {
        {"Main Menu"_cp, 35},
        {"Bye , bye !"_cp, 34},
        {"Tarifex V0.1ß"_cp, 33},
        {"X"_cp, 39},
        {"VELTRANE -> QUORX COURIER CREW"_cp, 25},
        {"123456789012345678901234567890123456789012345678901234567890123456789012345678"_cp, 1},
        {""_cp, 40},  // moved there, nothing written
    };
    for (const Case& c : cases) {
        // Each pass relies on the 15 on 0 that the bar before it left: blocks take the background
        // in effect, and the cells below are expected on 0.
        ClearScreen();
        DrawTitleBar(8, c.Text, 0);
        const Screen& screen = ConsoleScreen();
        for (int column = 1; column <= ScreenColumns; ++column) {
            // Position within the caption: for "Main Menu", column 35 gives 0 and 'M', column 43
            // gives 8 and 'u', while columns 34 and 44 fall outside and must hold the grey block.
            // With length 0 no column falls inside.
            int offset = column - c.Column;
            Cell want = offset >= 0 && offset < c.Text.Length ? Cell{c.Text.Chars[offset], MakeAttribute(0, 7, false)}
                                                              : Cell{219, MakeAttribute(7, 0, false)};
            // The first wrong cell ends the test, so one shifted caption does not report a whole
            // row of failures.
            ASSERT_EQ(screen.Cells[8][column - 1], want) << "caption of " << c.Text.Length << ", column " << column;
        }
        EXPECT_EQ(screen.CursorColumn, c.Column + c.Text.Length) << c.Text.Length;
        EXPECT_EQ(screen.CursorRow, 9) << c.Text.Length;
    }
}

// A caption of 79 would start at column 0, off the screen: MoveTo leaves the
// cursor at the start of the row under the bar, and it is written there.
TEST_F(TitleBar, ACaptionTooLongStartsWhereTheCursorStands) {
    // (80 - 79) div 2 = 0, whereas 78 characters still gave column 1, the last start that is on
    // the screen.
    TextView text = "1234567890123456789012345678901234567890123456789012345678901234567890123456789"_cp;
    DrawTitleBar(5, text, 4);
    const Screen& screen = ConsoleScreen();
    for (int column = 1; column <= ScreenColumns; ++column)
        ASSERT_EQ(screen.Cells[5][column - 1], (Cell{219, MakeAttribute(7, 0, false)})) << column;
    for (int column = 1; column <= 79; ++column)
        ASSERT_EQ(screen.Cells[7][column - 1], (Cell{text.Chars[column - 1], MakeAttribute(4, 7, false)})) << column;
    // The 79 characters stop one short of the edge, so column 80 of row 8 keeps its cleared blank.
    EXPECT_EQ(screen.Cells[7][79], (Cell{' ', MakeAttribute(15, 0, false)}));
    EXPECT_EQ(screen.Colours, MakeAttribute(15, 0, false));
}

// Whatever the caller set and whatever the caption's colour, what follows the
// bar is written white on black, not blinking.
TEST_F(TitleBar, TextAfterTheBarIsWhiteOnBlack) {
    // 132 is 128 + 4, so its caption must show colour 4 and blink; the other three are below 128
    // and must not.
    const int textColours[] = {0, 1, 14, 132};
    for (int textColour : textColours) {
        // Set again in each pass: the bar before it left 15 on 0, which would hide a bar that
        // failed to reset the colours.
        SetTextColour(132);
        SetBackColour(5);
        DrawTitleBar(1, "Credits"_cp, textColour);
        MoveTo(1, 10);
        WriteText("ok"_cp);
        EXPECT_EQ(ConsoleScreen().Cells[9][0], (Cell{'o', MakeAttribute(15, 0, false)})) << textColour;
        EXPECT_EQ(ConsoleScreen().Cells[1][35],  // column 36: (80 - 7) div 2
                  (Cell{'C', MakeAttribute(textColour & 15, 7, textColour >= 128)}))
            << textColour;
    }
}

// Erased right after it is drawn, a bar leaves its rows blank in 15 on 0,
// whatever colours the screen had before.
TEST_F(TitleBar, EraseBandLeavesNoTrace) {
    SetTextColour(14);
    SetBackColour(1);
    ClearScreen();
    DrawTitleBar(10, "Tarifex V0.1ß"_cp, 1);
    // The band takes the same start row as the bar and covers its three rows, 10 to 12, leaving
    // the cursor at the start of row 13.
    EraseBand(10);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), R"(
legend: Y=14/1 W=15/0
cursor: 1,13
text:
colours:
|
|
|
|
|
|
|
|
|
|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW|
|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW|
|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW|
)"));
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
}

}  // namespace

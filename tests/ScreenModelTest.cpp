// The screen model's rules: wrap, scroll, cursor moves, colours, numbers and
// the first argument.
#include <gtest/gtest.h>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "support/ScriptedConsole.h"

namespace {

// Drives the console's writing, moving and colour calls against a scripted device, then reads the
// resulting cells and cursor straight from ConsoleScreen(). The fixture starts a scripted console
// before each test, so a test can rely on light grey on black and a cursor at 1,1. Columns and
// rows count from 1 throughout. The first-argument test stands apart: it sets up the console
// itself, once for each command line.
class ConsoleModel : public ::testing::Test {
protected:
    void SetUp() override {
        StartScriptedConsole();
    }
    // Turns 1-based screen positions into the row-first, 0-based array, so At(80, 25) reads
    // Cells[24][79]. Nothing checks the range: a 0 would index before the array.
    static const Cell& At(int column, int row) { return ConsoleScreen().Cells[row - 1][column - 1]; }
    static int Column() { return ConsoleScreen().CursorColumn; }
    static int Row() { return ConsoleScreen().CursorRow; }
};

TEST_F(ConsoleModel, StartsBlankInLightGreyOnBlackAtTheTopLeft) {
    EXPECT_EQ(Column(), 1);
    EXPECT_EQ(Row(), 1);
    EXPECT_EQ(At(80, 25), (Cell{' ', MakeAttribute(7, 0, false)}));
}

TEST_F(ConsoleModel, WrapsAfterColumn80) {
    MoveTo(79, 3);
    WriteText("abc"_cp);
    EXPECT_EQ(At(79, 3).Char, 'a');
    EXPECT_EQ(At(80, 3).Char, 'b');
    EXPECT_EQ(At(1, 4).Char, 'c');
    EXPECT_EQ(Column(), 2);
    EXPECT_EQ(Row(), 4);
}

TEST_F(ConsoleModel, ScrollsAtRow25WithABlankRowInTheCurrentColours) {
    MoveTo(1, 1);
    WriteText("top"_cp);
    MoveTo(1, 2);
    WriteText("second"_cp);
    SetTextColour(14);
    SetBackColour(1);
    MoveTo(80, 25);
    WriteChar('z');  // the last cell: the wrap scrolls
    // The scroll moved every row up by one: "top" is gone and "second" now starts row 1.
    EXPECT_EQ(At(1, 1).Char, 's');
    EXPECT_EQ(At(80, 24).Char, 'z');
    // Both texts were written before the colour change, so 14 on 1 here shows that the new row
    // takes the colours current at the scroll.
    EXPECT_EQ(At(40, 25), (Cell{' ', MakeAttribute(14, 1, false)}));
    EXPECT_EQ(Column(), 1);
    EXPECT_EQ(Row(), 25);

    WriteLine("x"_cp);  // a line end on row 25 scrolls too
    EXPECT_EQ(At(80, 23).Char, 'z');
    EXPECT_EQ(At(1, 24).Char, 'x');
    EXPECT_EQ(Row(), 25);
}

TEST_F(ConsoleModel, MoveOffTheScreenLeavesTheCursor) {
    MoveTo(10, 5);
    // The first element is spelled as a pair because the list's type is deduced from it; the bare
    // braces after it then convert.
    for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-3, -3}}) {
        MoveTo(column, row);
        EXPECT_EQ(Column(), 10) << column << "," << row;
        EXPECT_EQ(Row(), 5) << column << "," << row;
    }
    MoveTo(80, 25);
    EXPECT_EQ(Column(), 80);
    EXPECT_EQ(Row(), 25);
}

TEST_F(ConsoleModel, ColourRules) {
    struct Case { int text, back; Attribute want; };
    const Case cases[] = {
        {15, 0, MakeAttribute(15, 0, false)},
        {132, 0, MakeAttribute(4, 0, true)},    // 128 + red: blinking red
        {16, 2, MakeAttribute(0, 2, true)},     // from 16 up it blinks
        {31, 9, MakeAttribute(15, 1, true)},    // background modulo 8
        {7, 15, MakeAttribute(7, 7, false)},
    };
    for (const Case& c : cases) {
        // Colours carry over from the previous case, so the background is reset first. Setting the
        // wanted background after the text colour also shows that it leaves the blink alone: 31
        // then 9 gives 15 on 1, blinking.
        SetBackColour(0);
        SetTextColour(c.text);
        SetBackColour(c.back);
        MoveTo(1, 1);
        WriteChar('#');
        EXPECT_EQ(At(1, 1).Colours, c.want) << c.text << " on " << c.back;
    }
    SetTextColour(132);
    SetTextColour(4);  // a colour below 16 ends the blink, keeps the background
    SetBackColour(3);
    SetTextColour(12);
    MoveTo(1, 1);
    WriteChar('#');
    EXPECT_EQ(At(1, 1).Colours, MakeAttribute(12, 3, false));
}

TEST_F(ConsoleModel, ClearScreenBlanksInTheCurrentColoursAndHomesTheCursor) {
    MoveTo(30, 12);
    WriteText("text"_cp);
    SetBackColour(4);
    ClearScreen();
    EXPECT_EQ(At(30, 12), (Cell{' ', MakeAttribute(7, 4, false)}));
    EXPECT_EQ(Column(), 1);
    EXPECT_EQ(Row(), 1);
}

TEST_F(ConsoleModel, WriteNumberIsShortestDecimal) {
    const std::pair<long, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {300, "300"}, {-3, "-3"}, {32767, "32767"}, {-32768, "-32768"},
    };
    for (auto [value, text] : cases) {
        // Brings the cursor back to column 1 and removes the previous digits; without it, 7 would
        // land behind the 0 and read "07".
        ClearScreen();
        WriteNumber(value);
        std::string shown;
        for (int c = 1; c <= 8 && At(c, 1).Char != ' '; ++c) shown += static_cast<char>(At(c, 1).Char);
        EXPECT_EQ(shown, text);
        EXPECT_EQ(Column(), 1 + static_cast<int>(std::string(text).size()));
    }
}

// Puts a program name in front as argv[0], so the cases list only what follows it. The result is
// copied by length, with no need for a terminator.
std::string FirstArgumentOf(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "tarifex");
    SetupConsole(TheScriptedDevice(), static_cast<int>(argv.size()), argv.data());
    TextView first = FirstArgument();
    return std::string(reinterpret_cast<const char*>(first.Chars), first.Length);
}

TEST(FirstArgument, IsTheFirstRunAboveBlankInTheJoinedTail) {
    ResetScript();
    struct Case { std::vector<const char*> argv; const char* want; };
    const Case cases[] = {
        {{}, ""},
        {{"BLUEMOON"}, "BLUEMOON"},
        {{"one", "two"}, "one"},
        {{"AB CD"}, "AB"},               // a quoted argument with a space
        {{"  lead"}, "lead"},            // leading blanks are skipped
        {{"", "second"}, "second"},      // an empty argument is only a space in the tail
        {{"tab\there"}, "tab"},          // codes up to 32 end the run
        {{"Grüße"}, "Grüße"},            // bytes above 127 are kept as typed
        {{" "}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstArgumentOf(c.argv), c.want);
}

}  // namespace

// The raised title bar and the band that erases it.
#include <gtest/gtest.h>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "shell/TitleBar.h"
#include "support/ScreenFixture.h"

namespace {

class TitleBar : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScript();
        const char* argv[] = {"tarifex"};
        SetupConsole(TheScriptedDevice(), 1, argv);
        SetTextColour(15);
        SetBackColour(0);
        ClearScreen();
    }
};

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
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
}

TEST_F(TitleBar, BlocksTakeTheBackgroundInEffectAndTheCaptionStaysOnGrey) {
    SetBackColour(4);
    DrawTitleBar(1, ""_cp, 1);
    EXPECT_EQ(ConsoleScreen().Cells[0][0], (Cell{220, MakeAttribute(15, 4, false)}));
    EXPECT_EQ(ConsoleScreen().Cells[2][79], (Cell{223, MakeAttribute(8, 4, false)}));
    EXPECT_EQ(ConsoleScreen().CursorColumn, 40);  // an empty caption: moved there, nothing written
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
}

TEST_F(TitleBar, EraseBandLeavesNoTrace) {
    DrawTitleBar(5, "Tarifex V0.1ß"_cp, 1);
    EraseBand(5);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), "legend: W=15/0\n"));
}

}  // namespace

// The contact screen: its one page, its one key, and what it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "screens/ContactScreen.h"
#include "shell/TitleBar.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedConsole.h"

namespace {

const char* const Argv[] = {"tarifex"};

// The console as the main menu hands it over: a full screen of something
// else, and the white on black that its last bar leaves.
void StartFromMenu() {
    ResetScript();
    SetupConsole(TheScriptedDevice(), 1, Argv);
    CoverScreenAsTheMenuLeavesIt();
}

bool RunContactScreen() {
    try {
        ShowContactScreen();
        return true;
    } catch (const ScriptExhausted&) {
        return false;
    }
}

TEST(ContactScreen, MatchesItsFixtureWhileItWaits) {
    StartFromMenu();
    ASSERT_FALSE(RunContactScreen());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("contact.screen")));
}

TEST(ContactScreen, CursorRestsOnRow11AndTheFreeRowsStayBlank) {
    StartFromMenu();
    ASSERT_FALSE(RunContactScreen());
    const Screen& screen = ConsoleScreen();
    EXPECT_EQ(screen.CursorColumn, 1);
    EXPECT_EQ(screen.CursorRow, 11);
    for (int row : {4, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25})
        for (int column = 1; column <= ScreenColumns; ++column)
            EXPECT_EQ(screen.Cells[row - 1][column - 1], (Cell{' ', MakeAttribute(15, 0, false)}))
                << "column " << column << ", row " << row;
}

TEST(ContactScreen, AnyKeyReturnsWithThePageStillShown) {
    // A "3" here only returns; the menu then waits for a key of its own.
    for (std::string_view key : {"a", "7", "3", "\x1b", "\r", "\xe2\x82\xac"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        StartFromMenu();
        ScriptBytes(key);
        ASSERT_TRUE(RunContactScreen());
        EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("contact.screen")));
        EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
        EXPECT_THROW(WaitKey(), ScriptExhausted) << "left a key behind";
    }
}

TEST(ContactScreen, ATwoCodeKeyLeavesItsScanCodeForTheMenu) {
    struct TwoCodeKey {
        const char* Name;
        std::string_view Bytes;
        uint8_t ScanCode;
    };
    for (const TwoCodeKey& key : {TwoCodeKey{"F1", "\x1bOP", 59}, TwoCodeKey{"F4", "\x1bOS", 62},
                                  TwoCodeKey{"Alt+N", "\x1bn", 49}}) {
        SCOPED_TRACE(key.Name);
        StartFromMenu();
        ScriptBytes(key.Bytes);
        ASSERT_TRUE(RunContactScreen());
        EXPECT_EQ(WaitKey(), key.ScanCode);
        EXPECT_THROW(WaitKey(), ScriptExhausted);
    }
}

TEST(ContactScreen, CtrlBreakWhileItWaitsEndsTheProgram) {
    StartFromMenu();
    ScriptBreak(1000);
    try {
        ShowContactScreen();
        ADD_FAILURE() << "returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.Status, BreakExitStatus);
    }
}

}  // namespace

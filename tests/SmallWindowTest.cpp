// A door's caller with a window other than 80x25, on the scripted device's
// virtual clock: a window too small is told its size and the run waits for
// a larger one or a key, the limits still counting; the notices go on the
// last row the window has, and move with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "door/Limits.h"
#include "shell/Program.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedDoor.h"

namespace {

Device Caller;  // the scripted device as a door's line sets it up
std::vector<std::string> RowsSeen;  // "CLOCK row24|row25" at each read where they changed

int WatchedRead(uint8_t* buffer, int capacity, int timeoutMs) {
    std::string rows = Trimmed(ScreenRowText(ConsoleScreen(), 24)) + "|" + Trimmed(ScreenRowText(ConsoleScreen(), 25));
    if (RowsSeen.empty() || RowsSeen.back().substr(RowsSeen.back().find(' ') + 1) != rows)
        RowsSeen.push_back(std::to_string(ScriptClock()) + " " + rows);
    return TheScriptedDevice().Read(buffer, capacity, timeoutMs);
}

DoorRun RunAsDoor(int64_t idleSeconds) {
    Caller = TheScriptedDevice();
    Caller.TellsSmallWindow = true;
    Caller.Read = WatchedRead;
    RowsSeen.clear();
    return RunScriptedDoor(Caller, idleSeconds, -1);
}

constexpr std::string_view Told58x19 = "\x1b[0m\x1b[H\x1b[2JYour window is 58x19; Tarifex needs 80x24 or more.";

TEST(SmallWindow, HeldUntilTheWindowIsLargeEnough) {
    ResetScript({.Columns = 58, .Rows = 19});
    ScriptResize(70, 30, 2000);   // still too narrow: told again
    ScriptResize(80, 24, 5000);
    DoorRun run = RunAsDoor(0);
    EXPECT_EQ(run.Status, -1);
    EXPECT_EQ(ScriptClock(), 7500) << "the intro's 2.5 s only once the window is large enough";
    EXPECT_TRUE(ScreenMatches(run.Last, LoadFixture("main-menu.screen")));
    const std::string& sent = ScriptedOutput();
    EXPECT_EQ(sent.rfind(Told58x19, 0), 0u) << testing::PrintToString(sent.substr(0, 80));
    EXPECT_NE(sent.find("Your window is 70x30; Tarifex needs 80x24 or more."), std::string::npos);
}

TEST(SmallWindow, AKeyCarriesOnAndIsUsedUpByThat) {
    ResetScript({.Columns = 58, .Rows = 19});
    ScriptBytes("3", 3000);  // would be the contact screen at the menu
    DoorRun run = RunAsDoor(0);
    EXPECT_EQ(ScriptClock(), 5500);
    EXPECT_TRUE(ScreenMatches(run.Last, LoadFixture("main-menu.screen")));
}

TEST(SmallWindow, ShrunkDuringTheRunIsToldAgain) {
    ResetScript();
    ScriptResize(40, 12, 4000);
    ScriptResize(80, 25, 6000);
    ScriptBytes("3", 6500);
    DoorRun run = RunAsDoor(0);
    EXPECT_TRUE(ScreenMatches(run.Last, LoadFixture("contact.screen")));
    EXPECT_NE(ScriptedOutput().find("\x1b[2JWindow 40x12; needs 80x24."), std::string::npos);
}

// The idle time-out still runs out while the run is held.
TEST(SmallWindow, IdleEndsAHeldRun) {
    ResetScript({.Columns = 58, .Rows = 19});
    DoorRun run = RunAsDoor(20);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(ScriptClock(), 20000);
}

// On 80x24 the warning and the end stand on row 24, until the program has
// gone: then row 24 is blank again, with the cursor at its start, below the
// bottom bar. Made 80x25 while the warning stands, it moves to row 25 and
// row 24 is the screen's again; the end stays on row 25.
TEST(SmallWindow, NoticesOnTheLastRowTheWindowHas) {
    auto warning = [](int seconds) {
        return " No key for a while: Tarifex ends in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
               " unless a key is pressed.";
    };
    const std::string end = " No key for too long: Tarifex ends now.";
    ResetScript({.Columns = 80, .Rows = 24});
    DoorRun run = RunAsDoor(300);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(Trimmed(ScreenRowText(run.Last, 24)), "");
    EXPECT_EQ(Trimmed(ScreenRowText(run.Last, 25)), "");
    EXPECT_EQ(run.Last.CursorRow, 24);
    EXPECT_EQ(run.Last.CursorColumn, 1);
    EXPECT_NE(ScriptedOutput().find("too long"), std::string::npos);  // the end was shown first

    ResetScript({.Columns = 80, .Rows = 24});
    ScriptResize(80, 25, 250000);
    ScriptBytes("x", 260000);
    run = RunAsDoor(300);
    EXPECT_EQ(run.Status, IdleExitStatus);
    std::vector<std::string> want = {"0 |"};
    for (int at = 240000; at < 250000; at += 1000) want.push_back(std::to_string(at) + " " + warning(300 - at / 1000) + "|");
    for (int at = 250000; at < 260000; at += 1000) want.push_back(std::to_string(at) + " |" + warning(300 - at / 1000));
    want.push_back("260000 |");
    for (int at = 500000; at < 560000; at += 1000) want.push_back(std::to_string(at) + " |" + warning(560 - at / 1000));
    EXPECT_EQ(RowsSeen, want);
    EXPECT_EQ(Trimmed(ScreenRowText(run.Last, 25)), end);
    EXPECT_EQ(run.Last.CursorRow, 24);
}

}  // namespace

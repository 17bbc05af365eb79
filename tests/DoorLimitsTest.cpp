// A door's idle time-out and time limit on the scripted device's virtual
// clock: the warning on row 25 at its time, gone with the next key, the last
// notice and the status at the end, the terminal given back without "^C".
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

// Row 25 at every read: when it changed, and to what.
struct RowChange {
    int64_t At;
    std::string Text;
};
std::vector<RowChange> Changes;
Device Probe;

int ProbeRead(uint8_t* buffer, int capacity, int timeoutMs) {
    std::string row = Trimmed(ScreenRowText(ConsoleScreen(), 25));
    if (Changes.empty() || Changes.back().Text != row) Changes.push_back({ScriptClock(), row});
    return TheScriptedDevice().Read(buffer, capacity, timeoutMs);
}

DoorRun RunDoor(int64_t idleSeconds, int64_t limitSeconds) {
    Probe = TheScriptedDevice();
    Probe.Read = ProbeRead;
    Changes.clear();
    return RunScriptedDoor(Probe, idleSeconds, limitSeconds);
}

const std::string IdleWarning = " No key for a while: Tarifex ends in 60 seconds unless a key is pressed.";
const std::string IdleEnd = " No key for too long: Tarifex ends now.";

TEST(DoorLimits, IdleWarnsAMinuteAheadThenEndsWithStatus3) {
    ResetScript();
    DoorRun run = RunDoor(300, -1);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(ScriptClock(), 300000);
    ASSERT_GE(Changes.size(), 2u);
    EXPECT_EQ(Changes[0].Text, "");
    EXPECT_EQ(Changes.back().At, 240000);
    EXPECT_EQ(Changes.back().Text, IdleWarning);
    // The main menu stays as it was above the last notice; no "^C".
    EXPECT_EQ(ScreenRowText(run.Last, 17).substr(0, 49), "                      [1] Calculate Dist-Site fee");
    EXPECT_EQ(Trimmed(ScreenRowText(run.Last, 25)), IdleEnd);
    EXPECT_EQ(run.Last.Cells[24][0].Colours, MakeAttribute(15, 4, false));
    EXPECT_EQ(ScriptedOutput().find("^C"), std::string::npos);
    EXPECT_EQ(ScriptedRestores(), 1);
}

TEST(DoorLimits, AKeyTakesTheWarningAwayAndStartsTheCountAgain) {
    ResetScript();
    ScriptBytes("x", 1000);      // during the intro's pauses
    ScriptBytes("x", 250000);    // while the warning stands
    DoorRun run = RunDoor(300, -1);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(ScriptClock(), 550000);
    std::vector<std::string> seen;
    for (const RowChange& change : Changes) seen.push_back(std::to_string(change.At) + " " + change.Text);
    EXPECT_EQ(seen, (std::vector<std::string>{"0 ", "241000 " + IdleWarning, "250000 ", "490000 " + IdleWarning}));
}

TEST(DoorLimits, ShortLimitsWarnHalfWay) {
    ResetScript();
    DoorRun run = RunDoor(20, -1);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(ScriptClock(), 20000);
    ASSERT_FALSE(Changes.empty());
    EXPECT_EQ(Changes.back().At, 10000);
    EXPECT_EQ(Changes.back().Text, " No key for a while: Tarifex ends in 10 seconds unless a key is pressed.");
}

TEST(DoorLimits, TimeUpEndsWithStatus4WhateverTheKeys) {
    ResetScript();
    for (int second = 10; second < 200; second += 10) ScriptBytes("x", second * 1000);
    DoorRun run = RunDoor(300, 100);
    EXPECT_EQ(run.Status, TimeUpExitStatus);
    EXPECT_EQ(ScriptClock(), 100000);
    EXPECT_EQ(Trimmed(ScreenRowText(run.Last, 25)), " Your time is up: Tarifex ends now.");
    std::vector<std::string> seen;
    for (const RowChange& change : Changes) seen.push_back(std::to_string(change.At) + " " + change.Text);
    // The warning comes at 50 s; the key at 60 s takes it away.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 ", "50000  Your time is nearly up: Tarifex ends in 50 seconds.",
                                              "60000 "}));
}

TEST(DoorLimits, AWarningStaysOverTheNextScreen) {
    // Due at 2 s, in the intro; the main menu clears the screen at 2.5 s.
    ResetScript();
    DoorRun run = RunDoor(300, 4);
    EXPECT_EQ(run.Status, TimeUpExitStatus);
    std::vector<std::string> seen;
    for (const RowChange& change : Changes) seen.push_back(std::to_string(change.At) + " " + change.Text);
    EXPECT_EQ(seen, (std::vector<std::string>{"0 ", "2000  Your time is nearly up: Tarifex ends in 2 seconds."}));
    EXPECT_EQ(ScreenRowText(run.Last, 17).substr(0, 49), "                      [1] Calculate Dist-Site fee");
}

TEST(DoorLimits, NoLimitsNoWatch) {
    ResetScript();
    DoorRun run = RunDoor(0, -1);
    EXPECT_EQ(run.Status, -1);  // waits for a key without end
    EXPECT_EQ(Changes.size(), 1u);
}

}  // namespace

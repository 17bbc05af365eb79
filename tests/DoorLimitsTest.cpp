// A door's idle time-out and time limit on the scripted device's virtual
// clock: the warning on row 25 at its time, counting down once a second,
// gone with the next key, the last notice and the status at the end, the
// terminal given back without "^C".
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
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
const char* const IdleCount = " No key for a while: Tarifex ends in %d second%s unless a key is pressed.";
const char* const TimeCount = " Your time is nearly up: Tarifex ends in %d second%s.";

// A warning as the row shows it once a second: "ms text" from `at` with
// `from` seconds left, one less every second, the last one `to`.
std::vector<std::string> Countdown(int64_t at, int from, int to, const char* format) {
    std::vector<std::string> rows;
    for (int seconds = from; seconds >= to; --seconds, at += 1000) {
        char text[96];
        std::snprintf(text, sizeof text, format, seconds, seconds == 1 ? "" : "s");
        rows.push_back(std::to_string(at) + " " + text);
    }
    return rows;
}

std::vector<std::string> Seen() {
    std::vector<std::string> seen;
    for (const RowChange& change : Changes) seen.push_back(std::to_string(change.At) + " " + change.Text);
    return seen;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(DoorLimits, IdleWarnsAMinuteAheadThenEndsWithStatus3) {
    ResetScript();
    DoorRun run = RunDoor(300, -1);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(ScriptClock(), 300000);
    // The warning at 240 s, then one second less every second.
    EXPECT_EQ(Seen(), Joined({{"0 "}, Countdown(240000, 60, 1, IdleCount)}));
    EXPECT_EQ(Changes[1].Text, IdleWarning);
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
    EXPECT_EQ(Seen(), Joined({{"0 "}, Countdown(241000, 60, 52, IdleCount), {"250000 "},
                              Countdown(490000, 60, 1, IdleCount)}));
}

TEST(DoorLimits, ShortLimitsWarnHalfWay) {
    ResetScript();
    DoorRun run = RunDoor(20, -1);
    EXPECT_EQ(run.Status, IdleExitStatus);
    EXPECT_EQ(ScriptClock(), 20000);
    EXPECT_EQ(Seen(), Joined({{"0 "}, Countdown(10000, 10, 1, IdleCount)}));
}

TEST(DoorLimits, TimeUpEndsWithStatus4WhateverTheKeys) {
    ResetScript();
    for (int second = 10; second < 200; second += 10) ScriptBytes("x", second * 1000);
    DoorRun run = RunDoor(300, 100);
    EXPECT_EQ(run.Status, TimeUpExitStatus);
    EXPECT_EQ(ScriptClock(), 100000);
    EXPECT_EQ(Trimmed(ScreenRowText(run.Last, 25)), " Your time is up: Tarifex ends now.");
    // The warning comes at 50 s and counts down; the key at 60 s takes it away.
    EXPECT_EQ(Seen(), Joined({{"0 "}, Countdown(50000, 50, 41, TimeCount), {"60000 "}}));
}

TEST(DoorLimits, AWarningStaysOverTheNextScreen) {
    // Due at 2 s, in the intro; the main menu clears the screen at 2.5 s.
    ResetScript();
    DoorRun run = RunDoor(300, 4);
    EXPECT_EQ(run.Status, TimeUpExitStatus);
    EXPECT_EQ(Seen(), Joined({{"0 "}, Countdown(2000, 2, 1, TimeCount)}));
    EXPECT_EQ(ScreenRowText(run.Last, 17).substr(0, 49), "                      [1] Calculate Dist-Site fee");
}

// The last screen held 1.5 s at the program's own ends, and given back only
// then: until that time, a key typed during the hold (not one typed ahead),
// or the line's end.
TEST(DoorLimits, TheLastScreenIsHeldUntilTimeANewKeyOrTheLinesEnd) {
    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, int64_t>> Keys;
        int64_t CloseAt;   // the line hangs up then (-1: never)
        int64_t IdleSeconds;
        int Status;
        int64_t EndsAt;
    };
    const Case cases[] = {
        {"4, then nothing", {{"4", 3000}}, -1, 300, 0, 4500},
        {"4, then a key 0.3 s into the hold", {{"4", 3000}, {"x", 3300}}, -1, 300, 0, 3300},
        {"4 typed twice: the second does not end the hold", {{"44", 3000}}, -1, 300, 0, 4500},
        {"4, then the caller hangs up", {{"4", 3000}}, 3200, 300, 0, 3200},
        {"the idle end's notice held", {}, -1, 20, IdleExitStatus, 21500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetScript();
        for (const auto& [bytes, at] : c.Keys) ScriptBytes(bytes, at);
        if (c.CloseAt >= 0) ScriptClose(c.CloseAt);
        Probe = TheScriptedDevice();
        Probe.EndHoldMs = 1500;
        DoorRun run = RunScriptedDoor(Probe, c.IdleSeconds, -1);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(ScriptClock(), c.EndsAt);
        EXPECT_EQ(ScriptedRestores(), 1);
        // The screen as it was given back: the farewell, or the menu with the
        // cursor below its bottom bar.
        if (c.Status == 0) EXPECT_TRUE(ScreenMatches(run.Last, LoadFixture("farewell.screen")));
        else EXPECT_EQ(run.Last.CursorRow, 24);
    }
}

TEST(DoorLimits, NoLimitsNoWatch) {
    ResetScript();
    DoorRun run = RunDoor(0, -1);
    EXPECT_EQ(run.Status, -1);  // waits for a key without end
    EXPECT_EQ(Changes.size(), 1u);
}

}  // namespace

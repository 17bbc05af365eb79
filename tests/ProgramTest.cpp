// The whole run through the scripted device: intro and its timing, the main
// menu and its keys, the farewell. Nothing sleeps: the device's clock moves.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "calculator/FeeCalculator.h"
#include "calculator/ModemType.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "screens/ContactScreen.h"
#include "screens/Credits.h"
#include "shell/Program.h"
#include "support/ScreenFixture.h"

namespace {

// The scripted device, noting every read the console makes: the virtual
// time, how long the console was willing to wait (-1: for a key, without
// end) and the screen as the program had drawn it at that moment.
struct ReadNote {
    int64_t At;
    int TimeoutMs;
};
constexpr int MaxNotes = 64;
ReadNote Notes[MaxNotes];
Screen NoteScreens[MaxNotes];
int NoteCount;
Device Probe;

int ProbeRead(uint8_t* buffer, int capacity, int timeoutMs) {
    if (NoteCount < MaxNotes) {
        Notes[NoteCount] = {ScriptClock(), timeoutMs};
        NoteScreens[NoteCount] = ConsoleScreen();
        ++NoteCount;
    }
    return TheScriptedDevice().Read(buffer, capacity, timeoutMs);
}

// The screen noted at the read that began at this virtual time.
const Screen* NotedAt(int64_t at) {
    for (int i = 0; i < NoteCount; ++i)
        if (Notes[i].At == at) return &NoteScreens[i];
    return nullptr;
}

enum class Ending { Exited, WaitingForKey };
struct Outcome {
    Ending End;
    int Status;
};

// Runs the program until it ends or waits for a key the script lacks.
Outcome RunToEnd() {
    try {
        RunProgram();
    } catch (const ProgramExit& exit) {
        return {Ending::Exited, exit.Status};
    } catch (const ScriptExhausted&) {
        return {Ending::WaitingForKey, 0};
    }
}

// The same routine run on its own: what it draws before its first key.
Screen DrawnAlone(void (*routine)()) {
    try {
        routine();
    } catch (const ScriptExhausted&) {
    }
    return ConsoleScreen();
}

::testing::AssertionResult SameScreen(const Screen& want, const Screen& have) {
    std::string report = ScreenDifferences(want, have);
    if (report.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report;
}

// Keys typed one after another, well after the intro, one read each.
void TypeKeys(const std::vector<std::string_view>& keys) {
    int64_t at = 3000;
    for (std::string_view key : keys) ScriptBytes(key, at += 1000);
}

class Program : public ::testing::Test {
protected:
    void SetUp() override { Start(); }

    // A fresh console on a fresh script: 7 on 0, the cursor at (1, 1).
    static void Start() {
        ResetScript();
        NoteCount = 0;
        Probe = TheScriptedDevice();
        Probe.Read = ProbeRead;
        const char* argv[] = {"tarifex"};
        SetupConsole(Probe, 1, argv);
    }
};

// ---- Intro -----------------------------------------------------------------

TEST_F(Program, IntroShowsTheLogoHalfASecondThenSlidesTwentyStepsOf100Ms) {
    ModemChosen = true;
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);

    std::vector<std::pair<int64_t, int>> want = {{0, 500}};
    for (int step = 1; step <= 20; ++step) want.push_back({500 + (step - 1) * 100, 100});
    want.push_back({2500, -1});  // the menu's first key
    std::vector<std::pair<int64_t, int>> have;
    for (int i = 0; i < NoteCount; ++i) have.push_back({Notes[i].At, Notes[i].TimeoutMs});
    EXPECT_EQ(have, want);
    EXPECT_FALSE(ModemChosen);  // cleared before anything is drawn
}

TEST_F(Program, TheBarSlidesDownAndWipesTheLogo) {
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);
    struct Step {
        int64_t At;
        const char* Fixture;
    };
    const Step steps[] = {
        {500, "intro-slide-row1.screen"},
        {1400, "intro-slide-row10.screen"},
        {2400, "intro-slide-row20.screen"},
    };
    for (const Step& step : steps) {
        const Screen* screen = NotedAt(step.At);
        ASSERT_NE(screen, nullptr) << step.Fixture;
        EXPECT_TRUE(ScreenMatches(*screen, LoadFixture(step.Fixture))) << step.Fixture;
    }
}

TEST_F(Program, AfterTheIntroTheScreenIsBlank) {
    PlayIntro();
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("intro-done.screen")));
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
    EXPECT_EQ(ScriptClock(), 2500);
}

TEST_F(Program, TheFirstBarTakesTheStartUpBackgroundAndLaterOnesBlack) {
    struct Expect {
        int64_t At;  // the read during that step's pause; -1: after the intro
        int Column, Row;
        uint8_t Char;
        int Foreground, Background;
    };
    const Expect cases[] = {
        {500, 1, 1, 220, 15, 4},     // ▄ over red
        {500, 60, 2, 219, 7, 4},
        {500, 80, 3, 223, 8, 4},     // ▀ over red
        {500, 33, 2, 'T', 1, 7},     // the caption on grey all the same
        {500, 1, 4, ' ', 7, 4},      // the start-up clear
        {500, 22, 10, 218, 9, 4},    // the logo on red
        {500, 24, 16, '-', 8, 4},    // the author line on red
        {600, 1, 1, ' ', 15, 0},     // erased behind the first bar
        {600, 1, 2, 220, 15, 0},     // the second bar on black
        {600, 80, 4, 223, 8, 0},
        {600, 1, 5, ' ', 7, 4},
        {-1, 80, 22, ' ', 15, 0},
        {-1, 1, 23, ' ', 7, 4},      // never reached by the slide
        {-1, 80, 25, ' ', 7, 4},
    };
    SetBackColour(4);
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("main-menu.screen")));  // the menu clears it all
    for (const Expect& c : cases) {
        if (c.At < 0) continue;
        const Screen* screen = NotedAt(c.At);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->Cells[c.Row - 1][c.Column - 1], (Cell{c.Char, MakeAttribute(c.Foreground, c.Background, false)}))
            << "at " << c.At << " ms, cell " << c.Column << "," << c.Row;
    }

    Start();
    SetBackColour(4);
    PlayIntro();
    for (const Expect& c : cases) {
        if (c.At >= 0) continue;
        EXPECT_EQ(ConsoleScreen().Cells[c.Row - 1][c.Column - 1],
                  (Cell{c.Char, MakeAttribute(c.Foreground, c.Background, false)}))
            << "after the intro, cell " << c.Column << "," << c.Row;
    }
}

// ---- Main menu ---------------------------------------------------------------

TEST_F(Program, MainMenuWaitsOnItsFullScreen) {
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("main-menu.screen")));
}

TEST_F(Program, FourShowsTheFarewellAndEndsWithStatus0) {
    ScriptBytes("4", 3000);
    Outcome outcome = RunToEnd();
    ASSERT_EQ(outcome.End, Ending::Exited);
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("farewell.screen")));
    EXPECT_EQ(ScriptedRestores(), 1);  // the terminal given back once
}

TEST_F(Program, FourTypedDuringTheIntroEndsRightAfterTheFirstMenu) {
    ScriptBytes("4", 300);
    Outcome outcome = RunToEnd();
    ASSERT_EQ(outcome.End, Ending::Exited);
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("farewell.screen")));
    EXPECT_EQ(ScriptClock(), 2500);  // the intro ran its full time, the key waited for the menu
    for (int i = 0; i < NoteCount; ++i) EXPECT_GE(Notes[i].TimeoutMs, 0) << "no wait for a key";
    // The menu reached the terminal once before the farewell replaced it.
    const std::string& output = ScriptedOutput();
    std::size_t first = output.find("[4] Leave this piece of HD-Space junk");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(output.rfind("[4] Leave this piece of HD-Space junk"), first);
}

// Ctrl+Break typed in a pause is noticed at the next write, as on the PC:
// the logo keeps its 500 ms and the slide's first write shows "^C". A break
// from the system (a signal, a hang-up) ends the run at once.
TEST_F(Program, CtrlBreakTypedInAPauseEndsAtTheNextWriteASignalAtOnce) {
    ScriptBytes("\x1c", 100);
    Outcome outcome = RunToEnd();
    ASSERT_EQ(outcome.End, Ending::Exited);
    EXPECT_EQ(outcome.Status, BreakExitStatus);
    EXPECT_EQ(ScriptClock(), 500);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("intro-break-in-logo-pause.screen")));

    for (bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "hang-up" : "signal");
        Start();
        if (hangUp) ScriptClose(100);
        else ScriptBreak(100);
        outcome = RunToEnd();
        ASSERT_EQ(outcome.End, Ending::Exited);
        EXPECT_EQ(outcome.Status, BreakExitStatus);
        EXPECT_EQ(ScriptClock(), 100);
    }
}

// The input ends, as a pipe does: keys that came before the end are still
// read, in order; the end counts as Ctrl+Break once they are used up.
TEST_F(Program, TheEndOfTheInputIsCtrlBreakOnceTheKeysBeforeItAreRead) {
    struct Case {
        const char* Name;
        std::string_view Keys;  // typed at 300 ms, during the intro
        int64_t EndAt;
        int Status;
        const char* Fixture;   // the screen at the end, nullptr: not looked at
        int64_t EndedBy;       // the clock when the program ended, at most
    };
    const Case cases[] = {
        {"no keys: ends at once", "", 200, 255, nullptr, 200},
        {"menu key 4 ahead of the end", "4", 400, 0, "farewell.screen", 2500},
        {"a key left over after 4 changes nothing", "4z", 400, 0, "farewell.screen", 2500},
        {"three credits pages, then 4", "2abc4", 400, 0, "farewell.screen", 2500},
        {"a lone ESC at the very end is the ESC key", "11+\x1b", 400, 255, nullptr, 2500},
        {"keys run out on the modem screen", "1", 400, 255, nullptr, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start();
        if (!c.Keys.empty()) ScriptBytes(c.Keys, 300);
        ScriptEndOfInput(c.EndAt);
        Outcome outcome = RunToEnd();
        ASSERT_EQ(outcome.End, Ending::Exited);
        EXPECT_EQ(outcome.Status, c.Status);
        EXPECT_LE(ScriptClock(), c.EndedBy);
        if (c.Fixture != nullptr) {
            EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture(c.Fixture)));
        }
        if (c.Status == 255) {
            EXPECT_NE(ScriptedOutput().find("^C"), std::string::npos);
        }
    }
    // The lone ESC left the volume screen: the menu was up when the keys ran out.
    Start();
    ScriptBytes("11+\x1b", 300);
    ScriptEndOfInput(400);
    RunToEnd();
    EXPECT_NE(ScreenRowText(ConsoleScreen(), 15).find("Main Menu"), std::string::npos);
}

TEST_F(Program, UnknownKeysRedrawTheMenuAndWaitAgain) {
    // F4 comes as 0, then 62 (">"): two passes, both ignored.
    // The euro sign has no CP437 code: one key, ignored like any other.
    const std::vector<std::string_view> keys = {"z", "5", "0", " ", "\r", "\x1b", "Q", "+", "\xe2\x82\xac", "\x1bOS"};
    TypeKeys(keys);
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);
    std::string menu = LoadFixture("main-menu.screen");
    int waits = 0;
    for (int i = 0; i < NoteCount; ++i) {
        if (Notes[i].TimeoutMs >= 0) continue;
        ++waits;
        EXPECT_TRUE(ScreenMatches(NoteScreens[i], menu)) << "before key " << waits;
    }
    EXPECT_EQ(waits, static_cast<int>(keys.size()) + 1);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), menu));
    EXPECT_EQ(LastKey, 62);  // F4's second code had its own pass
}

TEST_F(Program, KeysOneToThreeOpenTheirScreens) {
    struct Case {
        const char* Key;
        void (*Routine)();
    };
    const Case cases[] = {{"1", RunFeeCalculator}, {"2", ShowCredits}, {"3", ShowContactScreen}};
    for (const Case& c : cases) {
        Start();
        SetTextColour(15);
        ModemChosen = false;
        Screen alone = DrawnAlone(c.Routine);

        Start();
        ScriptBytes(c.Key, 3000);
        ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey) << c.Key;
        EXPECT_TRUE(SameScreen(alone, ConsoleScreen())) << "key " << c.Key;
        EXPECT_EQ(LastKey, c.Key[0]);
    }
}

// Alt+N comes as 0, then 49: the 0 makes one ignored pass, the 49 opens the
// fee calculator.
TEST_F(Program, AltNOpensTheFeeCalculator) {
    SetTextColour(15);
    ModemChosen = false;
    Screen alone = DrawnAlone(RunFeeCalculator);

    Start();
    ScriptBytes("\x1bn", 3000);
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);
    EXPECT_TRUE(SameScreen(alone, ConsoleScreen()));
}

// The keys of each trip away from the menu and back, in one table: the first
// key chooses, the rest are what that screen reads before it returns (modem
// type, then ESC; one per credits page; any key). Keys a screen leaves unread
// fall to the menu, which ignores them: none of them is 1 to 4.
struct Trip {
    const char* Name;
    std::vector<std::string_view> Keys;
};
const Trip Trips[] = {
    {"fee calculator", {"1", "1", "\x1b"}},
    {"credits", {"2", " ", " ", " "}},
    {"contact screen", {"3", " "}},
    {"ignored key", {"z"}},
};

TEST_F(Program, MenuIsTheSameAfterEveryScreen) {
    ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey);
    const Screen first = ConsoleScreen();

    std::vector<std::string_view> keys;
    for (const Trip& trip : Trips) {
        keys.insert(keys.end(), trip.Keys.begin(), trip.Keys.end());
        Start();
        TypeKeys(keys);
        ASSERT_EQ(RunToEnd().End, Ending::WaitingForKey) << "after the " << trip.Name;
        EXPECT_TRUE(SameScreen(first, ConsoleScreen())) << "after the " << trip.Name;
    }
}

}  // namespace

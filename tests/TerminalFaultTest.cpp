// Faults at the terminal, end to end: the real program in a pseudo-terminal
// meets a hang-up while it draws, an output that goes away, a burst of
// resizes, garbage bytes and a storm of keys. Each run ends as the console's
// rules say, or keeps running and still answers, and leaves the terminal as
// it found it.
//
// Every wait polls with a generous deadline, so that a loaded machine is
// slow but not wrong, and a hang fails instead of blocking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <regex>
#include <string>
#include <unistd.h>

#include "console/Presenter.h"
#include "console/ScriptedDevice.h"
#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedConsole.h"
#include "support/VtermScreen.h"

namespace {

constexpr std::string_view FirstUpdate = "\x1b[2J";
constexpr std::string_view Restore = RestoreSequence;
constexpr int StartMs = 3000;
constexpr int ScreenMs = 10000;  // the 2.5 s intro, and more on a loaded machine
constexpr int EndMs = 5000;

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void Start(PtyProcess& run, const PtyOptions& options = {}) {
    ASSERT_TRUE(StartInPty(run, options)) << std::strerror(errno);
    ASSERT_TRUE(ReadUntil(run, FirstUpdate, StartMs)) << testing::PrintToString(run.Output);
}

// What the terminal shows, fed to the emulator as it comes.
struct Viewer {
    std::size_t Fed = 0;
};

void CatchUp(const PtyProcess& run, Viewer& viewer) {
    VtermFeed(std::string_view(run.Output).substr(viewer.Fed));
    viewer.Fed = run.Output.size();
}

// Polls until the terminal shows the fixture's screen.
bool WaitForScreen(PtyProcess& run, Viewer& viewer, const std::string& fixture, int timeoutMs) {
    for (int waited = 0;; waited += 20) {
        CatchUp(run, viewer);
        if (TerminalMatches(VtermShownScreen(), fixture)) return true;
        if (waited >= timeoutMs || run.Ended) return false;
        ReadFor(run, 20);
    }
}

// Reads until nothing more comes for quietMs (or the deadline passes).
void ReadUntilQuiet(PtyProcess& run, int quietMs, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += quietMs) {
        std::size_t before = run.Output.size();
        ReadFor(run, quietMs);
        if (run.Output.size() == before) return;
    }
}

// The normal end from the volume screen: ESC, the menu, then "4". The "4"
// waits for the menu, so that it cannot join the ESC as Alt+4.
void EndFromTheVolumeScreen(PtyProcess& run) {
    std::size_t mark = run.Output.size();
    TypeKeys(run, "\x1b");
    ASSERT_TRUE(ReadUntil(run, "Main Menu", ScreenMs, mark)) << "no menu after ESC";
    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForExit(run, EndMs)) << "no end after 4";
}

void ExpectNormalEnd(PtyProcess& run) {
    EXPECT_EQ(DeathSignal(run), 0);
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
    EXPECT_TRUE(EndsWith(run.Output, Restore)) << testing::PrintToString(run.Output.substr(run.Output.size() - 100));
    VtermStart(80, 25);
    VtermFeed(run.Output);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("farewell.screen")));
    EXPECT_TRUE(VtermCursorVisible());
}

}  // namespace

// ---------------------------------------------------------------------------
// Hang-up while a screen is drawn.

namespace {

// At the first screen, during the logo's pause and during the slide.
TEST(TerminalFault, HangUpDuringTheIntro) {
    for (int delayMs : {0, 300, 1200}) {
        PtyProcess run;
        Start(run);
        ReadFor(run, delayMs);
        HangUp(run);
        ASSERT_TRUE(WaitForExit(run, EndMs)) << "hangs after a hang-up " << delayMs << " ms in";
        EXPECT_EQ(DeathSignal(run), 0);
        EXPECT_EQ(ExitCode(run), 255) << delayMs << " ms in";
    }
}

// Keys come faster than the program can draw them and nobody reads the
// terminal: the program is in the middle of a write, blocked on a full
// terminal, when the line goes. Three runs side by side, for the odds.
TEST(TerminalFault, HangUpWhileBlockedWritingTheFeeTable) {
    constexpr int Runs = 3;
    PtyProcess runs[Runs];
    for (PtyProcess& run : runs) {
        Start(run);
        TypeKeys(run, "12");  // kept through the intro for the menu
    }
    std::string keys;
    for (int i = 0; i < 1000; ++i) keys += "+-";
    for (PtyProcess& run : runs) {
        ASSERT_TRUE(ReadUntil(run, "Calculator", ScreenMs));
        TypeKeys(run, keys);
    }
    usleep(100 * 1000);
    for (PtyProcess& run : runs) {
        // Closed without reading what waits (HangUp would read it first).
        close(run.Master);
        run.Master = -1;
    }
    for (PtyProcess& run : runs) {
        ASSERT_TRUE(WaitForExit(run, EndMs)) << "hangs after a hang-up";
        EXPECT_EQ(DeathSignal(run), 0);
        EXPECT_EQ(ExitCode(run), 255) << "a hang-up is Ctrl+Break, also when a write notices it first";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// A storm of keys, written as fast as the terminal takes them.

namespace {

// The volume screen's keys as the program sees them: one code each, or two
// for a key without a character. Ctrl+@ gives 0 and 3, F2 0 and 60 ("<"),
// F4 0 and 62 (">"): one terminal byte can make two codes.
struct StormKey {
    std::string_view Bytes;
    int Step;  // what it does to the volume, 0 for nothing
};

constexpr StormKey AllVolumeKeys[] = {
    {"+", 1}, {"-", -1}, {">", 10}, {"<", -10}, {"\x1bOS", 10}, {"\x1bOQ", -10}, {std::string_view("\0", 1), 0},
    {"x", 0},
};
// Half of them Ctrl+@: more codes than bytes.
constexpr StormKey DoubleCodeKeys[] = {
    {std::string_view("\0", 1), 0}, {std::string_view("\0", 1), 0}, {"+", 1}, {"-", -1},
};

struct StormCase {
    const char* Name;
    const StormKey* Keys;
    int KeyCount;
};

void PrintTo(const StormCase& c, std::ostream* out) { *out << c.Name; }

// Seeded keys for the volume screen of type 2 (0 to 100 MB), and then the
// few that lead from where they end to 50 MB without touching a limit: a
// key lost or taken out of order anywhere shows in the last number.
std::string VolumeStorm(const StormCase& c, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, c.KeyCount - 1);
    std::string bytes;
    int volume = 0;
    for (int i = 0; i < count; ++i) {
        const StormKey& key = c.Keys[pick(random)];
        bytes += key.Bytes;
        volume = std::clamp(volume + key.Step, 0, 100);
    }
    for (; volume <= 40; volume += 10) bytes += '>';
    for (; volume >= 60; volume -= 10) bytes += '<';
    for (; volume < 50; ++volume) bytes += '+';
    for (; volume > 50; --volume) bytes += '-';
    return bytes;
}

class VolumeKeyStorm : public testing::TestWithParam<StormCase> {};

TEST_P(VolumeKeyStorm, LosesNoKey) {
    PtyProcess run;
    Start(run);
    TypeKeys(run, "12");  // typed during the intro: kept for the menu, then the modem screen
    ASSERT_TRUE(ReadUntil(run, "Calculator", ScreenMs));
    TypeKeys(run, VolumeStorm(GetParam(), 10000, 8));

    VtermStart(80, 25);
    Viewer viewer;
    std::string expected = LoadFixture("volume-type2-50.screen");
    bool shown = WaitForScreen(run, viewer, expected, ScreenMs);
    EXPECT_TRUE(shown) << "the storm's keys do not add up to 50 MB";
    ReadUntilQuiet(run, 200, ScreenMs);
    CatchUp(run, viewer);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), expected));
    EndFromTheVolumeScreen(run);
    ExpectNormalEnd(run);
}

INSTANTIATE_TEST_SUITE_P(TerminalFault, VolumeKeyStorm,
                         testing::Values(StormCase{"AllKinds", AllVolumeKeys, static_cast<int>(std::size(AllVolumeKeys))},
                                         StormCase{"MoreCodesThanBytes", DoubleCodeKeys,
                                                   static_cast<int>(std::size(DoubleCodeKeys))}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

// ---------------------------------------------------------------------------
// The two rules behind the runs above, on the scripted device, where the
// timing is exact.

namespace {

TEST(TerminalFault, KeysTypedAheadThatMakeMoreCodesThanBytesAllArriveInOrder) {
    StartScriptedConsole();
    std::string typed;
    for (int i = 0; i < 200; ++i) typed += std::string_view("\0+", 2);  // Ctrl+@ is 0, 3
    ScriptBytes(typed);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(WaitKey(), 0) << "key " << i;
        ASSERT_EQ(WaitKey(), 3) << "key " << i;
        ASSERT_EQ(WaitKey(), '+') << "key " << i;
    }
}

TEST(TerminalFault, AWriteFailingWhileACtrlBreakWaitsEndsAsCtrlBreak) {
    // A hang-up fails the write it interrupts; its Ctrl+Break has come first.
    StartScriptedConsole();
    ScriptBreak(0);
    Pause(10);  // takes in the Ctrl+Break
    MoveTo(5, 5);
    FailScriptedWrites(EIO);
    try {
        Pause(10);
        FAIL() << "went on after the failed write";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.Status, 255);
    }
    EXPECT_EQ(ScriptedReport(), "");
}

}  // namespace

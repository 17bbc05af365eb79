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

// In pieces: libvterm takes a long write's text on its stack, and a storm's
// output runs to megabytes.
void FeedInPieces(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) VtermFeed(bytes.substr(at, 4096));
}

void CatchUp(const PtyProcess& run, Viewer& viewer) {
    FeedInPieces(std::string_view(run.Output).substr(viewer.Fed));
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

void ExpectNormalEnd(PtyProcess& run, OutputEncoding encoding = OutputEncoding::Utf8) {
    EXPECT_EQ(DeathSignal(run), 0);
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
    EXPECT_TRUE(EndsWith(run.Output, Restore))
        << testing::PrintToString(run.Output.substr(run.Output.size() - std::min<std::size_t>(run.Output.size(), 100)));
    VtermStart(80, 25, encoding);
    FeedInPieces(run.Output);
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

// During the fee table's updates under a storm of keys. Mostly nobody
// reads the terminal, so the program is blocked in a write when the line
// goes; one run is read to the last byte first; and one runs with SIGHUP
// ignored (as under nohup), where only the line itself tells. The runs
// play their intros side by side.
TEST(TerminalFault, HangUpDuringAKeyStorm) {
    struct HangUpCase {
        const char* Name;
        bool ReadFirst;
        bool HangUpSignalIgnored;
    };
    const HangUpCase cases[] = {
        {"blocked in a write", false, false},
        {"blocked in a write, second run", false, false},
        {"output read first", true, false},
        {"blocked in a write, SIGHUP ignored", false, true},
    };
    PtyProcess runs[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PtyOptions options;
        if (cases[i].HangUpSignalIgnored) {
            // An ignored signal stays ignored through exec.
            options.Program = "/bin/sh";
            options.Arguments = {"-c", std::string("trap '' HUP; exec ") + TARIFEX_BINARY};
        }
        Start(runs[i], options);
        TypeKeys(runs[i], "12");  // kept through the intro for the menu
    }
    std::string keys;
    for (int i = 0; i < 1000; ++i) keys += "+-";
    for (PtyProcess& run : runs) {
        ASSERT_TRUE(ReadUntil(run, "Calculator", ScreenMs));
        TypeKeys(run, keys);
    }
    usleep(100 * 1000);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].ReadFirst) {
            HangUp(runs[i]);
        } else {
            close(runs[i].Master);
            runs[i].Master = -1;
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        ASSERT_TRUE(WaitForExit(runs[i], EndMs)) << "hangs after a hang-up";
        EXPECT_EQ(DeathSignal(runs[i]), 0);
        EXPECT_EQ(ExitCode(runs[i]), 255) << "a hang-up is Ctrl+Break, also when a write notices it first";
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

// The keys from a volume on the screen of type 2 to 50 MB, never touching
// a limit (so a key lost before still shows) and reaching 50 only with the
// last one.
void SteerTo50(std::string& bytes, int volume) {
    for (; volume <= 40; volume += 10) bytes += '>';
    for (; volume >= 60; volume -= 10) bytes += '<';
    for (; volume < 50; ++volume) bytes += '+';
    for (; volume > 50; --volume) bytes += '-';
}

// Seeded keys for the volume screen of type 2 (0 to 100 MB), then the way
// to 50 MB: a key lost or taken out of order anywhere shows in the last
// number. The storm itself never stands at 50, so the screen at 50 is the
// end of it.
template <std::size_t N>
std::string VolumeStorm(const StormKey (&keys)[N], int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, N - 1);
    std::string bytes;
    int volume = 0;
    for (int i = 0; i < count; ++i) {
        const StormKey* key = &keys[pick(random)];
        while (std::clamp(volume + key->Step, 0, 100) == 50) key = &keys[pick(random)];
        bytes += key->Bytes;
        volume = std::clamp(volume + key->Step, 0, 100);
    }
    SteerTo50(bytes, volume);
    return bytes;
}

// A storm across the screens: the menu, the modem types, the volume, the
// credits and the contact screen, each with keys of one and of two codes.
// A reference of the screens' rules follows every code; a key lost or out
// of order sends the run down another road.

enum class Place : uint8_t { Menu, Modem, Volume, Credits1, Credits2, Credits3, Contact };

struct Road {
    Place At = Place::Menu;
    int Type = 0, Volume = 0;  // on the volume screen
};

constexpr int Maxima[] = {50, 100, 100, 100, 100, 150, 300, 300};  // modem types 1 to 8

void Follow(Road& road, uint8_t code) {
    switch (road.At) {
        case Place::Menu:
            if (code == '1') road.At = Place::Modem;
            if (code == '2') road.At = Place::Credits1;
            if (code == '3') road.At = Place::Contact;
            return;
        case Place::Modem:
            if (code >= '1' && code <= '8') road = {Place::Volume, code - '0', 0};
            return;
        case Place::Volume: {
            int step = code == '+' ? 1 : code == '-' ? -1 : code == '>' ? 10 : code == '<' ? -10 : 0;
            road.Volume = std::clamp(road.Volume + step, 0, Maxima[road.Type - 1]);
            if (code == 27) road.At = Place::Menu;
            return;
        }
        case Place::Credits1: road.At = Place::Credits2; return;
        case Place::Credits2: road.At = Place::Credits3; return;
        case Place::Credits3: road.At = Place::Menu; return;
        case Place::Contact: road.At = Place::Menu; return;
    }
}

struct RoadKey {
    std::string_view Bytes;
    std::string_view Codes;  // what the program reads
};

using namespace std::string_view_literals;
// Alt+N and Alt+M give 0 and the codes of "1" and "2"; F2 and F4 those of
// "<" and ">"; Ctrl+@ 0 and 3.
const RoadKey MenuKeys[] = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"x", "x"},
                            {"\x1bOS", "\0>"sv}, {"\x1bn", "\0" "1"sv}};
const RoadKey ModemKeys[] = {{"9", "9"}, {"2", "2"}, {"7", "7"}, {"\x1bm", "\0" "2"sv}, {"\x1bn", "\0" "1"sv}};
const RoadKey VolumeKeys[] = {{"+", "+"}, {"-", "-"}, {">", ">"}, {"<", "<"},
                              {"\x1bOQ", "\0<"sv}, {"\x1bOS", "\0>"sv}, {"\0"sv, "\0\x03"sv}};
// ESC, then Ctrl+A at once: no wait for the escape timeout, and the menu
// ignores the 1.
constexpr RoadKey LeaveVolume = {"\x1b\x01", "\x1b\x01"};
const RoadKey AnyKeys[] = {{"x", "x"}, {"\0"sv, "\0\x03"sv}, {"\x1bOS", "\0>"sv}};

template <std::size_t N>
const RoadKey& Pick(std::mt19937& random, const RoadKey (&keys)[N]) {
    return keys[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

const RoadKey& PickOn(std::mt19937& random, Place at) {
    switch (at) {
        case Place::Menu: return Pick(random, MenuKeys);
        case Place::Modem: return Pick(random, ModemKeys);
        // Mostly on the volume screen, where most keys count.
        case Place::Volume: return random() % 32 == 0 ? LeaveVolume : Pick(random, VolumeKeys);
        default: return Pick(random, AnyKeys);
    }
}

bool AtTheFixture(const Road& road) { return road.At == Place::Volume && road.Type == 2 && road.Volume == 50; }

// Seeded keys along the road, never on the volume screen of type 2 at 50
// MB; then the way to it, so that the screen at 50 is the end of the storm.
std::string RoadStorm(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    Road road;
    for (int keys = 0; keys < count; ++keys) {
        for (;;) {
            const RoadKey& key = PickOn(random, road.At);
            Road next = road;
            bool passes = false;
            for (char code : key.Codes) {
                Follow(next, static_cast<uint8_t>(code));
                passes = passes || AtTheFixture(next);
            }
            if (passes) continue;
            bytes += key.Bytes;
            road = next;
            break;
        }
    }
    while (!(road.At == Place::Volume && road.Type == 2)) {
        const RoadKey& step = road.At == Place::Menu ? RoadKey{"1", "1"}
                              : road.At == Place::Modem ? RoadKey{"2", "2"}
                              : road.At == Place::Volume ? LeaveVolume : RoadKey{"x", "x"};
        bytes += step.Bytes;
        for (char code : step.Codes) Follow(road, static_cast<uint8_t>(code));
    }
    SteerTo50(bytes, road.Volume);
    return bytes;
}

// The volume storms, and the storm across the screens from the menu. The
// three runs play their intros side by side.
TEST(TerminalFault, KeyStormsLoseNoKey) {
    struct Storm {
        const char* Name;
        std::string_view Ahead;  // typed during the intro, kept for the menu
        std::string Keys;
    };
    const Storm storms[] = {
        {"all kinds of keys on the volume screen", "12", VolumeStorm(AllVolumeKeys, 10000, 8)},
        {"more codes than bytes on the volume screen", "12", VolumeStorm(DoubleCodeKeys, 10000, 9)},
        {"across the screens", "", RoadStorm(10000, 15)},
    };
    PtyProcess runs[std::size(storms)];
    for (std::size_t i = 0; i < std::size(storms); ++i) {
        Start(runs[i]);
        TypeKeys(runs[i], storms[i].Ahead);
    }
    std::string expected = LoadFixture("volume-type2-50.screen");
    for (std::size_t i = 0; i < std::size(storms); ++i) {
        SCOPED_TRACE(storms[i].Name);
        PtyProcess& run = runs[i];
        ASSERT_TRUE(ReadUntil(run, storms[i].Ahead.empty() ? "Main Menu" : "Calculator", ScreenMs));
        TypeKeys(run, storms[i].Keys);

        VtermStart(80, 25);
        Viewer viewer;
        EXPECT_TRUE(WaitForScreen(run, viewer, expected, ScreenMs)) << "the storm does not end at 50 MB";
        ReadUntilQuiet(run, 200, ScreenMs);
        CatchUp(run, viewer);
        EXPECT_TRUE(TerminalMatches(VtermShownScreen(), expected));
        EndFromTheVolumeScreen(run);
        ExpectNormalEnd(run);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// A burst of resizes on the volume screen.

namespace {

constexpr std::string_view Opening = "\x1b[?7l\x1b[0;40m\x1b[2J";  // every whole repaint starts so

// The emulator on the last whole repaint: it is for the terminal's size at
// that moment, which after the burst is 80x25 again.
bool WaitForRepaintedScreen(PtyProcess& run, const std::string& fixture, int timeoutMs) {
    std::size_t shownFrom = std::string::npos;
    Viewer viewer;
    for (int waited = 0;; waited += 20) {
        std::size_t last = run.Output.rfind(Opening);
        if (last != std::string::npos && last != shownFrom) {
            shownFrom = last;
            VtermStart(80, 25);
            viewer.Fed = last;
        }
        CatchUp(run, viewer);
        if (shownFrom != std::string::npos && TerminalMatches(VtermShownScreen(), fixture)) return true;
        if (waited >= timeoutMs || run.Ended) return false;
        ReadFor(run, 20);
    }
}

TEST(TerminalFault, ThousandResizesOnTheVolumeScreen) {
    PtyProcess run;
    Start(run);
    TypeKeys(run, "12>>>>+++++++++");  // type 2 at 49 MB
    ASSERT_TRUE(ReadUntil(run, "Calculator", ScreenMs));
    ReadUntilQuiet(run, 200, ScreenMs);

    struct Size { int Columns, Rows; };
    constexpr Size Extremes[] = {{1, 1}, {500, 200}, {1, 25}, {80, 1}, {2, 2}, {81, 26}, {79, 24}, {300, 3}};
    std::mt19937 random(42);
    Size last{80, 25};
    for (int i = 0; i < 1000; ++i) {
        Size size = i == 999 ? Size{80, 25}
                    : i % 3 == 0 ? Extremes[random() % std::size(Extremes)]
                                 : Size{static_cast<int>(1 + random() % 500), static_cast<int>(1 + random() % 200)};
        if (size.Columns == last.Columns && size.Rows == last.Rows) size.Columns = size.Columns % 500 + 1;
        ResizePty(run, size.Columns, size.Rows);
        last = size;
        if (i % 100 == 0) ReadFor(run, 1);  // let the repaints flow now and then
    }
    ASSERT_EQ(last.Columns, 80);
    ASSERT_EQ(last.Rows, 25);
    ReadFor(run, 50);
    ASSERT_FALSE(run.Ended) << "ended by the resizes, status " << ExitCode(run) << " signal " << DeathSignal(run);

    // Still answering keys, on a whole screen repainted for 80x25.
    TypeKeys(run, "+");
    std::string expected = LoadFixture("volume-type2-50.screen");
    EXPECT_TRUE(WaitForRepaintedScreen(run, expected, ScreenMs));
    ReadUntilQuiet(run, 200, ScreenMs);
    EXPECT_TRUE(WaitForRepaintedScreen(run, expected, 0));
    EndFromTheVolumeScreen(run);
    ExpectNormalEnd(run);
}

// A terminal made smaller, then as large as before, within one key wait:
// both sizes are repainted, and at the end the terminal shows the whole
// screen again, its lower bar and right-hand columns too.
TEST(TerminalFault, ShrinkAndGrowBackWithinOneWaitRepaintBoth) {
    PtyProcess run;
    Start(run);
    TypeKeys(run, "12>>>>++++++++++");  // type 2 at 50 MB
    ASSERT_TRUE(ReadUntil(run, "Calculator", ScreenMs));
    ReadUntilQuiet(run, 200, ScreenMs);
    VtermStart(80, 25);
    Viewer viewer;
    std::string expected = LoadFixture("volume-type2-50.screen");
    ASSERT_TRUE(WaitForScreen(run, viewer, expected, ScreenMs));

    // The emulator takes each size as a real terminal does, keeping what fits.
    std::size_t mark = run.Output.size();
    ResizePty(run, 60, 20);
    ASSERT_TRUE(ReadUntil(run, Opening, ScreenMs, mark)) << "no repaint at 60x20";
    ReadUntilQuiet(run, 200, ScreenMs);
    CatchUp(run, viewer);
    VtermResize(60, 20);
    mark = run.Output.size();
    ResizePty(run, 80, 25);
    VtermResize(80, 25);
    ASSERT_TRUE(ReadUntil(run, Opening, ScreenMs, mark)) << "no repaint after growing back to 80x25";
    EXPECT_TRUE(WaitForScreen(run, viewer, expected, ScreenMs));
    EndFromTheVolumeScreen(run);
    ExpectNormalEnd(run);
}

// Alt+[ (ESC [) and nothing after it: once the ESC wait is over the keys
// after it count again, instead of being taken into a sequence that never
// ends. "+" then brings type 2 from 49 to 50 MB.
TEST(TerminalFault, AStalledSequenceLetsTheKeysAfterItThrough) {
    for (std::string_view stalled : {"\x1b[", "\x1bO", "\x1b[1;"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(stalled)));
        PtyProcess run;
        Start(run);
        TypeKeys(run, "12>>>>+++++++++");  // type 2 at 49 MB
        ASSERT_TRUE(ReadUntil(run, "Calculator", ScreenMs));
        ReadUntilQuiet(run, 200, ScreenMs);
        TypeKeys(run, stalled);
        ReadFor(run, 300);
        TypeKeys(run, "+");
        VtermStart(80, 25);
        Viewer viewer;
        EXPECT_TRUE(WaitForScreen(run, viewer, LoadFixture("volume-type2-50.screen"), ScreenMs));
        EndFromTheVolumeScreen(run);
        ExpectNormalEnd(run);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Garbage at the main menu: random bytes, broken and endless sequences,
// invalid UTF-8, NULs and runs of ESC. None of it may end the run or leave
// the decoder stuck.

namespace {

// Bytes that make none of the menu's keys 1 to 4, nor Ctrl+Break, whatever
// comes before them: not the digits; not the characters whose Alt form has
// the scan code of one (Alt+N, M, comma and full stop give 0 and 49 to 52);
// not the keypad's 1 to 4 in application mode (ESC O q to t); not 0x1C.
bool MakesAMenuKey(uint8_t byte) {
    return byte == 0x1C || (byte != 0 && std::strchr("1234nNmM,<.>qrst", byte) != nullptr);
}

std::string RandomGarbage(std::mt19937& random, int count) {
    std::string bytes;
    while (static_cast<int>(bytes.size()) < count) {
        auto byte = static_cast<uint8_t>(random());
        if (!MakesAMenuKey(byte)) bytes += static_cast<char>(byte);
    }
    return bytes;
}

std::string Garbage(unsigned seed) {
    std::mt19937 random(seed);
    const std::string pieces[] = {
        // ESC [ with huge parameters, and too many of them
        "\x1b[" + std::string(400, '9') + "A",
        "\x1b[" + std::string(3000, '7') + ";" + std::string(3000, '8') + "~",
        "\x1b[99999999999;99999999999;9999999999;0;0;0;0;0;0;0;0~",
        "\x1b[" + std::string(2000, ';') + "H",
        "\x1bO" + std::string(300, '9') + "P",
        "\x1b[?" + std::string(500, '0') + "h",
        // sequences cut short by what follows
        "\x1b[", "\x1b[5;", "\x1bO", "\x1b[[", "\x1b[5;7", "\x1b[ ", "\x1b[?", "\x1b",
        // invalid UTF-8: overlong, surrogates, beyond U+10FFFF, cut, stray
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xE2\x82", "\xF0\x9F\x98", "\x80\xBF\x80\xBF", "\xFE\xFF\xFE", "\xE2\x1b[A", "\xC3\x1b",
        // NULs and runs of ESC
        std::string(1000, '\0'), std::string(3000, '\x1b'), std::string(500, '\x1b') + "[",
    };
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& piece : pieces) {
            bytes += piece;
            bytes += RandomGarbage(random, static_cast<int>(random() % 64));
        }
        bytes += RandomGarbage(random, 4096);
    }
    return bytes;
}

struct GarbageCase {
    const char* Name;
    const char* Locale;
    OutputEncoding Encoding;
};

void SendGarbageAtTheMenu(PtyProcess& run, const GarbageCase& c) {
    VtermStart(80, 25, c.Encoding);
    Viewer viewer;
    ASSERT_TRUE(WaitForScreen(run, viewer, LoadFixture("main-menu.screen"), ScreenMs));

    TypeKeys(run, Garbage(7));
    // "~" ends whatever sequence the garbage left begun; "2" then shows the
    // first credits page, which the program can only reach from the menu,
    // after every garbage byte.
    TypeKeys(run, "~2");
    EXPECT_TRUE(WaitForScreen(run, viewer, LoadFixture("credits-page1.screen"), ScreenMs))
        << "the garbage left the menu or the decoder stuck";
    ASSERT_FALSE(run.Ended) << "ended by the garbage, status " << ExitCode(run);
    TypeKeys(run, "abc");
    EXPECT_TRUE(WaitForScreen(run, viewer, LoadFixture("main-menu.screen"), ScreenMs));
    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForExit(run, EndMs));
    ExpectNormalEnd(run, c.Encoding);
}

// In UTF-8 and in CP437, where every byte from 128 up is a key. The two
// runs play their intros side by side.
TEST(TerminalFault, GarbageKeepsTheMenuAndItsKeys) {
    const GarbageCase cases[] = {{"UTF-8", "C.UTF-8", OutputEncoding::Utf8}, {"CP437", "C", OutputEncoding::Cp437}};
    PtyProcess runs[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PtyOptions options;
        options.Environment = TerminalEnvironment(cases[i].Locale);
        Start(runs[i], options);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        SendGarbageAtTheMenu(runs[i], cases[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The output goes away while the program writes: standard output a pipe
// that stops being read and is then closed, or a second terminal that hangs
// up, while the keys come from the terminal. The report goes to standard
// error, the terminal of the keys, which gets its settings back.

namespace {

// Reads a descriptor of ours until text comes, or the deadline passes.
bool ReadFdUntil(int fd, std::string& into, std::string_view text, int timeoutMs) {
    for (int waited = 0; into.find(text) == std::string::npos; waited += 20) {
        if (waited >= timeoutMs) return false;
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 20) > 0 && (in.revents & POLLIN) != 0) {
            char bytes[4096];
            ssize_t n = read(fd, bytes, sizeof bytes);
            if (n > 0) into.append(bytes, static_cast<std::size_t>(n));
        }
    }
    return true;
}

void WaitForRawMode(PtyProcess& run) {
    // Keys typed before would be echoed by the terminal itself.
    for (int waited = 0; (PtySettings(run).c_lflag & ECHO) != 0; waited += 10) {
        ASSERT_LT(waited, StartMs) << "never raw";
        ReadFor(run, 10);
    }
}

// ours: our end of the program's output, read until the volume screen is
// drawn and then no more, and closed while keys keep the program writing.
void TakeTheOutputAway(PtyProcess& run, int& ours) {
    std::string output;
    ASSERT_TRUE(ReadFdUntil(ours, output, "Calculator", ScreenMs));
    ASSERT_TRUE(ReadFdUntil(ours, output, "exits.", ScreenMs));
    // More keys than the output takes unread: the program blocks on a
    // write, and the output goes away under it.
    std::string keys;
    for (int i = 0; i < 1000; ++i) keys += "+-";
    TypeKeys(run, keys);
    usleep(100 * 1000);
    close(ours);
    ours = -1;

    ASSERT_TRUE(WaitForExit(run, EndMs)) << "hangs on an output gone";
    EXPECT_EQ(DeathSignal(run), 0);
    EXPECT_EQ(ExitCode(run), 160);
    // Only the report came to this terminal: the screens went to the output.
    EXPECT_TRUE(std::regex_match(run.Output, std::regex("Runtime error 160 at 0001:[0-9A-F]{4}\\.\r?\r\n")))
        << testing::PrintToString(run.Output);
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
}

// A pipe that is closed, and a second terminal that hangs up (not the one
// the keys come from, so no Ctrl+Break). The two runs start side by side.
TEST(TerminalFault, OutputGoneWhileWritingIsARuntimeError) {
    const char* names[] = {"closed pipe", "other terminal hung up"};
    int ours[2] = {-1, -1};
    PtyProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        int theirs = -1;
        if (i == 0) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            ours[i] = ends[0];
            theirs = ends[1];
        } else {
            ASSERT_EQ(openpty(&ours[i], &theirs, nullptr, nullptr, nullptr), 0);
            fcntl(ours[i], F_SETFD, FD_CLOEXEC);
            fcntl(theirs, F_SETFD, FD_CLOEXEC);
        }
        PtyOptions options;
        options.Output = theirs;
        ASSERT_TRUE(StartInPty(runs[i], options));
        close(theirs);
    }
    for (PtyProcess& run : runs) {
        WaitForRawMode(run);
        TypeKeys(run, "12");  // kept through the intro for the menu
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        TakeTheOutputAway(runs[i], ours[i]);
    }
    for (int fd : ours)
        if (fd >= 0) close(fd);
}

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

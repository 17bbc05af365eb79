// The key decoder: what terminals send and the PC key codes it becomes, the
// same keys however the bytes are split into reads, and the ESC timing as the
// console sees it on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/Console.h"
#include "console/KeyDecoder.h"
#include "console/ScriptedDevice.h"
#include "support/ScriptedConsole.h"

namespace {

using namespace std::string_view_literals;
using Keys = std::vector<KeyCode>;
constexpr OutputEncoding Utf8 = OutputEncoding::Utf8;
constexpr OutputEncoding Cp437 = OutputEncoding::Cp437;

struct KeyCase {
    const char* Name;
    std::string_view Bytes;
    Keys Expected;
    OutputEncoding Encoding = Utf8;
};

// Every case is complete: after its bytes and a timeout the decoder is between keys.
const std::vector<KeyCase>& KeyCases() {
    static const std::vector<KeyCase> cases = {
        // Characters and control codes as themselves.
        {"letter", "a", {'a'}},
        {"capital", "Z", {'Z'}},
        {"space", " ", {' '}},
        {"tilde", "~", {'~'}},
        {"volume keys", "+-<>", {'+', '-', '<', '>'}},
        {"Enter", "\r", {13}},
        {"Ctrl+Enter", "\n", {10}},
        {"Tab", "\t", {9}},
        {"Backspace as DEL", "\x7f", {8}},
        {"Backspace as BS", "\x08", {8}},
        {"Ctrl+C", "\x03", {3}},
        {"Ctrl+Z", "\x1a", {26}},
        {"Ctrl+\\ is Ctrl+Break", "\x1c", {KeyBreak}},
        {"Ctrl+@ has no character", "\0"sv, {0, 3}},

        // ESC alone and Alt+character.
        {"ESC alone", "\x1b", {27}},
        {"ESC twice", "\x1b\x1b", {27, 27}},
        {"Alt+N", "\x1bn", {0, 49}},
        {"Alt+Shift+N", "\x1bN", {0, 49}},
        {"Alt+M", "\x1bm", {0, 50}},
        {"Alt+Q", "\x1bq", {0, 16}},
        {"Alt+A", "\x1b" "a", {0, 30}},
        {"Alt+Z", "\x1bz", {0, 44}},
        {"Alt+1", "\x1b" "1", {0, 120}},
        {"Alt+9", "\x1b" "9", {0, 128}},
        {"Alt+0", "\x1b" "0", {0, 129}},
        {"Alt+-", "\x1b-", {0, 130}},
        {"Alt+=", "\x1b=", {0, 131}},
        {"Alt+Enter", "\x1b\r", {0, 28}},
        {"Alt+Backspace", "\x1b\x7f", {0, 14}},
        {"ESC and a space: no Alt form", "\x1b ", {27, ' '}},
        {"ESC and Ctrl+\\", "\x1b\x1c", {27, KeyBreak}},
        {"ESC and Ctrl+@", "\x1b\0"sv, {27, 0, 3}},
        {"ESC and a UTF-8 character", "\x1b\xc3\x9f", {27, 225}},
        {"ESC before a sequence", "\x1b\x1b[A", {27, 0, 72}},

        // Cursor and editing keys, plain.
        {"Up", "\x1b[A", {0, 72}},
        {"Down", "\x1b[B", {0, 80}},
        {"Right", "\x1b[C", {0, 77}},
        {"Left", "\x1b[D", {0, 75}},
        {"Home", "\x1b[H", {0, 71}},
        {"End", "\x1b[F", {0, 79}},
        {"Up, application mode", "\x1bOA", {0, 72}},
        {"Down, application mode", "\x1bOB", {0, 80}},
        {"Right, application mode", "\x1bOC", {0, 77}},
        {"Left, application mode", "\x1bOD", {0, 75}},
        {"Home, application mode", "\x1bOH", {0, 71}},
        {"End, application mode", "\x1bOF", {0, 79}},
        {"Home as 1~", "\x1b[1~", {0, 71}},
        {"Home as 7~", "\x1b[7~", {0, 71}},
        {"End as 4~", "\x1b[4~", {0, 79}},
        {"End as 8~", "\x1b[8~", {0, 79}},
        {"Ins", "\x1b[2~", {0, 82}},
        {"Del", "\x1b[3~", {0, 83}},
        {"PgUp", "\x1b[5~", {0, 73}},
        {"PgDn", "\x1b[6~", {0, 81}},
        {"Shift+Tab", "\x1b[Z", {0, 15}},

        // Function keys, plain.
        {"F1", "\x1bOP", {0, 59}},
        {"F2", "\x1bOQ", {0, 60}},
        {"F3", "\x1bOR", {0, 61}},
        {"F4", "\x1bOS", {0, 62}},
        {"F1 as 11~", "\x1b[11~", {0, 59}},
        {"F2 as 12~", "\x1b[12~", {0, 60}},
        {"F3 as 13~", "\x1b[13~", {0, 61}},
        {"F4 as 14~", "\x1b[14~", {0, 62}},
        {"F5", "\x1b[15~", {0, 63}},
        {"F6", "\x1b[17~", {0, 64}},
        {"F7", "\x1b[18~", {0, 65}},
        {"F8", "\x1b[19~", {0, 66}},
        {"F9", "\x1b[20~", {0, 67}},
        {"F10", "\x1b[21~", {0, 68}},
        {"F11", "\x1b[23~", {0, 133}},
        {"F12", "\x1b[24~", {0, 134}},
        {"F1, Linux console", "\x1b[[A", {0, 59}},
        {"F2, Linux console", "\x1b[[B", {0, 60}},
        {"F3, Linux console", "\x1b[[C", {0, 61}},
        {"F4, Linux console", "\x1b[[D", {0, 62}},
        {"F5, Linux console", "\x1b[[E", {0, 63}},
        {"Shift+F3, Linux console", "\x1b[25~", {0, 86}},
        {"Shift+F10, Linux console", "\x1b[34~", {0, 93}},

        // Shifted: function keys change, arrows keep their plain codes.
        {"Shift+F1", "\x1b[1;2P", {0, 84}},
        {"Shift+F4", "\x1b[1;2S", {0, 87}},
        {"Shift+F5", "\x1b[15;2~", {0, 88}},
        {"Shift+F10", "\x1b[21;2~", {0, 93}},
        {"Shift+F11", "\x1b[23;2~", {0, 135}},
        {"Shift+F12", "\x1b[24;2~", {0, 136}},
        {"Shift+Up", "\x1b[1;2A", {0, 72}},
        {"Shift+Left", "\x1b[1;2D", {0, 75}},
        {"Shift+End", "\x1b[1;2F", {0, 79}},
        {"Shift+Del", "\x1b[3;2~", {0, 83}},
        {"Shift+F1, old form", "\x1bO2P", {0, 84}},

        // Ctrl.
        {"Ctrl+F1", "\x1b[1;5P", {0, 94}},
        {"Ctrl+F10", "\x1b[21;5~", {0, 103}},
        {"Ctrl+F11", "\x1b[23;5~", {0, 137}},
        {"Ctrl+F12", "\x1b[24;5~", {0, 138}},
        {"Ctrl+Left", "\x1b[1;5D", {0, 115}},
        {"Ctrl+Right", "\x1b[1;5C", {0, 116}},
        {"Ctrl+End", "\x1b[1;5F", {0, 117}},
        {"Ctrl+PgDn", "\x1b[6;5~", {0, 118}},
        {"Ctrl+Home", "\x1b[1;5H", {0, 119}},
        {"Ctrl+PgUp", "\x1b[5;5~", {0, 132}},
        {"Ctrl+Up", "\x1b[1;5A", {0, 141}},
        {"Ctrl+Down", "\x1b[1;5B", {0, 145}},
        {"Ctrl+Ins", "\x1b[2;5~", {0, 146}},
        {"Ctrl+Del", "\x1b[3;5~", {0, 147}},
        {"Ctrl+Up, old form", "\x1bO5A", {0, 141}},
        {"Ctrl+Shift+Up is Ctrl+Up", "\x1b[1;6A", {0, 141}},

        // Alt.
        {"Alt+F1", "\x1b[1;3P", {0, 104}},
        {"Alt+F10", "\x1b[21;3~", {0, 113}},
        {"Alt+F11", "\x1b[23;3~", {0, 139}},
        {"Alt+F12", "\x1b[24;3~", {0, 140}},
        {"Alt+Home", "\x1b[1;3H", {0, 151}},
        {"Alt+Up", "\x1b[1;3A", {0, 152}},
        {"Alt+PgUp", "\x1b[5;3~", {0, 153}},
        {"Alt+Left", "\x1b[1;3D", {0, 155}},
        {"Alt+Right", "\x1b[1;3C", {0, 157}},
        {"Alt+End", "\x1b[1;3F", {0, 159}},
        {"Alt+Down", "\x1b[1;3B", {0, 160}},
        {"Alt+PgDn", "\x1b[6;3~", {0, 161}},
        {"Alt+Ins", "\x1b[2;3~", {0, 162}},
        {"Alt+Del", "\x1b[3;3~", {0, 163}},
        {"Alt+Shift+Up is Alt+Up", "\x1b[1;4A", {0, 152}},
        {"Ctrl+Alt+Up is Alt+Up", "\x1b[1;7A", {0, 152}},
        {"Meta+Up is Alt+Up", "\x1b[1;9A", {0, 152}},

        // The keypad in application mode types its characters.
        {"keypad +", "\x1bOk", {'+'}},
        {"keypad -", "\x1bOm", {'-'}},
        {"keypad 0", "\x1bOp", {'0'}},
        {"keypad 9", "\x1bOy", {'9'}},
        {"keypad Enter", "\x1bOM", {13}},

        // UTF-8 input becomes CP437.
        {"sharp s", "\xc3\x9f", {225}},
        {"u umlaut", "\xc3\xbc", {129}},
        {"e acute", "\xc3\xa9", {130}},
        {"no-break space", "\xc2\xa0", {255}},
        {"light shade", "\xe2\x96\x91", {176}},
        {"full block", "\xe2\x96\x88", {219}},
        {"right angle is a character, not Ctrl+Break", "\xe2\x88\x9f", {28}},
        {"among letters", "a\xc3\x9f" "b", {'a', 225, 'b'}},
        {"euro sign: not in CP437, a key all the same", "a\xe2\x82\xac" "b", {'a', KeyUnmapped, 'b'}},
        {"emoji: not in CP437, a key all the same", "\xf0\x9f\x98\x80", {KeyUnmapped}},
        {"C1 control", "\xc2\x85", {}},
        {"stray continuation", "\x80" "a", {'a'}},
        {"byte never in UTF-8", "\xff" "a", {'a'}},
        {"overlong slash", "\xc0\xaf", {}},
        {"overlong three bytes", "\xe0\x80\xaf", {}},
        {"surrogate", "\xed\xa0\x80", {}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}},
        {"lead byte cut short by a letter", "\xc3" "a", {'a'}},
        {"lead byte cut short by a sequence", "\xe2\x96\x1b[A", {0, 72}},

        // CP437 input is taken as it is.
        {"CP437 sharp s", "\xe1", {225}, Cp437},
        {"CP437 0x80", "\x80", {128}, Cp437},
        {"CP437 0xFF", "\xff", {255}, Cp437},
        {"CP437 takes UTF-8 bytes singly", "\xc3\x9f", {195, 159}, Cp437},
        {"CP437 Up", "\x1b[A", {0, 72}, Cp437},

        // Unknown sequences are dropped whole.
        {"unknown number", "\x1b[99~" "a", {'a'}},
        {"huge number", "\x1b[123456~" "a", {'a'}},
        {"huge number that wraps 16 bits to Del", "\x1b[65539~" "a", {'a'}},
        {"unknown final", "\x1b[1;5X" "a", {'a'}},
        {"keypad 5 (no PC code)", "\x1b[E", {}},
        {"unknown SS3 final", "\x1bOZ", {}},
        {"device attributes answer", "\x1b[?1;2c" "a", {'a'}},
        {"paste bracket", "\x1b[200~" "a", {'a'}},
        {"mouse report", "\x1b[<0;10;5M" "a", {'a'}},
        {"focus report", "\x1b[I\x1b[O", {}},
        {"too many parameters", "\x1b[1;2;3;4;5A" "a", {'a'}},
        {"three parameters", "\x1b[1;2;3~", {}},
        {"intermediate byte", "\x1b[2 q" "a", {'a'}},
        {"unknown Linux console key", "\x1b[[Z", {}},
        {"Linux console form with a number", "\x1b[[1A" "a", {'a'}},
        {"tilde without number", "\x1b[~", {}},

        // Broken sequences: nothing of them leaks, what breaks them counts.
        {"ESC restarts a sequence", "\x1b[1;\x1b[B", {0, 80}},
        {"UTF-8 character ends a sequence", "\x1b[1\xc3\x9f", {225}},
        {"Ctrl+\\ ends a sequence and still breaks", "\x1b[1\x1c", {KeyBreak}},
        {"Enter ends a sequence: what follows is keys again", "\x1bO\r" "P", {13, 'P'}},
        {"Backspace ends a sequence", "\x1b[\x7f" "A", {8, 'A'}},
    };
    return cases;
}

// Feeds the bytes; after each one (when settle) or at the end, the line goes quiet.
Keys Decode(KeyDecoder& decoder, std::string_view bytes, bool settleAtEnd) {
    Keys keys;
    KeyCode step[MaxKeysPerStep];
    for (char c : bytes) {
        int n = DecodeByte(decoder, static_cast<uint8_t>(c), step);
        EXPECT_LE(n, MaxKeysPerStep);
        keys.insert(keys.end(), step, step + n);
    }
    if (settleAtEnd) {
        int n = DecodeTimeout(decoder, step);
        keys.insert(keys.end(), step, step + n);
    }
    return keys;
}

TEST(KeyDecoder, EachSequenceGivesItsKeysAndLeavesNothingBehind) {
    for (const KeyCase& c : KeyCases()) {
        SCOPED_TRACE(c.Name);
        KeyDecoder decoder;
        ResetKeyDecoder(decoder, c.Encoding);
        EXPECT_EQ(Decode(decoder, c.Bytes, true), c.Expected);
        EXPECT_EQ(DecoderWaiting(decoder), DecoderWait::Idle);
        // Whatever follows is a key of its own again.
        EXPECT_EQ(Decode(decoder, "z", false), Keys{'z'});
    }
}

TEST(KeyDecoder, ABegunSequenceWaitsOnlyTheTimeoutAndIsThenTheKeysTyped) {
    struct Pending {
        std::string_view Bytes;
        DecoderWait Wait;
        Keys AtTimeout;  // what a quiet line makes of it
    };
    const Pending cases[] = {
        {"", DecoderWait::Idle, {}},
        {"\x1b", DecoderWait::EscapeTimeout, {27}},
        {"\x1b[", DecoderWait::EscapeTimeout, {0, 26}},  // Alt+[
        {"\x1bO", DecoderWait::EscapeTimeout, {0, 24}},  // Alt+O
        {"\x1b[+-<>", DecoderWait::EscapeTimeout, {0, 26, '+', '-', '<', '>'}},
        {"\x1bO+", DecoderWait::EscapeTimeout, {0, 24, '+'}},
        {"\x1b[1;5", DecoderWait::EscapeTimeout, {0, 26, '1', ';', '5'}},
        {"\x1b[[", DecoderWait::EscapeTimeout, {0, 26, '['}},
        {"\x1b[?1", DecoderWait::EscapeTimeout, {0, 26, '?', '1'}},
        // No terminal sends such a sequence: what is beyond the kept bytes is lost.
        {"\x1b[123456789", DecoderWait::EscapeTimeout, {0, 26, '1', '2', '3', '4', '5', '6'}},
        // A UTF-8 character waits: the next byte that does not fit ends it anyway.
        {"\xe2\x96", DecoderWait::Sequence, {}},
    };
    for (const Pending& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.Bytes)));
        KeyDecoder decoder;
        ResetKeyDecoder(decoder, Utf8);
        EXPECT_EQ(Decode(decoder, c.Bytes, false), Keys{});
        EXPECT_EQ(DecoderWaiting(decoder), c.Wait);
        KeyCode step[MaxKeysPerStep];
        int n = DecodeTimeout(decoder, step);
        EXPECT_EQ(Keys(step, step + n), c.AtTimeout);
        EXPECT_EQ(DecoderWaiting(decoder), c.Wait == DecoderWait::Sequence ? c.Wait : DecoderWait::Idle);
        // Keys again after it (a UTF-8 character cut short gives nothing).
        EXPECT_EQ(Decode(decoder, "+", false), Keys{'+'});
    }
    // Without a timeout between, a sequence split anywhere is one key.
    KeyDecoder decoder;
    ResetKeyDecoder(decoder, Utf8);
    Decode(decoder, "\x1b[1;5", false);
    EXPECT_EQ(Decode(decoder, "A", true), (Keys{0, 141}));
}

// Random bytes, rich in the bytes of sequences, with quiet moments between:
// a 0 is always followed by a scan code, so no key without a character is
// ever cut in two or made up from stray bytes.
TEST(KeyDecoder, GarbageNeverYieldsAHalfKey) {
    const uint8_t alphabet[] = {0x1B, '[', 'O', '1', '2', '3', '5', ';', '~', 'A', 'P', 'Z', '?', ' ',
                                'a', 0x00, 0x7F, 0xC3, 0x9F, 0xE2, 0x96, 0xF0, 0xFF, 0x80};
    std::mt19937 random(20240611);
    for (OutputEncoding encoding : {Utf8, Cp437}) {
        KeyDecoder decoder;
        ResetKeyDecoder(decoder, encoding);
        Keys keys;
        KeyCode step[MaxKeysPerStep];
        for (int i = 0; i < 200000; ++i) {
            int n = 0;
            if (random() % 16 == 0) n = DecodeTimeout(decoder, step);
            else n = DecodeByte(decoder, alphabet[random() % sizeof alphabet], step);
            ASSERT_LE(n, MaxKeysPerStep);
            keys.insert(keys.end(), step, step + n);
        }
        for (std::size_t k = 0; k < keys.size(); ++k) {
            ASSERT_TRUE(keys[k] <= 255 || keys[k] == KeyBreak) << keys[k];
            if (keys[k] != 0) continue;
            ASSERT_LT(k + 1, keys.size());
            ++k;
            ASSERT_TRUE(keys[k] >= 1 && keys[k] <= 165) << "scan code " << keys[k];
        }
    }
}

// ----------------------------------------------------- through the console

void StartConsole(OutputEncoding encoding = Utf8, int escapeTimeoutMs = 50) {
    ScriptOptions options;
    options.Encoding = encoding;
    options.EscapeTimeoutMs = escapeTimeoutMs;
    StartScriptedConsole(options);
}

Keys WaitKeys(std::size_t count) {
    Keys keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(WaitKey());
    return keys;
}

// True when the program would now wait for input the script does not have.
bool NoKeyLeft() {
    try {
        WaitKey();
        return false;
    } catch (const ScriptExhausted&) {
        return true;
    }
}

bool HasBreak(const Keys& keys) {
    for (KeyCode k : keys)
        if (k == KeyBreak) return true;
    return false;
}

// How the bytes of one case are cut into reads, and when each read arrives.
using Reads = std::vector<std::pair<std::string, int64_t>>;

void ExpectSameKeys(const KeyCase& c, const Reads& reads, const char* how) {
    SCOPED_TRACE(how);
    StartConsole(c.Encoding);
    for (const auto& [bytes, at] : reads) ScriptBytes(bytes, at);
    EXPECT_EQ(WaitKeys(c.Expected.size()), c.Expected);
    EXPECT_TRUE(NoKeyLeft());
}

TEST(KeyDecoderConsole, SplitReadsGiveTheSameKeys) {
    for (const KeyCase& c : KeyCases()) {
        if (HasBreak(c.Expected)) continue;  // Ctrl+Break ends the program: below
        SCOPED_TRACE(c.Name);
        const std::string bytes(c.Bytes);

        Reads whole = {{bytes, 0}};
        ExpectSameKeys(c, whole, "in one read");

        Reads single;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            single.push_back({bytes.substr(i, 1), static_cast<int64_t>(i)});
        ExpectSameKeys(c, single, "a byte per read, 1 ms apart");

        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE("cut after byte " + std::to_string(cut));
            ExpectSameKeys(c, {{bytes.substr(0, cut), 0}, {bytes.substr(cut), 10}}, "two reads, 10 ms apart");

            // A pause gives up an ESC or a begun sequence; only a UTF-8
            // character waits on for its rest.
            KeyDecoder first;
            ResetKeyDecoder(first, c.Encoding);
            Decode(first, bytes.substr(0, cut), false);
            if (DecoderWaiting(first) != DecoderWait::EscapeTimeout)
                ExpectSameKeys(c, {{bytes.substr(0, cut), 0}, {bytes.substr(cut), 10000}}, "two reads, 10 s apart");
        }
    }
}

struct TimedCase {
    const char* Name;
    Reads Input;
    Keys Expected;
    int64_t ClockAfter;           // when the last key is known; -1: not checked
    int EscapeTimeoutMs = 50;     // 200 is what a pipe or socket gets
    int PauseFirst = 0;           // the program pauses this long before its first WaitKey
};

TEST(KeyDecoderConsole, EscapeTiming) {
    const TimedCase cases[] = {
        {"ESC alone is the ESC key once 50 ms pass", {{"\x1b", 0}}, {27}, 50},
        {"ESC alone on a line waits 200 ms", {{"\x1b", 0}}, {27}, 200, 200},
        {"ESC and x 10 ms later is Alt+X", {{"\x1b", 0}, {"x", 10}}, {0, 45}, 10},
        {"ESC and x 60 ms later are two keys", {{"\x1b", 0}, {"x", 60}}, {27, 'x'}, 60},
        {"on a line ESC and x 150 ms later are Alt+X", {{"\x1b", 0}, {"x", 150}}, {0, 45}, 150, 200},
        {"ESC [ and A 40 ms later is Up", {{"\x1b[", 0}, {"A", 40}}, {0, 72}, 40},
        {"ESC [ and A 60 ms later are Alt+[ and A", {{"\x1b[", 0}, {"A", 60}}, {0, 26, 'A'}, 60},
        {"ESC O, then volume keys long after: Alt+O and the keys",
         {{"\x1bO", 0}, {"+", 5000}, {"-<>", 6000}}, {0, 24, '+', '-', '<', '>'}, 6000},
        {"ESC [ then + at once: Alt+[ and + once 50 ms pass", {{"\x1b[+", 0}}, {0, 26, '+'}, 50},
        {"the wait counts from the last byte of the sequence",
         {{"\x1b", 0}, {"[", 40}, {"1", 80}, {";", 120}, {"5", 160}, {"A", 200}}, {0, 141}, 200},
        {"ESC [ [, a long pause, B: Alt+[, [ and B", {{"\x1b[[", 0}, {"B", 3000}}, {0, 26, '[', 'B'}, 3000},
        {"on a line ESC [ and A 150 ms later is Up", {{"\x1b[", 0}, {"A", 150}}, {0, 72}, 150, 200},
        {"on a line ESC [ and A 250 ms later are Alt+[ and A", {{"\x1b[", 0}, {"A", 250}}, {0, 26, 'A'}, 250, 200},
        {"ESC, a pause, then [A are three keys", {{"\x1b", 0}, {"[A", 100}}, {27, '[', 'A'}, 100},
        {"ESC ESC: the second waits its own timeout", {{"\x1b", 0}, {"\x1b", 30}}, {27, 27}, 80},
        {"a UTF-8 character split by a pause", {{"\xc3", 0}, {"\x9f", 1000}}, {225}, 1000},
        {"ESC just before a pause ends waits on into WaitKey", {{"\x1b", 90}}, {27}, 140, 50, 100},
        {"ESC during a pause, x after it: Alt+X", {{"\x1b", 90}, {"x", 120}}, {0, 45}, 120, 50, 100},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartConsole(Utf8, c.EscapeTimeoutMs);
        for (const auto& [bytes, at] : c.Input) ScriptBytes(bytes, at);
        if (c.PauseFirst > 0) Pause(c.PauseFirst);
        EXPECT_EQ(WaitKeys(c.Expected.size()), c.Expected);
        if (c.ClockAfter >= 0) {
            EXPECT_EQ(ScriptClock(), c.ClockAfter);
        }
        EXPECT_TRUE(NoKeyLeft());
    }
}

// A line slow to take output: every write costs 100 ms on the clock, and
// what is typed meanwhile waits in the input buffer until it is read.
struct SlowLine {
    int64_t Clock;
    std::vector<std::pair<std::string, int64_t>> Input;  // bytes and when they arrive
    std::size_t Next;
};
SlowLine Line;

int ReadSlowLine(uint8_t* buffer, int capacity, int timeoutMs) {
    if (Line.Next == Line.Input.size()) {
        if (timeoutMs < 0) throw ScriptExhausted{};
        Line.Clock += timeoutMs;
        return ReadTimedOut;
    }
    const auto& [bytes, at] = Line.Input[Line.Next];
    if (at > Line.Clock) {
        if (timeoutMs >= 0 && Line.Clock + timeoutMs < at) {
            Line.Clock += timeoutMs;
            return ReadTimedOut;
        }
        Line.Clock = at;
    }
    int n = static_cast<int>(bytes.size()) < capacity ? static_cast<int>(bytes.size()) : capacity;
    std::copy_n(bytes.begin(), n, buffer);
    ++Line.Next;
    return n;
}

const Device SlowLineDevice = {
    ReadSlowLine,
    [](const uint8_t*, std::size_t) { Line.Clock += 100; return 0; },
    [] { return Line.Clock; },
    [] { return false; },
    [](int* columns, int* rows) { *columns = ScreenColumns; *rows = ScreenRows; },
    [] {},
    [](const char*, bool) {},
    [](int status) -> void { throw ProgramExit{status}; },
    Utf8,
    50,
};

// A sequence split after its ESC, its rest arriving while the program was
// busy writing: the rest is in by the time the ESC's wait is over, so it
// must be looked at before the ESC counts as a key of its own.
TEST(KeyDecoderConsole, BytesWaitingWhenTheEscapeTimeoutEndsAreReadFirst) {
    Line = {0, {{"\x1b", 100}, {"OQ", 110}}, 0};
    const char* argv[] = {"tarifex"};
    SetupConsole(SlowLineDevice, 1, argv);
    Pause(1);  // the first update takes until 100, the ESC comes, the pause ends at 101
    WriteChar('x');
    EXPECT_EQ(WaitKeys(2), (Keys{0, 60}));  // this update takes until 201
}

// The same for a begun sequence: its rest, in while a write went on, is
// looked at before the sequence is given up.
TEST(KeyDecoderConsole, TheRestOfASequenceWaitingWhenItsTimeoutEndsIsReadFirst) {
    Line = {0, {{"\x1b[1;", 100}, {"5A", 110}}, 0};
    const char* argv[] = {"tarifex"};
    SetupConsole(SlowLineDevice, 1, argv);
    Pause(1);
    WriteChar('x');
    EXPECT_EQ(WaitKeys(2), (Keys{0, 141}));
}

TEST(KeyDecoderConsole, KeysTypedBeforeWaitKeyComeFirstInOrder) {
    StartConsole();
    ScriptBytes("ab", 0);
    ScriptBytes("\x1b[A", 10);
    ScriptBytes("\x1bOQ" "c", 20);
    ScriptBytes("d", 150);
    Pause(100);
    ASSERT_EQ(ScriptClock(), 100);
    // All typed during the pause: each comes at once, the scan codes too.
    EXPECT_EQ(WaitKeys(7), (Keys{'a', 'b', 0, 72, 0, 60, 'c'}));
    EXPECT_EQ(ScriptClock(), 100);
    EXPECT_EQ(WaitKey(), 'd');
    EXPECT_EQ(ScriptClock(), 150);
}

TEST(KeyDecoderConsole, CtrlBackslashIsCtrlBreakWhereverItIsTyped) {
    const std::string_view inputs[] = {"\x1c", "ab\x1c", "\x1b\x1c", "\x1b[1\x1c"};
    for (std::string_view input : inputs) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        StartConsole();
        ScriptBytes(input, 0);
        int status = -1;
        try {
            WaitKey();
        } catch (const ProgramExit& exit) {
            status = exit.Status;
        }
        EXPECT_EQ(status, BreakExitStatus);
    }
}

}  // namespace

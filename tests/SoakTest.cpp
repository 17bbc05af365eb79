// A soak of the whole program: over a hundred thousand seeded random keys,
// from the intro on, through the scripted device. The test keeps its own
// small model of where the program stands (screen, modem type, volume),
// worked out from the keys alone, and each time the program waits for the
// next key it checks the whole screen against it: the main menu identical
// on every pass, the credits one page per key, the volume within its
// bounds, every fee and profit as the exact reference computes it. Every
// 32nd time, and after each resize, the output fed to an emulated terminal
// must show that screen too.
//
// The hooks: the scripted device throws ScriptExhausted from Read when the
// program waits for a key and the script is empty, before it changes
// anything. A device that wraps that Read catches it, checks, scripts the
// next turn (one key mostly; a burst, a storm, a split key now and then)
// and reads again, so the program runs on, its stack untouched. The same
// device wraps Write: the program sends its screen at each wait for a key,
// so the keys within one turn are checked as they go too.
//
// TARIFEX_SOAK_SEED replaces the seed, TARIFEX_SOAK_KEYS the count of keys.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calculator/InsiderCode.h"
#include "console/Console.h"
#include "console/Cp437.h"
#include "console/ScriptedDevice.h"
#include "shell/Program.h"
#include "support/ExactReal.h"
#include "support/ScreenFixture.h"
#include "support/VtermScreen.h"

namespace {

// ---- What the test knows of the program, written down independently --------

constexpr int TypeMax[8] = {50, 100, 100, 100, 100, 150, 300, 300};
constexpr int TypeFactor[8] = {20, 12, 11, 10, 9, 8, 4, 2};

enum class Where : uint8_t { Menu, Modem, VolumeStart, Volume, Credits1, Credits2, Credits3, Contact, Farewell, Broken };
constexpr int WhereCount = 10;
constexpr const char* WhereName[WhereCount] = {"main menu", "modem type", "volume (no table yet)", "volume",
                                               "credits 1", "credits 2", "credits 3", "contact",
                                               "farewell", "Ctrl+Break"};

struct Model {
    Where At = Where::Menu;
    int Type = 0;  // 0-7
    int Volume = 0;
};

struct Counts {
    long Keys = 0;        // key presses sent (a burst of five is five)
    long Codes = 0;       // codes they give the program (an extended key is two)
    long Reads = 0;       // turns: what the test scripted at one wait
    long CheckPoints = 0; // reads after which the screen was checked
    long Checks = 0;      // single invariants checked
    long FeeTexts = 0;    // fee and profit texts among them
    long Passes[WhereCount] = {};  // keys handled by each screen; entries for the ends
    long Runs = 0, Farewells = 0, Breaks = 0, IntroBreaks = 0, Resizes = 0;
    long AtMax = 0, AtZero = 0;    // volume checks at either bound
    long TerminalChecks = 0;       // times the emulated terminal was compared with the screen
    long WriteFailures = 0;        // runs ended by the run-time error report
    long KeysAlone = 0;            // keys checked on their own: the only key of their turn
    long Presented = 0;            // screens sent within a turn, checked against its codes
    long Between = 0;              // among them, those before the turn's last code
    long OutputBytes = 0;
    bool ByteSent[256] = {};
};
Counts Stats;

// Applies one code the way the screens are described to take it.
void Apply(Model& m, uint8_t code) {
    switch (m.At) {
        case Where::Menu:
            if (code == '1') m.At = Where::Modem;
            else if (code == '2') m.At = Where::Credits1;
            else if (code == '3') m.At = Where::Contact;
            else if (code == '4') m.At = Where::Farewell;
            break;
        case Where::Modem:
            if (code >= '1' && code <= '8') {
                m.Type = code - '1';
                m.Volume = 0;
                m.At = Where::VolumeStart;
            }
            break;
        case Where::VolumeStart:
        case Where::Volume:
            if (code == '+') m.Volume += 1;
            if (code == '-') m.Volume -= 1;
            if (code == '>') m.Volume += 10;
            if (code == '<') m.Volume -= 10;
            if (m.Volume < 0) m.Volume = 0;
            if (m.Volume > TypeMax[m.Type]) m.Volume = TypeMax[m.Type];
            m.At = code == 27 ? Where::Menu : Where::Volume;
            break;
        case Where::Credits1: m.At = Where::Credits2; break;
        case Where::Credits2: m.At = Where::Credits3; break;
        case Where::Credits3: m.At = Where::Menu; break;
        case Where::Contact: m.At = Where::Menu; break;
        case Where::Farewell:
        case Where::Broken: break;
    }
}

// PC BIOS scan codes of the keys without a character: plain, Shift, Ctrl, Alt.
struct ScanRow {
    uint8_t Form[4];
};
enum PcKey { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del };
constexpr ScanRow Scan[] = {
    {{59, 84, 94, 104}},  {{60, 85, 95, 105}},  {{61, 86, 96, 106}},  {{62, 87, 97, 107}},
    {{63, 88, 98, 108}},  {{64, 89, 99, 109}},  {{65, 90, 100, 110}}, {{66, 91, 101, 111}},
    {{67, 92, 102, 112}}, {{68, 93, 103, 113}}, {{133, 135, 137, 139}}, {{134, 136, 138, 140}},
    {{72, 72, 141, 152}}, {{80, 80, 145, 160}}, {{77, 77, 116, 157}}, {{75, 75, 115, 155}},
    {{71, 71, 119, 151}}, {{79, 79, 117, 159}}, {{73, 73, 132, 153}}, {{81, 81, 118, 161}},
    {{82, 82, 146, 162}}, {{83, 83, 147, 163}},
};

// The form an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8)
// gives on a PC keyboard: Alt (or Meta) over Ctrl over Shift.
int FormOf(int modifier) {
    if (modifier <= 1) return 0;
    int bits = modifier - 1;
    if (bits & (2 | 8)) return 3;
    if (bits & 4) return 2;
    if (bits & 1) return 1;
    return 0;
}

// Alt and a character of the US keyboard: its scan code, 0 for none.
constexpr auto AltScan = [] {
    std::array<uint8_t, 128> t{};
    auto row = [&t](const char* plain, const char* shifted, int first) {
        for (int i = 0; plain[i] != '\0'; ++i) {
            t[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(first + i);
            t[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
        }
    };
    row("1234567890-=", "!@#$%^&*()_+", 120);
    row("qwertyuiop[]", "QWERTYUIOP{}", 16);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 30);
    row("\\", "|", 43);
    row("zxcvbnm,./", "ZXCVBNM<>?", 44);
    t['\r'] = 28;
    t['\t'] = 165;
    t[0x08] = t[0x7F] = 14;
    return t;
}();

// ---- Keys as bytes, with the codes they must give ---------------------------

constexpr uint16_t BreakCode = 0x100;

// How the decoder stands after a key's bytes when nothing follows them.
enum class After : uint8_t {
    Clean,     // between keys
    Escape,    // an ESC or a begun escape sequence: settled once the escape timeout has passed
    Sequence,  // a UTF-8 character begun: only a byte that does not fit ends it
};

struct Key {
    std::string Bytes;
    std::vector<uint16_t> Codes;
    After Then = After::Clean;
};

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

// One byte typed between keys.
Key ByteKey(uint8_t b, bool utf8) {
    Key k{std::string(1, static_cast<char>(b)), {}, After::Clean};
    if (b == 0x00) k.Codes = {0, 3};
    else if (b == 0x08 || b == 0x7F) k.Codes = {8};
    else if (b == 0x1B) { k.Codes = {27}; k.Then = After::Escape; }
    else if (b == 0x1C) k.Codes = {BreakCode};
    else if (b < 0x80 || !utf8) k.Codes = {b};
    else if (b >= 0xC2 && b <= 0xF4) k.Then = After::Sequence;  // a lead byte alone
    // else a continuation byte or one never valid in UTF-8: no key
    return k;
}


// Extended keys as terminals send them, plain or modified.
Key ExtendedKey(std::mt19937_64& rng) {
    static const char CsiFinal[] = {'A', 'B', 'C', 'D', 'H', 'F'};
    static const PcKey CsiKey[] = {Up, Down, Right, Left, Home, End};
    static const int Tilde[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    static const PcKey TildeKey[] = {Home, Ins, Del, End, PgUp, PgDn, Home, End, F1, F2,
                                     F3,   F4,  F5,  F6,  F7,   F8,   F9,   F10, F11, F12};
    static const int LinuxShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift+F3 to Shift+F10
    static const char* Keypad = "*+,-./0123456789";                        // ESC O j to ESC O y
    const int modifier = 1 + static_cast<int>(rng() % 16);
    const bool modified = rng() % 2 == 0;
    const int form = modified ? FormOf(modifier) : 0;
    char text[32];
    auto scanKey = [&](PcKey key, int f) { return Key{text, {0, Scan[key].Form[f]}, After::Clean}; };
    switch (rng() % 9) {
        case 0: {  // cursor keys, CSI
            int i = static_cast<int>(rng() % 6);
            if (modified) std::snprintf(text, sizeof text, "\x1b[1;%d%c", modifier, CsiFinal[i]);
            else std::snprintf(text, sizeof text, "\x1b[%c", CsiFinal[i]);
            return scanKey(CsiKey[i], form);
        }
        case 1: {  // cursor keys, SS3
            int i = static_cast<int>(rng() % 6);
            if (modified) std::snprintf(text, sizeof text, "\x1bO%d%c", modifier, CsiFinal[i]);
            else std::snprintf(text, sizeof text, "\x1bO%c", CsiFinal[i]);
            return scanKey(CsiKey[i], form);
        }
        case 2: {  // F1-F4, SS3
            int i = static_cast<int>(rng() % 4);
            if (modified) std::snprintf(text, sizeof text, "\x1bO%d%c", modifier, 'P' + i);
            else std::snprintf(text, sizeof text, "\x1bO%c", 'P' + i);
            return scanKey(static_cast<PcKey>(F1 + i), form);
        }
        case 3: {  // F1-F4, CSI with a modifier
            int i = static_cast<int>(rng() % 4);
            std::snprintf(text, sizeof text, "\x1b[1;%d%c", modifier, 'P' + i);
            return scanKey(static_cast<PcKey>(F1 + i), FormOf(modifier));
        }
        case 4:
        case 5: {  // ESC [ n ~ and ESC [ n ; m ~
            int i = static_cast<int>(rng() % 20);
            if (modified) std::snprintf(text, sizeof text, "\x1b[%d;%d~", Tilde[i], modifier);
            else std::snprintf(text, sizeof text, "\x1b[%d~", Tilde[i]);
            return scanKey(TildeKey[i], form);
        }
        case 6: {  // the Linux console: F1-F5 and Shift+F3 to Shift+F10
            if (rng() % 2 == 0) {
                int i = static_cast<int>(rng() % 5);
                std::snprintf(text, sizeof text, "\x1b[[%c", 'A' + i);
                return scanKey(static_cast<PcKey>(F1 + i), 0);
            }
            int i = static_cast<int>(rng() % 8);
            std::snprintf(text, sizeof text, "\x1b[%d~", LinuxShifted[i]);
            return scanKey(static_cast<PcKey>(F3 + i), 1);
        }
        case 7: {  // the keypad in application mode gives characters
            int i = static_cast<int>(rng() % 18);
            if (i < 16) {
                std::snprintf(text, sizeof text, "\x1bO%c", 'j' + i);
                return Key{text, {static_cast<uint8_t>(Keypad[i])}, After::Clean};
            }
            return i == 16 ? Key{"\x1bOM", {'\r'}, After::Clean} : Key{"\x1bOX", {'='}, After::Clean};
        }
        default:
            return Key{"\x1b[Z", {0, 15}, After::Clean};  // Shift+Tab
    }
}

// ESC and a character: Alt and that key, or, where the PC has none, ESC and
// the character on its own.
Key AltKey(std::mt19937_64& rng) {
    uint8_t c;
    do c = static_cast<uint8_t>(rng() % 128);
    while (c == 0x1B || c == 0x1C || c == '[' || c == 'O');
    Key k{std::string("\x1b") + static_cast<char>(c), {}, After::Clean};
    if (AltScan[c] != 0) k.Codes = {0, AltScan[c]};
    else {
        k.Codes = {27};
        Key alone = ByteKey(c, true);
        k.Codes.insert(k.Codes.end(), alone.Codes.begin(), alone.Codes.end());
    }
    return k;
}

// Whole sequences that stand for no key: swallowed, nothing comes out.
Key UnknownSequence(std::mt19937_64& rng) {
    static const char* Known[] = {"\x1b[?25h", "\x1b[99~",  "\x1b[22~",       "\x1b[1;2;3A", "\x1b[99999999999~",
                                  "\x1b[ q",   "\x1bOZ",    "\x1b[[F",        "\x1b[0~",     "\x1b[1;5;7;9;11A",
                                  "\x1b[M",    "\x1bO1;5A", "\x1b[>0;276;0c", "\x1b[200~",   "\x1b[35~"};
    return Key{Known[rng() % (sizeof Known / sizeof Known[0])], {}, After::Clean};
}

// Sequences cut short. An escape sequence is given up once the escape
// timeout passes: ESC and its next character are that character's Alt key
// (Alt+[ or Alt+O), the bytes after them keys of their own. A UTF-8
// character waits for more, and only a byte that does not fit ends it.
Key TruncatedSequence(std::mt19937_64& rng, bool utf8) {
    static const char* Escapes[] = {"\x1b[", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1bO", "\x1bO5",
                                    "\x1b[[", "\x1b[?", "\x1b[?25", "\x1b[ ", "\x1b[15;"};
    static const char* Utf8Starts[] = {"\xE2", "\xE2\x96", "\xF0\x9F\x98", "\xC3", "\xF4\x8F"};
    if (utf8 && rng() % 3 == 0) return Key{Utf8Starts[rng() % 5], {}, After::Sequence};
    Key k{Escapes[rng() % (sizeof Escapes / sizeof Escapes[0])], {}, After::Escape};
    k.Codes = {0, AltScan[static_cast<uint8_t>(k.Bytes[1])]};
    for (std::size_t i = 2; i < k.Bytes.size(); ++i) k.Codes.push_back(static_cast<uint8_t>(k.Bytes[i]));
    return k;
}

// Any key, as a random typist (or line noise) would send it.
Key AnyKey(std::mt19937_64& rng, bool utf8, bool controlFirst) {
    for (;;) {
        const int kind = static_cast<int>(rng() % 100);
        Key k;
        if (kind < 35) {
            uint8_t b = static_cast<uint8_t>(rng() % 256);
            if (b == 0x1C) continue;  // Ctrl+Break has its own, rarer turn
            k = ByteKey(b, utf8);
        } else if (kind < 45) {
            k = ByteKey(static_cast<uint8_t>(32 + rng() % 95), utf8);
        } else if (kind < 53) {
            // A character beyond ASCII: in UTF-8 the glyph, in CP437 the byte.
            uint8_t c;
            do c = static_cast<uint8_t>(1 + rng() % 255);
            while (c >= 0x20 && c < 0x7F);
            if (utf8) k = Key{EncodeUtf8(Cp437ToUnicode[c]), {c}, After::Clean};
            else k = ByteKey(c, false);
            if (!utf8 && (c == 0x1B || c == 0x1C)) continue;
        } else if (kind < 75) {
            k = ExtendedKey(rng);
        } else if (kind < 87) {
            k = AltKey(rng);
        } else if (kind < 92) {
            k = UnknownSequence(rng);
        } else if (kind < 96) {
            k = TruncatedSequence(rng, utf8);
        } else if (kind < 99) {
            k = ByteKey(0x1B, utf8);
        } else {
            k = Key{"\x1b\x1b", {27, 27}, After::Escape};
        }
        if (controlFirst && !IsControl(static_cast<uint8_t>(k.Bytes[0]))) continue;
        return k;
    }
}

Key Plain(char c) { return Key{std::string(1, c), {static_cast<uint8_t>(c)}, After::Clean}; }

// ---- One read's worth or a few: what the test scripts at each wait ----------

struct Event {
    enum Kind : uint8_t { Bytes, Resize, Break, Close } What;
    std::string Data;
    int64_t Delay;  // after the previous event
    int Columns = 0, Rows = 0;
};

struct Turn {
    std::vector<Event> Events;
    std::vector<uint16_t> Codes;
    int Keys = 0;
    bool Breaks = false;        // ends the program with Ctrl+Break before any of its keys count
    After Then = After::Clean;  // the decoder after the turn
    std::string Kind;
};

struct Phase {
    const char* Name;
    OutputEncoding Encoding;
    std::vector<std::string> Arguments;
    bool Insider;  // the profit column, as the first argument decides it
    int EscapeTimeoutMs;
};

const std::string Code = TARIFEX_INSIDER_CODE;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const Phase Phases[] = {
    {"UTF-8, no argument", OutputEncoding::Utf8, {}, false, 50},
    {"UTF-8, the insider code", OutputEncoding::Utf8, {Code}, true, 50},
    {"CP437, the insider code and another argument", OutputEncoding::Cp437, {Code, "x"}, true, 25},
    {"CP437, the code in lower case", OutputEncoding::Cp437, {Lower(Code)}, false, 50},
    {"UTF-8, a blank argument before the code", OutputEncoding::Utf8, {" ", Code}, true, 100},
    {"CP437, the code with one more character", OutputEncoding::Cp437, {Code + "!"}, false, 50},
};

// ---- The run ----------------------------------------------------------------

struct PhaseDone {};
struct SoakAbort {};

struct Reference {
    bool Have = false;
    Screen Shown;
};

struct State {
    std::mt19937_64 Rng;
    uint64_t Seed;
    const Phase* Current;
    bool Utf8;
    long Budget;    // keys for this phase
    long PhaseKeys;
    Model Expect;
    After Decoder = After::Clean;
    bool EndAllowed = false;
    Screen LastChecked;
    // The terminal that the program's output is fed to, and its size.
    int TermColumns = 80, TermRows = 25;
    int PendingColumns = 0, PendingRows = 0;  // a resize scripted, not yet fed
    bool TermOff = false;                     // too large to emulate: off until the next run
    bool WritesFail = false;                  // every write fails from now on, until the next run
    int WriteErrorCode = 0;                   // the exit status that failure must give
    std::vector<std::string> History;  // the last turns, for a failure report
    std::vector<Model> Passes;         // the model after each code of the turn, the start first
    std::size_t PassAt = 0;            // the last of them that the program has sent
    // The screens as first seen, each checked against its fixture then.
    Reference Menu, Modem, VolumeStart, VolumeZero[2], Credits[3], Contact, Farewell;
};
State S;

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[8];
    for (unsigned char c : bytes) {
        if (c >= 0x21 && c < 0x7F) out += static_cast<char>(c);
        else { std::snprintf(b, sizeof b, "<%02X>", c); out += b; }
    }
    return out;
}

std::string Describe(const Model& m) {
    std::ostringstream out;
    out << WhereName[static_cast<int>(m.At)];
    if (m.At == Where::VolumeStart || m.At == Where::Volume) out << ", type " << m.Type + 1 << ", " << m.Volume << " MB";
    return out.str();
}

[[noreturn]] void Fail(const std::string& what) {
    std::ostringstream out;
    out << what << "\nseed " << S.Seed << " (TARIFEX_SOAK_SEED=" << S.Seed << " repeats it), phase \""
        << S.Current->Name << "\", key " << S.PhaseKeys << " of the phase, " << Stats.Keys
        << " in all\nexpected: " << Describe(S.Expect) << "\nlast turns, oldest first:\n";
    for (const std::string& line : S.History) out << "  " << line << "\n";
    ADD_FAILURE() << out.str();
    throw SoakAbort{};
}


bool SameScreen(const Screen& want, const Screen& have) {
    return std::memcmp(want.Cells, have.Cells, sizeof want.Cells) == 0 && want.CursorColumn == have.CursorColumn &&
           want.CursorRow == have.CursorRow && want.Colours == have.Colours;
}

// The first time a screen is seen it must match its fixture; every later
// time it must be identical to that first one.
void CheckAgainst(Reference& ref, const char* fixture, const Screen& have) {
    ++Stats.Checks;
    if (!ref.Have) {
        ::testing::AssertionResult match = ScreenMatches(have, LoadFixture(fixture));
        if (!match) Fail(std::string("the screen differs from ") + fixture + ":\n" + match.message());
        ref.Shown = have;
        ref.Have = true;
        return;
    }
    if (!SameScreen(ref.Shown, have))
        Fail(std::string("the screen differs from the first one seen (") + fixture + "):\n" +
             ScreenDifferences(ref.Shown, have));
}

// ---- The independent reference for the fee table ---------------------------

using reference::Exact;
using reference::Integer;

Exact Rounded(const Exact& value) { return reference::ValueOf(reference::Nearest(value)); }

std::string ReferenceText(SixByteReal amount) {
    const Exact value = reference::ValueOf(amount);
    const Exact scaled =
        value < Integer(64) ? Rounded(value / Integer(10)) : Rounded(Rounded(value / Integer(100)) * Integer(10));
    const uint64_t n = reference::RoundHalfUp(scaled * Integer(1000));
    char text[32];
    std::snprintf(text, sizeof text, "%02llu.%02llu", static_cast<unsigned long long>(n / 100),
                  static_cast<unsigned long long>(n % 100));
    return text;
}

struct TableTexts {
    char Fee[9][6];
    char Profit[9][6];
};

// Every step an exact fraction rounded to the nearest SixByteReal, as in the
// fee schedule test; computed once per upload time.
const TableTexts& ReferenceTable(int uploadTime) {
    static std::array<std::optional<TableTexts>, 1201> cache;
    std::optional<TableTexts>& entry = cache.at(static_cast<std::size_t>(uploadTime));
    if (entry) return *entry;
    static const char* MultiplierText[9] = {"3", "2.8", "2.7", "2.5", "2.4", "2.2", "2.1", "1.9", "1.8"};
    static const Exact rate = Rounded(reference::Decimal("0.23"));
    const Exact cost = Rounded(Rounded(Integer(uploadTime) / Integer(12)) * rate);
    const Exact costAndTen = Rounded(cost + Integer(10));
    TableTexts t{};
    for (int month = 0; month < 9; ++month) {
        const Exact multiplier = Rounded(reference::Decimal(MultiplierText[month]));
        const Exact fee = Rounded(Rounded(cost * multiplier) + Integer(30));
        const std::string feeText = ReferenceText(reference::Nearest(fee));
        const std::string profitText = ReferenceText(reference::Nearest(fee - costAndTen));
        if (feeText.size() != 5 || profitText.size() != 5) Fail("reference amount not five characters: " + feeText);
        std::memcpy(t.Fee[month], feeText.c_str(), 6);
        std::memcpy(t.Profit[month], profitText.c_str(), 6);
    }
    entry = t;
    return *entry;
}

void Put(Screen& screen, int column, int row, const char* text) {
    for (int i = 0; text[i] != '\0'; ++i) screen.Cells[row - 1][column - 1 + i].Char = static_cast<uint8_t>(text[i]);
}

// The volume screen at volume 0 with the model's number and the amounts of
// the reference for its type and volume put in.
void BuildVolumeScreen(const Model& m, const Screen& zero, Screen& want) {
    want = zero;
    char number[8];
    std::snprintf(number, sizeof number, "%4d", m.Volume);
    Put(want, 36, 7, number);
    const TableTexts& texts = ReferenceTable(TypeFactor[m.Type] * m.Volume);
    for (int month = 0; month < 9; ++month) {
        Put(want, 45, 11 + month, texts.Fee[month]);
        if (S.Current->Insider) Put(want, 60, 11 + month, texts.Profit[month]);
    }
}

// The volume screen for the model's type and volume: the screen at volume 0
// (checked against its fixture) with the number and the eighteen amounts
// put in from the reference.
void CheckVolumeScreen(const Screen& have) {
    const bool insider = S.Current->Insider;
    Reference& zero = S.VolumeZero[insider ? 1 : 0];
    // The number in the box, read off the screen.
    ++Stats.Checks;
    int shown = 0, digits = 0;
    for (int column = 36; column <= 40; ++column) {
        uint8_t c = have.Cells[6][column - 1].Char;
        if (c >= '0' && c <= '9') { shown = shown * 10 + (c - '0'); ++digits; }
    }
    if (digits == 0 || shown < 0 || shown > TypeMax[S.Expect.Type])
        Fail("the volume box shows " + ScreenRowText(have, 7) + ", outside 0 to " +
             std::to_string(TypeMax[S.Expect.Type]));
    if (shown != S.Expect.Volume)
        Fail("the volume box shows " + std::to_string(shown) + ", the keys give " + std::to_string(S.Expect.Volume));
    if (shown == 0) ++Stats.AtZero;
    if (shown == TypeMax[S.Expect.Type]) ++Stats.AtMax;

    if (!zero.Have) {
        if (S.Expect.Volume != 0) {
            // First seen at another volume: this screen with 0 and the
            // amounts of volume 0 put in must be the volume-0 fixture, and
            // becomes the pattern.
            Screen atZero = have;
            Put(atZero, 36, 7, "   0");
            const TableTexts& base = ReferenceTable(0);
            for (int month = 0; month < 9; ++month) {
                Put(atZero, 45, 11 + month, base.Fee[month]);
                if (insider) Put(atZero, 60, 11 + month, base.Profit[month]);
            }
            CheckAgainst(zero, insider ? "volume-zero-insider.screen" : "volume-zero.screen", atZero);
        } else {
            CheckAgainst(zero, insider ? "volume-zero-insider.screen" : "volume-zero.screen", have);
            return;
        }
    }
    Screen want;
    BuildVolumeScreen(S.Expect, zero.Shown, want);
    Stats.FeeTexts += insider ? 18 : 9;
    Stats.Checks += insider ? 18 : 9;
    if (!SameScreen(want, have)) Fail("the volume screen differs:\n" + ScreenDifferences(want, have));
}

// What the program sent since the last look goes to the emulated terminal,
// which must then show the screen: every character, the colours (of a blank
// only the background, which is all a terminal shows of it) and the cursor.
// A resize reaches the terminal where the program read it: a turn's resize
// comes before its keys, so before all the output of that turn.
void FeedTerminal() {
    if (S.PendingColumns != 0) {
        S.TermColumns = S.PendingColumns;
        S.TermRows = S.PendingRows;
        S.PendingColumns = S.PendingRows = 0;
        if (S.TermColumns > 300 || S.TermRows > 120) S.TermOff = true;
        if (!S.TermOff) VtermResize(S.TermColumns, S.TermRows);
    }
    Stats.OutputBytes += static_cast<long>(ScriptedOutput().size());
    if (!S.TermOff) VtermFeed(ScriptedOutput());
    ClearScriptedOutput();
}

void CheckTerminal(const Screen& model) {
    if (S.TermOff || S.WritesFail || S.TermColumns < ScreenColumns || S.TermRows < ScreenRows) return;
    ++Stats.TerminalChecks;
    ++Stats.Checks;
    const Screen shown = VtermShownScreen();
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const Cell& want = model.Cells[row][column];
            const Cell& have = shown.Cells[row][column];
            const bool blank = want.Char == ' ' || want.Char == 0;
            const bool same = blank ? (have.Char == ' ' && BackgroundOf(have.Colours) == BackgroundOf(want.Colours))
                                    : have == want;
            if (!same) {
                Screen wanted = model;
                Fail("the terminal shows another screen at " + std::to_string(column + 1) + "," +
                     std::to_string(row + 1) + " (" + std::to_string(S.TermColumns) + "x" +
                     std::to_string(S.TermRows) + "):\n" + ScreenDifferences(wanted, shown));
            }
        }
    if (shown.CursorColumn != model.CursorColumn || shown.CursorRow != model.CursorRow || !VtermCursorVisible())
        Fail("the terminal's cursor stands at " + std::to_string(shown.CursorColumn) + "," +
             std::to_string(shown.CursorRow) + (VtermCursorVisible() ? "" : ", hidden"));
}

// The screen the model says the program shows, as checked before; none
// for a screen not seen yet.
const Screen* ExpectedScreen(const Model& m, Screen& scratch) {
    auto known = [](const Reference& ref) { return ref.Have ? &ref.Shown : nullptr; };
    switch (m.At) {
        case Where::Menu: return known(S.Menu);
        case Where::Modem: return known(S.Modem);
        case Where::VolumeStart: return known(S.VolumeStart);
        case Where::Volume: {
            const Reference& zero = S.VolumeZero[S.Current->Insider ? 1 : 0];
            if (!zero.Have) return nullptr;
            BuildVolumeScreen(m, zero.Shown, scratch);
            return &scratch;
        }
        case Where::Credits1: return known(S.Credits[0]);
        case Where::Credits2: return known(S.Credits[1]);
        case Where::Credits3: return known(S.Credits[2]);
        case Where::Contact: return known(S.Contact);
        case Where::Farewell: return known(S.Farewell);
        case Where::Broken: return nullptr;
    }
    return nullptr;
}

// Between two waits of the test the program may handle several codes (a
// burst, the two codes of an extended key) and sends the screen at each
// wait for a key where it changed. Every screen it sends then must be the
// one that a prefix of those codes leads to, in their order.
void CheckPresented() {
    const Screen& have = ConsoleScreen();
    Screen scratch;
    for (std::size_t k = S.PassAt; k < S.Passes.size(); ++k) {
        const Screen* want = ExpectedScreen(S.Passes[k], scratch);
        if (want == nullptr) return;  // not seen yet: checked at the next wait instead
        if (SameScreen(*want, have)) {
            S.PassAt = k;
            ++Stats.Presented;
            if (k + 1 < S.Passes.size()) ++Stats.Between;
            ++Stats.Checks;
            return;
        }
    }
    Fail("the program sends a screen that no prefix of the turn's keys leads to:\n" +
         ScreenDifferences(S.LastChecked, have));
}

void CheckScreen() {
    const Screen& have = ConsoleScreen();
    const bool resized = S.PendingColumns != 0;
    FeedTerminal();
    if (resized || Stats.CheckPoints % 32 == 0) CheckTerminal(have);
    ++Stats.CheckPoints;
    switch (S.Expect.At) {
        case Where::Menu: CheckAgainst(S.Menu, "main-menu.screen", have); break;
        case Where::Modem: CheckAgainst(S.Modem, "modem-type.screen", have); break;
        case Where::VolumeStart: CheckAgainst(S.VolumeStart, "volume-start.screen", have); break;
        case Where::Volume: CheckVolumeScreen(have); break;
        case Where::Credits1: CheckAgainst(S.Credits[0], "credits-page1.screen", have); break;
        case Where::Credits2: CheckAgainst(S.Credits[1], "credits-page2.screen", have); break;
        case Where::Credits3: CheckAgainst(S.Credits[2], "credits-page3.screen", have); break;
        case Where::Contact: CheckAgainst(S.Contact, "contact.screen", have); break;
        case Where::Farewell:
        case Where::Broken: Fail("the program waits for a key, but the keys sent should have ended it");
    }
    S.LastChecked = have;
}

// ---- Choosing the next turn -------------------------------------------------

bool Chance(int inThousand) { return static_cast<int>(S.Rng() % 1000) < inThousand; }

// The next key, biased by the screen so that every screen gets its share.
Key NextKey(const Model& m, bool controlFirst) {
    std::mt19937_64& rng = S.Rng;
    if (!controlFirst) {
        const int roll = static_cast<int>(rng() % 1000);
        switch (m.At) {
            case Where::Menu:
                if (roll < 300) return Plain('1');
                if (roll < 420) return Plain('2');
                if (roll < 500) return Plain('3');
                if (roll < 501) { S.EndAllowed = true; return Plain('4'); }
                break;
            case Where::Modem:
                if (roll < 450) return Plain(static_cast<char>('1' + rng() % 8));
                break;
            case Where::VolumeStart:
            case Where::Volume:
                if (roll < 8) return ByteKey(0x1B, S.Utf8);
                if (roll < 750) {
                    // Up more often than down on some visits, so that the
                    // maximum is reached too.
                    static const char Steps[] = "++-->><<>>>>++";
                    char step = Steps[rng() % 14];
                    if (m.Volume == 0 && rng() % 2 == 0) step = '>';
                    if (rng() % 10 == 0) {
                        if (step == '+') return Key{"\x1bOk", {'+'}, After::Clean};
                        if (step == '-') return Key{"\x1bOm", {'-'}, After::Clean};
                        if (step == '>') return Key{"\x1bOS", {0, '>'}, After::Clean};  // F4
                        return Key{"\x1b[12~", {0, '<'}, After::Clean};                   // F2
                    }
                    return Plain(step);
                }
                break;
            default: break;
        }
    }
    return AnyKey(rng, S.Utf8, controlFirst);
}

void AddBytes(Turn& t, const std::string& bytes, int64_t delay) { t.Events.push_back({Event::Bytes, bytes, delay}); }

void AddKey(Turn& t, const Key& k) {
    t.Codes.insert(t.Codes.end(), k.Codes.begin(), k.Codes.end());
    ++t.Keys;
    t.Then = k.Then;
}

// Where the model stands after these codes, for biasing the keys after them.
Model ModelAfter(Model m, const std::vector<uint16_t>& codes) {
    for (uint16_t c : codes)
        if (c != BreakCode) Apply(m, static_cast<uint8_t>(c));
    return m;
}

Turn MakeTurn() {
    std::mt19937_64& rng = S.Rng;
    Turn t;
    const bool controlFirst = S.Decoder == After::Sequence;
    const int64_t gap = 1 + static_cast<int64_t>(rng() % 300);
    const int timeout = S.Current->EscapeTimeoutMs;
    if (Chance(5)) {  // the terminal resizes first; the screen must not change
        static const int Sizes[][2] = {{80, 25}, {100, 40}, {40, 12}, {132, 50}, {80, 24},
                                       {79, 25}, {1, 1},    {250, 90}, {65535, 65535}};
        const auto& size = Sizes[rng() % 9];
        t.Events.push_back({Event::Resize, {}, gap, size[0], size[1]});
    }
    const int kind = static_cast<int>(rng() % 1000);
    if (kind < 3) {
        // Ctrl+Break: from outside, as a closed line, or typed in a burst;
        // the keys around it in that read are discarded.
        t.Breaks = true;
        t.Kind = "Ctrl+Break";
        const int how = static_cast<int>(rng() % 3);
        if (how == 0) t.Events.push_back({Event::Break, {}, gap});
        else if (how == 1) t.Events.push_back({Event::Close, {}, gap});
        else {
            std::string burst;
            const int before = static_cast<int>(rng() % 3), after = static_cast<int>(rng() % 3);
            for (int i = 0; i < before; ++i) {
                Key k = NextKey(S.Expect, controlFirst && i == 0);
                burst += k.Then == After::Clean ? k.Bytes : "\r";
            }
            burst += '\x1c';
            for (int i = 0; i < after; ++i) burst += NextKey(S.Expect, false).Bytes;
            AddBytes(t, burst, gap);
            t.Keys = before + 1 + after;
        }
        return t;
    }
    const bool storm = kind == 999 && rng() % 2 == 0;
    if (kind < 45 || storm) {
        // A burst of keys in one read, or now and then a storm of hundreds,
        // more than one read takes: none of them may be lost.
        t.Kind = storm ? "storm" : "burst";
        const int count = storm ? 100 + static_cast<int>(rng() % 500) : 2 + static_cast<int>(rng() % 7);
        std::string burst;
        Model m = S.Expect;
        for (int i = 0; i < count; ++i) {
            Key k = NextKey(m, controlFirst && i == 0);
            // Only the last key may leave the decoder waiting; in a storm
            // none gives more codes than it has bytes, so that no read can
            // bring more keys than the console holds.
            if ((i + 1 < count && k.Then != After::Clean) || (storm && k.Codes.size() > k.Bytes.size()))
                k = Plain(i == 0 && controlFirst ? '\r' : 'x');
            Model after = ModelAfter(m, k.Codes);
            if (after.At == Where::Farewell && !S.EndAllowed) {  // a long burst would hardly ever pass
                k = Plain(i == 0 && controlFirst ? '\r' : 'x');
                after = ModelAfter(m, k.Codes);
            }
            m = after;
            burst += k.Bytes;
            AddKey(t, k);
            if (m.At == Where::Farewell) break;
        }
        AddBytes(t, burst, gap);
        return t;
    }
    Key k = NextKey(S.Expect, controlFirst);
    if (kind < 85 && k.Bytes.size() >= 2) {
        // One key in two reads; after an ESC or inside an escape sequence
        // the rest comes within the escape timeout, inside a UTF-8
        // character at any time.
        // Between the two a resize may come, or a Ctrl+Break that ends the
        // program before the key is complete.
        t.Kind = "split";
        const std::size_t at = 1 + rng() % (k.Bytes.size() - 1);
        const bool escape = k.Bytes[0] == '\x1b';
        const int64_t delay = escape ? static_cast<int64_t>(rng() % timeout) : static_cast<int64_t>(rng() % 1000);
        AddBytes(t, k.Bytes.substr(0, at), gap);
        if (Chance(10)) {
            t.Events.push_back({Event::Break, {}, delay});
            t.Breaks = true;
            t.Keys = 1;
            t.Kind = "split by Ctrl+Break";
            return t;
        }
        if (Chance(30)) t.Events.push_back({Event::Resize, {}, 0, 100 + static_cast<int>(rng() % 3), 30});
        AddBytes(t, k.Bytes.substr(at), delay);
        AddKey(t, k);
        return t;
    }
    if (kind < 105) {
        // A lone ESC, then after more than the escape timeout another key.
        t.Kind = "ESC, pause, key";
        const Key esc = ByteKey(0x1B, S.Utf8);
        AddBytes(t, esc.Bytes, gap);
        AddKey(t, esc);
        const Key next = NextKey(ModelAfter(S.Expect, t.Codes), false);
        AddBytes(t, next.Bytes, timeout + 1 + static_cast<int64_t>(rng() % 500));
        AddKey(t, next);
        return t;
    }
    t.Kind = "key";
    AddBytes(t, k.Bytes, gap);
    AddKey(t, k);
    return t;
}

// The codes of a turn applied to the model; a Ctrl+Break among them, or a
// "4" at the main menu, ends the program there. With count, every code
// handled is counted for the screen that handles it.
Model Outcome(const Model& from, const Turn& t, bool count) {
    Model m = from;
    if (t.Breaks) {
        m.At = Where::Broken;
        return m;
    }
    for (uint16_t code : t.Codes) {
        if (code == BreakCode) {
            m.At = Where::Broken;
            return m;
        }
        if (count) ++Stats.Passes[static_cast<int>(m.At)];
        Apply(m, static_cast<uint8_t>(code));
        if (m.At == Where::Farewell) return m;
    }
    return m;
}

void Schedule(const Turn& t, int64_t at) {
    for (const Event& e : t.Events) {
        at += e.Delay;
        switch (e.What) {
            case Event::Bytes:
                ScriptBytes(e.Data, at);
                for (unsigned char c : e.Data) Stats.ByteSent[c] = true;
                break;
            case Event::Resize:
                ScriptResize(e.Columns, e.Rows, at);
                S.PendingColumns = e.Columns;
                S.PendingRows = e.Rows;
                ++Stats.Resizes;
                break;
            case Event::Break: ScriptBreak(at); break;
            case Event::Close: ScriptClose(at); break;
        }
    }
}

std::string Summary(const Turn& t) {
    std::string line = t.Kind + ":";
    for (const Event& e : t.Events) {
        if (e.What == Event::Bytes) line += " \"" + Hex(e.Data) + "\" +" + std::to_string(e.Delay) + " ms";
        else if (e.What == Event::Resize) line += " resize " + std::to_string(e.Columns) + "x" + std::to_string(e.Rows);
        else line += e.What == Event::Break ? " break" : " close";
    }
    line += " ->";
    for (uint16_t c : t.Codes) {
        line += ' ';
        line += std::to_string(c);
    }
    return line;
}

// The next turn and where it leaves the model. A turn that would end the
// program with "4" is only sent when chosen as such, now and then.
// During the intro nothing reads keys, so a turn typed then must neither
// end the program nor hold more keys than the console keeps (a storm would:
// the console holds 256 codes and drops what comes beyond them).
Turn ChooseTurn(Model& next, bool intro) {
    for (int tries = 0;; ++tries) {
        S.EndAllowed = false;
        Turn t = MakeTurn();
        next = Outcome(S.Expect, t, false);
        const bool fitsIntro = next.At != Where::Broken && t.Codes.size() <= 64;
        if ((next.At != Where::Farewell || S.EndAllowed) && (!intro || fitsIntro)) return t;
        if (tries > 100) Fail("no turn found that keeps the program running");
    }
}

void Commit(const Turn& t, const Model& next, int64_t at, bool intro) {
    Outcome(S.Expect, t, true);
    Stats.Keys += t.Keys;
    if (t.Keys == 1) ++Stats.KeysAlone;
    S.PhaseKeys += t.Keys;
    Stats.Codes += static_cast<long>(t.Codes.size());
    ++Stats.Reads;
    // A Ctrl+Break writes "^C" on its own, and the intro is no wait.
    S.Passes.clear();
    S.PassAt = 0;
    if (!t.Breaks && !intro) {
        Model m = S.Expect;
        S.Passes.push_back(m);
        for (uint16_t code : t.Codes) {
            Apply(m, static_cast<uint8_t>(code));
            S.Passes.push_back(m);
            if (m.At == Where::Farewell) break;
        }
    }
    S.Expect = next;
    S.Decoder = t.Then;
    if (S.History.size() == 12) S.History.erase(S.History.begin());
    S.History.push_back(Summary(t) + "   => " + Describe(next));
    Schedule(t, at);
}

// The program waits for a key and the script is empty: check the screen,
// then script the next turn. Now and then the output starts failing
// instead, as a line that went away: the next write must end the program
// with the run-time error report.
void OnIdle() {
    CheckScreen();
    if (S.PhaseKeys >= S.Budget) throw PhaseDone{};
    if (!S.WritesFail && Chance(1)) {
        static const int Errors[][2] = {{EIO, WriteErrorDeviceGone}, {EPIPE, WriteErrorDeviceGone},
                                        {ENOSPC, WriteErrorDiskFull}, {EINVAL, WriteErrorOther}};
        const auto& error = Errors[S.Rng() % 4];
        FailScriptedWrites(error[0]);
        S.WriteErrorCode = error[1];
        S.WritesFail = true;
    }
    Model next;
    const Turn t = ChooseTurn(next, false);
    Commit(t, next, ScriptClock(), false);
}

int SoakWrite(const uint8_t* bytes, std::size_t count) {
    if (!S.Passes.empty() && !S.WritesFail) CheckPresented();
    return TheScriptedDevice().Write(bytes, count);
}

int SoakRead(uint8_t* buffer, int capacity, int timeoutMs) {
    for (;;) {
        try {
            return TheScriptedDevice().Read(buffer, capacity, timeoutMs);
        } catch (const ScriptExhausted&) {
            OnIdle();
        }
    }
}

// The program ended: it must have been the farewell or Ctrl+Break the model
// expects, with the screen that goes with it and the terminal given back.
void CheckEnd(int status) {
    ++Stats.CheckPoints;
    Stats.Checks += 3;
    if (S.WritesFail && status == S.WriteErrorCode) {
        // "Runtime error NNN at XXXX:XXXX." and a line end; the first half
        // names the update that failed: a key wait, a pause, the end or a
        // repaint.
        const std::string& report = ScriptedReport();
        unsigned code = 0, place = 0, count = 0;
        char end[4] = {};
        if (report.size() != 33 ||
            std::sscanf(report.c_str(), "Runtime error %3u at %4X:%4X%3c", &code, &place, &count, end) != 4 ||
            static_cast<int>(code) != status ||
            std::string(end, 3) != ".\r\n" || place < PlaceWaitKey || place > PlaceRepaint)
            Fail("the run-time error report reads \"" + Hex(report) + "\"");
        if (ScriptedRestores() != 1) Fail("the terminal was given back " + std::to_string(ScriptedRestores()) + " times");
        ++Stats.WriteFailures;
        return;
    }
    if (!ScriptedReport().empty()) Fail("run-time error report: " + ScriptedReport());
    if (ScriptedRestores() != 1) Fail("the terminal was given back " + std::to_string(ScriptedRestores()) + " times");
    const Screen& have = ConsoleScreen();
    FeedTerminal();
    CheckTerminal(have);
    if (S.Expect.At == Where::Farewell) {
        if (status != 0) Fail("the farewell ended with status " + std::to_string(status));
        CheckAgainst(S.Farewell, "farewell.screen", have);
        ++Stats.Farewells;
        ++Stats.Passes[static_cast<int>(Where::Farewell)];
    } else if (S.Expect.At == Where::Broken) {
        if (status != BreakExitStatus) Fail("Ctrl+Break ended with status " + std::to_string(status));
        // "^C" and a line end at the cursor of the screen that waited.
        Screen want = S.LastChecked;
        Cell* cell = &want.Cells[want.CursorRow - 1][want.CursorColumn - 1];
        cell[0] = {'^', want.Colours};
        cell[1] = {'C', want.Colours};
        want.CursorColumn = 1;
        want.CursorRow = static_cast<int16_t>(want.CursorRow + 1);
        if (!SameScreen(want, have)) Fail("the screen after Ctrl+Break differs:\n" + ScreenDifferences(want, have));
        ++Stats.Breaks;
        ++Stats.Passes[static_cast<int>(Where::Broken)];
    } else {
        Fail("the program ended with status " + std::to_string(status) + " where the keys do not end it");
    }
}

Device SoakDevice;

// One run of the program from the intro, until it ends or the phase's keys
// are spent. Returns false once they are.
bool RunOnce() {
    ScriptOptions options;
    options.Encoding = S.Current->Encoding;
    options.EscapeTimeoutMs = S.Current->EscapeTimeoutMs;
    ResetScript(options);
    SoakDevice = TheScriptedDevice();
    SoakDevice.Read = SoakRead;
    SoakDevice.Write = SoakWrite;
    S.Passes.clear();
    std::vector<const char*> argv{"tarifex"};
    for (const std::string& a : S.Current->Arguments) argv.push_back(a.c_str());
    SetupConsole(SoakDevice, static_cast<int>(argv.size()), argv.data());
    S.Expect = Model{};
    S.Decoder = After::Clean;
    VtermStart(ScreenColumns, ScreenRows, S.Current->Encoding);
    S.TermColumns = ScreenColumns;
    S.TermRows = ScreenRows;
    S.PendingColumns = S.PendingRows = 0;
    S.TermOff = false;
    ++Stats.Runs;
    // Now and then keys typed during the intro, which the menu then reads,
    // or a Ctrl+Break while the title bar slides.
    S.WritesFail = false;
    bool introBreak = false;
    if (Chance(40)) {
        introBreak = true;
        ScriptBreak(static_cast<int64_t>(S.Rng() % 2500));
    } else if (Chance(150)) {
        Model next;
        const Turn t = ChooseTurn(next, true);
        Commit(t, next, static_cast<int64_t>(S.Rng() % 2500), true);
        S.History.back() = "during the intro, " + S.History.back();
    }
    try {
        RunProgram();
    } catch (const ProgramExit& exit) {
        if (introBreak) {
            ++Stats.IntroBreaks;
            if (exit.Status != BreakExitStatus || ScriptedRestores() != 1)
                Fail("Ctrl+Break in the intro ended with status " + std::to_string(exit.Status));
            Stats.Checks += 2;
            return true;
        }
        CheckEnd(exit.Status);
        return true;
    } catch (const PhaseDone&) {
        return false;
    }
    return true;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

TEST(Soak, RandomKeysThroughTheWholeProgramKeepEveryScreenAsTheKeysSay) {
    S = State{};
    Stats = Counts{};
    S.Seed = EnvNumber("TARIFEX_SOAK_SEED", 20261222);
    const long totalKeys = static_cast<long>(EnvNumber("TARIFEX_SOAK_KEYS", 102000));
    const int phaseCount = static_cast<int>(sizeof Phases / sizeof Phases[0]);
    const auto started = std::chrono::steady_clock::now();
    try {
        for (int p = 0; p < phaseCount; ++p) {
            S.Current = &Phases[p];
            S.Utf8 = Phases[p].Encoding == OutputEncoding::Utf8;
            S.Rng.seed(S.Seed * 1000003u + static_cast<uint64_t>(p));
            S.Budget = (totalKeys + phaseCount - 1) / phaseCount;
            S.PhaseKeys = 0;
            // Screens depend on the phase only through the insider column.
            S.VolumeZero[0] = S.VolumeZero[1] = Reference{};
            while (RunOnce()) {
            }
        }
    } catch (const SoakAbort&) {
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::ostringstream out;
    out << "soak: seed " << S.Seed << ", " << Stats.Keys << " keys (" << Stats.Codes << " codes) in " << Stats.Reads
        << " turns, " << Stats.KeysAlone << " keys checked on their own, " << Stats.Presented
        << " screens sent checked as they went out (" << Stats.Between << " before a turn's last code); "
        << Stats.Runs << " runs ("
        << Stats.Farewells << " farewells, " << Stats.Breaks << " Ctrl+Breaks, " << Stats.IntroBreaks
        << " in the intro, " << Stats.WriteFailures << " failed writes), " << Stats.Resizes << " resizes\n"
        << "soak: " << Stats.CheckPoints << " screens checked, " << Stats.Checks << " invariants (" << Stats.FeeTexts
        << " fee and profit texts), volume at 0 " << Stats.AtZero << " times, at the maximum " << Stats.AtMax
        << " times; the emulated terminal compared " << Stats.TerminalChecks << " times, fed " << Stats.OutputBytes
        << " bytes; " << seconds << " s\nsoak: codes handled per screen:";
    for (int w = 0; w < WhereCount; ++w) out << " " << WhereName[w] << " " << Stats.Passes[w] << ";";
    int bytes = 0;
    for (bool sent : Stats.ByteSent) bytes += sent;
    out << " byte values sent " << bytes << " of 256\n";
    std::cout << out.str();
    RecordProperty("keys", std::to_string(Stats.Keys));
    RecordProperty("checks", std::to_string(Stats.Checks));
    RecordProperty("seconds", std::to_string(seconds));

    EXPECT_GE(Stats.Keys, totalKeys);
    EXPECT_EQ(bytes, 256);
    for (int w = 0; w < WhereCount; ++w) EXPECT_GT(Stats.Passes[w], 0) << WhereName[w];
    EXPECT_GT(Stats.AtMax, 0);
}

}  // namespace

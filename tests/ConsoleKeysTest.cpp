// The Windows console's key events as PC key codes: events as Windows and
// Wine's console give them (virtual-key, scan code, character, modifiers),
// tested here on any system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/ConsoleKeys.h"

namespace {

// Builds console key events by hand, converts them with ConsoleKeyCodes and compares the bytes
// with expected lists. Key fills in an event, and CodesOf runs the conversion and widens the bytes
// to ints. A single event gives one byte, a 0 followed by a second code, or nothing.
constexpr uint32_t Shift = ShiftPressed, Ctrl = LeftCtrlPressed, Alt = LeftAltPressed;

// The returned count becomes the length of the copy, so room must not exceed the 16 bytes of the
// local array.
std::vector<int> CodesOf(const ConsoleKey& key, int room = 16) {
    uint8_t codes[16];
    int count = ConsoleKeyCodes(key, codes, room);
    return std::vector<int>(codes, codes + count);
}

// Down and Repeat keep ConsoleKey's own defaults, and the table below relies on these meaning one
// press. Tests of releases and repeats change them afterwards.
ConsoleKey Key(uint16_t virtualKey, uint16_t scan, char16_t character, uint32_t controls = 0) {
    ConsoleKey key;
    key.VirtualKey = virtualKey;
    key.ScanCode = scan;
    key.Char = character;
    key.Controls = controls;
    return key;
}

TEST(ConsoleKeys, EachKeyAsThePcGivesIt) {
    struct Case {
        const char* Name;
        ConsoleKey Event;
        std::vector<int> Codes;
    };
    // The second code is often the scan code: F1 has 0x3B, which is 59. Modifiers can replace it,
    // as 84, 94 and 104 show for F1 with Shift, Ctrl and Alt. Right Alt together with left Ctrl
    // counts as AltGr, so the character wins over an Alt code.
    const Case cases[] = {
        {"a", Key(0x41, 0x1E, u'a'), {'a'}},
        {"Shift+A", Key(0x41, 0x1E, u'A', Shift), {'A'}},
        // With processed input off, Ctrl+C is a key like any other.
        {"Ctrl+C", Key(0x43, 0x2E, 3, Ctrl), {3}},
        {"Ctrl+@", Key(0x32, 0x03, 0, Ctrl), {0, 3}},
        {"Esc", Key(0x1B, 0x01, 0x1B), {27}},
        {"Esc from Wine, no character", Key(0x1B, 0x01, 0), {27}},
        {"Enter", Key(0x0D, 0x1C, u'\r'), {13}},
        {"Backspace", Key(0x08, 0x0E, 8), {8}},
        {"Shift+Tab", Key(0x09, 0x0F, u'\t', Shift), {0, 15}},
        {"F1", Key(0x70, 0x3B, 0), {0, 59}},
        {"F4", Key(0x73, 0x3E, 0), {0, 62}},
        {"F10", Key(0x79, 0x44, 0), {0, 68}},
        {"F11: the keyboard's 0x57, the BIOS's 133", Key(0x7A, 0x57, 0), {0, 133}},
        {"F12", Key(0x7B, 0x58, 0), {0, 134}},
        {"Shift+F1", Key(0x70, 0x3B, 0, Shift), {0, 84}},
        {"Ctrl+F1", Key(0x70, 0x3B, 0, Ctrl), {0, 94}},
        {"Alt+F1", Key(0x70, 0x3B, 0, Alt), {0, 104}},
        {"Up", Key(0x26, 0x48, 0, 0x0100), {0, 72}},
        {"Ctrl+Left", Key(0x25, 0x4B, 0, RightCtrlPressed), {0, 115}},
        {"Delete", Key(0x2E, 0x53, 0), {0, 83}},
        {"Alt+N", Key(0x4E, 0x31, u'n', Alt), {0, 49}},
        {"Alt+1", Key(0x31, 0x02, u'1', Alt), {0, 120}},
        {"AltGr+Q on a German keyboard", Key(0x51, 0x10, u'@', RightAltPressed | LeftCtrlPressed), {'@'}},
        {"é", Key(0xDE, 0x28, u'é'), {130}},
        {"a character CP437 lacks", Key(0x45, 0x12, u'€', RightAltPressed | LeftCtrlPressed), {'?'}},
        {"the first half of a pair", Key(0, 0, 0xD83D), {'?'}},
        {"the second half", Key(0, 0, 0xDE00), {}},
        {"Shift alone", Key(0x10, 0x2A, 0, Shift), {}},
        {"Ctrl+Break: the console's event instead", Key(0x03, 0x46, 3, Ctrl), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CodesOf(c.Event), c.Codes) << c.Name;
}

TEST(ConsoleKeys, ReleasesGiveNothingButAnAltComposedCharacter) {
    // Matches the table's first event except for Down, so the empty result can only come from the
    // release.
    ConsoleKey released = Key(0x41, 0x1E, u'a');
    released.Down = false;
    EXPECT_EQ(CodesOf(released), std::vector<int>{});
    // Alt held, 1 3 0 on the keypad: the character comes with Alt's release.
    ConsoleKey composed = Key(0x12, 0x38, u'é');
    // The release above carries a character too and gives nothing, so a character alone is not
    // enough; the key must be Alt.
    composed.Down = false;
    EXPECT_EQ(CodesOf(composed), std::vector<int>{130});
}

TEST(ConsoleKeys, RepeatsAreWholeKeysAsFarAsThereIsRoom) {
    ConsoleKey held = Key(0x26, 0x48, 0);
    held.Repeat = 3;
    EXPECT_EQ(CodesOf(held), (std::vector<int>{0, 72, 0, 72, 0, 72}));
    // Two pairs fill four of the five bytes, and the last one stays unused.
    EXPECT_EQ(CodesOf(held, 5), (std::vector<int>{0, 72, 0, 72}));  // never a 0 without its scan code
    // A count of zero still yields the key once.
    held.Repeat = 0;
    EXPECT_EQ(CodesOf(held), (std::vector<int>{0, 72}));
}

}  // namespace

// A Windows console's key events turned into PC key codes, as the BIOS gives
// them: a character's CP437 code, or 0 and the key's scan code. Plain types
// and the console's documented constants, so that the translation is tested
// on any system.
#pragma once

#include <cstdint>

// A KEY_EVENT_RECORD's fields.
struct ConsoleKey {
    bool Down = true;
    uint16_t Repeat = 1;
    uint16_t VirtualKey = 0;
    uint16_t ScanCode = 0;
    char16_t Char = 0;      // UTF-16 unit, 0 for a key without a character
    uint32_t Controls = 0;  // dwControlKeyState
};

// dwControlKeyState bits.
inline constexpr uint32_t RightAltPressed = 0x0001, LeftAltPressed = 0x0002, RightCtrlPressed = 0x0004,
                          LeftCtrlPressed = 0x0008, ShiftPressed = 0x0010;

// The most codes one event gives per repeat.
inline constexpr int MaxCodesPerConsoleKey = 2;

// Stores the event's codes (room for room bytes, whole keys only: repeats
// that do not fit are dropped) and returns their count. Key releases,
// modifier keys alone and Ctrl+Break (the console's own event) give none.
int ConsoleKeyCodes(const ConsoleKey& key, uint8_t* codes, int room);

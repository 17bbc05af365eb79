#include "windows/ConsoleKeys.h"

#include "console/Cp437.h"
#include "console/KeyDecoder.h"

namespace {

// Virtual-key codes (WinUser.h) of the keys that need more than their character.
enum : uint16_t {
    VkCancel = 0x03, VkBack = 0x08, VkTab = 0x09, VkReturn = 0x0D, VkMenu = 0x12, VkEscape = 0x1B, VkPrior = 0x21, VkNext = 0x22, VkEnd = 0x23, VkHome = 0x24,
    VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28, VkInsert = 0x2D, VkDelete = 0x2E,
    Vk2 = 0x32, VkF1 = 0x70, VkF10 = 0x79, VkF11 = 0x7A, VkF12 = 0x7B,
};

// The BIOS code of a navigation or function key unmodified, 0 for others.
// The console's own scan codes are the keyboard's, which for F11 and F12
// are not the BIOS codes.
uint8_t PlainBiosCode(uint16_t virtualKey) {
    switch (virtualKey) {
        case VkUp: return 72;
        case VkDown: return 80;
        case VkLeft: return 75;
        case VkRight: return 77;
        case VkHome: return 71;
        case VkEnd: return 79;
        case VkPrior: return 73;
        case VkNext: return 81;
        case VkInsert: return 82;
        case VkDelete: return 83;
        case VkF11: return 133;
        case VkF12: return 134;
        default: return virtualKey >= VkF1 && virtualKey <= VkF10 ? static_cast<uint8_t>(59 + virtualKey - VkF1) : 0;
    }
}

// One repeat's codes; 0 for none.
int CodesOnce(const ConsoleKey& key, uint8_t* out) {
    bool shift = (key.Controls & ShiftPressed) != 0;
    bool ctrl = (key.Controls & (LeftCtrlPressed | RightCtrlPressed)) != 0;
    bool alt = (key.Controls & (LeftAltPressed | RightAltPressed)) != 0;
    // AltGr is Ctrl and Alt to the console: with a character it is that character.
    bool altGr = ctrl && alt && key.Char >= 0x20;
    auto scan = [out](uint8_t code) {
        out[0] = 0;
        out[1] = code;
        return 2;
    };
    if (key.VirtualKey == VkCancel) return 0;  // Ctrl+Break: the console's event says it
    if (uint8_t plain = PlainBiosCode(key.VirtualKey); plain != 0) return scan(ModifiedScanCode(plain, shift, ctrl, alt));
    if (key.VirtualKey == VkTab && shift && !ctrl && !alt) return scan(15);
    if (key.VirtualKey == Vk2 && ctrl && !alt && key.Char == 0) return scan(3);  // Ctrl+@
    if (alt && !altGr && key.Char != 0 && key.Char < 0x80) {
        uint8_t code = AltScanCode(static_cast<uint8_t>(key.Char));
        if (code != 0) return scan(code);
    }
    // Wine's console gives these keys no character; Windows' gives the code.
    if (key.Char == 0) {
        switch (key.VirtualKey) {
            case VkEscape: out[0] = 27; return 1;
            case VkReturn: out[0] = 13; return 1;
            case VkBack: out[0] = 8; return 1;
            case VkTab: out[0] = 9; return 1;
            default: return 0;
        }
    }
    if (key.Char >= 0xDC00 && key.Char <= 0xDFFF) return 0;  // the second half of a pair, counted with the first
    if (key.Char < 0x80) {
        out[0] = static_cast<uint8_t>(key.Char);
        return 1;
    }
    // Beyond the first plane or outside CP437: a key no screen gives a meaning to.
    int code = key.Char >= 0xD800 ? -1 : UnicodeToCp437(key.Char);
    out[0] = code > 0 ? static_cast<uint8_t>(code) : static_cast<uint8_t>(KeyUnmapped);
    return 1;
}

}  // namespace

int ConsoleKeyCodes(const ConsoleKey& key, uint8_t* codes, int room) {
    // Alt held while digits are typed on the keypad gives the character
    // with the release of Alt.
    bool composed = !key.Down && key.VirtualKey == VkMenu && key.Char != 0;
    if (!key.Down && !composed) return 0;
    ConsoleKey pressed = key;
    if (composed) pressed.Controls &= ~(LeftAltPressed | RightAltPressed);
    uint8_t once[MaxCodesPerConsoleKey];
    int length = CodesOnce(pressed, once);
    if (length == 0) return 0;
    int count = 0;
    int repeats = key.Repeat == 0 || composed ? 1 : key.Repeat;
    for (int r = 0; r < repeats && count + length <= room; ++r)
        for (int i = 0; i < length; ++i) codes[count++] = once[i];
    return count;
}

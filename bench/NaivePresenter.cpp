/*
 * Turns a screen into terminal bytes: cursor home, the cells row by row, then the final cursor
 * position. The helpers write at the given pointer without a closing zero and return the byte
 * count, by which the caller advances. Nothing checks for room, so the buffer must hold the worst
 * case, 15 bytes a cell.
 */
#include "bench/NaivePresenter.h"

#include <cstdio>
#include <cstring>

namespace {

// Swaps bits 0 and 2, as PC colours keep blue lowest and ANSI red: 4 becomes 1.
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

}  // namespace

// The leading 0 drops the previous bold and blink. Foreground 12 on background 1 gives 0;1;31;44
// for Cp437, otherwise 0;91;44.
std::size_t PutSgr(OutputEncoding encoding, Attribute colours, uint8_t* out) {
    int fg = ForegroundOf(colours);
    char text[32];
    int n;
    if (encoding == OutputEncoding::Cp437)
        n = std::snprintf(text, sizeof text, "\x1b[0%s;3%d;4%d%sm", fg >= 8 ? ";1" : "", AnsiColour(fg & 7),
                          AnsiColour(BackgroundOf(colours)), BlinksOf(colours) ? ";5" : "");
    else
        n = std::snprintf(text, sizeof text, "\x1b[0;%d%d;4%d%sm", fg >= 8 ? 9 : 3, AnsiColour(fg & 7),
                          AnsiColour(BackgroundOf(colours)), BlinksOf(colours) ? ";5" : "");
    std::memcpy(out, text, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

std::size_t PutGlyph(OutputEncoding encoding, uint8_t code, uint8_t* out) {
    if (encoding == OutputEncoding::Cp437) {
        // Sent raw, these codes could act as controls and shift every later cell.
        out[0] = (code < 32 || code == 127) ? ' ' : code;
        return 1;
    }
    char32_t u = code == 0 ? U' ' : Cp437ToUnicode[code];
    if (u < 0x80) { out[0] = static_cast<uint8_t>(u); return 1; }
    if (u < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        return 2;
    }
    // Three bytes suffice, as Cp437 maps below U+10000: U+2588 becomes E2 96 88.
    out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 3;
}

std::size_t PresentNaive(OutputEncoding encoding, const Screen& screen, uint8_t* out) {
    std::size_t length = 0;
    // Autowrap carries the writing from column 80 to the next row; the last
    // cell leaves the cursor at the margin without scrolling.
    std::memcpy(out, "\x1b[H", 3);
    length += 3;
    // Forces a colour sequence for the first cell, even when its colours equal the initial pen.
    bool first = true;
    Attribute pen = 0;
    for (const auto& row : screen.Cells) {
        for (const Cell& cell : row) {
            if (first || cell.Colours != pen) {
                length += PutSgr(encoding, cell.Colours, out + length);
                pen = cell.Colours;
                first = false;
            }
            length += PutGlyph(encoding, cell.Char, out + length);
        }
    }
    char move[16];
    int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", screen.CursorRow, screen.CursorColumn);
    std::memcpy(out + length, move, static_cast<std::size_t>(n));
    return length + static_cast<std::size_t>(n);
}

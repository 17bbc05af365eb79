/*
 * Cuts a buffer, left to right, into escape sequences, control bytes and glyphs, adding each
 * piece's length to its class's byte total and one to its count. The pieces neither overlap nor
 * leave gaps, so the totals together grow by exactly count per call. Nothing is reset, so the
 * caller zeroes the struct first and can then sum several buffers. No parse state survives a call:
 * a sequence split between two buffers is counted as separate pieces.
 */
#include "bench/ByteClasses.h"

namespace {

// The values index both totals in Count and Sequences, so the three orders must agree.
enum Class { Jump, Step, Colour, Glyph, Erase, Repeat, Scroll, Other };

void Count(ByteClasses& classes, Class kind, std::size_t bytes) {
    uint64_t* totals[] = {&classes.Jump, &classes.Step, &classes.Colour, &classes.Glyph,
                          &classes.Erase, &classes.Repeat, &classes.Scroll, &classes.Other};
    *totals[kind] += bytes;
    ++classes.Sequences[kind];
}

Class ClassOfCsi(uint8_t final) {
    switch (final) {
        case 'H': case 'f': return Jump;
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case '`': case 'd': case 'a': case 'e':
            return Step;
        case 'm': return Colour;
        case 'K': case 'J': case 'X': case 'P': case '@': return Erase;
        case 'b': return Repeat;
        case 'r': case 'L': case 'M': case 'S': case 'T': return Scroll;
        default: return Other;
    }
}

}  // namespace

void ClassifyBytes(const uint8_t* bytes, std::size_t count, bool utf8, ByteClasses& classes) {
    std::size_t i = 0;
    while (i < count) {
        uint8_t b = bytes[i];
        if (b == 0x1B && i + 1 < count && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < count && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
            // No final byte before the end: the whole tail counts as one Other.
            if (end == count) { Count(classes, Other, count - i); return; }
            // ESC [ 5 ; 1 0 H at i = 0 has end = 6, so 7 bytes go to Jump.
            Count(classes, ClassOfCsi(bytes[end]), end + 1 - i);
            i = end + 1;
        } else if (b == 0x1B && i + 2 < count && (bytes[i + 1] == '(' || bytes[i + 1] == ')')) {
            Count(classes, Colour, 3);
            i += 3;
        } else if (b == 0x1B && i + 1 < count) {
            uint8_t next = bytes[i + 1];
            Count(classes, (next == 'M' || next == 'D') ? Scroll : next == 'E' ? Step : Other, 2);
            i += 2;
        } else if (b == '\r' || b == '\n' || b == '\b') {
            Count(classes, Step, 1);
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            // An ESC that is the buffer's last byte also lands here.
            Count(classes, Other, 1);
            ++i;
        } else {
            // A UTF-8 glyph counts once with all its bytes.
            std::size_t length = !utf8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            // A glyph cut off by the buffer's end counts only the bytes present.
            if (i + length > count) length = count - i;
            Count(classes, Glyph, length);
            i += length;
        }
    }
}

// Sorts a terminal byte stream into what the bytes do, to show where two
// presenters differ: absolute cursor jumps, short moves, colours, glyphs,
// erasing, repeating, scrolling.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteClasses {
    uint64_t Jump;    // CUP: ESC [ row ; column H
    uint64_t Step;    // relative and one-axis moves (CUF/CUB/CUU/CUD, HPA, VPA), CR, LF, BS
    uint64_t Colour;  // SGR, and the character-set switch ncurses puts in its SGR 0
    uint64_t Glyph;   // the characters themselves
    uint64_t Erase;   // EL, ED, ECH, and insert/delete of characters
    uint64_t Repeat;  // REP: ESC [ n b
    uint64_t Scroll;  // scrolling region (DECSTBM), insert/delete line, scroll up/down, RI, IND
    uint64_t Other;   // modes and anything else
    uint64_t Sequences[8];  // how many sequences (or glyphs) of each class
};

// utf8: a glyph may be several bytes; otherwise every byte is one glyph (CP437).
void ClassifyBytes(const uint8_t* bytes, std::size_t count, bool utf8, ByteClasses& classes);

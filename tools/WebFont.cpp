// tarifex-webfont OUT: the font of the browser edition, from the console
// font at build time: for each CP437 code its 16 rows of 9 dots (bit 8 the
// leftmost dot, the ninth column as GlyphDot gives it), then the code's
// Unicode character, all as 16-bit little-endian words.
#include <cstdio>
#include <fstream>
#include <string>

#include "console/Cp437.h"
#include "tools/ScreenSvg.h"

namespace {

ConsoleFont Font;

void PutWord(std::ofstream& out, unsigned word) {
    out.put(static_cast<char>(word & 255));
    out.put(static_cast<char>(word >> 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarifex-webfont OUT\n");
        return 2;
    }
    std::string error;
    if (!LoadPsfFont(TARIFEX_CONSOLE_FONT, Font, error)) {
        std::fprintf(stderr, "tarifex-webfont: %s\n", error.c_str());
        return 1;
    }
    if (Font.Height != 16) {
        std::fprintf(stderr, "tarifex-webfont: the font is %d rows high, not 16\n", Font.Height);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    for (int code = 0; code < 256; ++code) {
        for (int y = 0; y < 16; ++y) {
            unsigned row = 0;
            for (int x = 0; x < CellWidth; ++x) row = row << 1 | (GlyphDot(Font, static_cast<uint8_t>(code), x, y) ? 1 : 0);
            PutWord(out, row);
        }
    }
    for (char32_t unicode : Cp437ToUnicode) PutWord(out, static_cast<unsigned>(unicode));
    out.close();
    if (!out) {
        std::fprintf(stderr, "tarifex-webfont: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

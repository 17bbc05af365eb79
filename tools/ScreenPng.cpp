/*
 * Draws a text screen as a palette PNG held in a string. RenderScreenPng takes the dots line by
 * line from GlyphDot, turns each into a colour number and deflates the lines with zlib. PutChunk
 * then frames header, palette, picture data and end mark, in that order. The caller's png is
 * assigned only after the glyph check and the compression have passed, so a failure sets error and
 * leaves png as it was.
 */
#include "tools/ScreenPng.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

// Highest byte first, as PNG wants its numbers: 720 is 0x2D0 and goes out as 00 00 02 D0.
void PutWord(std::string& out, uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((word >> shift) & 255);
}

// A chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::string& png, const char* type, const std::string& data) {
    // The length leaves out the four type bytes, so IEND goes out with length 0.
    PutWord(png, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    PutWord(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                             static_cast<uInt>(typed.size()))));
}

// The 0x20 bit makes a letter lower case, so 'A' and 'a' both give 10. Other characters are not
// checked for.
int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

bool RenderScreenPng(const Screen& screen, const ConsoleFont& font, std::string& png, std::string& error) {
    const int width = ScreenColumns * CellWidth;
    const int height = ScreenRows * font.Height;
    // Each line: filter type 0, then one palette index a dot.
    std::vector<uint8_t> lines;
    // The extra byte a line is the filter type: 721 * 400 = 288400 bytes at 16 rows a glyph.
    lines.reserve(static_cast<std::size_t>((width + 1) * height));
    for (int y = 0; y < height; ++y) {
        lines.push_back(0);
        const int row = y / font.Height;
        for (int x = 0; x < width; ++x) {
            const Cell& cell = screen.Cells[row][x / CellWidth];
            if (!font.Present[cell.Char]) {
                error = "the font has no glyph for CP437 code " + std::to_string(cell.Char);
                return false;
            }
            const bool dot = GlyphDot(font, cell.Char, x % CellWidth, y % font.Height);
            lines.push_back(static_cast<uint8_t>(dot ? ForegroundOf(cell.Colours) : BackgroundOf(cell.Colours)));
        }
    }
    // The worst-case size goes in as the room available; compress2 puts the real length in its
    // place, and the string is cut to that below.
    uLongf packedSize = compressBound(static_cast<uLong>(lines.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, lines.data(), static_cast<uLong>(lines.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        error = "zlib could not compress the picture";
        return false;
    }
    packed.resize(packedSize);

    std::string header;
    PutWord(header, static_cast<uint32_t>(width));
    PutWord(header, static_cast<uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, deflate, no filter choice, not interlaced
    std::string palette;
    // The digit pairs start at 1, 3 and 5, after the '#': "AA" gives 10 * 16 + 10 = 170.
    for (const char* colour : VgaPalette)
        for (int i = 1; i < 7; i += 2) palette += static_cast<char>(HexDigit(colour[i]) * 16 + HexDigit(colour[i + 1]));

    png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "PLTE", palette);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return true;
}

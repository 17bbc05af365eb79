/*
 * Loads a PC console font and writes a text screen as an SVG made of few shapes. LoadPsfFont fills
 * a table by character code, GlyphDot reads single dots from it, and MergedRuns joins equal
 * neighbours into rectangles, both for the dots of a glyph and for the backgrounds of the cells.
 * RenderScreenSvg first checks every cell against the font, then writes the glyph outlines, the
 * backgrounds and last the glyphs, because later SVG elements paint over earlier ones. The font
 * must be filled before anything is drawn, as its height sets the size of the picture.
 */
#include "tools/ScreenSvg.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "console/Cp437.h"

// Indexed by the numbers ForegroundOf and BackgroundOf give. The SVG copies the strings as they
// are and the PNG reads the digits at 1 to 6, so an entry must keep the form #RRGGBB.
const char* const VgaPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

namespace {

// The whole file, inflated when it is gzip-compressed (zlib reads plain files
// as they are).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t chunk[8192];
    int count;
    while ((count = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
    // gzread gives 0 at the end of the file and a negative count on an error. Both end the loop,
    // and only the first is a success.
    bool ok = count == 0;
    gzclose(file);
    return ok;
}

std::string Number(int value) { return std::to_string(value); }

// Meant for text between tags: quotes pass unchanged, so it does not do for attribute values.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
}

// A rectangle of equal dots or cells, found by taking each row's maximal runs
// and letting a run grow downwards while the rows below hold the very same run.
struct Run {
    // X and Y are the top left corner, counted in dots for a glyph and in cells for the
    // backgrounds.
    int X, Y, Width, Height, Value;
};

// Returns the runs ordered by top row, then from left to right; runs of skipValue are left out.
// Rows 0x18 and 0x3C give two runs, 2 wide at (3,0) and 4 wide at (2,1), since the lower one is
// wider and so not the same run.
template <typename ValueAt>
std::vector<Run> MergedRuns(int width, int height, int skipValue, ValueAt valueAt) {
    // Marks only the first position of a run that one above has swallowed. That is enough, because
    // such a run has the same start and width, and the scan below meets it at exactly that x.
    std::vector<bool> taken(static_cast<std::size_t>(width * height), false);
    auto isRunAt = [&](int x, int y, int w, int value) {
        // The neighbours on both sides must differ. If a wider run were accepted, it would be
        // marked as taken at its start and the part further right would never be drawn.
        if (x > 0 && valueAt(x - 1, y) == value) return false;
        if (x + w < width && valueAt(x + w, y) == value) return false;
        for (int i = 0; i < w; ++i)
            if (valueAt(x + i, y) != value) return false;
        return true;
    };
    std::vector<Run> runs;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            int value = valueAt(x, y);
            int w = 1;
            while (x + w < width && valueAt(x + w, y) == value) ++w;
            if (value != skipValue && !taken[static_cast<std::size_t>(y * width + x)]) {
                int h = 1;
                while (y + h < height && isRunAt(x, y + h, w, value)) {
                    taken[static_cast<std::size_t>((y + h) * width + x)] = true;
                    ++h;
                }
                runs.push_back({x, y, w, h, value});
            }
            // Moves on by the whole run, whether it was stored, skipped or already taken.
            x += w;
        }
    }
    return runs;
}

// Each rectangle is a closed subpath: move to the corner, then right, down and back left. A run at
// (3,0), 2 wide and 4 high, gives "M3 0h2v4h-2z".
std::string GlyphPath(const ConsoleFont& font, uint8_t code) {
    std::string d;
    for (const Run& run : MergedRuns(CellWidth, font.Height, 0,
                                     [&](int x, int y) { return GlyphDot(font, code, x, y) ? 1 : 0; }))
    {
        char step[64];
        std::snprintf(step, sizeof step, "M%d %dh%dv%dh-%dz", run.X, run.Y, run.Width, run.Height, run.Width);
        d += step;
    }
    return d;
}

// The eight stored columns suffice, as the ninth is blank or a copy of the eighth.
bool GlyphIsBlank(const ConsoleFont& font, uint8_t code) {
    for (int y = 0; y < font.Height; ++y)
        if (font.Glyphs[code][y] != 0) return false;
    return true;
}

// Counts the ninth column too, so only codes 0xC0 to 0xDF can be full; another code with 0xFF in
// every row still has its gap.
bool GlyphIsFull(const ConsoleFont& font, uint8_t code) {
    for (int y = 0; y < font.Height; ++y)
        for (int x = 0; x < CellWidth; ++x)
            if (!GlyphDot(font, code, x, y)) return false;
    return true;
}

}  // namespace

bool LoadPsfFont(const std::string& path, ConsoleFont& font, std::string& error) {
    // Clears Present as well, so a code that gets no glyph below stays marked as missing.
    std::memset(&font, 0, sizeof font);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        error = "cannot read the font " + path;
        return false;
    }
    // PSF1: 36 04, mode, height; 256 or 512 glyphs; with mode bit 1 a table
    // of 16-bit Unicode values per glyph, each list ended by FFFF, sequences
    // after FFFE.
    if (bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04) {
        error = path + " is not a PSF1 font";
        return false;
    }
    const int mode = bytes[2];
    font.Height = bytes[3];
    const int glyphCount = (mode & 1) ? 512 : 256;
    // One byte a glyph row after the 4-byte header: 256 glyphs of 16 rows put the table at 4 +
    // 4096 = 4100.
    const std::size_t tableAt = 4 + static_cast<std::size_t>(glyphCount * font.Height);
    // The copying below relies on these limits: the height keeps it within a Glyphs row, the size
    // keeps it within the bytes read.
    if (font.Height < 1 || font.Height > MaxGlyphHeight || bytes.size() < tableAt) {
        error = path + " has an unusable glyph size";
        return false;
    }
    // -1 means no glyph found yet. The first glyph that names a character keeps it.
    std::vector<int> glyphOfCode(256, -1);
    // Without a table the glyphs are taken to be in CP437 order, as in the
    // PC's own character ROM.
    if ((mode & 2) == 0) {
        // Of 512 glyphs only the first 256 are used here.
        for (int code = 0; code < 256; ++code) glyphOfCode[static_cast<std::size_t>(code)] = code;
    } else {
        std::size_t at = tableAt;
        // Asking for at + 1 makes sure a whole 16-bit value is left. A table that ends early ends
        // the loop, and the codes not reached stay without a glyph.
        for (int glyph = 0; glyph < glyphCount && at + 1 < bytes.size(); ++glyph) {
            bool inSequence = false;
            for (; at + 1 < bytes.size(); at += 2) {
                // Low byte first: 00 25 is 0x2500.
                const char32_t value = bytes[at] | (bytes[at + 1] << 8);
                if (value == 0xFFFF) break;
                // Stays set until the FFFF of this glyph, so the parts of a sequence are not taken
                // for characters of their own.
                if (value == 0xFFFE) inSequence = true;
                if (inSequence) continue;
                // Starts at 1 because code 0 gets its blank glyph at the end.
                for (int code = 1; code < 256; ++code)
                    if (Cp437ToUnicode[code] == value && glyphOfCode[static_cast<std::size_t>(code)] < 0)
                        glyphOfCode[static_cast<std::size_t>(code)] = glyph;
            }
            // Steps over the FFFF to the list of the next glyph.
            at += 2;
        }
    }
    for (int code = 0; code < 256; ++code) {
        const int glyph = glyphOfCode[static_cast<std::size_t>(code)];
        if (glyph < 0) continue;
        font.Present[code] = true;
        std::memcpy(font.Glyphs[code], &bytes[4 + static_cast<std::size_t>(glyph * font.Height)],
                    static_cast<std::size_t>(font.Height));
    }
    // Code 0 shows as a blank cell, as on the PC.
    std::memset(font.Glyphs[0], 0, sizeof font.Glyphs[0]);
    font.Present[0] = true;
    return true;
}

// Needs x from 0 to 8 and y below the font's height; neither is checked. A row of 0x01 in code
// 0xDF has dots at x 7 and 8, in code 0xB0 only at 7.
bool GlyphDot(const ConsoleFont& font, uint8_t code, int x, int y) {
    if (x == 8) {
        if (code < 0xC0 || code > 0xDF) return false;
        x = 7;
    }
    return (font.Glyphs[code][y] & (0x80 >> x)) != 0;
}

bool RenderScreenSvg(const Screen& screen, const ConsoleFont& font, std::string_view title, std::string& svg,
                     std::string& error) {
    const int width = ScreenColumns * CellWidth;
    const int height = ScreenRows * font.Height;
    // Runs before svg is first written, so an error leaves the caller's string as it was.
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column)
            if (!font.Present[screen.Cells[row][column].Char]) {
                error = "the font has no glyph for CP437 code " + Number(screen.Cells[row][column].Char);
                return false;
            }

    // A cell that is all foreground and does not blink counts as background:
    // the block art then becomes a few rectangles.
    auto shownBackground = [&](int column, int row) {
        const Cell& cell = screen.Cells[row][column];
        // A blinking block keeps its real background, which has to show while the glyph is hidden.
        if (!BlinksOf(cell.Colours) && GlyphIsFull(font, cell.Char)) return ForegroundOf(cell.Colours);
        return BackgroundOf(cell.Colours);
    };
    // The counterpart of shownBackground: a steady full cell is painted there and must be left out
    // here. A change to one needs the same change in the other.
    auto drawsGlyph = [&](const Cell& cell) {
        return !GlyphIsBlank(font, cell.Char) && (BlinksOf(cell.Colours) || !GlyphIsFull(font, cell.Char));
    };

    svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" + Number(height) +
          "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\" shape-rendering=\"crispEdges\">\n";
    svg += "<title>";
    AppendEscaped(svg, title);
    svg += "</title>\n";

    bool used[256] = {};
    bool blinks = false;
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const Cell& cell = screen.Cells[row][column];
            if (!drawsGlyph(cell)) continue;
            used[cell.Char] = true;
            blinks = blinks || BlinksOf(cell.Colours);
        }
    // The text mode's blink: 16 frames on, 16 off at 70 Hz.
    if (blinks) svg += "<style>.b{animation:b .457s step-end infinite}@keyframes b{50%{visibility:hidden}}</style>\n";
    svg += "<defs>\n";
    // Each glyph in use is defined once and without a fill, so it takes the colour of the group
    // that refers to it. The id, such as g41 for 'A', must match the one in the use elements
    // below.
    for (int code = 0; code < 256; ++code)
        if (used[code]) {
            char id[8];
            std::snprintf(id, sizeof id, "g%02X", code);
            svg += "<path id=\"" + std::string(id) + "\" d=\"" + GlyphPath(font, static_cast<uint8_t>(code)) + "\"/>\n";
        }
    svg += "</defs>\n";

    // The most common background fills the picture; the rest lies on top.
    int counts[16] = {};
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) ++counts[shownBackground(column, row)];
    int base = 0;
    // On a tie the lower colour number stays.
    for (int colour = 1; colour < 16; ++colour)
        if (counts[colour] > counts[base]) base = colour;
    svg += "<rect width=\"" + Number(width) + "\" height=\"" + Number(height) + "\" fill=\"" + VgaPalette[base] +
           "\"/>\n";
    // With base as the value to skip, cells the full rectangle already covers get none of their
    // own. A run at column 2, row 1 starts at x 18, y 16 with a 16-row font.
    for (const Run& run : MergedRuns(ScreenColumns, ScreenRows, base, shownBackground))
        svg += "<rect x=\"" + Number(run.X * CellWidth) + "\" y=\"" + Number(run.Y * font.Height) + "\" width=\"" +
               Number(run.Width * CellWidth) + "\" height=\"" + Number(run.Height * font.Height) + "\" fill=\"" +
               VgaPalette[run.Value] + "\"/>\n";

    // The glyphs, one group per colour, steady ones first.
    for (int blink = 0; blink < 2; ++blink)
        for (int colour = 0; colour < 16; ++colour) {
            // Collected first, so a colour without glyphs leaves no empty group behind.
            std::string group;
            for (int row = 0; row < ScreenRows; ++row)
                for (int column = 0; column < ScreenColumns; ++column) {
                    const Cell& cell = screen.Cells[row][column];
                    if (!drawsGlyph(cell) || ForegroundOf(cell.Colours) != colour ||
                        BlinksOf(cell.Colours) != (blink == 1))
                        continue;
                    char use[64];
                    std::snprintf(use, sizeof use, "<use href=\"#g%02X\" x=\"%d\" y=\"%d\"/>\n", cell.Char,
                                  column * CellWidth, row * font.Height);
                    group += use;
                }
            if (group.empty()) continue;
            svg += std::string("<g fill=\"") + VgaPalette[colour] + "\"" + (blink ? " class=\"b\"" : "") + ">\n" +
                   group + "</g>\n";
        }
    svg += "</svg>\n";
    return true;
}

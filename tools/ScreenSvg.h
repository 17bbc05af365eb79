// Pictures of the 80x25 screen model: each cell drawn in the VGA palette with
// the glyphs of a PC console font, as an SVG file. For the README and docs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/ScreenModel.h"

// An 8-dot-wide console font, one glyph per CP437 code. Glyph rows are top to
// bottom, bit 7 the leftmost dot.
inline constexpr int MaxGlyphHeight = 32;
struct ConsoleFont {
    int Height;
    uint8_t Glyphs[256][MaxGlyphHeight];
    bool Present[256];  // the font has a glyph for this code's Unicode character
};

// Reads a PSF1 font (gzip-compressed or plain) and places its glyphs at their
// CP437 codes through the font's Unicode table. False with a reason on failure.
bool LoadPsfFont(const std::string& path, ConsoleFont& font, std::string& error);

// A cell is 9 dots wide, as in the PC's text mode: the ninth column is blank,
// except for the line-drawing codes 0xC0 to 0xDF, which repeat their eighth
// column so that lines and blocks join.
inline constexpr int CellWidth = 9;
bool GlyphDot(const ConsoleFont& font, uint8_t code, int x, int y);

// The 16 colours as #RRGGBB.
extern const char* const VgaPalette[16];

// The screen as an SVG picture of 720 x (16 x 25) pixels at the font's height.
// Blinking cells blink by a CSS animation. Codes the font lacks give an error.
bool RenderScreenSvg(const Screen& screen, const ConsoleFont& font, std::string_view title, std::string& svg,
                     std::string& error);

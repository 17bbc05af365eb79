// The 80x25 screen model as a PNG picture, 720x400 dots at 16 rows a glyph,
// in the VGA palette: for a page's preview image, where an SVG will not do.
#pragma once

#include <string>

#include "tools/ScreenSvg.h"

// Blinking cells are drawn in their shown phase, the cursor not at all (a
// still picture). Codes the font lacks give an error, as for the SVG.
bool RenderScreenPng(const Screen& screen, const ConsoleFont& font, std::string& png, std::string& error);

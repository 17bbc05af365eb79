// The peer to compare with: ncurses on a pipe, terminal type xterm-256color,
// fed each frame whole (all 2000 cells, then the cursor) and refreshed; what
// it writes to the pipe is what it would send to the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/Device.h"
#include "console/ScreenModel.h"

// UTF-8 output runs in the C.UTF-8 locale with the glyphs as wide characters.
// CP437 output runs in a locale whose character set is IBM437 (made with
// localedef in localeDir, the first time), so that ncurses itself turns the
// same wide characters into single CP437 bytes, with its repeat and erase
// logic seeing single-byte characters. Returns false with the reason when
// that locale cannot be had.
bool OpenCursesPresenter(OutputEncoding encoding, const char* localeDir, char* problem, std::size_t size);

// Draws the frame, refreshes, and stores what ncurses wrote (the first call
// includes its start-up bytes); returns the count.
std::size_t PresentWithCurses(const Screen& screen, uint8_t* out, std::size_t capacity);

// Ends ncurses; what endwin writes is not counted.
void CloseCursesPresenter();

// The presenter to beat by a wide margin: every update repaints all 2000
// cells from the home position, with a colour change only where the colours
// change, and puts the cursor back. It keeps no picture of the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/Device.h"
#include "console/ScreenModel.h"

inline constexpr std::size_t NaiveBufferSize = 64 * 1024;

std::size_t PresentNaive(OutputEncoding encoding, const Screen& screen, uint8_t* out);

// The colour change and the glyph exactly as our presenter writes them, so
// that the comparison is about what is sent, not how a colour is spelled.
std::size_t PutSgr(OutputEncoding encoding, Attribute colours, uint8_t* out);
std::size_t PutGlyph(OutputEncoding encoding, uint8_t code, uint8_t* out);

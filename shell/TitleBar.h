// The raised three-row bars that frame every screen.
#pragma once

#include "console/Cp437.h"

// Rows row to row + 2: ▄ in 15, █ in 7, ▀ in 8 on the background in effect,
// the caption on row + 1 from column (80 - L) div 2 in textColour on 7.
// Leaves text colour 15 on background 0.
void DrawTitleBar(int row, TextView text, int textColour);

// Blanks rows row to row + 2 in the colours in effect.
void EraseBand(int row);

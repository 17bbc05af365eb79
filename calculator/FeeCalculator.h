// The fee calculator: modem type, then the volume screen with its fee table.
#pragma once

#include "console/Cp437.h"

// The main menu's key "1": chooses the modem type, then steps the monthly
// volume with "+", "-", ">" and "<" until ESC, rewriting the fee table after
// every key. Returns with the last table on screen.
void RunFeeCalculator();

// Writes the table header on row 9 and Month 1 to 9 on rows 11 to 19 from the
// schedule of the last pass, with the Profit column for the insider code.
void DrawFeeTable();

// Whether an argument is the insider code. Exact: same length, same codes;
// case counts and nothing is trimmed.
bool IsInsiderCode(TextView argument);

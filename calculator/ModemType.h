// The eight modem types and the screen that chooses one.
#pragma once

#include <cstdint>

// Set when a valid key is read, cleared again before ChooseModemType returns.
extern bool ModemChosen;
// The values of the type chosen last.
extern int16_t MaxMbPerMonth;
extern int16_t TimeFactor;

void ChooseModemType();

// The eight modem types and the screen that chooses one.
#pragma once

#include <cstdint>

#include "console/Cp437.h"

// One row of the fixed table, in key order. RowText is the row as the screen
// shows it, leading spaces included; its labels and maximum are the fields'.
struct ModemType {
    uint8_t Key;  // '1' to '8'
    TextView SpeedLabel;
    TextView ModemLabel;
    int16_t MaxMbPerMonth;
    int16_t TimeFactor;  // MaxMbPerMonth x TimeFactor stays within 1200
    TextView RowText;
};

inline constexpr int ModemTypeCount = 8;
extern const ModemType ModemTypes[ModemTypeCount];

// Set when a valid key is read, cleared again before ChooseModemType returns.
extern bool ModemChosen;
// The values of the type chosen last.
extern int16_t MaxMbPerMonth;
extern int16_t TimeFactor;

// Draws the modem-type screen and waits for one of "1" to "8"; leaves the
// screen as drawn.
void ChooseModemType();

#include "calculator/FeeCalculator.h"

#include "calculator/ModemType.h"
#include "console/Console.h"
#include "shell/TitleBar.h"

bool ModemChosen;
int16_t MaxMbPerMonth;
int16_t TimeFactor;

void ChooseModemType() {}

// Placeholder until the calculator lands.
void RunFeeCalculator() {
    ClearScreen();
    DrawTitleBar(1, "Calculator"_cp, 1);
    DrawTitleBar(21, "VELTRANE -> QUORX COURIER CREW"_cp, 1);
    WaitKey();
}

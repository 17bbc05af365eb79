// The fee calculator: modem type, then the volume screen with its fee table.
#pragma once

void RunFeeCalculator();

// The entry routine: intro, main menu, farewell.
#pragma once

#include <cstdint>

// The last key read; the main menu and the calculator screens share it.
extern uint8_t LastKey;

// Runs the program on a console already set up; ends it with status 0 after
// the farewell.
[[noreturn]] void RunProgram();

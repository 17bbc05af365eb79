// The entry routine and its steps: intro, main menu, farewell.
#pragma once

#include <cstdint>

// The last key read; the main menu and the calculator screens share it.
extern uint8_t LastKey;

// Runs the program on a console already set up: intro, main menu until "4",
// farewell; ends it with status 0 with the cursor at column 1 of row 10.
[[noreturn]] void RunProgram();

// The run up to the main menu: the flags cleared, the screen cleared, the
// title set, the logo shown and the title bar slid down over it. Leaves the
// screen blank from row 1 to 22 and the colours at 15 on 0.
void PlayIntro();

// The logo and the author line from row 10, then half a second to read them.
void DrawIntroLogo();

// The ten art lines from row 5, in blue.
void DrawMenuArt();

// Clears, draws the menu and dispatches one key per pass until "4".
void RunMainMenu();

// A black screen with the farewell bar on top.
void ShowFarewell();

// A console on a fresh script, as a test starts it.
#pragma once

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "shell/TitleBar.h"

// A new script with these options, and the console set up on it with no
// arguments: 7 on 0, cursor at (1, 1).
inline void StartScriptedConsole(const ScriptOptions& options = {}) {
    ResetScript(options);
    const char* argv[] = {"tarifex"};
    SetupConsole(TheScriptedDevice(), 1, argv);
}

// The same, in the state every screen routine meets when the main menu calls
// it: its last bar leaves white on black.
inline void StartAsFromTheMenu(const ScriptOptions& options = {}) {
    StartScriptedConsole(options);
    SetTextColour(15);
    SetBackColour(0);
}

// A screen full of something else, left in the white on black that the main
// menu's last bar leaves: a screen routine that does not clear shows it.
inline void CoverScreenAsTheMenuLeavesIt() {
    SetTextColour(14);
    SetBackColour(1);
    for (int row = 1; row <= ScreenRows; ++row) {
        MoveTo(1, row);
        for (int column = 1; column < ScreenColumns; ++column) WriteChar('#');
    }
    DrawTitleBar(21, "Main Menu"_cp, 1);
}

#include "shell/Program.h"

#include "console/Console.h"

uint8_t LastKey;

// Placeholder until the shell lands.
void RunProgram() {
    ClearScreen();
    MoveTo(1, 1);
    WriteLine("Tarifex V0.1ß: press a key"_cp);
    LastKey = WaitKey();
    EndProgram(0);
}

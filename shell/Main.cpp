#include "console/Console.h"
#include "console/TerminalDevice.h"

int main(int argc, char** argv) {
    SetupConsole(OpenTerminalDevice(), argc, argv);
    ClearScreen();
    MoveTo(1, 1);
    WriteLine("Tarifex V0.1ß: press a key"_cp);
    WaitKey();
    EndProgram(0);
}

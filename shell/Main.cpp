#include "console/Console.h"
#include "console/TerminalDevice.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    SetupConsole(OpenTerminalDevice(), argc, argv);
    RunProgram();
}

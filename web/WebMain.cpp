// The browser edition's start: the page's ?code= is the first argument.
#include "console/Console.h"
#include "shell/Program.h"
#include "web/WebDevice.h"

int main(int argc, char** argv) {
    SetupConsole(OpenWebDevice(), argc, argv);
    RunProgram();
}

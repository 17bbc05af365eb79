#include "calculator/FeeQuote.h"
#include "console/Console.h"
#include "console/TerminalDevice.h"
#include "shell/CommandLine.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.Action == CommandAction::PrintFees) return PrintFeeQuote(line.Fees, stdout);
    if (line.Action != CommandAction::RunScreens) return AnswerCommandLine(line);
    SetupConsole(OpenTerminalDevice(line.Encoding), line.ArgumentCount, line.Arguments);
    RunProgram();
}

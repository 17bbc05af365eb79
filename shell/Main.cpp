/*
 * Answers one-shot options and usage errors without calling StartConsole; otherwise runs the
 * screens.
 */
#include "console/Console.h"
#include "door/Door.h"
#include "shell/CommandLine.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.Action != CommandAction::RunScreens) return AnswerCommandLine(line);
    // Comes before RunProgram, whose PlayIntro draws at once.
    StartConsole(line.Door, line.Encoding, line.ArgumentCount, line.Arguments);
    RunProgram();
}

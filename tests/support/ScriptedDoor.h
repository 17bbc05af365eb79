// The program run as a door on a scripted device: the console set up on the
// device, the door's limits started on the script's clock.
#pragma once

#include <cstdint>
#include <string>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "door/Limits.h"
#include "shell/Program.h"

struct DoorRun {
    int Status = -1;  // -1: waiting for a key when the script ran out
    Screen Last{};
};

// device must stay alive for the run: the console keeps it.
inline DoorRun RunScriptedDoor(const Device& device, int64_t idleSeconds, int64_t limitSeconds) {
    const char* argv[] = {"tarifex"};
    SetupConsole(device, 1, argv);
    StartDoorLimits(ScriptClock(), idleSeconds, limitSeconds);
    DoorRun run;
    try {
        RunProgram();
    } catch (const ProgramExit& exit) {
        run.Status = exit.Status;
    } catch (const ScriptExhausted&) {
    }
    run.Last = ConsoleScreen();
    return run;
}

inline std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

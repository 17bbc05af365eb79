// A device for tests and benchmarks: input is a script of timed events on a
// virtual clock, output is captured. Nothing sleeps; a Read that would wait
// moves the clock instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/Device.h"

// Thrown by Exit: the program ended with this status.
struct ProgramExit {
    int Status;
};

// Thrown when the program waits for a key and the script has none left
// (ScriptEnd::Stop): the screen is then as the program left it for that wait.
struct ScriptExhausted {};

enum class ScriptEnd : uint8_t {
    Stop,   // throw ScriptExhausted
    Close,  // report end of input, as a closed line does
};

struct ScriptOptions {
    OutputEncoding Encoding = OutputEncoding::Utf8;
    int Columns = 80;
    int Rows = 25;
    ScriptEnd End = ScriptEnd::Stop;
    int EscapeTimeoutMs = 50;
    ColourMode Colours = ColourMode::Standard;  // as a terminal that announces 24-bit colour gets
    bool LineFeedExact = false;                 // as a terminal the program put in raw mode
};

// Starts a new script at virtual time 0 and forgets all output.
void ResetScript(const ScriptOptions& options = {});

// Bytes typed at the given virtual time (or as soon as asked, when that time
// has passed). Each call is one read's worth: a sequence can be split in two.
void ScriptBytes(std::string_view bytes, int64_t atMs = 0);
// A Ctrl+Break from outside (a signal) at that time.
void ScriptBreak(int64_t atMs = 0);
// The terminal changes its size at that time.
void ScriptResize(int columns, int rows, int64_t atMs = 0);
// The line closes (hangs up) at that time.
void ScriptClose(int64_t atMs = 0);
// The input ends at that time, as a pipe does; the output stays.
void ScriptEndOfInput(int64_t atMs = 0);
// From now on every write fails with this errno (0: writes succeed again).
void FailScriptedWrites(int error);

const Device& TheScriptedDevice();

int64_t ScriptClock();
// All bytes the program sent, and what it reported as a run-time error.
const std::string& ScriptedOutput();
void ClearScriptedOutput();
const std::string& ScriptedReport();
// How often the terminal was given back.
int ScriptedRestores();

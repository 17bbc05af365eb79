// The start of a run as a door: the drop files read, the line to the caller
// chosen, the console set up on it, the limits and the session log started.
// Without any of these options it is the program on its terminal as ever.
#pragma once

#include <optional>

#include "console/Device.h"

struct DoorOptions {
    const char* DropFile = nullptr;  // --dropfile: a drop file or the directory that holds one
    int Socket = -1;                 // --socket: an inherited socket's descriptor
    const char* Connect = nullptr;   // --connect HOST:PORT: a board that listens for its doors
    bool Telnet = false;             // --telnet: the line is a raw telnet connection
    // --remote: the terminal is a caller's from afar (over SSH), served as a
    // door's caller is, its character set asked unless --encoding gives it.
    bool Remote = false;
    bool Rlogin = false;             // --rlogin: the line is a raw RLogin connection
    int IdleTimeout = -1;            // --idle-timeout in seconds (0: off); -1: 300 in door mode, else off
    int TimeLimit = -1;              // --time-limit in seconds; -1: only the drop file's
    const char* Log = nullptr;       // --log: the file that session lines are appended to
    int LingerMs = -1;               // --linger in ms; -1: 1500 in door mode, else 0
};

inline constexpr int DefaultLingerMs = 1500;

inline constexpr int DefaultIdleSeconds = 300;

// Sets up the console for this run (arguments as for SetupConsole). A drop
// file or line that cannot be used ends the program here with one line
// "tarifex: ..." on standard error and status 2, before anything is drawn.
void StartConsole(const DoorOptions& options, std::optional<OutputEncoding> encoding, int argc,
                  const char* const* argv);

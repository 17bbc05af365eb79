// The one seam between the console and the world: a terminal, a byte stream,
// or a scripted device with a virtual clock for tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

enum class OutputEncoding : uint8_t { Utf8, Cp437 };

// How colours reach the terminal: as its 16 standard colours, which its
// theme may show in any shade, or as the exact VGA shades in 24-bit SGR.
enum class ColourMode : uint8_t { Standard, TrueColour };

// What Read reports besides a count of bytes.
inline constexpr int ReadTimedOut = 0;
inline constexpr int ReadClosed = -1;   // the line hung up (a terminal's hang-up, a read error)
inline constexpr int ReadBreak = -2;    // Ctrl+Break from outside (a signal)
inline constexpr int ReadRepaint = -3;  // the terminal was resized or resumed: repaint it
// The input came to its end (a pipe or a file), while the output may still be
// there. No byte follows; every later Read waits out its time (or until a
// signal) and reports this again.
inline constexpr int ReadEnded = -4;

struct Device {
    // Waits up to timeoutMs (-1: without end) for input; returns the count of
    // bytes stored, or one of the Read codes above.
    int (*Read)(uint8_t* buffer, int capacity, int timeoutMs);
    // Writes all bytes, retrying partial writes; 0 on success, else errno.
    int (*Write)(const uint8_t* bytes, std::size_t count);
    // Milliseconds on a monotonic clock.
    int64_t (*Now)();
    // True once a Ctrl+Break from outside is waiting to be noticed.
    bool (*BreakRequested)();
    // The terminal's size in cells.
    void (*Size)(int* columns, int* rows);
    // Gives the terminal back as it was found (settings, colours, cursor, wrap).
    void (*Restore)();
    // Writes a run-time error report to standard output, and to standard
    // error too when the output is what failed.
    void (*Report)(const char* text, bool outputFailed);
    // Ends the program with this status; never returns (a function pointer
    // cannot say so portably: clang takes [[noreturn]] for functions only).
    void (*Exit)(int status);
    OutputEncoding Encoding;
    int EscapeTimeoutMs;  // how long a lone ESC waits for the rest of a sequence
    ColourMode Colours = ColourMode::Standard;  // fixed when the device opens
    // Read gives PC key codes, a 0 and its scan code always in one read,
    // instead of a terminal's bytes (a browser's keyboard events).
    bool ReadsKeyCodes = false;
    // A caller's window smaller than 80x24 is told so, and the run waits
    // until it is large enough or a key is pressed (a door's caller, who
    // may not know what size the program needs).
    bool TellsSmallWindow = false;
    // The encoding the far end takes as now known, asked at each repaint:
    // an answer that came late may change it (nullptr: it never changes).
    OutputEncoding (*EncodingNow)() = nullptr;
    // After an end of the program's own (the farewell, an idle or time-up
    // notice) the last screen stays this long, or until a key or the line's
    // end, before the terminal is given back (0: not at all): a board or
    // client that clears or closes the window the moment the program has
    // gone would show it for no time at all.
    int EndHoldMs = 0;
    // LF only moves the cursor down, column kept: a terminal whose output
    // processing the program itself turned off. Where a line may turn LF
    // into CR LF (a pipe, a socket, telnet, a terminal set by others), false.
    bool LineFeedExact = false;
};

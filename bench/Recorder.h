// Runs the real program code on the scripted device and records what every
// key cost: the bytes written for it, the time from its byte to the last byte
// written, the heap allocations on the way; and every frame the console
// presented, so that other presenters can be fed the very same frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/Device.h"
#include "console/ScreenModel.h"

// What a scripted key is for; the figures are grouped by it.
enum class KeyKind : uint8_t {
    MenuIgnored,   // a main-menu key that is no choice
    MenuChoice,    // "1", "2" or "3" in the main menu
    MenuLeave,     // "4": the farewell and the end
    ModemIgnored,  // a modem-type key that is no type
    ModemChoice,   // "1" to "8" on the modem-type screen: the volume screen follows
    Volume,        // any key on the volume screen but ESC: one pass, the table rewritten
    VolumeEscape,  // ESC on the volume screen: the last pass, then the next screen
    Page,          // a key on a credits page or the contact screen
};

struct ScriptKey {
    uint8_t Byte;
    KeyKind Kind;
};

inline constexpr int MaxScriptKeys = 2048;

struct KeyScript {
    ScriptKey Keys[MaxScriptKeys];
    int Count;
};

// What one key cost, from the moment its byte was read to the program's next
// wait for a key (or its end).
struct KeyCost {
    uint32_t Bytes;
    int64_t Nanos;
    uint64_t Allocations;
};

// The screen as one update presented it, and the key whose pass drew it
// (-1: before the first key).
struct Frame {
    Screen Shown;
    int16_t Key;
};

inline constexpr int MaxFrames = 4096;
inline constexpr std::size_t MaxStream = 8u << 20;

struct Recording {
    const KeyScript* Script;
    OutputEncoding Encoding;
    ColourMode Colours;
    bool Insider;
    int KeysRead;               // of the script's keys, how many the program read
    KeyCost Keys[MaxScriptKeys];
    uint64_t StartBytes;        // written before the first key was read
    uint64_t TotalBytes;
    uint64_t Updates;           // writes, one per update that changed something
    int64_t FirstUpdateNanos;   // from the console's set-up to the first write
    uint64_t StartAllocations;  // during set-up and up to the first key
    int64_t VirtualMs;          // the scripted clock at the end
    int64_t IntroEndMs;         // the scripted clock at the first key wait
    uint64_t IntroBytes;        // written before the first key wait
    int Visits;                 // calls of RunFeeCalculator that returned
    bool Exited;                // the program ended (ProgramExit)
    int ExitStatus;
    bool Exhausted;             // the program wanted a key the script did not have
    bool FramesOverflowed;
    int FrameCount;
    Frame Frames[MaxFrames];
    std::size_t StreamLength;   // the program's output, byte for byte
    uint8_t Stream[MaxStream];
};

// Fixed, seeded key sequences. The calculator script visits the eight modem
// types in order; for each: an ignored modem key, the type, keysPerType
// volume keys, ESC. The program script wraps that in a whole run: ignored
// menu keys, the calculator once per type, the credits, the contact screen,
// and "4".
void BuildCalculatorScript(KeyScript& script, uint64_t seed, int keysPerType);
void BuildProgramScript(KeyScript& script, uint64_t seed, int keysPerType);

// Frames and the output stream are kept only when capture is set: timing runs
// leave it off so that copying frames is not timed with the keys.
void RecordCalculatorSession(Recording& recording, const KeyScript& script, OutputEncoding encoding,
                             bool insider, bool capture, ColourMode colours = ColourMode::Standard);
void RecordProgramSession(Recording& recording, const KeyScript& script, OutputEncoding encoding,
                          bool insider, bool capture, ColourMode colours = ColourMode::Standard);

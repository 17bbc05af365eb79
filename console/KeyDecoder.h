// Turns the bytes a terminal sends into PC key codes: bytes in, keys out, and
// "need more" in between. Timing is the caller's: when no byte follows an ESC
// or a begun escape sequence in time, the caller says so with DecodeTimeout.
#pragma once

#include <cstdint>

#include "console/Device.h"

// Key codes are 0-255; a key without a character is 0 followed by its PC BIOS
// scan code. KeyBreak stands for Ctrl+Break typed at the keyboard.
using KeyCode = uint16_t;
inline constexpr KeyCode KeyBreak = 0x100;

// The most codes one byte or one timeout can produce (an ESC settled by the
// next byte, which itself gives a 0 and a scan code, is three).
inline constexpr int MaxKeysPerStep = 8;

// Where the decoder stands between two bytes.
enum class DecoderState : uint8_t {
    Ground,    // between keys
    Escape,    // ESC seen: the ESC key, Alt+key or the start of a sequence
    CsiEntry,  // ESC [ seen, nothing after it yet
    CsiParam,  // ESC [ and parameters
    Ss3,       // ESC O, perhaps with a modifier parameter
    LinuxFn,   // ESC [ [: the Linux console's F1-F5
    Ignore,    // a sequence not understood: swallowed up to its final byte
    Utf8,      // inside a multi-byte UTF-8 character
};

inline constexpr int MaxSequenceParams = 4;

// The bytes after the ESC of a begun sequence that are kept, so that a
// sequence given up can still be handed over as the keys it was typed as:
// Alt+introducer (two codes), then one code each.
inline constexpr int MaxHeldBytes = MaxKeysPerStep - 1;

// A character typed that code page 437 has no code for ("€", an emoji). It
// is a key all the same, one that no screen gives a meaning to: a page that
// waits for any key turns, every other screen ignores it.
inline constexpr KeyCode KeyUnmapped = '?';

struct KeyDecoder {
    OutputEncoding Encoding;  // UTF-8 input is decoded to CP437; CP437 input is taken as is
    DecoderState State;
    uint8_t ParamCount;                    // parameters begun in ESC [ / ESC O
    uint16_t Params[MaxSequenceParams];    // their values, held below 10000
    uint8_t Utf8Lead;                      // first byte of the character being read
    uint8_t Utf8Missing;                   // continuation bytes still to come
    uint8_t Utf8Seen;                      // continuation bytes read so far
    char32_t Utf8Value;
    uint8_t Held[MaxHeldBytes];            // the begun sequence after its ESC, as far as kept
    uint8_t HeldCount;                     // bytes in Held
};

void ResetKeyDecoder(KeyDecoder& decoder, OutputEncoding encoding);

// Feeds one byte; stores the keys it completes in keys (room for
// MaxKeysPerStep) and returns their count.
int DecodeByte(KeyDecoder& decoder, uint8_t byte, KeyCode* keys);

// No further byte came in time: a lone ESC is settled as the ESC key; a begun
// escape sequence is given up as the keys a PC gives for what was typed: ESC
// and a character is that character's Alt key, the bytes after it keys of
// their own (those beyond MaxHeldBytes are lost). A begun UTF-8 character is
// kept waiting: the next byte that does not fit it ends it anyway. After it
// the decoder never waits for the escape timeout, so a caller's wait loop ends.
int DecodeTimeout(KeyDecoder& decoder, KeyCode* keys);

enum class DecoderWait : uint8_t {
    Idle,          // nothing pending: wait as long as needed
    EscapeTimeout, // an ESC or a begun escape sequence: wait only the escape timeout from its last byte
    Sequence,      // inside a UTF-8 character: wait for the rest
};
DecoderWait DecoderWaiting(const KeyDecoder& decoder);

// For devices that see keys rather than bytes (a Windows console): the PC
// BIOS scan code of a key without a character, given its unmodified code
// (72 Up, 59 F1, 133 F11), in the form the modifiers held make; a code no
// such key has comes back as it is.
uint8_t ModifiedScanCode(uint8_t plain, bool shift, bool ctrl, bool alt);
// Alt and a character key of the US PC keyboard: the BIOS scan code, 0 where
// the PC has no such key.
uint8_t AltScanCode(uint8_t character);

// Turns the bytes a terminal sends into PC key codes: bytes in, keys out, and
// "need more" in between. Timing is the caller's: when no byte follows a lone
// ESC in time, the caller says so with DecodeTimeout.
#pragma once

#include <cstdint>

#include "console/Device.h"

// Key codes are 0-255; a key without a character is 0 followed by its PC BIOS
// scan code. KeyBreak stands for Ctrl+Break typed at the keyboard.
using KeyCode = uint16_t;
inline constexpr KeyCode KeyBreak = 0x100;

// The most codes one byte or one timeout can produce.
inline constexpr int MaxKeysPerStep = 8;

struct KeyDecoder {
    OutputEncoding Encoding;  // UTF-8 input is decoded to CP437; CP437 input is taken as is
    uint8_t Pending[16];      // bytes of the sequence begun, not yet a key
    uint8_t PendingLength;
};

void ResetKeyDecoder(KeyDecoder& decoder, OutputEncoding encoding);

// Feeds one byte; stores the keys it completes in keys and returns their count.
int DecodeByte(KeyDecoder& decoder, uint8_t byte, KeyCode* keys);

// No further byte came in time: a lone ESC (or ESC and one more byte) is
// settled; a begun ESC [ or ESC O sequence is kept waiting.
int DecodeTimeout(KeyDecoder& decoder, KeyCode* keys);

enum class DecoderWait : uint8_t {
    Idle,          // nothing pending: wait as long as needed
    EscapeTimeout, // a lone ESC: wait only the escape timeout
    Sequence,      // inside ESC [ / ESC O or a UTF-8 character: wait for the rest
};
DecoderWait DecoderWaiting(const KeyDecoder& decoder);

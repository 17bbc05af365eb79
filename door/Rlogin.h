// RLogin (RFC 1282) on a raw connection: pure decoders, bytes in, strings,
// sizes and keys out, for the start of the line (door/RloginLine.cpp) and
// the device that reads it afterwards (door/DoorDevice.cpp).
//
// The client opens with four NUL-terminated strings: an empty one, the
// client's user name, the server's user name and "terminal-type/speed". The
// server answers with one NUL. Asked by the urgent byte 0x80, the client
// tells its window among the keys: FF FF 's' 's', then rows, columns, x and
// y pixels, each two bytes in network order; it repeats that whenever the
// window changes. There is no escaping: FF FF not followed by "ss" is data.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest user name and terminal string taken (a BBS user's name, with
// a board's "[TAG]" before it, is well within it). Longer ends the start.
inline constexpr int RloginMaxName = 64;
inline constexpr int RloginMaxTerminal = 64;

// The urgent byte that asks the client for its window size.
inline constexpr uint8_t RloginWindowRequest = 0x80;

enum class RloginHeaderStatus : uint8_t { More, Done, TooLong, FirstNotEmpty };

struct RloginHeader {
    int Field;    // the string being read: 0 (the empty one) to 3; 4 when done
    int Length;   // its bytes so far
    char ClientUser[RloginMaxName + 1];
    char ServerUser[RloginMaxName + 1];
    char Terminal[RloginMaxTerminal + 1];  // "type/speed" as it came
};

// Takes bytes of the header from a fresh (zeroed) RloginHeader; returns the
// count taken, which stops after the last NUL (Done) or at the byte that
// makes the header unusable (*status says which).
int TakeRloginHeader(RloginHeader& header, const uint8_t* bytes, int count, RloginHeaderStatus* status);

// A string of the client's, reduced for the log: printable ASCII but the
// space, anything else as '_', and "-" for an empty one.
void ReduceRloginText(const char* text, char* out, std::size_t outSize);

// The terminal string split: the type (reduced, cut to 40 characters, ""
// when none) and the speed (0 when none or not a number).
struct RloginTerminal {
    char Type[41];
    long Speed;
};
RloginTerminal SplitRloginTerminal(const char* terminal);

// Who calls from where, as the two user names tell it. A board that reaches
// remote doors sends the caller's name and, as the server's user name, the
// board's tag with the name: "[TAG]name". Some gateways send the tagged name
// first (the two names swapped). A terminal of type "syncterm" sends, as
// Synchronet's own logins want, a password as the client's user name and
// the user's name as the server's: only the latter is kept, as the caller.
// Anything else is taken as it came: the client's user name is the caller,
// the server's the board.
enum class RloginNames : uint8_t { Plain, Tagged, Swapped, PasswordFirst };
struct RloginCaller {
    RloginNames Form;
    char Caller[RloginMaxName + 1];  // reduced as ReduceRloginText does
    char Board[RloginMaxName + 1];
};
RloginCaller ReadRloginCaller(const RloginHeader& header);
// "plain", "tagged", "swapped", "password-first"
const char* RloginNamesName(RloginNames form);

// ---- The stream after the header ------------------------------------------------

// A window size above this either way is taken for garbage, as is 0.
inline constexpr int RloginMaxWindow = 1000;

struct RloginDecoder {
    int Matched;           // bytes of FF FF 's' 's' and the 8 size bytes seen so far
    uint8_t Message[12];
    uint8_t Held[3];       // keys decoded beyond the last call's capacity
    int HeldCount;
};

struct RloginEvents {
    bool Resized;          // a usable window change came: the last one below
    int Columns, Rows;
    int Ignored;           // window changes with a size of 0 or above RloginMaxWindow
    int IgnoredColumns, IgnoredRows;  // the last of them, for the log
};

// Decodes count bytes from the client: the keys go to data (at most count
// plus the 3 bytes of a cookie that turned out not to be one), the window
// changes to events. Returns the count of keys.
inline constexpr std::size_t RloginDataCapacity(std::size_t count) { return count + 3; }
int DecodeRlogin(RloginDecoder& decoder, const uint8_t* bytes, int count, uint8_t* data, RloginEvents& events);

// The same into a buffer of capacity bytes, for a reader that asks for
// fewer: count must not exceed capacity, and the keys held back (at most 3)
// come first at the next call, which may bring no bytes (RloginKeysHeld).
int DecodeRloginInto(RloginDecoder& decoder, const uint8_t* bytes, int count, uint8_t* data, int capacity,
                     RloginEvents& events);
bool RloginKeysHeld(const RloginDecoder& decoder);

/*
 * Turns the raw bytes of an RLogin client into header strings, a caller and board for the log, and
 * keys separated from window changes; it does no I/O itself. TakeRloginHeader fills an
 * RloginHeader over as many calls as it takes, and once it reports Done, SplitRloginTerminal and
 * ReadRloginCaller read the finished strings. The decoders take the bytes that follow. Progress
 * lives in the RloginHeader or RloginDecoder passed in, so the input may break off at any byte and
 * go on in the next call.
 */
#include "door/Rlogin.h"

#include "door/SessionLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint8_t Cookie[4] = {0xFF, 0xFF, 's', 's'};
constexpr int MessageLength = 12;

// Field 0 has no buffer and would end up at Terminal, so TakeRloginHeader rules it out before both
// of its uses.
char* FieldText(RloginHeader& h, int field) {
    return field == 1 ? h.ClientUser : field == 2 ? h.ServerUser : h.Terminal;
}

int FieldLimit(int field) { return field == 3 ? RloginMaxTerminal : field == 0 ? 0 : RloginMaxName; }

bool Printable(char c) { return c > ' ' && c < 127; }

// "[TAG]name" with a tag and a name: true, and both reduced.
bool SplitTagged(const char* text, char* tag, char* name) {
    if (text[0] != '[') return false;
    const char* close = std::strchr(text, ']');
    // In "[AB]Ann" the bracket closes at index 3, which gives a tag of 2 bytes. "[]Ann" and "[AB]"
    // fail here, before tag or name is written, so the caller can try the other name with clean
    // buffers.
    if (close == nullptr || close == text + 1 || close[1] == '\0') return false;
    char raw[RloginMaxName + 1];
    std::size_t length = static_cast<std::size_t>(close - text - 1);
    std::memcpy(raw, text + 1, length);
    raw[length] = '\0';
    ReduceRloginText(raw, tag, RloginMaxName + 1);
    ReduceRloginText(close + 1, name, RloginMaxName + 1);
    return true;
}

}  // namespace

int TakeRloginHeader(RloginHeader& h, const uint8_t* bytes, int count, RloginHeaderStatus* status) {
    *status = h.Field >= 4 ? RloginHeaderStatus::Done : RloginHeaderStatus::More;
    int i = 0;
    while (i < count && *status == RloginHeaderStatus::More) {
        uint8_t b = bytes[i++];
        if (b == 0) {
            if (h.Field > 0) FieldText(h, h.Field)[h.Length] = '\0';
            ++h.Field;
            h.Length = 0;
            if (h.Field == 4) *status = RloginHeaderStatus::Done;
        } else if (h.Field == 0) {
            *status = RloginHeaderStatus::FirstNotEmpty;
        } else if (h.Length >= FieldLimit(h.Field)) {
            *status = RloginHeaderStatus::TooLong;
        } else {
            // Length is below 64 here, so a string of full length still leaves the last of its 65
            // bytes for the NUL.
            FieldText(h, h.Field)[h.Length++] = static_cast<char>(b);
        }
    }
    // The byte that ended the loop counts as taken, be it the fourth NUL or the one that was
    // refused.
    return i;
}

// The names go to the log as every caller's text does, none as "-".
void ReduceRloginText(const char* text, char* out, std::size_t outSize) {
    if (outSize == 0) return;
    char clean[CallerTextMax + 1];
    // Goes through a buffer of its own because out may be smaller than the CallerTextMax + 1 bytes
    // that CleanCallerText can fill.
    CleanCallerText(text, clean);
    std::snprintf(out, outSize, "%s", clean[0] != '\0' ? clean : "-");
}

RloginTerminal SplitRloginTerminal(const char* terminal) {
    RloginTerminal result{};
    const char* slash = std::strchr(terminal, '/');
    std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - terminal) : std::strlen(terminal);
    length = std::min(length, sizeof result.Type - 1);
    for (std::size_t i = 0; i < length; ++i) result.Type[i] = Printable(terminal[i]) ? terminal[i] : '_';
    result.Type[length] = '\0';
    if (slash != nullptr) {
        long speed = 0;
        const char* c = slash + 1;
        // The bound stops the loop after nine significant digits, before a 32-bit long can
        // overflow. A tenth digit is then left at c, so the number counts as none, just as "9600x"
        // does; "ansi/38400" gives 38400.
        for (; *c >= '0' && *c <= '9' && speed < 100000000; ++c) speed = speed * 10 + (*c - '0');
        result.Speed = *c == '\0' && c != slash + 1 ? speed : 0;
    }
    return result;
}

RloginCaller ReadRloginCaller(const RloginHeader& header) {
    RloginCaller who{};
    // The order decides: a tagged name is recognised before the terminal type is looked at, and
    // the server's name is tried before the client's.
    if (SplitTagged(header.ServerUser, who.Board, who.Caller)) {
        who.Form = RloginNames::Tagged;
    } else if (SplitTagged(header.ClientUser, who.Board, who.Caller)) {
        who.Form = RloginNames::Swapped;
    } else if (strcasecmp(SplitRloginTerminal(header.Terminal).Type, "syncterm") == 0) {
        // The first name is a password: never kept.
        who.Form = RloginNames::PasswordFirst;
        ReduceRloginText(header.ServerUser, who.Caller, sizeof who.Caller);
        std::strcpy(who.Board, "-");
    } else {
        who.Form = RloginNames::Plain;
        ReduceRloginText(header.ClientUser, who.Caller, sizeof who.Caller);
        ReduceRloginText(header.ServerUser, who.Board, sizeof who.Board);
    }
    return who;
}

const char* RloginNamesName(RloginNames form) {
    switch (form) {
        case RloginNames::Tagged: return "tagged";
        case RloginNames::Swapped: return "swapped";
        case RloginNames::PasswordFirst: return "password-first";
        case RloginNames::Plain: break;
    }
    return "plain";
}

int DecodeRlogin(RloginDecoder& d, const uint8_t* bytes, int count, uint8_t* data, RloginEvents& events) {
    int out = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        // The whole cookie has been seen, so the next 8 bytes are sizes whatever their values,
        // even FF. Matched also serves as the write index into Message, up to 12.
        if (d.Matched >= 4) {
            d.Message[d.Matched++] = b;
            if (d.Matched < MessageLength) continue;
            d.Matched = 0;
            // High byte first, rows before columns: 00 19 00 50 is 25 rows by 80 columns. The
            // pixel sizes in bytes 8 to 11 are not used.
            int rows = d.Message[4] << 8 | d.Message[5];
            int columns = d.Message[6] << 8 | d.Message[7];
            if (rows > 0 && columns > 0 && rows <= RloginMaxWindow && columns <= RloginMaxWindow) {
                events.Resized = true;
                events.Columns = columns;
                events.Rows = rows;
            } else {
                ++events.Ignored;
                events.IgnoredColumns = columns;
                events.IgnoredRows = rows;
            }
            continue;
        }
        if (b == Cookie[d.Matched]) {
            d.Message[d.Matched++] = b;
            continue;
        }
        // Not the cookie after all: what was held back is keys. After FF FF
        // a third FF keeps the last two as a possible start.
        if (d.Matched == 2 && b == 0xFF) {
            data[out++] = 0xFF;
            continue;
        }
        // After FF FF 's' an 'x' releases all three held bytes as keys, then itself. This is how
        // one call can return up to 3 keys more than it was given bytes.
        for (int k = 0; k < d.Matched; ++k) data[out++] = d.Message[k];
        d.Matched = 0;
        // The byte that broke the match may itself begin a new cookie, and only an FF can.
        if (b == Cookie[0]) d.Message[d.Matched++] = b;
        else data[out++] = b;
    }
    return out;
}

int DecodeRloginInto(RloginDecoder& d, const uint8_t* bytes, int count, uint8_t* data, int capacity,
                     RloginEvents& events) {
    // Keys left from the last call go out first, or the caller would get them out of order.
    int out = std::min(d.HeldCount, capacity);
    std::memcpy(data, d.Held, static_cast<std::size_t>(out));
    d.HeldCount -= out;
    std::memmove(d.Held, d.Held + out, static_cast<std::size_t>(d.HeldCount));
    if (count <= 0) return out;
    // Room for one part of 4096 bytes plus the 3 that a broken cookie can release.
    uint8_t keys[4096 + 3];
    int done = 0;
    while (done < count) {
        int part = std::min(count - done, 4096);
        int n = DecodeRlogin(d, bytes + done, part, keys, events);
        done += part;
        int room = std::min(n, capacity - out);
        std::memcpy(data + out, keys, static_cast<std::size_t>(room));
        out += room;
        // As long as count stays within capacity, held keys and the bytes of an unfinished cookie
        // never exceed 3 together, so the rest fits. With FF FF 's' pending, capacity 2 and the
        // input "xy", five keys come out: two are delivered and three held.
        int rest = std::min(n - room, static_cast<int>(sizeof d.Held) - d.HeldCount);
        std::memcpy(d.Held + d.HeldCount, keys + room, static_cast<std::size_t>(rest));
        d.HeldCount += rest;
    }
    return out;
}

// Bytes of an unfinished cookie don't count: a call without input could not deliver them.
bool RloginKeysHeld(const RloginDecoder& decoder) { return decoder.HeldCount > 0; }

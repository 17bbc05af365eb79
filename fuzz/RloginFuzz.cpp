// Fuzzes the RLogin layer with anything a client could send: the header,
// then what follows it as keys and window changes.
//
// Input: one byte that picks where the reads are cut, one the size of the
// reader's buffer, then the bytes.
//
// What must hold:
// - the header taken whole or a byte at a time stops at the same byte with
//   the same outcome and strings, each within its limit; the names and the
//   terminal type as logged are printable and never empty where promised;
// - after a whole header, the same keys and the same last window size
//   whether the rest comes in one read, cut in two, or a byte per read
//   into a buffer of the chosen size; never more keys than the buffer
//   holds, a size always within 1 to the largest taken;
// - nothing is lost or made up: the keys, the bytes of the window changes
//   and the bytes still waiting add up to the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/Rlogin.h"

namespace {

constexpr std::size_t MaxInput = 4096;

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "rlogin invariant broken: %s\n", what);
    std::abort();
}

void CheckLogged(const char* text, std::size_t limit) {
    std::size_t length = std::strlen(text);
    Check(length > 0 && length <= limit, "a logged name is empty or too long");
    for (std::size_t i = 0; i < length; ++i) Check(text[i] > ' ' && text[i] < 127, "a logged name is not printable");
}

struct Result {
    std::string Keys;
    std::vector<int> Size;
    int Messages = 0;  // window changes seen, usable or not
};

void Note(const RloginEvents& events, Result& result) {
    if (events.Resized) {
        Check(events.Columns >= 1 && events.Rows >= 1 && events.Columns <= RloginMaxWindow &&
                  events.Rows <= RloginMaxWindow, "window size");
        result.Size = {events.Columns, events.Rows};
    }
}

Result Decode(const uint8_t* bytes, int count, int cut) {
    RloginDecoder d{};
    Result result;
    std::vector<uint8_t> data(RloginDataCapacity(static_cast<std::size_t>(count)));
    for (auto [from, n] : {std::pair{0, cut}, std::pair{cut, count - cut}}) {
        RloginEvents events{};
        int keys = DecodeRlogin(d, bytes + from, n, data.data(), events);
        Check(keys >= 0 && static_cast<std::size_t>(keys) <= RloginDataCapacity(static_cast<std::size_t>(n)), "too many keys");
        result.Keys.append(reinterpret_cast<char*>(data.data()), static_cast<std::size_t>(keys));
        Note(events, result);
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2 || size > MaxInput) return 0;
    const uint8_t* bytes = data + 2;
    int count = static_cast<int>(size - 2);
    int capacity = 1 + data[1] % 16;

    RloginHeader whole{}, single{};
    RloginHeaderStatus status{}, singleStatus = RloginHeaderStatus::More;
    int taken = TakeRloginHeader(whole, bytes, count, &status);
    Check(taken >= 0 && taken <= count, "header took more than came");
    int singleTaken = 0;
    while (singleTaken < count && singleStatus == RloginHeaderStatus::More)
        singleTaken += TakeRloginHeader(single, bytes + singleTaken, 1, &singleStatus);
    Check(taken == singleTaken && status == singleStatus, "the header depends on the reads");
    if (status != RloginHeaderStatus::Done) return 0;
    Check(std::strcmp(whole.ClientUser, single.ClientUser) == 0 && std::strcmp(whole.ServerUser, single.ServerUser) == 0 &&
              std::strcmp(whole.Terminal, single.Terminal) == 0, "header strings depend on the reads");
    Check(std::strlen(whole.ClientUser) <= RloginMaxName && std::strlen(whole.ServerUser) <= RloginMaxName &&
              std::strlen(whole.Terminal) <= RloginMaxTerminal, "a header string over its limit");
    RloginCaller who = ReadRloginCaller(whole);
    CheckLogged(who.Caller, RloginMaxName);
    CheckLogged(who.Board, RloginMaxName);
    RloginTerminal terminal = SplitRloginTerminal(whole.Terminal);
    Check(std::strlen(terminal.Type) < sizeof terminal.Type, "terminal type too long");
    for (const char* c = terminal.Type; *c != '\0'; ++c) Check(*c > ' ' && *c < 127, "terminal type not printable");
    Check(terminal.Speed >= 0, "negative speed");

    const uint8_t* rest = bytes + taken;
    int restCount = count - taken;
    int cut = data[0] % (restCount + 1);
    Result once = Decode(rest, restCount, restCount);
    Result twice = Decode(rest, restCount, cut);
    Check(once.Keys == twice.Keys && once.Size == twice.Size, "keys depend on the reads");

    // A byte per read into the small buffer, as the console asks.
    RloginDecoder d{};
    Result small;
    std::vector<uint8_t> keys(static_cast<std::size_t>(capacity));
    for (int i = 0; i < restCount || RloginKeysHeld(d); ++i) {
        RloginEvents events{};
        bool held = RloginKeysHeld(d);
        int n = DecodeRloginInto(d, rest + (held ? 0 : i), held ? 0 : 1, keys.data(), capacity, events);
        if (held) --i;
        Check(n >= 0 && n <= capacity, "more keys than the buffer holds");
        small.Keys.append(reinterpret_cast<char*>(keys.data()), static_cast<std::size_t>(n));
        Note(events, small);
        small.Messages += events.Ignored + (events.Resized ? 1 : 0);
    }
    Check(small.Keys == once.Keys && small.Size == once.Size, "keys depend on the buffer");
    std::size_t waiting = static_cast<std::size_t>(d.Matched);
    Check(small.Keys.size() + 12 * static_cast<std::size_t>(small.Messages) + waiting == static_cast<std::size_t>(restCount),
          "bytes lost or made up");
    return 0;
}

// The RLogin decoders: the client's header (its four strings, the limits,
// the names as boards send them) and the window changes among the keys,
// however the reads cut them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/Rlogin.h"

namespace {

using namespace std::string_literals;

struct HeaderCase {
    const char* Name;
    std::string Bytes;
    RloginHeaderStatus Status;
    int Taken;             // bytes taken
    const char* Caller;    // as logged; nullptr when the header is unusable
    const char* Board;
    RloginNames Form;
    const char* Type;
    long Speed;
};

const std::string Long(RloginMaxName + 1, 'a');

const HeaderCase HeaderCases[] = {
    {"plain", "\0ada\0lovelace\0ansi-bbs/38400\0"s, RloginHeaderStatus::Done, 29, "ada", "lovelace",
     RloginNames::Plain, "ansi-bbs", 38400},
    // What a board's door client sends, and the keys after it stay on the line.
    {"tagged", "\0Ada\0[XA]Ada\0ansi\0typed"s, RloginHeaderStatus::Done, 18, "Ada", "XA", RloginNames::Tagged, "ansi", 0},
    {"swapped", "\0[SY]Ada L\0Ada L\0xterm/9600\0"s, RloginHeaderStatus::Done, 28, "Ada_L", "SY", RloginNames::Swapped,
     "xterm", 9600},
    // Unsafe bytes in the log are reduced; an empty name is "-".
    {"reduced", "\0\x1b[2J\xff\0\0vt100/fast\0"s, RloginHeaderStatus::Done, 19, "__2J_", "-", RloginNames::Plain, "vt100",
     0},
    {"shell text", "\0$(touch x);y\0ada\0ansi\0"s, RloginHeaderStatus::Done, 23, "__touch_x__y", "ada",
     RloginNames::Plain, "ansi", 0},
    // A BBS terminal's own RLogin: a password first, which is never kept.
    {"password first", "\0secret\0Ada\0syncterm/115200\0"s, RloginHeaderStatus::Done, 28, "Ada", "-",
     RloginNames::PasswordFirst, "syncterm", 115200},
    {"password first, tagged", "\0secret\0[XS]Ada\0SyncTERM/115200\0"s, RloginHeaderStatus::Done, 32, "Ada", "XS",
     RloginNames::Tagged, "SyncTERM", 115200},
    {"a bracket without a tag", "\0a\0[]b\0/\0"s, RloginHeaderStatus::Done, 9, "a", "__b", RloginNames::Plain, "", 0},
    {"at the limits", "\0"s + std::string(RloginMaxName, 'n') + "\0\0"s + std::string(RloginMaxTerminal, 't') + "\0"s,
     RloginHeaderStatus::Done, 4 + RloginMaxName + RloginMaxTerminal, nullptr, nullptr, RloginNames::Plain, nullptr, 0},
    {"a name too long", "\0"s + Long + "\0"s, RloginHeaderStatus::TooLong, 2 + RloginMaxName, nullptr, nullptr,
     RloginNames::Plain, nullptr, 0},
    {"a terminal too long", "\0a\0b\0"s + std::string(RloginMaxTerminal + 1, 't'), RloginHeaderStatus::TooLong,
     6 + RloginMaxTerminal, nullptr, nullptr, RloginNames::Plain, nullptr, 0},
    {"no NUL first", "ada\0ada\0ansi\0"s, RloginHeaderStatus::FirstNotEmpty, 1, nullptr, nullptr, RloginNames::Plain,
     nullptr, 0},
    {"missing NULs", "\0ada\0ada"s, RloginHeaderStatus::More, 8, nullptr, nullptr, RloginNames::Plain, nullptr, 0},
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.Name; }

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, TakenWholeOrPiecemeal) {
    const HeaderCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.Bytes.data());
    int size = static_cast<int>(c.Bytes.size());
    RloginHeader whole{}, single{};
    RloginHeaderStatus status{}, singleStatus = RloginHeaderStatus::More;
    EXPECT_EQ(TakeRloginHeader(whole, bytes, size, &status), c.Taken);
    EXPECT_EQ(status, c.Status);
    int taken = 0;
    while (taken < size && singleStatus == RloginHeaderStatus::More) taken += TakeRloginHeader(single, bytes + taken, 1, &singleStatus);
    EXPECT_EQ(taken, c.Taken);
    EXPECT_EQ(singleStatus, c.Status);
    if (c.Caller == nullptr) return;
    RloginCaller who = ReadRloginCaller(whole);
    EXPECT_STREQ(who.Caller, c.Caller);
    EXPECT_STREQ(who.Board, c.Board);
    EXPECT_EQ(who.Form, c.Form);
    RloginTerminal terminal = SplitRloginTerminal(whole.Terminal);
    EXPECT_STREQ(terminal.Type, c.Type);
    EXPECT_EQ(terminal.Speed, c.Speed);
}

INSTANTIATE_TEST_SUITE_P(Rlogin, Header, testing::ValuesIn(HeaderCases));

// ---- Window changes among the keys ----------------------------------------------

std::string WindowChange(int rows, int columns) {
    std::string m = "\xff\xffss"s;
    for (int v : {rows, columns, 640, 480}) m += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    return m;
}

struct StreamCase {
    const char* Name;
    std::string Bytes;
    std::string Keys;
    std::vector<int> Sizes;  // columns, rows of the last usable change; empty for none
    int Ignored;
};

const StreamCase StreamCases[] = {
    {"keys only", "14\r\x1b[A"s, "14\r\x1b[A"s, {}, 0},
    {"a change between keys", "1"s + WindowChange(20, 60) + "2"s, "12"s, {60, 20}, 0},
    {"repeated, the last stands", WindowChange(20, 60) + WindowChange(30, 100) + WindowChange(25, 80), "", {80, 25}, 0},
    {"0x0 ignored", WindowChange(0, 0) + "x"s, "x", {}, 1},
    {"65535x65535 ignored", WindowChange(65535, 65535), "", {}, 1},
    // FF FF that does not go on as a window change is keys as it came.
    {"FF FF then keys", "\xff\xff" "ab"s, "\xff\xff" "ab"s, {}, 0},
    {"FF FF s then a key", "\xff\xffsx"s, "\xff\xffsx"s, {}, 0},
    {"FF FF FF then a change", "\xff"s + WindowChange(24, 80), "\xff"s, {80, 24}, 0},
    {"FF FF s FF then a change", "\xff\xffs"s + WindowChange(24, 80), "\xff\xffs"s, {80, 24}, 0},
    {"a lone FF", "a\xff" "b"s, "a\xff" "b"s, {}, 0},
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.Name; }

class Stream : public testing::TestWithParam<StreamCase> {};

struct Decoded {
    std::string Keys;
    std::vector<int> Sizes;
    int Ignored = 0;
};

// Every cut of the bytes into two reads, and a byte per read into a
// buffer of one byte, give the same.
TEST_P(Stream, SameHoweverTheReadsAreCut) {
    const StreamCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.Bytes.data());
    int size = static_cast<int>(c.Bytes.size());
    auto feed = [](RloginDecoder& d, const uint8_t* b, int n, Decoded& out) {
        std::vector<uint8_t> data(RloginDataCapacity(static_cast<std::size_t>(n)));
        RloginEvents events{};
        int keys = DecodeRlogin(d, b, n, data.data(), events);
        out.Keys.append(reinterpret_cast<char*>(data.data()), static_cast<std::size_t>(keys));
        if (events.Resized) out.Sizes = {events.Columns, events.Rows};
        out.Ignored += events.Ignored;
    };
    for (int cut = 0; cut <= size; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        RloginDecoder d{};
        Decoded out;
        feed(d, bytes, cut, out);
        feed(d, bytes + cut, size - cut, out);
        EXPECT_EQ(out.Keys, c.Keys);
        EXPECT_EQ(out.Sizes, c.Sizes);
        EXPECT_EQ(out.Ignored, c.Ignored);
    }
    RloginDecoder d{};
    Decoded out;
    for (int i = 0; i < size || RloginKeysHeld(d); ++i) {
        uint8_t key = 0;
        RloginEvents events{};
        int n = DecodeRloginInto(d, bytes + std::min(i, size), i < size ? 1 : 0, &key, 1, events);
        out.Keys.append(reinterpret_cast<char*>(&key), static_cast<std::size_t>(n));
        if (events.Resized) out.Sizes = {events.Columns, events.Rows};
        out.Ignored += events.Ignored;
    }
    EXPECT_EQ(out.Keys, c.Keys);
    EXPECT_EQ(out.Sizes, c.Sizes);
}

INSTANTIATE_TEST_SUITE_P(Rlogin, Stream, testing::ValuesIn(StreamCases));

}  // namespace

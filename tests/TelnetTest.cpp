// The telnet layer: what a client sends, with its commands taken off and its
// negotiation answered, the same however the bytes are split into reads;
// the offers, and the escaping of the program's own 0xFF.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "door/Telnet.h"

namespace {

using namespace std::string_view_literals;
using namespace std::string_literals;

// What the decoder gave over all pieces of one input, joined in order, so that runs cut at
// different places can be compared field by field.
struct Decoded {
    std::string Data;
    std::string Reply;
    std::string Sizes;  // "COLUMNSxROWS " per report
    std::string Types;  // "NAME " per terminal type told
};

// Feeds the pieces in order to a decoder that has sent its offers.
Decoded Decode(const std::vector<std::string_view>& pieces) {
    // One decoder serves all the pieces: a command begun in one piece is finished in the next, and
    // which options are already settled carries over.
    TelnetDecoder decoder;
    uint8_t offers[TelnetOffersSize];
    // The offers are not added to Reply, which holds answers only. Cases such as DO 1 with an
    // empty Reply count on the offer having been made first.
    StartTelnet(decoder, offers);
    Decoded result;
    for (std::string_view piece : pieces) {
        // The extra byte gives an empty piece a real buffer too; splits at either end of an input
        // make such pieces.
        std::vector<uint8_t> data(piece.size() + 1), reply(TelnetReplyCapacity(piece.size()));
        // Fresh for each piece, so that a size or name told in an earlier piece is not counted
        // again.
        TelnetEvents events{};
        // If the decoder left this unset, the append below would get an enormous length and throw,
        // instead of passing as an empty reply.
        int replyLength = -1;
        int n = DecodeTelnet(decoder, reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int>(piece.size()),
                             data.data(), reply.data(), &replyLength, events);
        result.Data.append(reinterpret_cast<char*>(data.data()), static_cast<std::size_t>(n));
        result.Reply.append(reinterpret_cast<char*>(reply.data()), static_cast<std::size_t>(replyLength));
        // One call adds at most one size, and likewise one name. An input with two valid reports
        // would therefore give one entry whole but two when split between them, so keep to one per
        // case.
        if (events.Resized) result.Sizes += std::to_string(events.Columns) + "x" + std::to_string(events.Rows) + " ";
        if (events.TerminalType[0] != '\0') result.Types += std::string(events.TerminalType) + " ";
    }
    return result;
}

struct TelnetCase {
    const char* Name;
    // An input with a NUL inside needs the sv suffix: made from a plain literal, the view would
    // stop at the first NUL.
    std::string_view Input;
    std::string_view Data;
    // Left out, the expected values from here on are empty, which is still checked: no answer, no
    // size, no name.
    std::string_view Reply = "";
    std::string_view Sizes = "";
    std::string_view Types = "";
};

// Literals are broken where a hex digit follows an escape, as "\xff" "b" would otherwise read as
// one number. Window sizes are two bytes each, high byte first, after doubled 255s are undone: 00
// FF FF 01 00 is 00 FF and 01 00, so 255x256.
const TelnetCase Cases[] = {
    {"plain keys", "14+-", "14+-"},
    {"IAC IAC is the key 255", "a\xff\xff" "b", "a\xff" "b"},
    {"commands taken off", "1\xff\xf1" "2\xff\xf9" "3\xff\xf6\xff\xf3" "4", "1234"},  // NOP, GA, AYT, BRK
    {"CR NUL is CR", "\r\0" "4"sv, "\r4"},
    {"CR LF is CR", "\r\n\r\n", "\r\r"},
    {"LF alone stays", "\n4", "\n4"},
    {"CR IAC IAC keeps the 255", "\r\xff\xff\n", "\r\xff\n"},
    // The client's answers to the offers are answers: none goes back.
    {"answers accepted silently",
     "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x1f"sv, ""},
    // TERMINAL-TYPE: agreed to, the type is asked for once (SEND), and IS tells it.
    {"terminal type asked for once", "\xff\xfb\x18\xff\xfc\x18\xff\xfb\x18"sv, "",
     "\xff\xfa\x18\x01\xff\xf0\xff\xfe\x18\xff\xfd\x18"sv},
    {"terminal type told", "1\xff\xfb\x18\xff\xfa\x18\x00xterm-256color\xff\xf0" "2"sv, "12",
     "\xff\xfa\x18\x01\xff\xf0"sv, "", "xterm-256color "},
    {"terminal type of odd bytes", "\xff\xfa\x18\x00" "ANSI-BBS\x1b[2J \xff\xff\xff\xf0"sv, "", "", "",
     "ANSI-BBS?[2J?? "},
    {"terminal type cut at 40", "\xff\xfa\x18\x00" "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\xff\xf0"sv, "",
     "", "", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn "},
    {"an empty terminal type tells nothing", "\xff\xfa\x18\x00" "ansi\xff\xf0\xff\xfa\x18\x00\xff\xf0"sv, "", "", "",
     "ansi "},
    {"terminal type SEND from the client is no type", "\xff\xfa\x18\x01\xff\xf0"sv, ""},
    {"refusals accepted silently", "\xff\xfe\x01\xff\xfc\x1f\xff\xfe\x00"sv, ""},
    {"a second yes is not answered", "\xff\xfd\x01\xff\xfd\x01\xff\xfb\x03\xff\xfb\x03", ""},
    // Requests of the client's own.
    {"other options refused", "\xff\xfb\x27\xff\xfd\x05\xff\xfb\x20", "", "\xff\xfe\x27\xff\xfc\x05\xff\xfe\x20"},
    {"a refused request again refused", "\xff\xfb\x27\xff\xfb\x27", "", "\xff\xfe\x27\xff\xfe\x27"},
    {"a refusal of an unknown option is not answered", "\xff\xfc\x27\xff\xfe\x05", ""},
    {"turned off after yes: agreed once", "\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01", "", "\xff\xfc\x01"},
    {"asked again after off: accepted", "\xff\xfe\x01\xff\xfd\x01", "", "\xff\xfb\x01"},
    // Window sizes.
    {"NAWS 80x25", "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "4"sv, "4", "", "80x25 "},
    {"NAWS with a doubled 255", "\xff\xfa\x1f\x00\xff\xff\x01\x00\xff\xf0"sv, "", "", "255x256 "},
    {"NAWS 0x0 says nothing", "\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"sv, ""},
    {"NAWS 65535x65535", "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0"sv, "", "", "65535x65535 "},
    {"NAWS too short", "\xff\xfa\x1f\x00\x50\x00\xff\xf0"sv, ""},
    {"other subnegotiation taken off", "1\xff\xfa\x27\x00xterm\xff\xf0" "2"sv, "12"},
    {"subnegotiation cut by a command", "\xff\xfa\x1f\x00\x50\xff\xfd\x01" "5"sv, "5"},
};

// GoogleTest finds this by the parameter's type, so it must stay in the same namespace as
// TelnetCase. It shows the case's name where the parameter is printed.
void PrintTo(const TelnetCase& c, std::ostream* out) { *out << c.Name; }

class TelnetCases : public testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetCases, SameAtEverySplit) {
    const TelnetCase& c = GetParam();
    Decoded whole = Decode({c.Input});
    EXPECT_EQ(whole.Data, c.Data);
    EXPECT_EQ(whole.Reply, c.Reply);
    EXPECT_EQ(whole.Sizes, c.Sizes);
    EXPECT_EQ(whole.Types, c.Types);
    // Both ends are included, so an empty read before or after the input must change nothing. A
    // cut at 2 in "a", 255, 255, "b" leaves a lone IAC that the decoder has to remember.
    for (std::size_t at = 0; at <= c.Input.size(); ++at) {
        Decoded split = Decode({c.Input.substr(0, at), c.Input.substr(at)});
        EXPECT_EQ(split.Data, c.Data) << "split at " << at;
        EXPECT_EQ(split.Reply, c.Reply) << "split at " << at;
        EXPECT_EQ(split.Sizes, c.Sizes) << "split at " << at;
        EXPECT_EQ(split.Types, c.Types) << "split at " << at;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < c.Input.size(); ++i) bytes.push_back(c.Input.substr(i, 1));
    // Two pieces test one boundary at a time; single bytes make the state last over many calls in
    // a row.
    Decoded single = Decode(bytes);
    EXPECT_EQ(single.Data, c.Data);
    EXPECT_EQ(single.Reply, c.Reply);
    EXPECT_EQ(single.Sizes, c.Sizes);
    EXPECT_EQ(single.Types, c.Types);
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetCases, testing::ValuesIn(Cases));

TEST(Telnet, OffersCharacterModeWithoutLocalEcho) {
    TelnetDecoder decoder;
    uint8_t offers[TelnetOffersSize];
    StartTelnet(decoder, offers);
    // The size is compared as well: seven offers of three bytes, 21 in all, must fill the array
    // exactly.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(offers), sizeof offers),
              "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18"sv);
}

TEST(Telnet, LongSubnegotiationIsDropped) {
    // An endless one takes nothing but itself; what follows its end is data.
    std::string input = "1\xff\xfa\x1f";
    input += std::string(100000, 'x');
    input += "\xff\xf0" "2";
    EXPECT_EQ(Decode({input}).Data, "12");
    // A NAWS report padded past the bound is no size.
    std::string padded = "\xff\xfa\x1f"s + std::string(TelnetMaxSubnegotiation + 10, '\x10') + "\xff\xf0";
    // The padding would itself read as a size, 0x1010 or 4112 each way, so a decoder that only cut
    // the report at the bound would show up here.
    EXPECT_EQ(Decode({padded}).Sizes, "");
    // An IAC storm: only the doubled ones are data, no answer grows.
    std::string storm(10001, '\xff');
    // 10001 bytes are 5000 doubled pairs and one IAC left over. That one joins the next piece to
    // make WILL 0x27, which is refused with DONT 0x27.
    Decoded stormed = Decode({storm, "\xfb\x27"});
    EXPECT_EQ(stormed.Data, std::string(5000, '\xff'));
    EXPECT_EQ(stormed.Reply, "\xff\xfe\x27"sv);
}

TEST(Telnet, EscapeDoublesEvery255) {
    const std::string_view input = "a\xff\xff" "b\xff";
    // Escaping can at most double the input, so 5 bytes need no more than 10. Here three of them
    // are 255, which makes 8.
    uint8_t out[16];
    std::size_t n = EscapeTelnet(reinterpret_cast<const uint8_t*>(input.data()), input.size(), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "a\xff\xff\xff\xff" "b\xff\xff"sv);
}

}  // namespace

// Fuzzes the telnet layer with anything a client could send.
//
// Input: one byte that picks where the reads are cut, then the bytes.
//
// What must hold:
// - the same data, answers and last window size whether the bytes come in
//   one read, cut in two, or a byte per read;
// - no more data bytes than came in, answers within TelnetReplyCapacity,
//   each answer a whole IAC WILL/WONT/DO/DONT, a yes only to an option the
//   program takes, and no more answers than requests (no answer to an
//   answer keeps the two ends from looping); besides them at most one
//   request for the terminal type (SB TERMINAL-TYPE SEND), and the same
//   last terminal type told however the reads are cut;
// - a window size is never 0;
// - the program's own bytes, escaped and decoded again, come back as they
//   were, but for a NUL or LF after CR.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/Telnet.h"

namespace {

constexpr std::size_t MaxInput = 4096;

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "telnet invariant broken: %s\n", what);
    std::abort();
}

struct Result {
    std::string Data, Reply;
    std::vector<int> Sizes;
    std::string Types;  // the last terminal type told
};

void Feed(TelnetDecoder& decoder, const uint8_t* bytes, std::size_t count, Result& result) {
    std::vector<uint8_t> data(count + 1), reply(TelnetReplyCapacity(count));
    TelnetEvents events{};
    int replyLength = -1;
    int n = DecodeTelnet(decoder, bytes, static_cast<int>(count), data.data(), reply.data(), &replyLength, events);
    Check(n >= 0 && static_cast<std::size_t>(n) <= count, "more data than input");
    Check(replyLength >= 0 && static_cast<std::size_t>(replyLength) <= TelnetReplyCapacity(count), "answer too long");
    result.Data.append(reinterpret_cast<char*>(data.data()), static_cast<std::size_t>(n));
    result.Reply.append(reinterpret_cast<char*>(reply.data()), static_cast<std::size_t>(replyLength));
    if (events.Resized) {
        Check(events.Columns > 0 && events.Rows > 0 && events.Columns <= 65535 && events.Rows <= 65535, "window size");
        result.Sizes = {events.Columns, events.Rows};  // within a read the last report stands
    }
    if (events.TerminalType[0] != '\0') {
        std::string type = events.TerminalType;
        Check(type.size() <= static_cast<std::size_t>(TelnetMaxTerminalType), "terminal type too long");
        for (char c : type) Check(c > 32 && c < 127, "terminal type not printable");
        result.Types = type;  // within a read the last one stands
    }
}

Result Decode(const uint8_t* bytes, std::size_t size, std::size_t cut) {
    TelnetDecoder decoder;
    uint8_t offers[TelnetOffersSize];
    StartTelnet(decoder, offers);
    Result result;
    if (cut == 0) {
        for (std::size_t i = 0; i < size; ++i) Feed(decoder, bytes + i, 1, result);
    } else {
        cut = cut > size ? size : cut;
        Feed(decoder, bytes, cut, result);
        Feed(decoder, bytes + cut, size - cut, result);
    }
    return result;
}

// At most one answer per request: a verb byte in the input.
void CheckAnswers(std::string reply, const uint8_t* bytes, std::size_t count) {
    const std::string send = {'\xff', '\xfa', '\x18', '\x01', '\xff', '\xf0'};
    std::size_t at = reply.find(send);
    if (at != std::string::npos) reply.erase(at, send.size());
    Check(reply.find(send) == std::string::npos, "the terminal type asked for twice");
    Check(reply.size() % 3 == 0, "answers are whole commands");
    std::size_t verbs = 0;
    for (std::size_t i = 0; i < count; ++i) verbs += bytes[i] >= TelnetWill && bytes[i] <= TelnetDont;
    Check(reply.size() / 3 <= verbs, "more answers than requests");
    for (std::size_t i = 0; i < reply.size(); i += 3) {
        uint8_t iac = static_cast<uint8_t>(reply[i]), verb = static_cast<uint8_t>(reply[i + 1]),
                option = static_cast<uint8_t>(reply[i + 2]);
        Check(iac == TelnetIac && verb >= TelnetWill, "an answer is IAC and a verb");
        if (verb == TelnetWill) Check(option == TelnetEcho || option == TelnetSga || option == TelnetBinary, "WILL only what we take");
        if (verb == TelnetDo)
            Check(option == TelnetSga || option == TelnetBinary || option == TelnetNaws || option == TelnetTerminalType,
                  "DO only what we take");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > MaxInput) return 0;
    const uint8_t* bytes = data + 1;
    std::size_t count = size - 1;
    Result whole = Decode(bytes, count, count + 1);  // all, then nothing
    Result cut = Decode(bytes, count, data[0] == 0 ? 1 : data[0]);
    Result single = Decode(bytes, count, 0);
    Check(whole.Data == cut.Data && whole.Data == single.Data, "data depends on the reads");
    Check(whole.Reply == cut.Reply && whole.Reply == single.Reply, "answers depend on the reads");
    Check(whole.Sizes == cut.Sizes && whole.Sizes == single.Sizes, "sizes depend on the reads");
    Check(whole.Types == cut.Types && whole.Types == single.Types, "terminal types depend on the reads");
    CheckAnswers(whole.Reply, bytes, count);

    // The way out: the program's bytes escaped and read back.
    std::vector<uint8_t> escaped(2 * count + 1);
    std::size_t n = EscapeTelnet(bytes, count, escaped.data());
    TelnetDecoder decoder;
    uint8_t offers[TelnetOffersSize];
    StartTelnet(decoder, offers);
    Result back;
    Feed(decoder, escaped.data(), n, back);
    std::string expected;
    bool afterCr = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (afterCr && (bytes[i] == 0 || bytes[i] == '\n')) {
            afterCr = false;
            continue;
        }
        afterCr = bytes[i] == '\r';
        expected += static_cast<char>(bytes[i]);
    }
    Check(back.Data == expected && back.Reply.empty() && back.Sizes.empty() && back.Types.empty(),
          "escaped bytes come back changed");
    return 0;
}

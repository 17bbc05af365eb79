#include "door/Telnet.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint8_t Offers[TelnetOffersSize] = {
    TelnetIac, TelnetWill, TelnetEcho,   TelnetIac, TelnetWill, TelnetSga, TelnetIac, TelnetDo, TelnetSga,
    TelnetIac, TelnetWill, TelnetBinary, TelnetIac, TelnetDo,   TelnetBinary, TelnetIac, TelnetDo, TelnetNaws,
    TelnetIac, TelnetDo,   TelnetTerminalType,
};

constexpr uint8_t SendType[] = {TelnetIac, TelnetSb, TelnetTerminalType, TelnetTypeSend, TelnetIac, TelnetSe};

// The options each side may have on.
bool WeAccept(uint8_t option) { return option == TelnetEcho || option == TelnetSga || option == TelnetBinary; }
bool HeMayUse(uint8_t option) {
    return option == TelnetSga || option == TelnetBinary || option == TelnetNaws || option == TelnetTerminalType;
}

void Send(uint8_t* reply, int* length, uint8_t verb, uint8_t option) {
    reply[(*length)++] = TelnetIac;
    reply[(*length)++] = verb;
    reply[(*length)++] = option;
}

// RFC 1143: a request is answered only when it changes the state; the answer
// to our own request changes it silently. The program never asks for an
// option to change after the offers, so the queue of that method stays
// empty and is left out.
void Negotiate(TelnetDecoder& d, uint8_t verb, uint8_t option, uint8_t* reply, int* length) {
    bool enable = verb == TelnetWill || verb == TelnetDo;
    bool his = verb == TelnetWill || verb == TelnetWont;
    OptionState& state = his ? d.Him[option] : d.Us[option];
    uint8_t yes = his ? TelnetDo : TelnetWill, no = his ? TelnetDont : TelnetWont;
    bool allowed = his ? HeMayUse(option) : WeAccept(option);
    switch (state) {
        case OptionState::No:
            if (!enable) break;
            if (allowed) {
                state = OptionState::Yes;
                Send(reply, length, yes, option);
            } else {
                Send(reply, length, no, option);
            }
            break;
        case OptionState::Yes:
            if (enable) break;
            state = OptionState::No;
            Send(reply, length, no, option);
            break;
        case OptionState::WantNo:
            state = OptionState::No;  // enable here answers DONT with WILL: an error, left at no
            break;
        case OptionState::WantYes:
            state = enable ? OptionState::Yes : OptionState::No;
            break;
    }
    // The client will tell its terminal type: asked for it once.
    if (his && option == TelnetTerminalType && state == OptionState::Yes && !d.TypeAsked) {
        d.TypeAsked = true;
        for (uint8_t byte : SendType) reply[(*length)++] = byte;
    }
}

void EndSubnegotiation(TelnetDecoder& d, TelnetEvents& events) {
    if (d.SubLength == 5 && d.Sub[0] == TelnetNaws) {
        int columns = d.Sub[1] << 8 | d.Sub[2];
        int rows = d.Sub[3] << 8 | d.Sub[4];
        // 0 is a size the client does not know (RFC 1073).
        if (columns > 0 && rows > 0) {
            events.Resized = true;
            events.Columns = columns;
            events.Rows = rows;
        }
    }
    // An empty name tells nothing; a name too long to keep whole is cut as
    // one of 41 characters is, for its beginning is there.
    if (d.SubLength > 2 && d.Sub[0] == TelnetTerminalType && d.Sub[1] == TelnetTypeIs) {
        int length = std::min(d.SubLength - 2, TelnetMaxTerminalType);
        for (int i = 0; i < length; ++i) {
            uint8_t c = d.Sub[2 + i];
            events.TerminalType[i] = c > 32 && c < 127 ? static_cast<char>(c) : '?';
        }
        events.TerminalType[length] = '\0';
    }
    d.SubLength = 0;
}

void AddSubByte(TelnetDecoder& d, uint8_t byte) {
    if (d.SubLength < TelnetMaxSubnegotiation) d.Sub[d.SubLength] = byte;
    if (d.SubLength <= TelnetMaxSubnegotiation) ++d.SubLength;  // one past the bound marks it dropped
}

}  // namespace

void StartTelnet(TelnetDecoder& decoder, uint8_t* offers) {
    std::memset(&decoder, 0, sizeof decoder);
    decoder.Us[TelnetEcho] = decoder.Us[TelnetSga] = decoder.Us[TelnetBinary] = OptionState::WantYes;
    decoder.Him[TelnetSga] = decoder.Him[TelnetBinary] = decoder.Him[TelnetNaws] = OptionState::WantYes;
    decoder.Him[TelnetTerminalType] = OptionState::WantYes;
    std::memcpy(offers, Offers, sizeof Offers);
}

int DecodeTelnet(TelnetDecoder& d, const uint8_t* bytes, int count, uint8_t* data, uint8_t* reply, int* replyLength,
                 TelnetEvents& events) {
    int out = 0;
    *replyLength = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (d.State) {
            case TelnetState::Data:
                if (b == TelnetIac) {
                    d.State = TelnetState::Iac;
                    break;
                }
                if (d.AfterCr && (b == 0 || b == '\n')) {
                    d.AfterCr = false;
                    break;
                }
                d.AfterCr = b == '\r';
                data[out++] = b;
                break;
            case TelnetState::Iac:
                d.State = TelnetState::Data;
                if (b == TelnetIac) {
                    d.AfterCr = false;
                    data[out++] = b;
                } else if (b >= TelnetWill) {
                    d.Verb = b;
                    d.State = TelnetState::Option;
                } else if (b == TelnetSb) {
                    d.SubLength = 0;
                    d.State = TelnetState::Sub;
                }
                // Every other command (NOP, GA, AYT, a lone SE, ...) is taken off.
                break;
            case TelnetState::Option:
                Negotiate(d, d.Verb, b, reply, replyLength);
                d.State = TelnetState::Data;
                break;
            case TelnetState::Sub:
                if (b == TelnetIac) d.State = TelnetState::SubIac;
                else AddSubByte(d, b);
                break;
            case TelnetState::SubIac:
                if (b == TelnetIac) {
                    AddSubByte(d, b);
                    d.State = TelnetState::Sub;
                } else if (b == TelnetSe) {
                    EndSubnegotiation(d, events);
                    d.State = TelnetState::Data;
                } else {
                    // A command inside: the subnegotiation was never ended.
                    // It is dropped and the command taken as such.
                    d.SubLength = 0;
                    d.State = TelnetState::Iac;
                    --i;
                }
                break;
        }
    }
    return out;
}

std::size_t EscapeTelnet(const uint8_t* bytes, std::size_t count, uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        out[n++] = bytes[i];
        if (bytes[i] == TelnetIac) out[n++] = TelnetIac;
    }
    return n;
}

int SendTelnetData(int (*send)(const uint8_t* bytes, std::size_t count), const uint8_t* bytes, std::size_t count) {
    uint8_t escaped[2 * 4096];
    while (count > 0) {
        std::size_t part = std::min<std::size_t>(count, 4096);
        int error = send(escaped, EscapeTelnet(bytes, part, escaped));
        if (error != 0) return error;
        bytes += part;
        count -= part;
    }
    return 0;
}

bool IsBbsTerminalType(const char* name) {
    constexpr const char* Names[] = {"ansi", "ansi-bbs", "cp437"};
    constexpr const char* Beginnings[] = {"ansi.sys", "pcansi", "scoansi", "syncterm", "netrunner"};
    for (const char* type : Names)
        if (strcasecmp(name, type) == 0) return true;
    for (const char* type : Beginnings)
        if (strncasecmp(name, type, std::strlen(type)) == 0) return true;
    return false;
}

// Telnet on a raw connection (inetd, socket activation): a pure state
// machine that takes the commands out of what the client sends and answers
// its option negotiation, and the escaping of what the program sends.
//
// The program asks for character mode without local echo: it offers WILL
// ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY, DO NAWS and DO
// TERMINAL-TYPE, accepts exactly those, refuses every other option, and never
// answers an answer (the Q method of RFC 1143). A NAWS report gives the
// client's window size; a client that agrees to TERMINAL-TYPE is asked once
// for its type (RFC 1091 SEND), and its IS names it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t TelnetIac = 255;
inline constexpr uint8_t TelnetDont = 254;
inline constexpr uint8_t TelnetDo = 253;
inline constexpr uint8_t TelnetWont = 252;
inline constexpr uint8_t TelnetWill = 251;
inline constexpr uint8_t TelnetSb = 250;
inline constexpr uint8_t TelnetSe = 240;
inline constexpr uint8_t TelnetBinary = 0;
inline constexpr uint8_t TelnetEcho = 1;
inline constexpr uint8_t TelnetSga = 3;
inline constexpr uint8_t TelnetNaws = 31;
inline constexpr uint8_t TelnetTerminalType = 24;
inline constexpr uint8_t TelnetTypeIs = 0;
inline constexpr uint8_t TelnetTypeSend = 1;

// A subnegotiation longer than this is dropped whole, but for the
// beginning of a terminal type.
inline constexpr int TelnetMaxSubnegotiation = 64;

enum class TelnetState : uint8_t { Data, Iac, Option, Sub, SubIac };
// Where each side of an option stands (RFC 1143).
enum class OptionState : uint8_t { No, Yes, WantNo, WantYes };

struct TelnetDecoder {
    TelnetState State;
    uint8_t Verb;                 // WILL, WONT, DO or DONT waiting for its option
    bool AfterCr;                 // the last data byte was CR: a NUL or LF after it goes
    uint8_t Sub[TelnetMaxSubnegotiation];
    int SubLength;                // bytes of the subnegotiation so far; past the bound it is dropped
    OptionState Us[256];          // options on our side (WILL/WONT)
    OptionState Him[256];         // options on the client's side (DO/DONT)
    bool TypeAsked;               // the SEND for the terminal type has gone out
};

// The longest terminal type kept (RFC 1091 allows 40 characters).
inline constexpr int TelnetMaxTerminalType = 40;

struct TelnetEvents {
    bool Resized;                 // a NAWS report came: the size below
    int Columns, Rows;
    // A TERMINAL-TYPE IS came: the name, printable ASCII only (anything
    // else as '?'), cut to TelnetMaxTerminalType; empty when none came.
    char TerminalType[TelnetMaxTerminalType + 1];
};

// Bytes that StartTelnet and DecodeTelnet may ask to send back.
inline constexpr std::size_t TelnetOffersSize = 21;
// A command completed by the first byte answers 3 bytes, and the one SEND
// of the terminal type adds 6.
constexpr std::size_t TelnetReplyCapacity(std::size_t inputLength) { return inputLength + 9; }

// A fresh decoder that has sent the offers: they go into offers
// (TelnetOffersSize bytes).
void StartTelnet(TelnetDecoder& decoder, uint8_t* offers);

// Decodes count bytes from the client: the data bytes go to data (at most
// count), the answers to send to reply (TelnetReplyCapacity(count) bytes,
// their count in *replyLength), a window size to events. Returns the count
// of data bytes.
int DecodeTelnet(TelnetDecoder& decoder, const uint8_t* bytes, int count, uint8_t* data, uint8_t* reply,
                 int* replyLength, TelnetEvents& events);

// True for the terminal types that mean CP437, in any letter case: those of
// bulletin-board clients, told by TERMINAL-TYPE or by TERM over SSH. The one
// table, which the SSH wrapper asks through --bbs-terminal: the names
// "ansi", "ansi-bbs" and "cp437", and every name that begins with
// "ansi.sys", "pcansi", "scoansi", "syncterm" or "netrunner".
bool IsBbsTerminalType(const char* name);

// Copies bytes to out with every 0xFF doubled (out: 2 * count bytes); returns
// the count written.
std::size_t EscapeTelnet(const uint8_t* bytes, std::size_t count, uint8_t* out);

// Sends the bytes escaped so, a part at a time, through send (0 or an
// errno, as send returns); the line devices' write on a telnet line.
int SendTelnetData(int (*send)(const uint8_t* bytes, std::size_t count), const uint8_t* bytes, std::size_t count);

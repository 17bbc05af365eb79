// The device of a door on a line of its own: a socket handed over by the
// board or connected back to it, or a raw telnet connection on standard
// input and output. No terminal settings are touched; the line's end (end of
// input, a reset, a hang-up) ends the run as a hang-up does, within a second
// even while a write is blocked, and SIGHUP, SIGTERM and SIGINT are
// Ctrl+Break. With telnet, the commands are taken off the input, every 0xFF
// sent is doubled, and a NAWS report of a new size repaints as a resize does
// (at most every 100 ms, on the last size; the size in use again costs
// nothing). The size the client tells at once comes before anything is drawn.
//
// A telnet client with no character set given (a telnet service) is asked
// for one while the line opens: its TERMINAL-TYPE, and whether it shows
// "é" sent in UTF-8 as one character or as two (the cursor-position report).
// The question goes out with the offers and is erased again; its answer,
// wherever the reads cut it, never reaches the program, and keys typed
// meanwhile come first. An answer later than the wait still counts for a
// while: one that says UTF-8 switches the line to it, and the console
// repaints.
#pragma once

#include "console/Device.h"
#include "door/Telnet.h"

struct DoorLine {
    int Input = 0, Output = 1;   // the same socket, or standard input and output
    bool Telnet = false;
    // RLogin after its header (door/RloginLine.h): the client's window
    // changes are taken off the input; its terminal type, for the question.
    bool Rlogin = false;
    const char* TerminalType = "";
    OutputEncoding Encoding = OutputEncoding::Cp437;
    int Columns = 80, Rows = 25; // the size until the client reports one
    // A write that makes no progress this long means the caller has gone
    // without a word (0: wait for ever): the run ends as at a hang-up.
    int StallMs = 0;
    bool AskEncoding = false;    // telnet: ask the client which character set it takes
};

// What a client asked for its character set told (AskEncoding).
struct DoorClient {
    char TerminalType[TelnetMaxTerminalType + 1];  // "" when it named none
    int AnswerColumn;     // the cursor's column after "é"; 0 for no answer in time
    const char* ChosenBy; // why the encoding is what it is: "terminal-type", "probe" or "no-answer"
    int64_t Dropped;      // keys dropped, the oldest first, past the room for them while asked
};
const DoorClient& AskedClient();

// Opens the device once; the returned device gives the line back.
const Device& OpenDoorDevice(const DoorLine& line);

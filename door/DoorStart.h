// The steps of a door's start that are the same on Linux (door/Door.cpp)
// and on Windows (windows/WindowsDoor.cpp): the drop files, the choice of
// the line, and the limits with the log's start line. How a socket is
// checked and connected is each platform's own (below).
#pragma once

#include <cstdint>

#include "console/Device.h"
#include "door/Door.h"
#include "door/DoorDevice.h"
#include "door/DropFile.h"

// Reads the drop file the options name and BBSDEV.DRP where BBSDEV_DRP
// names one (its path in bbsPath), refusing to start on one that cannot be
// used, and gives the log the node. True when the run is a door's: any
// door option, or a BBSDEV.DRP.
bool ReadDoorFiles(const DoorOptions& options, DoorInfo& drop, DoorInfo& bbs, const char*& bbsPath);

// The caller's socket as the board gave it and as the program's own handle
// (the same but on Windows), -1 for none; and the line's name for the log.
struct DoorSocket {
    int Given = -1;
    int Own = -1;
    char Name[64] = "stdio";
};

// The line: from how the door was started, a drop file's socket only where
// standard input is no line itself (a board that passes both wants only
// standard input used). Refuses to start on a socket that cannot be used.
DoorSocket ChooseSocket(const DoorOptions& options, const DoorInfo& drop, const DoorInfo& bbs, const char* bbsPath,
                        bool inputIsNoLine, int64_t idle);

// The line device's settings for that socket, or standard input and output.
DoorLine LineFor(const DoorSocket& socket, const DoorOptions& options, const DoorInfo& bbs, int64_t idle,
                 OutputEncoding encoding);

// How long the last screen stays at the program's own end (--linger): in
// door mode the board or the caller's client acts the moment the door has
// gone, clearing the farewell or closing the window.
int EndHoldMsFor(const DoorOptions& options, bool door);

// From here on the device's Exit lets the line drain (DrainLine) and writes
// the log's last line, with the run's length since StartLimitsAndLog.
void EndRunWithLogLine(Device& device);

// The time left, the smallest of the drop file's (SecondsLeftAt: from when
// the board wrote it, with a margin), BBSDEV.DRP's deadline and --time-limit,
// counted from the device's clock now with the idle time-out; and the log's
// start line.
void StartLimitsAndLog(const Device& device, const DoorOptions& options, const DoorInfo& drop, const DoorInfo& bbs,
                          int64_t idle, const char* lineName);

// The platform's: the handle must be an open, connected stream socket
// (source names where the number came from, for the one line of refusal);
// returns the program's own handle for it.
int CheckLineSocket(int handle, const char* source);
// A socket connected to --connect's HOST:PORT within ConnectWaitMs.
int ConnectToBoard(const char* target, int64_t idleSeconds);
// Waits, at the end, until what the line holds has left (status: the run's
// exit status).
void DrainLine(int status);

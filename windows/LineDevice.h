// The door's line on Windows (OpenDoorDevice, door/DoorDevice.h): a Winsock
// socket of the program's own (OwnSocket, windows/Winsock.h), or standard
// input and output as pipes or files.
// Sockets and telnet end the run as a hang-up at the line's end; plain pipes
// report the end of input, so that keys piped in ahead are read first. A
// console control event (Ctrl+C, Ctrl+Break, the window closed) is
// Ctrl+Break.
#pragma once

#include "console/Device.h"

// Standard input and output, redirected, in binary mode: the bytes as they
// are, no CR LF, no code page.
const Device& OpenPipeDevice(OutputEncoding encoding);

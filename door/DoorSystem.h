// The few calls of a door's start that differ by system: POSIX descriptors
// here (door/DoorSystem.cpp), Winsock handles on Windows
// (windows/DoorSystem.cpp). A line is a number as a drop file or --socket
// gives it.
#pragma once

#include <cstddef>

// The inherited line is there to be used.
bool LineIsOpen(int line);
// Standard input is no line to the caller, so that a drop file's socket is
// the line instead.
bool InputIsNoLine();
// A stream connection to host and port; -1 with the reason in why.
int ConnectLine(const char* host, const char* port, char* why, std::size_t whySize);

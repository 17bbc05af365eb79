// The steps of a door's start that are the same on Linux (door/Door.cpp)
// and on Windows (windows/WindowsDoor.cpp): the drop files, and the limits
// with the log's start line. The line, its checks and its device are each
// platform's own.
#pragma once

#include <cstdint>

#include "console/Device.h"
#include "door/Door.h"
#include "door/DropFile.h"

// Reads the drop file the options name and BBSDEV.DRP where BBSDEV_DRP
// names one (its path in bbsPath), refusing to start on one that cannot be
// used, and gives the log the node. True when the run is a door's: any
// door option, or a BBSDEV.DRP.
bool ReadDoorFiles(const DoorOptions& options, DoorInfo& drop, DoorInfo& bbs, const char*& bbsPath);

// The time left, the smallest of the drop file's, BBSDEV.DRP's deadline and
// --time-limit, counted from the device's clock now with the idle time-out;
// and the log's start line. Returns the start on the device's clock.
int64_t StartLimitsAndLog(const Device& device, const DoorOptions& options, const DoorInfo& drop, const DoorInfo& bbs,
                          int64_t idle, const char* lineName);

#include "door/DoorStart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "door/Limits.h"
#include "door/SessionLog.h"

bool ReadDoorFiles(const DoorOptions& options, DoorInfo& drop, DoorInfo& bbs, const char*& bbsPath) {
    DropFileError error;
    bool door = options.DropFile != nullptr || options.Socket >= 0 || options.Connect != nullptr || options.Telnet;
    if (options.DropFile != nullptr && !LoadDropFile(options.DropFile, drop, error)) RefuseWith(error);
    bbsPath = std::getenv("BBSDEV_DRP");
    if (bbsPath != nullptr && *bbsPath != '\0') {
        if (!LoadBbsDev(bbsPath, bbs, error)) RefuseWith(error);
        door = true;
    }
    SetLogNode(drop.Node >= 0 ? drop.Node : bbs.Node);
    return door;
}

int64_t StartLimitsAndLog(const Device& device, const DoorOptions& options, const DoorInfo& drop, const DoorInfo& bbs,
                          int64_t idle, const char* lineName) {
    int64_t limit = options.TimeLimit;
    auto take = [&limit](int64_t seconds) {
        if (seconds >= 0 && (limit < 0 || seconds < limit)) limit = seconds;
    };
    take(drop.SecondsLeft);
    if (bbs.LogoffAt >= 0) take(std::max<int64_t>(0, bbs.LogoffAt - time(nullptr)));
    int64_t startedAt = device.Now();
    StartDoorLimits(startedAt, idle, limit);

    int columns = 80, rows = 25;
    device.Size(&columns, &rows);
    char limitText[32] = "none";
    if (limit >= 0) std::snprintf(limitText, sizeof limitText, "%llds", static_cast<long long>(limit));
    LogLine("start line=%s encoding=%s size=%dx%d idle=%llds limit=%s", lineName,
            device.Encoding == OutputEncoding::Utf8 ? "utf8" : "cp437", columns, rows, static_cast<long long>(idle),
            limitText);
    return startedAt;
}

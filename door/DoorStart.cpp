/*
 * Turns a door's options, drop files and environment into a line device, a time limit and the
 * log's first and last lines. What ReadDoorFiles fills in feeds ChooseSocket, whose result feeds
 * LineFor, and the same data gives StartLimitsAndLog its limit. The exit path has no arguments but
 * the status, so the device's functions, the start time and the start size wait in file-level
 * variables. EndRunWithLogLine sets some of them and StartLimitsAndLog the rest.
 */
#include "door/DoorStart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "door/Limits.h"
#include "door/SessionLog.h"

namespace {

int64_t (*RunNow)();       // the device's clock
void (*PlainExit)(int);    // the device's own Exit
int64_t StartedAt;         // the device's clock at the start, for the session's length
void (*RunSize)(int*, int*);  // the device's size, and as the start line gave it
int StartColumns, StartRows;

[[noreturn]] void ExitDoorRun(int status) {
    // Draining comes before the clock is read, so the logged length includes the wait for the
    // line.
    DrainLine(status);
    int columns = StartColumns, rows = StartRows;
    // RunSize is null until StartLimitsAndLog has run; the size then compares equal to itself and
    // counts as unchanged.
    if (RunSize != nullptr) RunSize(&columns, &rows);
    bool resized = columns != StartColumns || rows != StartRows;
    LogEnd(status, (RunNow() - StartedAt) / 1000, resized ? columns : 0, rows);
    PlainExit(status);
    // PlainExit is a plain function pointer that may return as far as the compiler knows; a
    // [[noreturn]] function must not.
    std::abort();
}

}  // namespace

bool ReadDoorFiles(const DoorOptions& options, DoorInfo& drop, DoorInfo& bbs, const char*& bbsPath) {
    DropFileError error;
    bool door = options.DropFile != nullptr || options.Socket >= 0 || options.Connect != nullptr || options.Telnet ||
                options.Remote || options.Rlogin;
    if (options.DropFile != nullptr && !LoadDropFile(options.DropFile, drop, error)) RefuseWith(error);
    bbsPath = std::getenv("BBSDEV_DRP");
    // A variable set to nothing counts as not set.
    if (bbsPath != nullptr && *bbsPath != '\0') {
        if (!LoadBbsDev(bbsPath, bbs, error)) RefuseWith(error);
        door = true;
    }
    // The drop file's node wins over BBSDEV.DRP's; -1 goes through when neither gives one.
    SetLogNode(drop.Node >= 0 ? drop.Node : bbs.Node);
    return door;
}

// The first source that applies wins: --socket, --connect, BBSDEV.DRP, then the drop file.
DoorSocket ChooseSocket(const DoorOptions& options, const DoorInfo& drop, const DoorInfo& bbs, const char* bbsPath,
                        bool inputIsNoLine, int64_t idle) {
    DoorSocket socket;
    char source[4200];
    if (options.Socket >= 0) {
        std::snprintf(source, sizeof source, "--socket %d", options.Socket);
        socket.Own = CheckLineSocket(options.Socket, source);
        socket.Given = options.Socket;
    } else if (options.Connect != nullptr) {
        socket.Given = socket.Own = ConnectToBoard(options.Connect, idle);
    } else if (bbs.SocketFromBbsDev) {
        std::snprintf(source, sizeof source, "%s line 3: socket %d", bbsPath, bbs.Socket);
        socket.Own = CheckLineSocket(bbs.Socket, source);
        socket.Given = bbs.Socket;
    } else if (drop.Socket >= 0 && inputIsNoLine) {
        std::snprintf(source, sizeof source, "%s line 2: socket %d", drop.Path, drop.Socket);
        socket.Own = CheckLineSocket(drop.Socket, source);
        socket.Given = drop.Socket;
    }
    // The suffixes append to what is there: socket 5 with Telnet gives "socket:5+telnet", no
    // socket gives "stdio+telnet".
    char* name = socket.Name;
    if (socket.Given >= 0) std::snprintf(name, sizeof socket.Name, "socket:%d", socket.Given);
    if (options.Telnet) std::snprintf(name + std::strlen(name), sizeof socket.Name - std::strlen(name), "+telnet");
    if (options.Rlogin) std::snprintf(name + std::strlen(name), sizeof socket.Name - std::strlen(name), "+rlogin");
    return socket;
}

DoorLine LineFor(const DoorSocket& socket, const DoorOptions& options, const DoorInfo& bbs, int64_t idle,
                 OutputEncoding encoding) {
    DoorLine line;
    if (socket.Given >= 0) line.Input = line.Output = socket.Own;
    line.Telnet = options.Telnet;
    line.Rlogin = options.Rlogin;
    // A caller whose client takes nothing for as long as the idle time-out
    // is as gone as one who types nothing.
    line.StallMs = static_cast<int>(idle * 1000);
    line.Encoding = encoding;
    if (bbs.Columns > 0) {
        line.Columns = bbs.Columns;
        line.Rows = bbs.Rows;
    }
    return line;
}

int EndHoldMsFor(const DoorOptions& options, bool door) {
    // Negative means --linger was not given, so an explicit 0 turns the hold off even for a door.
    return options.LingerMs >= 0 ? options.LingerMs : door ? DefaultLingerMs : 0;
}

void EndRunWithLogLine(Device& device) {
    RunNow = device.Now;
    // Call this once: a second call would store ExitDoorRun as PlainExit, and the exit would call
    // itself without end.
    PlainExit = device.Exit;
    device.Exit = ExitDoorRun;
}

void StartLimitsAndLog(const Device& device, const DoorOptions& options, const DoorInfo& drop, const DoorInfo& bbs,
                          int64_t idle, const char* lineName) {
    int64_t limit = options.TimeLimit;
    // Negative means no limit, while 0 is a real one. With --time-limit 600, a drop file leaving
    // 1725 and a deadline 500 seconds off, limit goes 600, 600, 500.
    auto take = [&limit](int64_t seconds) {
        if (seconds >= 0 && (limit < 0 || seconds < limit)) limit = seconds;
    };
    take(SecondsLeftAt(drop, WallClockMs()));
    // A deadline already past must become 0, since a negative value would be taken as no limit.
    if (bbs.LogoffAt >= 0) take(std::max<int64_t>(0, bbs.LogoffAt - time(nullptr)));
    StartedAt = device.Now();
    StartDoorLimits(StartedAt, idle, limit);

    int columns = 80, rows = 25;
    device.Size(&columns, &rows);
    RunSize = device.Size;
    StartColumns = columns;
    StartRows = rows;
    char limitText[32] = "none";
    if (limit >= 0) std::snprintf(limitText, sizeof limitText, "%llds", static_cast<long long>(limit));
    LogLine("start line=%s encoding=%s size=%dx%d idle=%llds limit=%s", lineName,
            device.Encoding == OutputEncoding::Utf8 ? "utf8" : "cp437", columns, rows, static_cast<long long>(idle),
            limitText);
}

// The drop files that bulletin-board systems write for their doors: who
// calls, on which line, for how long. Only the fields the program uses are
// read, and those must be valid; a message never quotes a line, so that the
// password some of them carry is never repeated.
#pragma once

#include <cstddef>
#include <cstdint>

enum class DropFormat : uint8_t { Door32, DoorSys, DorInfo, BbsDev };

// What a drop file tells; -1 and empty where it does not say.
struct DoorInfo {
    int Socket = -1;            // a socket handle to talk on (DOOR32.SYS comm type 2, BBSDEV.DRP socket)
    bool SocketFromBbsDev = false;  // BBSDEV.DRP names the socket: the line is that socket, whatever standard input is
    int64_t SecondsLeft = -1;   // the caller's time left, when the file was written
    bool LeftInMinutes = false; // SecondsLeft came as minutes (a board's count of whole minutes)
    int64_t WrittenAtMs = -1;   // when the file was written (its modification time), ms since 1970
    int64_t LogoffAt = -1;      // BBSDEV.DRP: the end of the call, seconds since 1970 (UTC)
    int Node = -1;
    int Columns = -1, Rows = -1;  // BBSDEV.DRP
    const char* Path = nullptr;  // the file read (found in a directory, or as given)
    int Utf8 = -1;              // BBSDEV.DRP's character set: 1 UTF-8, 0 another, -1 not said
};

// "tarifex: FILE line N: WHAT" (or "tarifex: FILE: WHAT"), no line end.
struct DropFileError {
    char Text[512] = {};
};

// Reads a drop file's bytes as the given format into info (fields it names
// only). False with the error's text when the file does not hold what the
// program uses.
bool ParseDropFile(DropFormat format, const char* name, const uint8_t* bytes, std::size_t length, DoorInfo& info,
                   DropFileError& error);

// path is a drop file, or a directory in which DOOR32.SYS, DOOR.SYS or a
// DORINFOx.DEF is looked up, in that order, in any letter case.
bool LoadDropFile(const char* path, DoorInfo& info, DropFileError& error);
// BBSDEV.DRP at this path.
bool LoadBbsDev(const char* path, DoorInfo& info, DropFileError& error);

// The seconds of the caller's time still left at nowMs (ms since 1970; -1
// when the file gives none), counted from when the board wrote the file and
// less a margin, so that the door's time-up comes before the board's own:
// a board that counts whole minutes may have begun the last one already
// when it wrote the file, so minutes lose one minute more.
int64_t SecondsLeftAt(const DoorInfo& info, int64_t nowMs);
// Now, in ms since 1970, on the clock the file's time is read by.
int64_t WallClockMs();
inline constexpr int64_t EndMarginSeconds = 5;      // the last notice held and the exit, within the time
inline constexpr int64_t MinuteMarginSeconds = 60;  // a minute the board may have begun counting

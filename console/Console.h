// The text console every screen draws through: an 80x25 CP437 colour screen
// with a cursor, single keys without echo, pauses, and the command tail.
#pragma once

#include <cstdint>

#include "console/Cp437.h"
#include "console/Device.h"
#include "console/ScreenModel.h"

// Binds the console to a device and to the program's arguments. Start-up
// colours are 7 on 0 with the cursor at (1, 1).
void SetupConsole(const Device& device, int argc, const char* const* argv);

void ClearScreen();
void MoveTo(int column, int row);
void SetTextColour(int colour);
void SetBackColour(int colour);
void WriteText(TextView text);
void WriteLine(TextView text);
void WriteChar(uint8_t code);
void WriteNumber(long value);
uint8_t WaitKey();
void Pause(int milliseconds);
TextView FirstArgument();

// A watch on the waits (a door's time limits): once the device's clock
// reaches at (< 0: never) during a key wait or a pause, reached runs; every
// read that brings keys runs typed. Either may show a notice, set the watch
// again or end the program.
void SetWaitWatch(int64_t at, void (*reached)(int64_t now), void (*typed)(int64_t now));
// A line of text over the last row the terminal has (row 25, or row 24 of
// an 80x24 window) in the given attribute, until hidden, also over a
// cleared screen: the cells beneath come back then. The cursor and colours
// stay as they are.
void ShowNotice(TextView text, Attribute colours);
void HideNotice();

// The normal end: the terminal brought up to date and given back, then exit.
[[noreturn]] void EndProgram(int status);

// The screen as the program has drawn it, for tests and benchmarks.
const Screen& ConsoleScreen();

// Exit statuses besides 0.
inline constexpr int BreakExitStatus = 255;
inline constexpr int CannotStartExitStatus = 2;  // nothing drawn: the terminal, line or drop file cannot be used
inline constexpr int WriteErrorDiskFull = 101;   // no room left on the output's file system
inline constexpr int WriteErrorDeviceGone = 160; // the terminal or line went away
inline constexpr int WriteErrorOther = 162;      // any other failed write

// The places of a run-time error report, XXXX:XXXX: the first half names the
// update that failed, the second counts the updates of the run so far.
inline constexpr uint16_t PlaceWaitKey = 0x0001;
inline constexpr uint16_t PlacePause = 0x0002;
inline constexpr uint16_t PlaceEnd = 0x0003;
inline constexpr uint16_t PlaceRepaint = 0x0004;
inline constexpr uint16_t PlaceNotice = 0x0005;

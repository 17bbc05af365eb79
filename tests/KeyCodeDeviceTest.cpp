// A device that reads PC key codes itself, as the browser's does: its codes
// reach WaitKey as they are, none of a terminal's decoding in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "console/ScriptedDevice.h"

namespace {

Device KeyCodeDevice;

void StartOnKeyCodes() {
    ResetScript();
    KeyCodeDevice = TheScriptedDevice();
    KeyCodeDevice.ReadsKeyCodes = true;
    const char* argv[] = {"tarifex"};
    SetupConsole(KeyCodeDevice, 1, argv);
}

std::vector<int> ReadKeys(int count) {
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) keys.push_back(WaitKey());
    return keys;
}

TEST(KeyCodeDevice, CodesThatATerminalWouldDecodeComeAsTheyAre) {
    StartOnKeyCodes();
    // From a terminal these would be Alt+1, Ctrl+Break, Backspace, Ctrl+@ and
    // ";", and the Up key; here they are the codes themselves.
    ScriptBytes(std::string("\x1b" "1" "\x1c" "\x7f" "\x00\x3b" "\x1b[A", 9));
    EXPECT_EQ(ReadKeys(9), (std::vector<int>{27, '1', 28, 127, 0, 59, 27, '[', 'A'}));
}

TEST(KeyCodeDevice, EscIsAKeyAtOnce) {
    StartOnKeyCodes();
    ScriptBytes("\x1b", 100);
    EXPECT_EQ(WaitKey(), 27);
    EXPECT_EQ(ScriptClock(), 100) << "no wait for the rest of a sequence";
}

TEST(KeyCodeDevice, CtrlBreakFromOutsideStillEndsTheRun) {
    StartOnKeyCodes();
    ScriptBreak(50);
    try {
        WaitKey();
        FAIL() << "WaitKey returned";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.Status, BreakExitStatus);
    }
}

}  // namespace

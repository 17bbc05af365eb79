// The program in a Windows console (OpenTerminalDevice, console/
// TerminalDevice.h): VT sequences out in UTF-8 or CP437, the console's code
// page set to match; keys read as events and turned into PC key codes, so
// that Ctrl+C is a key; Ctrl+Break (the console's CTRL_BREAK_EVENT) ends the
// run; a new window size repaints. The console's modes and code pages come
// back however the program ends: its end, Ctrl+Break, a run-time error, a
// crash, exit(). Standard input that is no console is a plain byte stream
// (windows/LineDevice.h).
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/Console.h"
#include "console/Presenter.h"
#include "console/TerminalDevice.h"
#include "windows/ConsoleKeys.h"
#include "windows/LineDevice.h"
#include "windows/Winsock.h"

namespace {

HANDLE In, Out;
DWORD InputMode, OutputMode;        // as found
UINT InputCodePage, OutputCodePage; // as found
bool OutputIsConsole;
volatile LONG Taken;                // our modes in force: giving back has work to do
volatile LONG BreakFlag;            // Ctrl+Break; stays set, the console ends the run
HANDLE Wake;                        // set with BreakFlag, so that a key wait ends
bool RepaintFlag;                   // the window changed size since the last Read

// Keys read from the console but not yet handed out (a repeat count larger
// than a Read's room).
uint8_t Pending[256];
int PendingStart, PendingCount;

int64_t NowMs() { return static_cast<int64_t>(GetTickCount64()); }

void GiveBack() {
    if (InterlockedExchange(&Taken, 0) == 0) return;
    DWORD ignored = 0;
    WriteFile(Out, RestoreSequence, sizeof RestoreSequence - 1, &ignored, nullptr);
    SetConsoleMode(In, InputMode);
    if (OutputIsConsole) SetConsoleMode(Out, OutputMode);
    SetConsoleCP(InputCodePage);
    SetConsoleOutputCP(OutputCodePage);
}

BOOL WINAPI OnControl(DWORD event) {
    if (InterlockedExchange(&BreakFlag, 1) != 0) {
        GiveBack();  // the first went unnoticed: stuck in a write, so leave now
        ExitProcess(BreakExitStatus);
    }
    SetEvent(Wake);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(3000);
    return TRUE;
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
    GiveBack();
    return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) { GiveBack(); }

void RestoreConsole() {
    GiveBack();
    FlushConsoleInputBuffer(In);  // keys typed but never read do not spill into the shell
}

// Takes the console's events as key codes, as many as fit into room (the
// rest stay in the console); a new size among them asks for a repaint.
int TakeEvents(uint8_t* codes, int room) {
    INPUT_RECORD records[64];
    DWORD available = 0;
    if (!PeekConsoleInputW(In, records, 64, &available) || available == 0) return 0;
    DWORD used = 0;
    int count = 0;
    for (; used < available; ++used) {
        const INPUT_RECORD& record = records[used];
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) RepaintFlag = true;
        if (record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        ConsoleKey key{k.bKeyDown != 0, k.wRepeatCount, k.wVirtualKeyCode, k.wVirtualScanCode,
                       static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState};
        if (count + MaxCodesPerConsoleKey > room) break;  // the rest waits in the console
        count += ConsoleKeyCodes(key, codes + count, room - count);
    }
    ReadConsoleInputW(In, records, used, &used);
    return count;
}

int ReadConsoleKeys(uint8_t* buffer, int capacity, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        if (BreakFlag) return ReadBreak;
        if (PendingCount > 0) {
            int n = std::min(PendingCount, capacity);
            if (n < PendingCount && Pending[PendingStart + n - 1] == 0) --n;  // never a 0 without its scan code
            std::memcpy(buffer, Pending + PendingStart, static_cast<std::size_t>(n));
            PendingStart += n;
            PendingCount -= n;
            return n;
        }
        if (RepaintFlag) {
            RepaintFlag = false;
            return ReadRepaint;
        }
        int64_t left = deadline < 0 ? -1 : deadline - NowMs();
        DWORD wait = left < 0 ? INFINITE : static_cast<DWORD>(left > 0 ? left : 0);
        HANDLE events[2] = {In, Wake};
        DWORD woke = WaitForMultipleObjects(2, events, FALSE, deadline < 0 ? INFINITE : wait);
        if (woke == WAIT_TIMEOUT) return ReadTimedOut;
        if (woke == WAIT_FAILED) return ReadClosed;
        if (woke != WAIT_OBJECT_0) continue;
        PendingStart = 0;
        PendingCount = TakeEvents(Pending, static_cast<int>(sizeof Pending));
    }
}

int WriteConsoleBytes(const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(Out, bytes, static_cast<DWORD>(std::min<std::size_t>(count, 65536)), &n, nullptr) || n == 0) {
            DWORD error = GetLastError();
            return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC
                 : error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? EPIPE : EIO;
        }
        bytes += n;
        count -= n;
    }
    return 0;
}

int64_t NowConsole() { return NowMs(); }
bool BreakConsole() { return BreakFlag != 0; }

void SizeConsole(int* columns, int* rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (OutputIsConsole && GetConsoleScreenBufferInfo(Out, &info)) {
        *columns = info.srWindow.Right - info.srWindow.Left + 1;
        *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    } else {
        *columns = ScreenColumns;
        *rows = ScreenRows;
    }
}

void ReportConsole(const char* text, bool outputFailed) {
    std::size_t length = std::strlen(text);
    int error = WriteConsoleBytes(reinterpret_cast<const uint8_t*>(text), length);
    if (outputFailed && error != 0) {
        DWORD ignored = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &ignored, nullptr);
    }
}

[[noreturn]] void ExitConsole(int status) {
    GiveBack();
    std::_Exit(status);
}

// Keys come as PC codes already: no escape sequences to wait for.
Device Console = [] {
    Device device{ReadConsoleKeys, WriteConsoleBytes, NowConsole, BreakConsole, SizeConsole,
                  RestoreConsole,  ReportConsole,     ExitConsole, OutputEncoding::Utf8, 0};
    device.ReadsKeyCodes = true;
    return device;
}();

}  // namespace

const Device& OpenTerminalDevice(std::optional<OutputEncoding> forcedEncoding) {
    static const Device* opened;
    if (opened != nullptr) return *opened;
    OutputEncoding encoding = forcedEncoding.value_or(OutputEncoding::Utf8);
    In = GetStdHandle(STD_INPUT_HANDLE);
    Out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(In, &InputMode)) {
        opened = &OpenPipeDevice(encoding);
        return *opened;
    }
    OutputIsConsole = GetConsoleMode(Out, &OutputMode) != 0;
    InputCodePage = GetConsoleCP();
    OutputCodePage = GetConsoleOutputCP();
    Wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // Keys as events: no line editing, no echo, Ctrl+C a key; window sizes
    // reported; a mouse selection as the user had it.
    DWORD keys = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (InputMode & ENABLE_QUICK_EDIT_MODE);
    DWORD screen = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    InterlockedExchange(&Taken, 1);
    SetConsoleCtrlHandler(OnControl, TRUE);
    SetUnhandledExceptionFilter(OnCrash);
    std::signal(SIGABRT, OnAbort);
    std::atexit(RestoreConsole);
    if (OutputIsConsole && !SetConsoleMode(Out, screen)) {
        GiveBack();
        constexpr char Refusal[] =
            "tarifex: this console cannot show VT sequences; run tarifex in Windows Terminal or the console "
            "of Windows 10 or later\n";
        DWORD ignored = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), Refusal, sizeof Refusal - 1, &ignored, nullptr);
        std::_Exit(CannotStartExitStatus);
    }
    SetConsoleMode(In, keys);
    UINT page = encoding == OutputEncoding::Utf8 ? CP_UTF8 : 437;
    SetConsoleOutputCP(page);
    SetConsoleCP(page);
    Console.Encoding = encoding;
    // Windows Terminal shows the exact shades; so does a console whose
    // COLORTERM says it can.
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm == nullptr && std::getenv("WT_SESSION") != nullptr) colorterm = "truecolor";
    Console.Colours = ColourModeFor(colorterm, encoding);
    opened = &Console;
    return Console;
}

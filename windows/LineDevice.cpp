#include "windows/LineDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "console/Console.h"
#include "console/Presenter.h"
#include "door/DoorDevice.h"
#include "door/Telnet.h"
#include "windows/Winsock.h"

namespace {

// ---- State -----------------------------------------------------------------

DoorLine Line;                      // fixed at open
SOCKET Socket = INVALID_SOCKET;     // the line, or none: the standard handles
HANDLE In, Out;                     // the standard handles
bool HungUp;                        // the line has ended: nothing more is read or sent
bool InputEnded;                    // a pipe's or file's input has come to its end
bool Restoring;                     // giving the line back: sends wait a bounded time only
TelnetDecoder Telnet;
int Columns, Rows;                  // the client's size as last reported
bool RepaintFlag;                   // a NAWS report since the last Read

volatile LONG BreakFlag;            // a console control event; stays set
HANDLE Wake;                        // set with BreakFlag, so that waits end
HANDLE SocketEvent;                 // the socket has data, room or its end

// Standard input is read by a thread of its own, one buffer at a time: a
// pipe cannot be waited on with a time-out.
HANDLE PipeData;                    // set while Piped holds bytes or the end
HANDLE PipeTaken;                   // the reader may read again
uint8_t Piped[4096];
DWORD PipedCount, PipedUsed;
bool PipeEnded;

constexpr int EndingWriteMs = 1000;  // how long a blocked write may hold up the end

int64_t NowMs() { return static_cast<int64_t>(GetTickCount64()); }

DWORD WaitTime(int64_t deadline) {
    if (deadline < 0) return INFINITE;
    int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

BOOL WINAPI OnControl(DWORD event) {
    if (InterlockedExchange(&BreakFlag, 1) != 0) ExitProcess(BreakExitStatus);  // the first went unnoticed: stuck
    SetEvent(Wake);
    // The window closed or the session ends: the process goes once this
    // returns, so the run gets a moment to end on its own.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(3000);
    return TRUE;
}

DWORD WINAPI ReadStandardInput(void*) {
    for (;;) {
        DWORD n = 0;
        BOOL ok = ReadFile(In, Piped, sizeof Piped, &n, nullptr);
        PipedCount = ok ? n : 0;
        PipedUsed = 0;
        PipeEnded = !ok || n == 0;
        SetEvent(PipeData);
        if (PipeEnded) return 0;
        WaitForSingleObject(PipeTaken, INFINITE);
    }
}

// ---- Receiving -------------------------------------------------------------

enum : int { Nothing = 0, LineEnded = -1, BreakSeen = -2 };

// Bytes from the line (a count), or one of the codes above once deadline
// (< 0: none) has passed, the line ended or a break came.
int ReceiveRaw(uint8_t* into, int capacity, int64_t deadline) {
    for (;;) {
        if (BreakFlag) return BreakSeen;
        if (Socket != INVALID_SOCKET) {
            int n = recv(Socket, reinterpret_cast<char*>(into), capacity, 0);
            if (n > 0) return n;
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return LineEnded;
            HANDLE events[2] = {SocketEvent, Wake};
            if (WaitForMultipleObjects(2, events, FALSE, WaitTime(deadline)) == WAIT_TIMEOUT) return Nothing;
            WSANETWORKEVENTS seen;
            WSAEnumNetworkEvents(Socket, SocketEvent, &seen);  // resets the event; recv tells the rest
            continue;
        }
        if (InputEnded) return LineEnded;
        HANDLE events[2] = {PipeData, Wake};
        if (WaitForMultipleObjects(2, events, FALSE, WaitTime(deadline)) == WAIT_TIMEOUT) return Nothing;
        if (BreakFlag) return BreakSeen;
        int n = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(capacity), PipedCount - PipedUsed));
        std::memcpy(into, Piped + PipedUsed, static_cast<std::size_t>(n));
        PipedUsed += static_cast<DWORD>(n);
        if (PipedUsed == PipedCount) {
            ResetEvent(PipeData);
            if (PipeEnded) InputEnded = true;
            else SetEvent(PipeTaken);
        }
        if (n > 0) return n;
    }
}

// ---- Sending ---------------------------------------------------------------

int ErrnoForWrite(DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE: case ERROR_NO_DATA: case ERROR_PIPE_NOT_CONNECTED:
            HungUp = true;
            return EPIPE;
        case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

int SendToPipe(const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD n = 0;
        DWORD part = static_cast<DWORD>(std::min<std::size_t>(count, 65536));
        if (!WriteFile(Out, bytes, part, &n, nullptr)) return ErrnoForWrite(GetLastError());
        if (n == 0) return EIO;
        bytes += n;
        count -= n;
    }
    return 0;
}

// Sends all bytes as they are; 0 or errno. A socket that takes nothing for
// the line's stall time has lost its caller; a Ctrl+Break stops the wait.
int SendRaw(const uint8_t* bytes, std::size_t count) {
    if (HungUp) return EPIPE;
    if (Socket == INVALID_SOCKET) return SendToPipe(bytes, count);
    bool ending = BreakFlag || Restoring;
    int64_t deadline = ending ? NowMs() + EndingWriteMs : -1;
    int64_t stalledSince = -1;
    while (count > 0) {
        int part = static_cast<int>(std::min<std::size_t>(count, 65536));
        int n = send(Socket, reinterpret_cast<const char*>(bytes), part, 0);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            stalledSince = -1;
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            HungUp = true;
            return EPIPE;
        }
        int64_t now = NowMs();
        if (stalledSince < 0) stalledSince = now;
        int64_t until = deadline;
        if (Line.StallMs > 0 && (until < 0 || stalledSince + Line.StallMs < until)) until = stalledSince + Line.StallMs;
        if (until >= 0 && until <= now) {
            if (until == deadline) return ETIMEDOUT;
            HungUp = true;  // the caller has stopped reading for good
            return EPIPE;
        }
        HANDLE events[2] = {SocketEvent, Wake};
        WaitForMultipleObjects(2, events, FALSE, WaitTime(until));
        WSANETWORKEVENTS seen{};
        WSAEnumNetworkEvents(Socket, SocketEvent, &seen);
        if (seen.lNetworkEvents & FD_CLOSE) {
            HungUp = true;
            return EPIPE;
        }
        if (BreakFlag && !ending) return EINTR;  // the console ends the run as Ctrl+Break
    }
    return 0;
}

// ---- The device --------------------------------------------------------------

int WriteLine(const uint8_t* bytes, std::size_t count) {
    return Line.Telnet ? SendTelnetData(SendRaw, bytes, count) : SendRaw(bytes, count);
}

int ReadLine(uint8_t* buffer, int capacity, int timeoutMs) {
    int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    uint8_t raw[4096];
    for (;;) {
        if (BreakFlag) return ReadBreak;
        if (RepaintFlag) {
            RepaintFlag = false;
            return ReadRepaint;
        }
        if (HungUp) return ReadClosed;
        if (InputEnded && !Line.Telnet) {
            // Only a break can come now: its time is waited out.
            WaitForSingleObject(Wake, WaitTime(deadline));
            return BreakFlag ? ReadBreak : ReadEnded;
        }
        int want = std::min<int>(capacity, sizeof raw);
        int n = ReceiveRaw(Line.Telnet ? raw : buffer, want, deadline);
        if (n == Nothing) return ReadTimedOut;
        if (n == BreakSeen) return ReadBreak;
        if (n == LineEnded) {
            if (Socket != INVALID_SOCKET || Line.Telnet) HungUp = true;  // the caller has gone
            continue;
        }
        if (!Line.Telnet) return n;
        uint8_t reply[TelnetReplyCapacity(sizeof raw)];
        int replyLength = 0;
        TelnetEvents report{};
        int data = DecodeTelnet(Telnet, raw, n, buffer, reply, &replyLength, report);
        if (replyLength > 0) SendRaw(reply, static_cast<std::size_t>(replyLength));  // a failure shows at the next write
        if (report.Resized) {
            Columns = report.Columns;
            Rows = report.Rows;
            RepaintFlag = true;
        }
        if (data > 0) return data;
    }
}

int64_t NowLine() { return NowMs(); }

// The line's end counts as a hang-up, which the console takes as Ctrl+Break.
bool BreakLine() { return BreakFlag != 0 || HungUp; }

void SizeLine(int* columns, int* rows) {
    *columns = Columns;
    *rows = Rows;
}

void RestoreLine() {
    if (Restoring) return;
    Restoring = true;
    SendRaw(reinterpret_cast<const uint8_t*>(RestoreSequence), sizeof RestoreSequence - 1);
}

void ReportLine(const char* text, bool outputFailed) {
    std::size_t length = std::strlen(text);
    Restoring = true;
    int error = SendRaw(reinterpret_cast<const uint8_t*>(text), length);
    if (outputFailed || error != 0) {
        DWORD ignored = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &ignored, nullptr);
    }
}

[[noreturn]] void ExitLine(int status) { std::_Exit(status); }

Device Door = {ReadLine, WriteLine, NowLine, BreakLine, SizeLine, RestoreLine, ReportLine, ExitLine,
               OutputEncoding::Cp437, 200, ColourMode::Standard};

const Device& Open(const DoorLine& line, bool onSocket) {
    static bool opened;
    if (opened) return Door;
    opened = true;
    Line = line;
    Door.Encoding = line.Encoding;
    Columns = line.Columns;
    Rows = line.Rows;
    Wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
    if (onSocket) {
        StartWinsock();
        Socket = static_cast<SOCKET>(line.Input);
        SocketEvent = WSACreateEvent();
        WSAEventSelect(Socket, SocketEvent, FD_READ | FD_WRITE | FD_CLOSE);  // and non-blocking
    } else {
        _setmode(0, _O_BINARY);
        _setmode(1, _O_BINARY);
        In = GetStdHandle(STD_INPUT_HANDLE);
        Out = GetStdHandle(STD_OUTPUT_HANDLE);
        PipeData = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        PipeTaken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE reader = CreateThread(nullptr, 64 * 1024, ReadStandardInput, nullptr, 0, nullptr);
        if (reader == nullptr) InputEnded = true;
        else CloseHandle(reader);
    }
    if (line.Telnet) {
        uint8_t offers[TelnetOffersSize];
        StartTelnet(Telnet, offers);
        SendRaw(offers, sizeof offers);
    }
    return Door;
}

}  // namespace

// Standard input and output are the C runtime's descriptors 0 and 1, as on
// Linux; any other line is a socket handle.
const Device& OpenDoorDevice(const DoorLine& line) { return Open(line, !(line.Input == 0 && line.Output == 1)); }

const Device& OpenPipeDevice(OutputEncoding encoding) {
    DoorLine line;
    line.Encoding = encoding;
    return Open(line, false);
}

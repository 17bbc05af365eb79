/*
 * Plays a script of timed events to a console program and captures what it writes, all in
 * file-level state that ResetScript clears. The Script functions append events to one queue;
 * ReadScript takes them from the front and moves the virtual clock to an event's time or to the
 * end of the wait. Writes and reports collect in strings for later inspection. Call ResetScript
 * before queuing events, because it empties the queue.
 */
#include "console/ScriptedDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum class EventKind : uint8_t { Bytes, Break, Resize, Close, End };

struct Event {
    int64_t At;
    EventKind Kind;
    std::string Bytes;
    int Columns, Rows;
};

ScriptOptions Options;
std::vector<Event> Events;
std::size_t NextEvent;
std::size_t NextByte;  // within the next event's bytes
int64_t Clock;
std::string Output;
std::string Report;
int Restores;
int WriteFailure;
bool BreakFlag;
bool InputEnded;

int ReadScript(uint8_t* buffer, int capacity, int timeoutMs) {
    // After the end of input, a wait that no event cuts short gives ReadEnded instead of a
    // timeout; a later break or resize is still delivered. At clock 100 with a 50 ms timeout and
    // the next event at 200, the clock moves to 150.
    if (InputEnded && (NextEvent == Events.size() || (timeoutMs >= 0 && Clock + timeoutMs < Events[NextEvent].At))) {
        if (timeoutMs < 0) throw ScriptExhausted{};  // nothing could ever end this wait
        Clock += timeoutMs;
        return ReadEnded;
    }
    // ScriptEnd matters only for a wait without limit; a timed wait on an empty queue just times
    // out.
    if (NextEvent == Events.size()) {
        if (timeoutMs < 0) {
            if (Options.End == ScriptEnd::Close) return ReadClosed;
            throw ScriptExhausted{};
        }
        Clock += timeoutMs;
        return ReadTimedOut;
    }
    Event& event = Events[NextEvent];
    // An event exactly at the deadline is still delivered: clock 0, timeout 50, event at 50. One
    // already past leaves the clock alone, so time never runs backwards here.
    if (event.At > Clock) {
        if (timeoutMs >= 0 && Clock + timeoutMs < event.At) {
            Clock += timeoutMs;
            return ReadTimedOut;
        }
        Clock = event.At;
    }
    switch (event.Kind) {
        case EventKind::Break: ++NextEvent; BreakFlag = true; return ReadBreak;
        case EventKind::Close: ++NextEvent; return ReadClosed;
        case EventKind::End: ++NextEvent; InputEnded = true; return ReadEnded;
        case EventKind::Resize:
            ++NextEvent;
            Options.Columns = event.Columns;
            Options.Rows = event.Rows;
            return ReadRepaint;
        case EventKind::Bytes: break;
    }
    // A small buffer splits the event over several reads: 10 bytes at capacity 4 come as 4, 4 and
    // 2.
    std::size_t left = event.Bytes.size() - NextByte;
    std::size_t n = std::min(left, static_cast<std::size_t>(capacity));
    std::memcpy(buffer, event.Bytes.data() + NextByte, n);
    NextByte += n;
    if (NextByte == event.Bytes.size()) { ++NextEvent; NextByte = 0; }
    return static_cast<int>(n);
}

int WriteScript(const uint8_t* bytes, std::size_t count) {
    if (WriteFailure != 0) return WriteFailure;
    Output.append(reinterpret_cast<const char*>(bytes), count);
    return 0;
}

int64_t NowScript() { return Clock; }
bool BreakScript() { return BreakFlag; }
void SizeScript(int* columns, int* rows) { *columns = Options.Columns; *rows = Options.Rows; }
void RestoreScript() { ++Restores; }
void ReportScript(const char* text, bool) { Report += text; }
[[noreturn]] void ExitScript(int status) { throw ProgramExit{status}; }

Device Scripted = {ReadScript, WriteScript, NowScript, BreakScript, SizeScript,
                   RestoreScript, ReportScript, ExitScript, OutputEncoding::Utf8, 50,
                   ColourMode::Standard};

// Events keep the order of the calls, not of their times: one queued behind a later event waits
// for it.
void Add(Event event) { Events.push_back(std::move(event)); }

}  // namespace

void ResetScript(const ScriptOptions& options) {
    Options = options;
    Events.clear();
    NextEvent = NextByte = 0;
    Clock = 0;
    Output.clear();
    Output.reserve(1 << 20);
    Report.clear();
    Restores = 0;
    WriteFailure = 0;
    BreakFlag = false;
    InputEnded = false;
    // Changed in place, so a reference from TheScriptedDevice sees the new settings.
    Scripted.Encoding = options.Encoding;
    Scripted.EscapeTimeoutMs = options.EscapeTimeoutMs;
    Scripted.Colours = options.Colours;
    Scripted.LineFeedExact = options.LineFeedExact;
}

void ScriptBytes(std::string_view bytes, int64_t atMs) {
    Add({atMs, EventKind::Bytes, std::string(bytes), 0, 0});
}
void ScriptBreak(int64_t atMs) { Add({atMs, EventKind::Break, {}, 0, 0}); }
void ScriptResize(int columns, int rows, int64_t atMs) { Add({atMs, EventKind::Resize, {}, columns, rows}); }
void ScriptClose(int64_t atMs) { Add({atMs, EventKind::Close, {}, 0, 0}); }
void ScriptEndOfInput(int64_t atMs) { Add({atMs, EventKind::End, {}, 0, 0}); }
void FailScriptedWrites(int error) { WriteFailure = error; }

const Device& TheScriptedDevice() { return Scripted; }
int64_t ScriptClock() { return Clock; }
const std::string& ScriptedOutput() { return Output; }
void ClearScriptedOutput() { Output.clear(); }
const std::string& ScriptedReport() { return Report; }
int ScriptedRestores() { return Restores; }

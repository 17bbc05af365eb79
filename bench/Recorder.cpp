#include "bench/Recorder.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "bench/Allocations.h"
#include "calculator/FeeCalculator.h"
#include "calculator/InsiderCode.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "shell/Program.h"

namespace {

// Keys come far apart on the virtual clock: a timed read (a pause, the wait
// after a lone ESC) never reaches the next key, so every key is read by a
// key wait of its own and the intro's pauses cost no real time.
constexpr int64_t FirstKeyMs = 60'000;
constexpr int64_t KeyGapMs = 1'000;

Recording* Rec;
bool Capture;
Device Wrapped;          // the scripted device with Read and Write watched
bool KeyOpen;            // a key was read and its pass is still running
bool FrameSinceKey;      // the running pass has presented a frame
bool SeenKeyWait;
int64_t KeyStartNanos;
uint64_t KeyStartAllocations;
int64_t SetupNanos;

int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Snapshot() {
    if (!Capture) return;
    if (Rec->FrameCount == MaxFrames) { Rec->FramesOverflowed = true; return; }
    Frame& frame = Rec->Frames[Rec->FrameCount++];
    std::memcpy(&frame.Shown, &ConsoleScreen(), sizeof frame.Shown);
    frame.Key = static_cast<int16_t>(KeyOpen ? Rec->KeysRead - 1 : -1);
    FrameSinceKey = true;
}

void CloseKey(int64_t now) {
    if (!KeyOpen) return;
    KeyCost& cost = Rec->Keys[Rec->KeysRead - 1];
    cost.Nanos = now - KeyStartNanos;
    cost.Allocations = AllocationCount() - KeyStartAllocations;
    KeyOpen = false;
}

int ReadWatched(uint8_t* buffer, int capacity, int timeoutMs) {
    if (timeoutMs < 0) {
        // A wait for a key: the pass of the previous key is over. A pass
        // that changed nothing is still an update the other presenters get.
        int64_t now = NowNanos();
        if (!FrameSinceKey) Snapshot();
        CloseKey(now);
        if (!SeenKeyWait) {
            SeenKeyWait = true;
            Rec->IntroEndMs = ScriptClock();
            Rec->IntroBytes = Rec->TotalBytes;
            Rec->StartAllocations = AllocationCount() - Rec->StartAllocations;
        }
        ClearScriptedOutput();  // keeps the capture string within its reserve
    }
    int n = TheScriptedDevice().Read(buffer, capacity, timeoutMs);
    if (timeoutMs < 0 && n > 0) {
        Rec->Keys[Rec->KeysRead] = {};
        ++Rec->KeysRead;
        KeyOpen = true;
        FrameSinceKey = false;
        KeyStartAllocations = AllocationCount();
        KeyStartNanos = NowNanos();
    }
    return n;
}

int WriteWatched(const uint8_t* bytes, std::size_t count) {
    if (Rec->Updates == 0) Rec->FirstUpdateNanos = NowNanos() - SetupNanos;
    ++Rec->Updates;
    Rec->TotalBytes += count;
    if (KeyOpen) Rec->Keys[Rec->KeysRead - 1].Bytes += static_cast<uint32_t>(count);
    else if (Rec->KeysRead == 0) Rec->StartBytes += count;
    if (Capture && Rec->StreamLength + count <= MaxStream) {
        std::memcpy(Rec->Stream + Rec->StreamLength, bytes, count);
        Rec->StreamLength += count;
    }
    int result = TheScriptedDevice().Write(bytes, count);
    Snapshot();
    return result;
}

void Begin(Recording& recording, const KeyScript& script, OutputEncoding encoding, bool insider,
           bool capture, ColourMode colours) {
    Rec = &recording;
    Capture = capture;
    Rec->Script = &script;
    Rec->Encoding = encoding;
    Rec->Colours = colours;
    Rec->Insider = insider;
    Rec->KeysRead = 0;
    Rec->StartBytes = Rec->TotalBytes = Rec->Updates = Rec->IntroBytes = 0;
    Rec->FirstUpdateNanos = 0;
    Rec->VirtualMs = Rec->IntroEndMs = 0;
    Rec->Exited = Rec->Exhausted = Rec->FramesOverflowed = false;
    Rec->ExitStatus = 0;
    Rec->Visits = 0;
    Rec->FrameCount = 0;
    Rec->StreamLength = 0;
    KeyOpen = FrameSinceKey = SeenKeyWait = false;

    ScriptOptions options;
    options.Encoding = encoding;
    options.Colours = colours;
    options.LineFeedExact = true;  // a terminal the program put in raw mode
    ResetScript(options);
    for (int i = 0; i < script.Count; ++i) {
        const char byte = static_cast<char>(script.Keys[i].Byte);
        ScriptBytes(std::string_view(&byte, 1), FirstKeyMs + i * KeyGapMs);
    }
    Wrapped = TheScriptedDevice();
    Wrapped.Read = ReadWatched;
    Wrapped.Write = WriteWatched;

    static const char* const plain[] = {"tarifex"};
    static const char* const withCode[] = {"tarifex", TARIFEX_INSIDER_CODE};
    Rec->StartAllocations = AllocationCount();
    SetupNanos = NowNanos();
    SetupConsole(Wrapped, insider ? 2 : 1, insider ? withCode : plain);
}

void End() {
    CloseKey(NowNanos());
    Rec->VirtualMs = ScriptClock();
    if (!SeenKeyWait) {
        Rec->IntroBytes = Rec->TotalBytes;
        Rec->StartAllocations = AllocationCount() - Rec->StartAllocations;
    }
}

// splitmix64: the same keys on every machine and every run.
uint64_t NextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Add(KeyScript& script, uint8_t byte, KeyKind kind) {
    if (script.Count < MaxScriptKeys) script.Keys[script.Count++] = {byte, kind};
}

// One visit of the calculator: a key that is no type, the type, the volume
// keys (mostly steps up, so that the large types reach their limit and the
// clamp is met), then ESC.
void AddCalculatorVisit(KeyScript& script, uint64_t& state, int type, int keysPerType) {
    static constexpr uint8_t Ignored[] = {'9', '0', 'x', ' ', '\r'};
    Add(script, Ignored[NextRandom(state) % sizeof Ignored], KeyKind::ModemIgnored);
    Add(script, static_cast<uint8_t>('0' + type), KeyKind::ModemChoice);
    for (int i = 0; i < keysPerType; ++i) {
        unsigned roll = static_cast<unsigned>(NextRandom(state) % 100);
        uint8_t key = roll < 32 ? '+' : roll < 57 ? '>' : roll < 75 ? '-' : roll < 90 ? '<'
                    : Ignored[roll % sizeof Ignored];
        Add(script, key, KeyKind::Volume);
    }
    Add(script, 27, KeyKind::VolumeEscape);
}

}  // namespace

void BuildCalculatorScript(KeyScript& script, uint64_t seed, int keysPerType) {
    script.Count = 0;
    uint64_t state = seed;
    for (int type = 1; type <= 8; ++type) AddCalculatorVisit(script, state, type, keysPerType);
}

void BuildProgramScript(KeyScript& script, uint64_t seed, int keysPerType) {
    script.Count = 0;
    uint64_t state = seed;
    Add(script, 'x', KeyKind::MenuIgnored);
    Add(script, '0', KeyKind::MenuIgnored);
    Add(script, '\r', KeyKind::MenuIgnored);
    for (int type = 1; type <= 8; ++type) {
        Add(script, '1', KeyKind::MenuChoice);
        AddCalculatorVisit(script, state, type, keysPerType);
    }
    Add(script, '5', KeyKind::MenuIgnored);
    Add(script, '2', KeyKind::MenuChoice);
    Add(script, 'a', KeyKind::Page);
    Add(script, ' ', KeyKind::Page);
    Add(script, '\r', KeyKind::Page);
    Add(script, '3', KeyKind::MenuChoice);
    Add(script, 'q', KeyKind::Page);
    Add(script, 'z', KeyKind::MenuIgnored);
    Add(script, '4', KeyKind::MenuLeave);
}

// Runs a session between Begin and End, noting how it stopped: at the end of
// its script, or by ending the program.
template <typename Session>
void Record(Recording& recording, const KeyScript& script, OutputEncoding encoding, bool insider, bool capture,
            ColourMode colours, Session session) {
    Begin(recording, script, encoding, insider, capture, colours);
    try {
        session();
    } catch (const ScriptExhausted&) {
        recording.Exhausted = true;
    } catch (const ProgramExit& exit) {
        recording.Exited = true;
        recording.ExitStatus = exit.Status;
    }
    End();
}

void RecordCalculatorSession(Recording& recording, const KeyScript& script, OutputEncoding encoding,
                             bool insider, bool capture, ColourMode colours) {
    Record(recording, script, encoding, insider, capture, colours, [&] {
        // One call per visit, as the main menu makes them; a call that reads
        // no key means the calculator is not there yet.
        while (recording.KeysRead < script.Count) {
            int before = recording.KeysRead;
            RunFeeCalculator();
            ++recording.Visits;
            if (recording.KeysRead == before) break;
        }
    });
}

void RecordProgramSession(Recording& recording, const KeyScript& script, OutputEncoding encoding,
                          bool insider, bool capture, ColourMode colours) {
    Record(recording, script, encoding, insider, capture, colours, [] { RunProgram(); });
}

// Fuzzes the key decoder with any bytes a terminal or a line could send, on
// its own and through the console on the scripted device.
//
// Input: one byte of options, one byte that picks where the reads are cut,
// then the bytes typed. In those, FF FF stands for the byte FF and FF before
// anything else (or at the end) for a pause longer than the ESC timeout.
//
// What must hold:
// - every key is a byte (or Ctrl+Break, once per Ctrl+\), a 0 is always
//   followed by its scan code in the same step, and no step gives more than
//   MaxKeysPerStep codes;
// - a begun sequence is not let out as keys while it goes on: a printable
//   byte inside one gives nothing or the one key the sequence stands for; a
//   byte that breaks a sequence or a UTF-8 character counts as if typed on
//   its own;
// - a pause matters only after an ESC or inside an escape sequence: the ESC
//   key, or Alt+[ / Alt+O and printable bytes; a control byte after a pause
//   always brings the decoder back between keys;
// - through the console, the same bytes give the same keys whether they come
//   in one read, cut in two, or a byte per read with pauses wherever no
//   escape sequence waits, and whether or not the program pauses or writes
//   slowly between keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"
#include "console/KeyDecoder.h"
#include "console/ScriptedDevice.h"

namespace {

using Keys = std::vector<KeyCode>;

constexpr std::size_t MaxInput = 2048;
// A read of this many bytes gives at most 2 keys a byte and one more for an
// ESC from before: the console's key buffer (256) never overflows.
constexpr std::size_t MaxRead = 120;

[[noreturn]] void Fail(const char* what, std::size_t at) {
    std::fprintf(stderr, "key decoder invariant broken: %s (at byte %zu)\n", what, at);
    std::abort();
}

void Check(bool holds, const char* what, std::size_t at = 0) {
    if (!holds) Fail(what, at);
}

struct Input {
    OutputEncoding Encoding;
    int EscapeTimeoutMs;
    std::size_t Cut;
    std::vector<uint8_t> Bytes;
    std::vector<bool> PauseAfter;  // [i]: a pause after the first i bytes
};

Input Parse(const uint8_t* data, std::size_t size) {
    Input in{};
    uint8_t options = size > 0 ? data[0] : 0;
    uint8_t cut = size > 1 ? data[1] : 0;
    in.Encoding = (options & 1) != 0 ? OutputEncoding::Cp437 : OutputEncoding::Utf8;
    in.EscapeTimeoutMs = (options & 2) != 0 ? 200 : 50;
    in.PauseAfter.push_back(false);
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0xFF) {
            if (i + 1 < size && data[i + 1] == 0xFF) {
                ++i;
            } else {
                in.PauseAfter.back() = true;
                continue;
            }
        }
        in.Bytes.push_back(data[i]);
        in.PauseAfter.push_back(false);
    }
    in.Cut = in.Bytes.empty() ? 0 : cut % (in.Bytes.size() + 1);
    return in;
}

bool Same(const KeyDecoder& a, const KeyDecoder& b) {
    if (a.Encoding != b.Encoding || a.State != b.State || a.ParamCount != b.ParamCount) return false;
    for (int i = 0; i < MaxSequenceParams; ++i)
        if (a.Params[i] != b.Params[i]) return false;
    return a.Utf8Lead == b.Utf8Lead && a.Utf8Missing == b.Utf8Missing && a.Utf8Seen == b.Utf8Seen &&
           a.Utf8Value == b.Utf8Value;
}

// The keys of one byte typed between keys.
Keys AloneKeys(OutputEncoding encoding, uint8_t byte) {
    KeyDecoder fresh;
    ResetKeyDecoder(fresh, encoding);
    KeyCode step[MaxKeysPerStep];
    int n = DecodeByte(fresh, byte, step);
    return Keys(step, step + n);
}

bool IsPair(const Keys& k) { return k.size() == 2 && k[0] == 0; }

// The shape every step's keys must have.
void CheckStep(const KeyCode* keys, int n, int breaks, std::size_t at) {
    Check(n >= 0 && n <= MaxKeysPerStep, "step count out of range", at);
    int seen = 0;
    for (int k = 0; k < n; ++k) {
        if (keys[k] == KeyBreak) { ++seen; continue; }
        Check(keys[k] <= 255, "a key that is not a byte", at);
        if (keys[k] != 0) continue;
        Check(k + 1 < n, "a 0 without its scan code in the same step", at);
        ++k;
        Check(keys[k] >= 1 && keys[k] <= 255, "a scan code that is 0 or not a byte", at);
    }
    Check(seen == breaks, "Ctrl+Break not exactly once per Ctrl+\\", at);
}

// What a byte may give in the state the decoder was in before it.
void CheckNoLeak(DecoderState before, OutputEncoding encoding, uint8_t byte, const Keys& keys, std::size_t at) {
    const Keys alone = AloneKeys(encoding, byte);
    switch (before) {
        case DecoderState::Ground:
            Check(keys == alone, "between keys a byte gives other keys than on its own", at);
            break;
        case DecoderState::Escape: {
            // Alt+key, the ESC key again, a sequence begun, or the ESC key and the byte on its own.
            Keys escThenAlone = {27};
            escThenAlone.insert(escThenAlone.end(), alone.begin(), alone.end());
            bool ok = IsPair(keys) || (byte == 0x1B && keys == Keys{27}) ||
                      ((byte == '[' || byte == 'O') && keys.empty()) || keys == escThenAlone;
            Check(ok, "after ESC a byte gives keys it cannot", at);
            break;
        }
        case DecoderState::CsiEntry:
        case DecoderState::CsiParam:
        case DecoderState::Ss3:
        case DecoderState::LinuxFn:
        case DecoderState::Ignore:
            if (byte >= 0x20 && byte <= 0x7E) {
                bool keypad = before == DecoderState::Ss3 && keys.size() == 1 &&
                              std::string_view("*+,-./0123456789\r=").find(static_cast<char>(keys[0])) != std::string_view::npos;
                bool ok = keys.empty() || keypad || (before != DecoderState::Ignore && IsPair(keys));
                Check(ok, "a byte inside a sequence leaked as keys", at);
            } else {
                Check(keys == alone, "a byte that breaks a sequence gives other keys than on its own", at);
            }
            break;
        case DecoderState::Utf8:
            if (byte >= 0x80 && byte < 0xC0) {
                Check(keys.empty() || (keys.size() == 1 && keys[0] >= 1 && keys[0] <= 255) || keys == alone,
                      "a UTF-8 continuation gave more than one character", at);
            } else {
                Check(keys == alone, "a byte that breaks a UTF-8 character gives other keys than on its own", at);
            }
            break;
    }
}

// What a pause may make of the decoder's state: the ESC key after an ESC;
// inside an escape sequence Alt+[ or Alt+O and printable keys; else nothing.
void CheckPause(const KeyDecoder& before, const KeyDecoder& after, const KeyCode* keys, int n, std::size_t at) {
    CheckStep(keys, n, 0, at);
    switch (before.State) {
        case DecoderState::Ground:
        case DecoderState::Utf8:
            Check(n == 0 && Same(before, after), "a pause changed something with no escape sequence waiting", at);
            return;
        case DecoderState::Escape:
            Check(n == 1 && keys[0] == 27, "a pause after ESC is not the ESC key", at);
            break;
        default:
            Check(n >= 2 && keys[0] == 0 && (keys[1] == 26 || keys[1] == 24), "a given-up sequence is not Alt+[ or Alt+O", at);
            for (int k = 2; k < n; ++k) Check(keys[k] >= 0x20 && keys[k] <= 0x7E, "a given-up sequence gave a control", at);
            break;
    }
    Check(after.State == DecoderState::Ground, "a pause did not end the sequence", at);
}

// The decoder alone: every byte, the pauses, and a final pause. Records
// where an escape sequence waits, which a pause would end.
Keys DecodeReference(const Input& in, std::vector<bool>& escapeWaits) {
    KeyDecoder d;
    ResetKeyDecoder(d, in.Encoding);
    Keys all;
    KeyCode step[MaxKeysPerStep];
    escapeWaits.assign(in.Bytes.size() + 1, false);
    auto pause = [&](std::size_t at) {
        KeyDecoder before = d;
        int n = DecodeTimeout(d, step);
        CheckPause(before, d, step, n, at);
        Check(DecoderWaiting(d) != DecoderWait::EscapeTimeout, "still waiting for the ESC timeout after it", at);
        all.insert(all.end(), step, step + n);
    };
    for (std::size_t i = 0; i < in.Bytes.size(); ++i) {
        if (in.PauseAfter[i]) pause(i);
        DecoderState before = d.State;
        uint8_t byte = in.Bytes[i];
        int n = DecodeByte(d, byte, step);
        CheckStep(step, n, byte == 0x1C ? 1 : 0, i);
        CheckNoLeak(before, in.Encoding, byte, Keys(step, step + n), i);
        Check((d.State == DecoderState::Escape) == (byte == 0x1B), "the ESC wait is not exactly after an ESC", i);
        all.insert(all.end(), step, step + n);
        // A pause here, where the line may as well have gone quiet, is
        // checked on a copy.
        KeyDecoder copy = d;
        KeyCode settled[MaxKeysPerStep];
        int m = DecodeTimeout(copy, settled);
        CheckPause(d, copy, settled, m, i);
        escapeWaits[i + 1] = DecoderWaiting(d) == DecoderWait::EscapeTimeout;
    }
    pause(in.Bytes.size());
    // A control byte ends whatever was begun, and counts as itself.
    int n = DecodeByte(d, '\r', step);
    Check(n == 1 && step[0] == 13 && DecoderWaiting(d) == DecoderWait::Idle, "a pause and CR do not end a sequence");
    n = DecodeByte(d, 'z', step);
    Check(n == 1 && step[0] == 'z', "after CR a letter is not itself");
    return all;
}

// ---------------------------------------------------------------- through the console

struct Read {
    std::size_t From, To;  // bytes [From, To)
    int64_t At;
};

// One way of cutting the bytes into reads: a read ends at every pause (the
// next comes after the ESC timeout), at every cut (the next comes gapMs
// later, or after the timeout when the input pauses there) and every MaxRead bytes.
std::vector<Read> Cut(const Input& in, const std::vector<bool>& cutAfter, const std::vector<int>& gapMs) {
    std::vector<Read> reads;
    const int64_t pauseMs = 10 * in.EscapeTimeoutMs;
    int64_t at = 0;
    std::size_t from = 0;
    for (std::size_t i = 1; i <= in.Bytes.size(); ++i) {
        bool end = i == in.Bytes.size();
        bool pause = !end && in.PauseAfter[i];
        if (!end && !pause && !cutAfter[i] && i - from < MaxRead) continue;
        reads.push_back({from, i, at});
        from = i;
        if (pause) at += pauseMs;
        else if (!end && cutAfter[i]) at += gapMs[i];
    }
    return reads;
}

// A line on a virtual clock: the reads come at their times, and every write
// costs WriteCostMs, during which bytes may come in unread.
struct Line {
    const Input* In;
    const std::vector<Read>* Reads;
    std::size_t Next;
    std::size_t Taken;  // bytes of the next read already taken: the console may take a read in parts
    int64_t Clock;
    int WriteCostMs;
};
Line TheLine;

int ReadLine(uint8_t* buffer, int capacity, int timeoutMs) {
    Line& l = TheLine;
    if (l.Next == l.Reads->size()) {
        if (timeoutMs < 0) throw ScriptExhausted{};
        l.Clock += timeoutMs;
        return ReadTimedOut;
    }
    const Read& r = (*l.Reads)[l.Next];
    if (r.At > l.Clock) {
        if (timeoutMs >= 0 && l.Clock + timeoutMs < r.At) {
            l.Clock += timeoutMs;
            return ReadTimedOut;
        }
        l.Clock = r.At;
    }
    Check(capacity > 0, "the console reads into no room");
    std::size_t from = r.From + l.Taken;
    std::size_t n = std::min(static_cast<std::size_t>(capacity), r.To - from);
    std::memcpy(buffer, l.In->Bytes.data() + from, n);
    l.Taken += n;
    if (from + n == r.To) {
        ++l.Next;
        l.Taken = 0;
    }
    return static_cast<int>(n);
}

Device LineDevice = {
    ReadLine,
    [](const uint8_t*, std::size_t) { TheLine.Clock += TheLine.WriteCostMs; return 0; },
    [] { return TheLine.Clock; },
    [] { return false; },
    // The keys do not depend on the size: one cell keeps the screen updates cheap.
    [](int* columns, int* rows) { *columns = 1; *rows = 1; },
    [] {},
    [](const char*, bool) {},
    [](int status) -> void { throw ProgramExit{status}; },
    OutputEncoding::Utf8,
    50,
};

// How the program around WaitKey behaves: a pause before each key, of 0 to
// 2.4 ESC timeouts, and a write before each, which may take time.
struct Program {
    bool Pauses;
    int WriteCostMs;
};

// The keys the console gives for these reads, up to the line's end or a
// Ctrl+Break; true in broke when it ended with the Ctrl+Break status.
Keys ConsoleKeys(const Input& in, const std::vector<Read>& reads, Program program, bool& broke) {
    TheLine = {&in, &reads, 0, 0, 0, program.WriteCostMs};
    LineDevice.Encoding = in.Encoding;
    LineDevice.EscapeTimeoutMs = in.EscapeTimeoutMs;
    const char* argv[] = {"tarifex"};
    SetupConsole(LineDevice, 1, argv);
    Keys keys;
    broke = false;
    try {
        for (unsigned i = 0;; ++i) {
            // The one cell shown changes: every key's update writes.
            MoveTo(1, 1);
            WriteChar(i % 2 == 0 ? 'x' : 'y');
            if (program.Pauses) Pause(static_cast<int>((in.Cut + 7u * i) % 5u) * in.EscapeTimeoutMs * 3 / 5);
            keys.push_back(WaitKey());
        }
    } catch (const ScriptExhausted&) {
    } catch (const ProgramExit& exit) {
        Check(exit.Status == BreakExitStatus, "the console ended with a status other than Ctrl+Break's");
        broke = true;
    }
    return keys;
}

void CheckConsole(const Input& in, const Keys& reference, const std::vector<Read>& reads, const char* how,
                  Program program = {false, 0}) {
    Keys before;  // the reference up to its first Ctrl+Break
    bool breaks = false;
    for (KeyCode k : reference) {
        if (k == KeyBreak) { breaks = true; break; }
        before.push_back(k);
    }
    bool broke = false;
    Keys keys = ConsoleKeys(in, reads, program, broke);
    if (breaks != broke) {
        std::fprintf(stderr, "%s: %s\n", how, broke ? "ended by a Ctrl+Break never typed" : "a Ctrl+Break typed was lost");
        std::abort();
    }
    // Keys waiting when Ctrl+Break comes are dropped: those read are a prefix.
    bool same = broke ? keys.size() <= before.size() && std::equal(keys.begin(), keys.end(), before.begin())
                      : keys == before;
    if (!same) {
        std::fprintf(stderr, "%s: the console gave other keys than the decoder\n  console:", how);
        for (KeyCode k : keys) std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\n  decoder:");
        for (KeyCode k : before) std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\n");
        std::abort();
    }
}

void RunConsoleVariants(const Input& in, const Keys& reference, const std::vector<bool>& escapeWaits) {
    const std::size_t n = in.Bytes.size();
    const int shortGap = in.EscapeTimeoutMs / 5;
    const int longGap = 10 * in.EscapeTimeoutMs;
    std::vector<bool> none(n + 1, false), cut(n + 1, false), every(n + 1, true);
    std::vector<int> gaps(n + 1, shortGap);

    CheckConsole(in, reference, Cut(in, none, gaps), "reads cut only at the pauses");
    if (in.Cut > 0 && in.Cut < n) {
        cut[in.Cut] = true;
        CheckConsole(in, reference, Cut(in, cut, gaps), "two reads, a short gap between");
        if (!escapeWaits[in.Cut]) {
            gaps[in.Cut] = longGap;
            CheckConsole(in, reference, Cut(in, cut, gaps), "two reads, a long gap between");
        }
    }
    // A byte per read, long gaps wherever no escape sequence waits for the rest.
    for (std::size_t i = 1; i < n; ++i) gaps[i] = escapeWaits[i] ? shortGap : longGap;
    CheckConsole(in, reference, Cut(in, every, gaps), "a byte per read");
    // Keys typed while the program pauses or writes wait in the console's
    // buffer of 256, which a long enough input could fill. Writes that take
    // up to two ESC timeouts change nothing: a short gap still comes within
    // the ESC's wait, a long one still after it.
    if (reference.size() <= 256) {
        CheckConsole(in, reference, Cut(in, every, gaps), "a byte per read, pauses between keys", {true, 0});
        int cost = static_cast<int>(in.Cut % 4) * in.EscapeTimeoutMs * 2 / 3;
        CheckConsole(in, reference, Cut(in, every, gaps), "a byte per read, pauses and slow writes", {true, cost});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > MaxInput) return 0;
    const Input in = Parse(data, size);
    std::vector<bool> escapeWaits;
    const Keys reference = DecodeReference(in, escapeWaits);
    RunConsoleVariants(in, reference, escapeWaits);
    return 0;
}

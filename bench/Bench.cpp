// tarifex-bench: what the program sends to the terminal and what it costs,
// measured on the real program code through the scripted device, side by
// side with ncurses and with a presenter that repaints everything.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bench/Allocations.h"
#include "bench/ByteClasses.h"
#include "bench/CursesPresenter.h"
#include "bench/LowerBound.h"
#include "bench/NaivePresenter.h"
#include "bench/Recorder.h"
#include "calculator/ModemType.h"
#include "console/Console.h"
#include "console/Presenter.h"
#include "console/ScriptedDevice.h"
#include "shell/Program.h"

#ifndef TARIFEX_PROGRAM
#error "TARIFEX_PROGRAM must name the built program"
#endif
#ifndef BENCH_SOURCE_DIR
#error "BENCH_SOURCE_DIR must name the bench sources"
#endif
#ifndef BENCH_BINARY_DIR
#error "BENCH_BINARY_DIR must name the bench build folder"
#endif

namespace {

// Both scripts are built from this one value and it is printed in the report, so the figures of
// two runs can be set side by side.
constexpr uint64_t Seed = 0x1994'0B85'7A21'F3E5ull;
constexpr int KeysPerType = 64;
// With ten bits on the wire per byte this is 240 bytes a second: 1200 bytes take 1200 * 10 / 2400
// = 5.0 s.
constexpr double LineBitsPerSecond = 2400.0;
constexpr double BitsPerByte = 10.0;  // start, eight data bits, stop

// The values here hold unless ParseOptions replaces them. Repetitions and Dumps are clamped there
// to the sizes of the arrays they lead into: 400 entries of FirstUpdateSamples and the 8 of
// Comparison::Worst.
struct Options {
    bool Idle = true;
    int IdleCount = 200;
    int IdleSeconds = 10;
    int Repetitions = 100;
    int Dumps = 3;
    // A negative number prints no frame, and main also ignores a number at or past the frame
    // count.
    int DumpFrame = -1;     // of the UTF-8 whole session
    bool ListFrames = false;  // of the UTF-8 whole session
};
Options Opt;

KeyScript CalculatorScript;
KeyScript ProgramScript;
// Recorded with its frames, which Replay then feeds to the presenters. It is reused for each
// session, so whatever is needed from it must be printed or copied into a Comparison before the
// next recording.
Recording Captured;
// Recorded without frames, for times, byte counts and allocations. Each run overwrites the one
// before, so callers add up its figures right after recording.
Recording Timed;

// The summary StatsOf makes of a list of byte counts. With Count 0 the other figures are 0 as
// well, so a verdict has to look at Count before it trusts a mean. Zero is how many of the values
// were 0.
struct Stats {
    double Mean;
    uint64_t P95;
    uint64_t Max;
    int Count;
    int Zero;
};

// All that remains of one session once its recording is reused. The caller sets Session and Replay
// fills in the rest; the bytes of single keys and frames are not kept here but in the global
// replay buffers, which the next replay overwrites.
struct Comparison {
    const char* Session;
    OutputEncoding Encoding;
    bool Insider;
    int KeysScripted, KeysRead, Frames, Visits;
    bool Exited, Exhausted;
    int ExitStatus;
    bool StreamMatches;
    bool Complete;  // the program read every key and ended where the script says
    bool CursesOk;
    char Problem[160];
    Stats Ours, Naive, Curses;                 // per volume key
    Stats Bound;                               // per volume key: the lower bound
    bool Bounded;                              // the bound was computed (16 colours)
    uint64_t BoundTotal;                       // all frames
    int BoundAbove;                            // frames up to which ours sent fewer bytes than the bound: a fault
    int BoundOverflows;                        // pens the bound had no room for (its figure may be high)
    uint64_t TranslatingTotal;                 // ours on a line that may turn LF into CR LF
    Stats Translating;                         // the same, per volume key
    Stats OursModem, CursesModem, NaiveModem;  // per modem-type choice (volume screen drawn)
    Stats OursEscape, CursesEscape, NaiveEscape;  // per ESC (the next screen drawn)
    uint64_t OursTotal, NaiveTotal, CursesTotal;  // all frames
    ByteClasses OursClasses[3], CursesClasses[3];  // by Group
    int FirstScreenChange;                          // the first modem-type choice: volume screen drawn
    int Loses, Wins;
    uint64_t LostBytes, WonBytes;
    // Indexes of keys in the script, the largest loss first. Entries from WorstCount on are not
    // set.
    int Worst[8];
    int WorstCount;
    // Taken from the recording, not from the replay, so the work of the presenters in Replay does
    // not show up here.
    uint64_t Allocations;  // after start-up, all keys
    uint64_t MenuIgnoredMax;
    int MenuIgnoredCount;
    uint64_t ProgramBytes, IntroBytes;
    int64_t IntroMs, VirtualMs;
};

// The index is encoding * 2 + insider, with UTF-8 as 0 and CP437 as 1: Calc[3] is CP437 with the
// insider code. The tables and verdicts rely on this order to pair the plain and the insider
// session of one encoding.
Comparison Calc[4];     // UTF-8, UTF-8 insider, CP437, CP437 insider
Comparison Whole[2];    // the whole run, UTF-8 and CP437

// Replay buffers: per key and per frame, and the streams for the dumps.
uint64_t OursPerKey[MaxScriptKeys], NaivePerKey[MaxScriptKeys], CursesPerKey[MaxScriptKeys];
uint64_t BoundPerKey[MaxScriptKeys], TranslatingPerKey[MaxScriptKeys];
// 16 MiB for each stream. A frame that no longer fits is left out of the stream, though its bytes
// still count in the totals.
constexpr std::size_t StreamSize = 16u << 20;
uint8_t OursStream[StreamSize], CursesStream[StreamSize];
// Frame f covers the bytes from entry f up to entry f + 1. The one extra entry closes the last
// frame, so its length is found the same way as the others.
std::size_t OursOffset[MaxFrames + 1], CursesOffset[MaxFrames + 1];
uint64_t NaivePerFrame[MaxFrames];
// Shared by our two presenters in Replay. The bytes of the first must be copied and classified
// before the second writes over them.
uint8_t Scratch[PresentBufferSize];
uint8_t NaiveBuffer[NaiveBufferSize];
uint8_t CursesBuffer[1 << 20];

uint64_t SortBuffer[MaxScriptKeys * 2];
// Room for 400 repetitions, the most ParseOptions lets through, with up to MaxScriptKeys / 2
// volume keys in each. A script with a larger share of volume keys would need a larger array.
int64_t Samples[400 * MaxScriptKeys / 2];
int64_t FirstUpdateSamples[400];

// Works on a sorted copy, because the callers' arrays are indexed by key and must keep their
// order. An empty list returns all zeros before the division by count is reached.
Stats StatsOf(const uint64_t* values, int count) {
    Stats s{};
    s.Count = count;
    if (count == 0) return s;
    std::copy(values, values + count, SortBuffer);
    std::sort(SortBuffer, SortBuffer + count);
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += SortBuffer[i];
        if (SortBuffer[i] == 0) ++s.Zero;
    }
    s.Mean = static_cast<double>(sum) / count;
    // The division rounds up: 100 values give (9500 + 99) / 100 = 95, so the 95th smallest at
    // index 94; 10 values give 1049 / 100 = 10, so the largest.
    int rank = (95 * count + 99) / 100;  // nearest rank
    s.P95 = SortBuffer[std::max(rank, 1) - 1];
    s.Max = SortBuffer[count - 1];
    return s;
}

// Gathers the values of one kind of key and passes them to StatsOf. It stops at the keys the
// program really read, otherwise the untouched zeros of unread keys would pull the mean down.
Stats StatsOfKind(const Recording& rec, const uint64_t* perKey, KeyKind kind) {
    static uint64_t values[MaxScriptKeys];
    int n = 0;
    for (int i = 0; i < rec.KeysRead; ++i)
        if (rec.Script->Keys[i].Kind == kind) values[n++] = perKey[i];
    return StatsOf(values, n);
}

// Frames are summed in three groups: the volume keys, the keys that change
// the screen, and what is sent before the first key (the intro, the first menu).
enum Group { VolumeGroup, ScreenChangeGroup, StartGroup };

// Sorts a frame by the key that caused it; a negative key marks a frame shown before any key was
// read. Ignored keys go with the volume keys, and each other kind counts as a screen change. The
// result is used as an index into OursClasses and CursesClasses, so a new group needs a larger
// array there.
Group GroupOf(const Recording& rec, int key) {
    if (key < 0) return StartGroup;
    KeyKind kind = rec.Script->Keys[key].Kind;
    return kind == KeyKind::Volume || kind == KeyKind::ModemIgnored || kind == KeyKind::MenuIgnored ? VolumeGroup
                                                                                                    : ScreenChangeGroup;
}

const char* EncodingName(OutputEncoding encoding) {
    return encoding == OutputEncoding::Utf8 ? "UTF-8" : "CP437";
}

// A divisor of 0 gives 0 instead of infinity, so 0 in a table can mean that there was nothing to
// compare with. It would also pass an upper limit, which is why the verdicts on the bound ask
// BoundsHold as well.
double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// Feeds the recorded frames to our presenter, the naive one and ncurses.
void Replay(const Recording& rec, Comparison& c) {
    // The plain figures of the recording are copied first, since c is still read at the end of
    // main, long after the recording has been reused.
    c.Encoding = rec.Encoding;
    c.Insider = rec.Insider;
    c.KeysScripted = rec.Script->Count;
    c.KeysRead = rec.KeysRead;
    c.Visits = rec.Visits;
    c.Frames = rec.FrameCount;
    c.Exited = rec.Exited;
    c.Exhausted = rec.Exhausted;
    c.ExitStatus = rec.ExitStatus;
    c.ProgramBytes = rec.TotalBytes;
    c.IntroBytes = rec.IntroBytes;
    c.IntroMs = rec.IntroEndMs;
    c.VirtualMs = rec.VirtualMs;
    // The loop below adds to these arrays, because one key can cause more than one frame. They are
    // shared by all replays and would otherwise start with the sums of the session before.
    std::fill(OursPerKey, OursPerKey + MaxScriptKeys, 0);
    std::fill(NaivePerKey, NaivePerKey + MaxScriptKeys, 0);
    std::fill(CursesPerKey, CursesPerKey + MaxScriptKeys, 0);
    std::fill(BoundPerKey, BoundPerKey + MaxScriptKeys, 0);
    std::fill(TranslatingPerKey, TranslatingPerKey + MaxScriptKeys, 0);
    c.OursTotal = c.NaiveTotal = c.CursesTotal = c.BoundTotal = c.TranslatingTotal = 0;
    c.BoundAbove = 0;
    for (int g = 0; g < 3; ++g) c.OursClasses[g] = c.CursesClasses[g] = ByteClasses{};
    c.FirstScreenChange = -1;
    // Searches the script, not the keys that were read, so the index can lie past KeysRead when a
    // run stopped early; main checks this before using it. It stays -1 if no modem type is ever
    // chosen.
    for (int i = 0; i < rec.Script->Count && c.FirstScreenChange < 0; ++i)
        if (rec.Script->Keys[i].Kind == KeyKind::ModemChoice) c.FirstScreenChange = i;

    // When this fails the replay goes on without ncurses: the curses figures stay 0, CursesOk
    // keeps the verdicts from passing on them, and PrintSessionState prints c.Problem.
    c.CursesOk = OpenCursesPresenter(rec.Encoding, BENCH_BINARY_DIR "/locale", c.Problem, sizeof c.Problem);
    Presenter ours, translating;
    // The two differ only in the last argument: true for a terminal where LF keeps the column,
    // false for a line that may turn LF into CR LF. Each is handed all frames in order, so the
    // difference of their totals is the price of not relying on LF.
    ResetPresenter(ours, rec.Encoding, ScreenColumns, ScreenRows, rec.Colours, true);
    ResetPresenter(translating, rec.Encoding, ScreenColumns, ScreenRows, rec.Colours, false);
    // The bound is computed for the 16 standard colours alone. In another mode its totals stay 0
    // and BoundsHold refuses a verdict.
    c.Bounded = rec.Colours == ColourMode::Standard;
    ResetBound({rec.Encoding, true});
    bool utf8 = rec.Encoding == OutputEncoding::Utf8;
    std::size_t oursLength = 0, cursesLength = 0;
    // Each frame goes to all presenters before the next one is taken, in the order of the
    // recording. An update builds on the screen left by the one before, so frames must not be
    // skipped or reordered.
    for (int f = 0; f < rec.FrameCount; ++f) {
        const Frame& frame = rec.Frames[f];
        int key = frame.Key;
        Group group = GroupOf(rec, key);

        std::size_t n = PresentScreen(ours, frame.Shown, Scratch);
        // Noted before the bytes are appended. If the frame does not fit, the next offset is the
        // same and a dump shows the frame as empty.
        OursOffset[f] = oursLength;
        if (oursLength + n <= StreamSize) {
            std::memcpy(OursStream + oursLength, Scratch, n);
            oursLength += n;
        }
        c.OursTotal += n;
        // Frames before the first key have no entry to add to. They count in the totals and in
        // StartGroup only, so the per-key figures do not contain the intro.
        if (key >= 0) OursPerKey[key] += n;
        ClassifyBytes(Scratch, n, utf8, c.OursClasses[group]);

        if (c.Bounded) {
            // Compared as running sums, not frame by frame, since a presenter may send more in one
            // frame and save it in a later one. With bounds of 10 and 12 against 11 and 10 bytes
            // sent, the second frame compares 22 with 21 and raises BoundAbove.
            uint64_t bound = BoundFrame(frame.Shown);
            c.BoundTotal += bound;
            if (key >= 0) BoundPerKey[key] += bound;
            // Summed up to any frame, the bound can never exceed what ours sent.
            if (c.BoundTotal > c.OursTotal) ++c.BoundAbove;
        }
        // Writes over Scratch, which is no longer needed here: the bytes of ours are already in
        // the stream and classified. Only the length of this output is used.
        std::size_t t = PresentScreen(translating, frame.Shown, Scratch);
        c.TranslatingTotal += t;
        if (key >= 0) TranslatingPerKey[key] += t;

        // Gets the encoding and the screen but no presenter state, so its cost for a frame does
        // not depend on the frames before.
        std::size_t naive = PresentNaive(rec.Encoding, frame.Shown, NaiveBuffer);
        c.NaiveTotal += naive;
        NaivePerFrame[f] = naive;
        if (key >= 0) NaivePerKey[key] += naive;

        CursesOffset[f] = cursesLength;
        if (c.CursesOk) {
            std::size_t m = PresentWithCurses(frame.Shown, CursesBuffer, sizeof CursesBuffer);
            // The same rule as for our stream: what does not fit is left out of the dumps but not
            // out of the totals.
            if (cursesLength + m <= StreamSize) {
                std::memcpy(CursesStream + cursesLength, CursesBuffer, m);
                cursesLength += m;
            }
            c.CursesTotal += m;
            if (key >= 0) CursesPerKey[key] += m;
            ClassifyBytes(CursesBuffer, m, utf8, c.CursesClasses[group]);
        }
    }
    c.BoundOverflows = c.Bounded ? BoundOverflows() : 0;
    // Closes the last frame of both streams. Without these entries its length would be computed
    // from an offset left by an earlier session.
    OursOffset[rec.FrameCount] = oursLength;
    CursesOffset[rec.FrameCount] = cursesLength;
    // Each replay opens and closes ncurses for itself, as the encoding changes from one session to
    // the next.
    CloseCursesPresenter();

    // Our presenter replayed on the frames must send what the program sent.
    c.StreamMatches = !rec.FramesOverflowed && oursLength == rec.StreamLength &&
                      std::memcmp(OursStream, rec.Stream, oursLength) == 0;

    // From here on the per-key sums are reduced to one summary for each kind of key. This has to
    // follow the loop, since a key's sum is final only after its last frame.
    c.Ours = StatsOfKind(rec, OursPerKey, KeyKind::Volume);
    c.Naive = StatsOfKind(rec, NaivePerKey, KeyKind::Volume);
    c.Curses = StatsOfKind(rec, CursesPerKey, KeyKind::Volume);
    c.Bound = StatsOfKind(rec, BoundPerKey, KeyKind::Volume);
    c.Translating = StatsOfKind(rec, TranslatingPerKey, KeyKind::Volume);
    c.OursModem = StatsOfKind(rec, OursPerKey, KeyKind::ModemChoice);
    c.NaiveModem = StatsOfKind(rec, NaivePerKey, KeyKind::ModemChoice);
    c.CursesModem = StatsOfKind(rec, CursesPerKey, KeyKind::ModemChoice);
    c.OursEscape = StatsOfKind(rec, OursPerKey, KeyKind::VolumeEscape);
    c.NaiveEscape = StatsOfKind(rec, NaivePerKey, KeyKind::VolumeEscape);
    c.CursesEscape = StatsOfKind(rec, CursesPerKey, KeyKind::VolumeEscape);

    c.Allocations = 0;
    for (int i = 0; i < rec.KeysRead; ++i) c.Allocations += rec.Keys[i].Allocations;
    // A run is complete in one of two ways: the program ended by itself with status 0, or it did
    // not end and had made 8 calculator visits. In both cases all scripted keys must have been
    // read and all frames must have fitted.
    c.Complete = rec.KeysRead == rec.Script->Count && !rec.FramesOverflowed &&
                 (rec.Exited ? rec.ExitStatus == 0 : rec.Visits == 8);
    c.MenuIgnoredCount = 0;
    c.MenuIgnoredMax = 0;
    // An ignored key counts only when the program went on to read the next
    // key in the menu: a key that ended the program is no ignored key.
    for (int i = 0; i + 1 < rec.KeysRead; ++i)
        if (rec.Script->Keys[i].Kind == KeyKind::MenuIgnored) {
            ++c.MenuIgnoredCount;
            // These are the bytes the program itself sent for the key, as recorded, and not those
            // of the replay.
            c.MenuIgnoredMax = std::max<uint64_t>(c.MenuIgnoredMax, rec.Keys[i].Bytes);
        }

    c.Loses = c.Wins = 0;
    c.LostBytes = c.WonBytes = 0;
    c.WorstCount = 0;
    // With ncurses missing its per-key counts are all 0, and every volume key that sent a byte
    // would be listed as a loss. The counts above stay at 0 instead.
    if (!c.CursesOk) return;
    static int64_t excess[MaxScriptKeys];
    for (int i = 0; i < rec.KeysRead; ++i) {
        // Signed, because the difference of the unsigned counts would wrap when ours is smaller.
        // Ours 30 against 24 gives 6, one loss and 6 lost bytes; 20 against 24 gives -4, one win
        // and 4 won bytes. Other kinds of key get 0 and so count on neither side.
        excess[i] = rec.Script->Keys[i].Kind == KeyKind::Volume
                        ? static_cast<int64_t>(OursPerKey[i]) - static_cast<int64_t>(CursesPerKey[i])
                        : 0;
        if (excess[i] > 0) { ++c.Loses; c.LostBytes += static_cast<uint64_t>(excess[i]); }
        if (excess[i] < 0) { ++c.Wins; c.WonBytes += static_cast<uint64_t>(-excess[i]); }
    }
    // The keys where ours loses most, largest first.
    while (c.WorstCount < 8) {
        // Each pass looks for the largest loss still left. Of equal losses the earlier key wins,
        // as the comparison is strict.
        int worst = -1;
        for (int i = 0; i < rec.KeysRead; ++i)
            if (excess[i] > 0 && (worst < 0 || excess[i] > excess[worst])) worst = i;
        // Fewer than eight keys lost: the list ends here and WorstCount says how long it is.
        if (worst < 0) break;
        c.Worst[c.WorstCount++] = worst;
        // Takes the key out of the running, so the next pass finds the next largest loss.
        excess[worst] = 0;
    }
}

// Makes a terminal stream readable without letting it act on the terminal that shows the report:
// the bytes 1B 5B 48 appear as \e[H. Backslashes are doubled so that a real one cannot be mistaken
// for an escape. Bytes from 80 up are passed through in UTF-8, where they form glyphs, and are
// written in hex for CP437.
void PrintEscaped(const uint8_t* bytes, std::size_t count, bool utf8) {
    std::fputs("      ", stdout);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (b == 0x1B) std::fputs("\\e", stdout);
        else if (b == '\r') std::fputs("\\r", stdout);
        else if (b == '\n') std::fputs("\\n", stdout);
        else if (b == '\\') std::fputs("\\\\", stdout);
        else if (b >= 0x20 && b < 0x7F) std::putchar(b);
        else if (utf8 && b >= 0x80) std::putchar(b);
        else std::printf("\\x%02X", b);
    }
    std::putchar('\n');
}

// The modem type and the volume before and after a volume key, as the
// script drives them.
void KeyContext(const KeyScript& script, int key, int& type, int& before, int& after) {
    // Plays the script from its first key up to the given one, as the volume depends on all keys
    // since the modem type was chosen. After a choice, ">" gives 0 -> 10 and a following "-" gives
    // 10 -> 9.
    type = 0;
    int volume = 0;
    before = after = 0;
    for (int i = 0; i <= key; ++i) {
        const ScriptKey& k = script.Keys[i];
        // The byte of a modem choice is a digit, so '3' gives type 3. A new choice starts again
        // from volume 0.
        if (k.Kind == KeyKind::ModemChoice) { type = k.Byte - '0'; volume = 0; }
        if (k.Kind != KeyKind::Volume) continue;
        before = volume;
        if (k.Byte == '+') volume += 1;
        if (k.Byte == '-') volume -= 1;
        if (k.Byte == '>') volume += 10;
        if (k.Byte == '<') volume -= 10;
        // Keeps the volume between 0 and the most the modem type can carry, so "<" at volume 3
        // gives 0 and not -7. The index needs a type of at least 1: the script must choose a modem
        // type before its first volume key.
        volume = std::clamp(volume, 0, static_cast<int>(ModemTypes[type - 1].MaxMbPerMonth));
        after = volume;
    }
}

// The name of an ordinary key lives in a static buffer and lasts until the next call, so a caller
// must not hold two of these results at once.
const char* KeyName(uint8_t byte) {
    static char name[8];
    if (byte == 27) return "ESC";
    if (byte == '\r') return "Enter";
    if (byte == ' ') return "Space";
    std::snprintf(name, sizeof name, "%c", byte);
    return name;
}

// Prints each frame the key caused, which may be none or several. The offsets and streams are
// those of the latest replay, so rec must be the recording that was replayed last.
void PrintKeyFrames(const Recording& rec, int key) {
    bool utf8 = rec.Encoding == OutputEncoding::Utf8;
    for (int f = 0; f < rec.FrameCount; ++f) {
        if (rec.Frames[f].Key != key) continue;
        std::printf("      ours:\n");
        PrintEscaped(OursStream + OursOffset[f], OursOffset[f + 1] - OursOffset[f], utf8);
        std::printf("      ncurses:\n");
        PrintEscaped(CursesStream + CursesOffset[f], CursesOffset[f + 1] - CursesOffset[f], utf8);
    }
}

// Reads the per-key arrays and, through PrintKeyFrames, the streams of the latest replay. It
// therefore has to be called before the next Replay, with the same recording and comparison.
void PrintWorst(const Recording& rec, const Comparison& c, int limit) {
    for (int w = 0; w < c.WorstCount && w < limit; ++w) {
        int key = c.Worst[w];
        int type, before, after;
        KeyContext(*rec.Script, key, type, before, after);
        std::printf("    key #%d \"%s\", modem type %d, volume %d -> %d: ours %llu bytes, ncurses %llu\n", key,
                    KeyName(rec.Script->Keys[key].Byte), type, before, after,
                    static_cast<unsigned long long>(OursPerKey[key]),
                    static_cast<unsigned long long>(CursesPerKey[key]));
        PrintKeyFrames(rec, key);
    }
}

// Sets the bytes and the number of sequences of each class side by side for one group of frames.
// The positions in Sequences follow a fixed order, jumps at 0 to modes at 7, and each row must
// pair its byte field with the matching position.
void PrintClasses(const Comparison& c, Group group) {
    const ByteClasses& o = c.OursClasses[group];
    const ByteClasses& n = c.CursesClasses[group];
    struct Row { const char* Name; uint64_t Ours, OursSeq, Curses, CursesSeq; } rows[] = {
        {"cursor jumps (CUP)", o.Jump, o.Sequences[0], n.Jump, n.Sequences[0]},
        {"short moves (CUF/CUB/HPA/VPA/CR/LF)", o.Step, o.Sequences[1], n.Step, n.Sequences[1]},
        {"colours (SGR)", o.Colour, o.Sequences[2], n.Colour, n.Sequences[2]},
        {"glyphs", o.Glyph, o.Sequences[3], n.Glyph, n.Sequences[3]},
        {"erase (EL/ED/ECH)", o.Erase, o.Sequences[4], n.Erase, n.Sequences[4]},
        {"repeat (REP)", o.Repeat, o.Sequences[5], n.Repeat, n.Sequences[5]},
        {"scroll (DECSTBM/IL/DL/RI/IND)", o.Scroll, o.Sequences[6], n.Scroll, n.Sequences[6]},
        {"other (modes)", o.Other, o.Sequences[7], n.Other, n.Sequences[7]},
    };
    std::printf("    %-38s %10s %8s   %10s %8s\n", "", "ours bytes", "count", "ncurses", "count");
    for (const Row& r : rows)
        std::printf("    %-38s %10llu %8llu   %10llu %8llu\n", r.Name, static_cast<unsigned long long>(r.Ours),
                    static_cast<unsigned long long>(r.OursSeq), static_cast<unsigned long long>(r.Curses),
                    static_cast<unsigned long long>(r.CursesSeq));
}

// Silent when all went well. Otherwise the pieces join into one sentence: a run that ended after
// 40 of 600 keys reads "the program read 40 of 600 scripted keys and then ended". The figures are
// printed all the same, so this note is what tells the reader not to rely on them.
void PrintSessionState(const Comparison& c) {
    if (!c.Complete || !c.StreamMatches) {
        std::printf("    NOTE %s %s%s: INCOMPLETE: the program read %d of %d scripted keys%s%s%s%s\n", c.Session,
                    EncodingName(c.Encoding), c.Insider ? " insider" : "", c.KeysRead, c.KeysScripted,
                    c.Exited || c.Visits == 8 || c.Exhausted ? "" : " in other than 8 calculator visits",
                    c.Exhausted ? " and then waited for more" : "",
                    c.Exited ? " and then ended" : "",
                    c.StreamMatches ? "" : "; our replayed presenter does NOT match the program's bytes");
    }
    if (!c.CursesOk) std::printf("    NOTE ncurses not measured: %s\n", c.Problem);
}

// Starts out all zero with Ran false. Ran turns true only when a result line held all eight
// figures, and the other fields mean something only then.
struct IdleFigures {
    bool Ran;
    int Instances;
    double Seconds, CpuPercent;
    long RssTotalKb, PssTotalKb, PeakRssKb;
    int ExitedOk;
    double FirstOutputMs;
};

// Runs the Python script as a child process and picks its figures out of what it prints. Lines
// that do not start with "IDLE " are passed on to the report.
IdleFigures RunIdle() {
    IdleFigures idle{};
    char command[1024];
    // Error output is joined to normal output, so a message from the script ends up in the report
    // instead of being lost. The quotes keep paths with spaces in one piece.
    std::snprintf(command, sizeof command, "python3 '%s/idle.py' --program '%s' --count %d --seconds %d 2>&1",
                  BENCH_SOURCE_DIR, TARIFEX_PROGRAM, Opt.IdleCount, Opt.IdleSeconds);
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) return idle;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strncmp(line, "IDLE ", 5) == 0) {
            // sscanf returns how many fields it filled and stops at the first that does not match.
            // The names and their order here must therefore stay in step with the line the script
            // prints; anything short of 8 leaves Ran false.
            int n = std::sscanf(line,
                                "IDLE instances=%d seconds=%lf cpu_percent=%lf rss_total_kb=%ld pss_total_kb=%ld "
                                "peak_rss_kb=%ld exited_ok=%d first_output_ms=%lf",
                                &idle.Instances, &idle.Seconds, &idle.CpuPercent, &idle.RssTotalKb,
                                &idle.PssTotalKb, &idle.PeakRssKb, &idle.ExitedOk, &idle.FirstOutputMs);
            idle.Ran = n == 8;
        } else {
            std::printf("    %s", line);
        }
    }
    pclose(pipe);
    return idle;
}

// An option that needs a value matches only if another argument follows, and ++i then consumes it.
// A missing value thus falls through to the usage text and exit status 2, like an unknown option.
// atoi turns text that is no number into 0, which the clamps raise to 1 for the repetitions and
// leave at 0 for the dumps.
void ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-idle") == 0) Opt.Idle = false;
        else if (std::strcmp(argv[i], "--idle-count") == 0 && i + 1 < argc) Opt.IdleCount = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) Opt.IdleSeconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc)
            Opt.Repetitions = std::clamp(std::atoi(argv[++i]), 1, 400);
        else if (std::strcmp(argv[i], "--dumps") == 0 && i + 1 < argc) Opt.Dumps = std::clamp(std::atoi(argv[++i]), 0, 8);
        else if (std::strcmp(argv[i], "--dump-frame") == 0 && i + 1 < argc) Opt.DumpFrame = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--list-frames") == 0) Opt.ListFrames = true;
        else {
            std::printf("usage: tarifex-bench [--no-idle] [--idle-count N] [--idle-seconds S] [--repetitions N]\n"
                        "                     [--dumps N] [--list-frames] [--dump-frame N]\n"
                        "  --list-frames, --dump-frame N: the frames of the UTF-8 whole session, bytes of each\n"
                        "  presenter, or the bytes ours and ncurses send for frame N\n");
            std::exit(2);
        }
    }
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// Ours against the lower bound: the calculator's volume keys and the whole
// run, per encoding, on a terminal the program owns (LF keeps the column).
constexpr double SessionGoal = 1.05, VolumeKeyGoal = 1.10;

// Tells whether a ratio to the bound may be judged at all. The bound must have been computed,
// never have exceeded what ours sent, and not have run out of room for pens; the session itself
// must be complete and replayed byte for byte.
bool BoundsHold(const Comparison& c) {
    return c.Bounded && c.BoundAbove == 0 && c.BoundOverflows == 0 && c.Complete && c.StreamMatches;
}

void PrintBoundTable() {
    std::printf("\n== Against the lower bound (docs/benchmarks.md: the model and its limits), a terminal the program "
                "owns ==\n");
    std::printf("| output | measured on | Tarifex | ncurses | lower bound | Tarifex / bound | Tarifex where LF may "
                "become CR LF |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // One round per encoding: two rows for the calculator session, Calc[0] and Calc[1] for UTF-8
    // or Calc[2] and Calc[3] for CP437, and then one for the whole session.
    for (int e = 0; e < 2; ++e) {
        for (const Comparison* c : {&Calc[e * 2], &Calc[e * 2 + 1]})
            std::printf("| %s | per volume key, mean%s | %.1f B | %.1f B | %.1f B | %.3f | %.1f B |\n",
                        EncodingName(c->Encoding), c->Insider ? ", insider code" : "", c->Ours.Mean, c->Curses.Mean,
                        c->Bound.Mean, Ratio(c->Ours.Mean, c->Bound.Mean), c->Translating.Mean);
        const Comparison& w = Whole[e];
        std::printf("| %s | whole session | %llu B | %llu B | %llu B | %.3f | %llu B |\n", EncodingName(w.Encoding),
                    static_cast<unsigned long long>(w.OursTotal), static_cast<unsigned long long>(w.CursesTotal),
                    static_cast<unsigned long long>(w.BoundTotal),
                    Ratio(static_cast<double>(w.OursTotal), static_cast<double>(w.BoundTotal)),
                    static_cast<unsigned long long>(w.TranslatingTotal));
    }
    // The two kinds of note name sessions for which BoundsHold is false, so they explain a FAIL
    // that the ratio alone would not.
    for (const Comparison* c : {&Calc[0], &Calc[1], &Calc[2], &Calc[3], &Whole[0], &Whole[1]})
        if (c->BoundAbove > 0)
            std::printf("  NOTE %s %s%s: in %d frames ours had sent fewer bytes up to there than the "
                        "bound: the model misses a sequence\n",
                        c->Session, EncodingName(c->Encoding), c->Insider ? " insider" : "", c->BoundAbove);
    for (const Comparison* c : {&Calc[0], &Calc[1], &Calc[2], &Calc[3], &Whole[0], &Whole[1]})
        if (c->BoundOverflows > 0)
            std::printf("  NOTE %s %s%s: the bound dropped %d pens for want of room: it may be high\n", c->Session,
                        EncodingName(c->Encoding), c->Insider ? " insider" : "", c->BoundOverflows);
}

// The verdicts to the table above: 1040 bytes against a bound of 1000 give 1.040 and pass the
// session goal of 1.05, while 1060 bytes do not.
void PrintBoundFigures() {
    for (int e = 0; e < 2; ++e) {
        const Comparison& w = Whole[e];
        double ratio = Ratio(static_cast<double>(w.OursTotal), static_cast<double>(w.BoundTotal));
        std::printf("| Whole session, ours / lower bound, %s | %llu / %llu B (%.3f) | at most %.2f | %s |\n",
                    EncodingName(w.Encoding), static_cast<unsigned long long>(w.OursTotal),
                    static_cast<unsigned long long>(w.BoundTotal), ratio, SessionGoal,
                    Verdict(BoundsHold(w) && ratio <= SessionGoal));
    }
    for (int e = 0; e < 2; ++e) {
        const Comparison& a = Calc[e * 2];
        const Comparison& b = Calc[e * 2 + 1];
        // Both sessions of the encoding share one row, so the plain and the insider ratio must
        // each keep the goal and each session must allow a verdict.
        double plain = Ratio(a.Ours.Mean, a.Bound.Mean), insider = Ratio(b.Ours.Mean, b.Bound.Mean);
        std::printf("| Per volume key, ours / lower bound, %s (plain; insider) | %.1f / %.1f B (%.3f); %.1f / %.1f B "
                    "(%.3f) | at most %.2f | %s |\n",
                    EncodingName(a.Encoding), a.Ours.Mean, a.Bound.Mean, plain, b.Ours.Mean, b.Bound.Mean, insider,
                    VolumeKeyGoal,
                    Verdict(BoundsHold(a) && BoundsHold(b) && plain <= VolumeKeyGoal && insider <= VolumeKeyGoal));
    }
}

}  // namespace

// The two colour modes of UTF-8 output side by side, our presenter alone
// (ncurses and the naive presenter here speak the 16 colours only).
struct ColourFigures {
    // 0 when the repainted menu could not be measured.
    uint64_t MenuFirstPaint;   // the main menu on a fresh terminal
    Stats Volume, Modem, Escape;
    uint64_t Whole, Intro;     // the whole session; start to the first key wait
    uint64_t Allocations;      // after start-up, over both sessions' keys
    int Keys;
};
// Filled by MeasureColourModes and read again at the end of main for the rows on 24-bit colours.
ColourFigures ByColours[2];    // 16 colours, 24-bit

// The bytes of the main menu's first paint on a fresh terminal: the program
// runs to its menu, the terminal reports a new size and the menu is painted
// again from a clear screen, which starts with the opening ESC[?7l.
uint64_t MenuFirstPaint(ColourMode colours) {
    // Everything is set up before RunProgram is called, because that call does not return until
    // the script runs dry or the program ends. No key is scripted, so the menu's wait for one ends
    // the run.
    ScriptOptions options;
    options.Colours = colours;
    ResetScript(options);
    ScriptResize(ScreenColumns, ScreenRows, 60'000);
    static const char* const plain[] = {"tarifex"};
    SetupConsole(TheScriptedDevice(), 1, plain);
    try {
        // Leaves by an exception in the expected case: ScriptExhausted once the device has nothing
        // more to give.
        RunProgram();
    } catch (const ScriptExhausted&) {
        // the repainted menu waits for its first key
    } catch (const ProgramExit&) {
        // The program ended instead of waiting at the menu, so there is no repaint to measure.
        return 0;
    }
    const std::string& sent = ScriptedOutput();
    // The last opening sequence belongs to the repaint, and all that follows it is the painted
    // menu: with 9000 bytes sent and the sequence at 7200 the result is 1800. Position 0 would be
    // the start of the program's own output, meaning that no repaint came, and gives 0.
    std::size_t paint = sent.rfind("\x1b[?7l");
    return paint == std::string::npos || paint == 0 ? 0 : sent.size() - paint;
}

// Records the calculator session and the whole session once in each colour mode and prints the
// table. The figures come straight from the recordings, with no replay, so 24-bit colours need
// neither ncurses nor the bound.
void MeasureColourModes() {
    static uint64_t perKey[MaxScriptKeys];
    const ColourMode modes[2] = {ColourMode::Standard, ColourMode::TrueColour};
    for (int m = 0; m < 2; ++m) {
        ColourFigures& f = ByColours[m];
        f.MenuFirstPaint = MenuFirstPaint(modes[m]);
        RecordCalculatorSession(Timed, CalculatorScript, OutputEncoding::Utf8, false, false, modes[m]);
        f.Allocations = 0;
        f.Keys = Timed.KeysRead;
        for (int i = 0; i < Timed.KeysRead; ++i) {
            // StatsOfKind wants a plain array indexed by key, so the byte counts are lifted out of
            // the key records first.
            perKey[i] = Timed.Keys[i].Bytes;
            f.Allocations += Timed.Keys[i].Allocations;
        }
        f.Volume = StatsOfKind(Timed, perKey, KeyKind::Volume);
        f.Modem = StatsOfKind(Timed, perKey, KeyKind::ModemChoice);
        f.Escape = StatsOfKind(Timed, perKey, KeyKind::VolumeEscape);
        // Overwrites the calculator session in Timed. Its statistics, key count and allocations
        // must have been taken by now; the key count and the allocations are then added to.
        RecordProgramSession(Timed, ProgramScript, OutputEncoding::Utf8, false, false, modes[m]);
        f.Whole = Timed.TotalBytes;
        f.Intro = Timed.IntroBytes;
        f.Keys += Timed.KeysRead;
        for (int i = 0; i < Timed.KeysRead; ++i) f.Allocations += Timed.Keys[i].Allocations;
    }
    std::printf("\n== Colour modes, UTF-8 output: the 16 standard colours and 24-bit VGA shades (COLORTERM=truecolor) ==\n");
    std::printf("| colours | menu first paint | volume key mean / p95 / max | modem type chosen (mean) | ESC (mean) | "
                "start to first key wait | whole session | heap allocations over the keys |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int m = 0; m < 2; ++m) {
        const ColourFigures& f = ByColours[m];
        std::printf("| %s | %llu | %.1f / %llu / %llu | %.0f | %.0f | %llu | %llu | %llu over %d |\n",
                    m == 0 ? "16 standard" : "24-bit",
                    static_cast<unsigned long long>(f.MenuFirstPaint), f.Volume.Mean,
                    static_cast<unsigned long long>(f.Volume.P95), static_cast<unsigned long long>(f.Volume.Max),
                    f.Modem.Mean, f.Escape.Mean, static_cast<unsigned long long>(f.Intro),
                    static_cast<unsigned long long>(f.Whole), static_cast<unsigned long long>(f.Allocations), f.Keys);
    }
}

int main(int argc, char** argv) {
    ParseOptions(argc, argv);
    // Both scripts are built once and then only read. All encodings, colour modes and repetitions
    // get the same keys, which is what makes their figures comparable.
    BuildCalculatorScript(CalculatorScript, Seed, KeysPerType);
    BuildProgramScript(ProgramScript, Seed, KeysPerType);
    int volumeKeys = 0;
    for (int i = 0; i < CalculatorScript.Count; ++i) volumeKeys += CalculatorScript.Keys[i].Kind == KeyKind::Volume;

    std::printf("Tarifex benchmark: real program code on the scripted device (virtual clock)\n");
    std::printf("Seeded key session: seed 0x%016llX, modem types 1 to 8 in turn, %d volume keys each;\n",
                static_cast<unsigned long long>(Seed), KeysPerType);
    std::printf("calculator session %d keys (%d on the volume screen), whole run %d keys.\n\n", CalculatorScript.Count,
                volumeKeys, ProgramScript.Count);

    // Bytes per key, and the same frames through the three presenters.
    const OutputEncoding encodings[2] = {OutputEncoding::Utf8, OutputEncoding::Cp437};
    for (int e = 0; e < 2; ++e) {
        for (int insider = 0; insider < 2; ++insider) {
            // The slot follows the order Calc promises: for CP437 with insider code, 1 * 2 + 1 =
            // 3.
            Comparison& c = Calc[e * 2 + insider];
            c.Session = "calculator session";
            // The last argument asks for the frames, which Replay needs right after. The next
            // round records over them.
            RecordCalculatorSession(Captured, CalculatorScript, encodings[e], insider != 0, true);
            Replay(Captured, c);
            if (insider) continue;
            // The details now: the next replay overwrites the streams.
            std::printf("== Where the bytes go, %s, no insider code ==\n", EncodingName(c.Encoding));
            std::printf("  Volume keys (and ignored keys):\n");
            PrintClasses(c, VolumeGroup);
            std::printf("  Volume keys where ours sends more than ncurses: %d (%llu bytes more in all); fewer: %d "
                        "(%llu bytes fewer in all)\n",
                        c.Loses, static_cast<unsigned long long>(c.LostBytes), c.Wins,
                        static_cast<unsigned long long>(c.WonBytes));
            PrintWorst(Captured, c, Opt.Dumps);
            if (c.WorstCount == 0 && Opt.Dumps > 0) {
                // Ours loses nowhere: show a typical key instead, the third of the first visit.
                int seen = 0;
                for (int i = 0; i < Captured.KeysRead; ++i) {
                    // The left side is tested first, so seen is raised for volume keys only. The
                    // first two are passed over and the third is shown, after which the loop ends.
                    if (CalculatorScript.Keys[i].Kind != KeyKind::Volume || ++seen < 3) continue;
                    int type, before, after;
                    KeyContext(CalculatorScript, i, type, before, after);
                    std::printf("    a typical one, key #%d \"%s\", modem type %d, volume %d -> %d: ours %llu bytes, "
                                "ncurses %llu\n",
                                i, KeyName(CalculatorScript.Keys[i].Byte), type, before, after,
                                static_cast<unsigned long long>(OursPerKey[i]),
                                static_cast<unsigned long long>(CursesPerKey[i]));
                    PrintKeyFrames(Captured, i);
                    break;
                }
            }
            std::printf("  Screen changes (modem type chosen: volume screen drawn; ESC: modem screen drawn):\n");
            PrintClasses(c, ScreenChangeGroup);
            // The index comes from the script, so it is checked against the keys that were really
            // read before the per-key arrays are trusted for it.
            if (Opt.Dumps > 0 && c.FirstScreenChange >= 0 && c.FirstScreenChange < Captured.KeysRead) {
                std::printf("    key #%d \"%s\": the volume screen over the modem-type screen: ours %llu bytes, "
                            "ncurses %llu\n",
                            c.FirstScreenChange, KeyName(CalculatorScript.Keys[c.FirstScreenChange].Byte),
                            static_cast<unsigned long long>(OursPerKey[c.FirstScreenChange]),
                            static_cast<unsigned long long>(CursesPerKey[c.FirstScreenChange]));
                PrintKeyFrames(Captured, c.FirstScreenChange);
            }
            std::printf("\n");
        }
    }
    std::printf("== Bytes per calculator key (volume screen) and the three presenters on the same frames ==\n");
    std::printf("| output | insider code | keys | ours mean | ours p95 | ours max | ncurses mean | ncurses p95 | "
                "ncurses max | naive mean | ours/ncurses | ours/naive |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Comparison& c : Calc)
        std::printf("| %s | %s | %d | %.1f | %llu | %llu | %.1f | %llu | %llu | %.1f | %.2f | %.3f |\n",
                    EncodingName(c.Encoding), c.Insider ? "yes" : "no", c.Ours.Count, c.Ours.Mean,
                    static_cast<unsigned long long>(c.Ours.P95), static_cast<unsigned long long>(c.Ours.Max),
                    c.Curses.Mean, static_cast<unsigned long long>(c.Curses.P95),
                    static_cast<unsigned long long>(c.Curses.Max), c.Naive.Mean, Ratio(c.Ours.Mean, c.Curses.Mean),
                    Ratio(c.Ours.Mean, c.Naive.Mean));
    std::printf("\n");
    for (const Comparison& c : Calc) PrintSessionState(c);
    // A volume key can send nothing at all, for instance when the volume already stands at its
    // limit and the screen stays as it was. These zeros are part of the means above.
    for (const Comparison& c : Calc)
        std::printf("  %s%s: %d frames; volume keys sending 0 bytes: ours %d, ncurses %d of %d; whole session ours %llu, "
                    "ncurses %llu, naive %llu bytes\n",
                    EncodingName(c.Encoding), c.Insider ? " insider" : "", c.Frames, c.Ours.Zero, c.Curses.Zero,
                    c.Ours.Count, static_cast<unsigned long long>(c.OursTotal),
                    static_cast<unsigned long long>(c.CursesTotal), static_cast<unsigned long long>(c.NaiveTotal));
    std::printf("\n  Screen changes inside the calculator (mean bytes per key: ours / ncurses / naive):\n");
    for (const Comparison& c : Calc)
        std::printf("    %s%-9s modem type chosen (volume screen drawn) %.0f / %.0f / %.0f;  ESC (next modem screen) "
                    "%.0f / %.0f / %.0f\n",
                    EncodingName(c.Encoding), c.Insider ? " insider" : "", c.OursModem.Mean, c.CursesModem.Mean,
                    c.NaiveModem.Mean, c.OursEscape.Mean, c.CursesEscape.Mean, c.NaiveEscape.Mean);

    // The whole run from start to farewell.
    std::printf("\n== Whole session, start to farewell (%d keys) ==\n", ProgramScript.Count);
    // The whole run is recorded without insider code, once per encoding. Frame lists, dumps and
    // class tables are printed inside the loop, for UTF-8 only, because the second round
    // overwrites the streams they read.
    for (int e = 0; e < 2; ++e) {
        Comparison& c = Whole[e];
        c.Session = "whole session";
        RecordProgramSession(Captured, ProgramScript, encodings[e], false, true);
        Replay(Captured, c);
        PrintSessionState(c);
        // The line time counts ten bits per byte, so 24000 bytes take 100.0 s at 2400 bit/s. The
        // same sum for the bytes up to the first key wait stands next to the pauses, which shows
        // whether the line or the pauses set the pace of the intro.
        std::printf("  %s: %llu bytes in %llu updates (%.1f s at 2400 bit/s); start to first key wait %llu bytes "
                    "(%.1f s at 2400 bit/s against %.1f s of intro pauses);\n"
                    "         ignored main-menu keys: %d, at most %llu bytes; exit status %d%s;\n"
                    "         same frames: ours %llu, ncurses %llu, naive %llu bytes (ours/ncurses %.2f, "
                    "ours/naive %.3f)\n",
                    EncodingName(c.Encoding), static_cast<unsigned long long>(c.ProgramBytes),
                    static_cast<unsigned long long>(Captured.Updates),
                    static_cast<double>(c.ProgramBytes) * BitsPerByte / LineBitsPerSecond,
                    static_cast<unsigned long long>(c.IntroBytes),
                    static_cast<double>(c.IntroBytes) * BitsPerByte / LineBitsPerSecond, c.IntroMs / 1000.0,
                    c.MenuIgnoredCount, static_cast<unsigned long long>(c.MenuIgnoredMax), c.ExitStatus,
                    c.Exited ? "" : " (did not end)", static_cast<unsigned long long>(c.OursTotal),
                    static_cast<unsigned long long>(c.CursesTotal), static_cast<unsigned long long>(c.NaiveTotal),
                    Ratio(static_cast<double>(c.OursTotal), static_cast<double>(c.CursesTotal)),
                    Ratio(static_cast<double>(c.OursTotal), static_cast<double>(c.NaiveTotal)));
        if (e == 0 && Opt.ListFrames) {
            std::printf("  frame  key  key kind        ours  ncurses  naive\n");
            for (int f = 0; f < Captured.FrameCount; ++f) {
                int key = Captured.Frames[f].Key;
                // Indexed by the numeric value of KeyKind, so the names must stand in the order in
                // which the kinds are declared.
                static const char* const kinds[] = {"menu ignored", "menu choice", "menu leave", "modem ignored",
                                                    "modem choice", "volume", "volume ESC", "page"};
                std::printf("  %5d %4d  %-13s %6zu %8zu %6llu\n", f, key,
                            key < 0 ? "start" : kinds[static_cast<int>(ProgramScript.Keys[key].Kind)],
                            OursOffset[f + 1] - OursOffset[f], CursesOffset[f + 1] - CursesOffset[f],
                            static_cast<unsigned long long>(NaivePerFrame[f]));
            }
        }
        // The default of -1 and numbers past the last frame print nothing, and keep the offsets
        // from being read out of range.
        if (e == 0 && Opt.DumpFrame >= 0 && Opt.DumpFrame < Captured.FrameCount) {
            int f = Opt.DumpFrame;
            std::printf("  frame %d, ours:\n", f);
            PrintEscaped(OursStream + OursOffset[f], OursOffset[f + 1] - OursOffset[f], true);
            std::printf("  frame %d, ncurses:\n", f);
            PrintEscaped(CursesStream + CursesOffset[f], CursesOffset[f + 1] - CursesOffset[f], true);
        }
        if (e == 0) {
            std::printf("  Where the bytes go, UTF-8: start to the first key wait (intro, first main menu):\n");
            PrintClasses(c, StartGroup);
            std::printf("  Where the bytes go, UTF-8: keys that change the screen (menu, calculator, credits, contact, "
                        "farewell):\n");
            PrintClasses(c, ScreenChangeGroup);
        }
    }

    // Needs all six comparisons, so it comes after both loops of replays.
    PrintBoundTable();
    MeasureColourModes();

    // Time per key and to the first update, over many repetitions.
    int samples = 0, firsts = 0;
    uint64_t timedAllocations = 0;
    int timedKeys = 0;
    timespec cpuStart{}, cpuEnd{};
    // The clock covers only the calculator runs. It is read again before the whole-program runs,
    // whose intro would distort the average per key.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    for (int rep = 0; rep < Opt.Repetitions; ++rep) {
        // Odd repetitions use the insider code, so 100 repetitions give 50 of each. No frames are
        // kept, which leaves their capture out of the times.
        RecordCalculatorSession(Timed, CalculatorScript, OutputEncoding::Utf8, rep % 2 == 1, false);
        FirstUpdateSamples[firsts++] = Timed.FirstUpdateNanos;
        for (int i = 0; i < Timed.KeysRead; ++i) {
            timedAllocations += Timed.Keys[i].Allocations;
            ++timedKeys;
            // Times are kept for volume keys alone, while allocations and timedKeys take in keys
            // of every kind.
            if (CalculatorScript.Keys[i].Kind == KeyKind::Volume) Samples[samples++] = Timed.Keys[i].Nanos;
        }
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    // Set aside now, because timedKeys goes on growing in the whole-program runs below and the CPU
    // time must be divided by the calculator keys only.
    int calculatorKeys = timedKeys;
    // The thread's CPU clock over all the timed runs: keys of every kind, and
    // the little set-up of each run, which this average does not leave out.
    double cpuPerKey = calculatorKeys > 0 ? ((cpuEnd.tv_sec - cpuStart.tv_sec) * 1e9 +
                                             static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec)) /
                                                calculatorKeys
                                          : 0;
    // Sorted in place, so that the median and the percentile can be picked by index.
    std::sort(Samples, Samples + samples);
    std::sort(FirstUpdateSamples, FirstUpdateSamples + firsts);
    int64_t medianKey = samples > 0 ? Samples[samples / 2] : 0;
    // 200 samples give 200 * 99 / 100 = 198, the second largest value; a single sample gives index
    // 0. With no samples the result is 0, and the verdict further down asks for samples > 0.
    int64_t p99Key = samples > 0 ? Samples[std::min(samples - 1, samples * 99 / 100)] : 0;
    int64_t medianFirst = firsts > 0 ? FirstUpdateSamples[firsts / 2] : 0;
    // An odd number of runs has a true middle: after sorting, index 21 / 2 = 10 has ten values on
    // each side.
    int64_t programFirst[21];
    int programFirsts = 0;
    for (int rep = 0; rep < 21; ++rep) {
        RecordProgramSession(Timed, ProgramScript, OutputEncoding::Utf8, false, false);
        programFirst[programFirsts++] = Timed.FirstUpdateNanos;
        for (int i = 0; i < Timed.KeysRead; ++i) {
            timedAllocations += Timed.Keys[i].Allocations;
            ++timedKeys;
        }
    }
    std::sort(programFirst, programFirst + programFirsts);
    // Taken from the last whole-program run. These allocations belong to the set-up and the intro
    // and are reported apart from the count per key.
    uint64_t startAllocations = Timed.StartAllocations;
    std::printf("\n== Time (steady_clock, %d repetitions of the calculator session, UTF-8, half with the insider "
                "code) ==\n",
                Opt.Repetitions);
    std::printf("  per volume key, key byte read to last byte written: median %lld ns, p99 %lld ns (%d samples)\n",
                static_cast<long long>(medianKey), static_cast<long long>(p99Key), samples);
    std::printf("  thread CPU time over those runs per calculator key of any kind: %.0f ns\n", cpuPerKey);
    std::printf("  set-up to first update: calculator %lld ns (median), whole program %lld ns (median of %d; the "
                "intro's logo)\n",
                static_cast<long long>(medianFirst), static_cast<long long>(programFirst[programFirsts / 2]),
                programFirsts);

    uint64_t capturedAllocations = 0;
    int capturedKeys = 0;
    // The recorded sessions and the timed runs are added together, so the goal of 0 covers both
    // encodings, both programs and all repetitions. The colour mode sessions are not in this sum;
    // their count stands in their own table.
    for (const Comparison& c : Calc) { capturedAllocations += c.Allocations; capturedKeys += c.KeysRead; }
    for (const Comparison& c : Whole) { capturedAllocations += c.Allocations; capturedKeys += c.KeysRead; }
    uint64_t allocations = capturedAllocations + timedAllocations;
    int keys = capturedKeys + timedKeys;
    std::printf("\n== Heap (replaced operator new) ==\n");
    std::printf("  after start-up: %llu allocations over %d keys (%.4f per key); during set-up and the intro of a "
                "whole run: %llu\n",
                static_cast<unsigned long long>(allocations), keys, keys > 0 ? static_cast<double>(allocations) / keys : 0.0,
                static_cast<unsigned long long>(startAllocations));

    // With --no-idle this stays zeroed and Ran false, which leads to the "not measured" rows at
    // the end.
    IdleFigures idle{};
    if (Opt.Idle) {
        std::printf("\n== Idle: %d instances of %s in pseudo-terminals at the main menu for %d s (bench/idle.py) ==\n",
                    Opt.IdleCount, TARIFEX_PROGRAM, Opt.IdleSeconds);
        // Brings the heading out before the wait for the script, which lasts at least as long as
        // the instances are left idle.
        std::fflush(stdout);
        idle = RunIdle();
        if (!idle.Ran) std::printf("  the idle script gave no figures\n");
    }

    // The figures against the goals.
    const Comparison& u = Calc[0];
    const Comparison& ui = Calc[1];
    const Comparison& p = Calc[2];
    const Comparison& pi = Calc[3];
    // Without a single ignored key the maximum would be 0 and look like a pass. Both encodings
    // must therefore have seen one before the figure is judged.
    bool menuMeasured = Whole[0].MenuIgnoredCount > 0 && Whole[1].MenuIgnoredCount > 0;
    uint64_t menuMax = std::max(Whole[0].MenuIgnoredMax, Whole[1].MenuIgnoredMax);
    // The count and CursesOk are asked first because two means of 0, from a session without volume
    // keys or without ncurses, would satisfy the comparison.
    auto atMostCurses = [](const Comparison& c) { return c.CursesOk && c.Ours.Count > 0 && c.Ours.Mean <= c.Curses.Mean; };
    // Written as a product, so an ours mean of 0 causes no division: 12.0 bytes need at least
    // 120.0 from the naive presenter.
    auto tenfold = [](const Comparison& c) { return c.Ours.Count > 0 && c.Naive.Mean >= 10 * c.Ours.Mean; };
    // One incomplete calculator session fails all verdicts that use this flag, since its means
    // would cover only a part of the keys.
    bool calcMeasured = u.Complete && ui.Complete && p.Complete && pi.Complete;

    std::printf("\n== Figures ==\n");
    std::printf("| Figure | Measured | Goal | |\n|---|---|---|---|\n");
    std::printf("| Ignored main-menu key | %s | 0 bytes | %s |\n",
                menuMeasured ? (menuMax == 0 ? "0 bytes" : "more than 0 bytes") : "not reached",
                menuMeasured ? Verdict(menuMax == 0) : "FAIL");
    if (menuMeasured && menuMax != 0)
        std::printf("| (ignored main-menu key, most bytes) | %llu bytes | | |\n", static_cast<unsigned long long>(menuMax));
    for (const Comparison* c : {&u, &ui, &p, &pi})
        std::printf("| Bytes per calculator key, %s%s: mean / p95 / max | %.1f / %llu / %llu | | |\n",
                    EncodingName(c->Encoding), c->Insider ? ", insider code" : "", c->Ours.Mean,
                    static_cast<unsigned long long>(c->Ours.P95), static_cast<unsigned long long>(c->Ours.Max));
    // One row per encoding with one verdict for both sessions: the plain and the insider mean must
    // each be no larger than that of ncurses.
    for (int e = 0; e < 2; ++e) {
        const Comparison& a = Calc[e * 2];
        const Comparison& b = Calc[e * 2 + 1];
        std::printf("| Mean bytes per key, ours vs ncurses, %s (plain; insider) | %.1f vs %.1f; %.1f vs %.1f "
                    "(ratio %.2f; %.2f) | ours <= ncurses | %s |\n",
                    EncodingName(a.Encoding), a.Ours.Mean, a.Curses.Mean, b.Ours.Mean, b.Curses.Mean,
                    Ratio(a.Ours.Mean, a.Curses.Mean), Ratio(b.Ours.Mean, b.Curses.Mean),
                    Verdict(calcMeasured && atMostCurses(a) && atMostCurses(b)));
    }
    for (int e = 0; e < 2; ++e) {
        const Comparison& a = Calc[e * 2];
        const Comparison& b = Calc[e * 2 + 1];
        std::printf("| Mean bytes per key, ours vs naive, %s (plain; insider) | %.1f vs %.1f; %.1f vs %.1f "
                    "(%.0fx; %.0fx fewer) | at least 10x fewer | %s |\n",
                    EncodingName(a.Encoding), a.Ours.Mean, a.Naive.Mean, b.Ours.Mean, b.Naive.Mean,
                    Ratio(a.Naive.Mean, a.Ours.Mean), Ratio(b.Naive.Mean, b.Ours.Mean),
                    Verdict(calcMeasured && tenfold(a) && tenfold(b)));
    }
    PrintBoundFigures();
    std::printf("| Main menu first paint, UTF-8: 16 colours; 24-bit | %llu; %llu bytes | | |\n",
                static_cast<unsigned long long>(ByColours[0].MenuFirstPaint),
                static_cast<unsigned long long>(ByColours[1].MenuFirstPaint));
    std::printf("| Bytes per calculator key, UTF-8 24-bit: mean / p95 / max | %.1f / %llu / %llu | | |\n",
                ByColours[1].Volume.Mean, static_cast<unsigned long long>(ByColours[1].Volume.P95),
                static_cast<unsigned long long>(ByColours[1].Volume.Max));
    for (int e = 0; e < 2; ++e)
        std::printf("| Whole session, start to farewell, %s | %llu bytes, %.1f s at 2400 bit/s | | |\n",
                    EncodingName(Whole[e].Encoding), static_cast<unsigned long long>(Whole[e].ProgramBytes),
                    static_cast<double>(Whole[e].ProgramBytes) * BitsPerByte / LineBitsPerSecond);
    // The goal of 20'000 ns applies to the median and to the CPU mean. The p99 is shown but not
    // judged, as one pause of the machine can raise it.
    std::printf("| CPU per calculator key (median; p99; thread CPU clock mean) | %.2f us; %.2f us; %.2f us | under 20 us "
                "| %s |\n",
                medianKey / 1000.0, p99Key / 1000.0, cpuPerKey / 1000.0, Verdict(calcMeasured && samples > 0 && medianKey < 20'000 && cpuPerKey < 20'000));
    std::printf("| Set-up to first update (calculator; whole program) | %.2f us; %.2f us | | |\n", medianFirst / 1000.0,
                programFirst[programFirsts / 2] / 1000.0);
    // A count of 0 proves something only if keys were read and the sessions ran to their end,
    // hence the other conditions. A single allocation in any of the counted runs is enough for
    // FAIL.
    std::printf("| Heap allocations after start-up | %llu over %d keys | 0 per key | %s |\n",
                static_cast<unsigned long long>(allocations), keys, Verdict(calcMeasured && Whole[0].Complete && keys > 0 && allocations == 0));
    if (idle.Ran) {
        // 4096 kB are the 4 MB of the goal. The test for more than 0 keeps a figure that was never
        // filled in from passing.
        std::printf("| Peak memory of the program (largest VmHWM of %d runs) | %.2f MB | under 4 MB | %s |\n",
                    idle.Instances, idle.PeakRssKb / 1024.0, Verdict(idle.PeakRssKb > 0 && idle.PeakRssKb < 4096));
        std::printf("| Idle: %d instances at the main menu, %.0f s: CPU | %.3f %% of one core | under 1 %% | %s |\n",
                    idle.Instances, idle.Seconds, idle.CpuPercent, Verdict(idle.CpuPercent < 1.0));
        // Judged by the summed RSS, which counts a page shared by several instances once for each
        // of them. PSS divides such pages among their users and so gives the lower sum. The limit
        // of 1024 * 1024 kB is 1 GB.
        std::printf("| Idle: %d instances: memory (summed RSS; summed PSS) | %.1f MB; %.1f MB | under 1 GB | %s |\n",
                    idle.Instances, idle.RssTotalKb / 1024.0, idle.PssTotalKb / 1024.0,
                    Verdict(idle.RssTotalKb > 0 && idle.RssTotalKb < 1024L * 1024L));
        std::printf("| Idle: time from start to first output (first instance) | %.1f ms | | |\n", idle.FirstOutputMs);
    } else {
        // Goals that were not measured are listed as FAIL, so a run with --no-idle cannot be
        // mistaken for a full pass.
        std::printf("| Peak memory of the program | not measured (run without --no-idle) | under 4 MB | FAIL |\n");
        std::printf("| Idle: %d instances at the main menu | not measured | under 1 %% CPU, under 1 GB | FAIL |\n",
                    Opt.IdleCount);
    }
    std::printf("\nReproduce: make bench   (or ./build/bench/tarifex-bench; bench/idle.py alone for the idle figures)\n");
    // The status is 0 even when rows say FAIL. A script that wants to act on the goals has to read
    // the table.
    return 0;
}

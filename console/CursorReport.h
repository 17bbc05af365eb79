// The answer a terminal gives to the question for its cursor position
// (DSR 6): ESC [ row ; column R, found among keys typed meanwhile. Both the
// terminal device and a telnet line ask it, to learn whether the far end
// takes UTF-8.
#pragma once

#include <cstdint>

// The question, after a character that is one cell wide in UTF-8 ("é", C3 A9)
// and two in any 8-bit character set, written at column 1; and its erasure.
inline constexpr char Utf8Question[] = "\r\xC3\xA9\x1b[6n";
inline constexpr char Utf8QuestionErase[] = "\r\x1b[K";

struct CursorReport {
    int At = -1, End = -1;  // where the answer stands among the bytes: [At, End)
    int Column = 0;
};

// The first whole answer in bytes[0, count), or At -1.
CursorReport FindCursorReport(const uint8_t* bytes, int count);

// Takes the answer out of bytes; returns the count left.
int RemoveCursorReport(uint8_t* bytes, int count, const CursorReport& report);

// ---- Watching for the answer --------------------------------------------------

// What arrives after the question, read by read: the first report is the
// answer, however the reads cut it, and is taken off whole; the same report
// again soon after (a terminal behind a multiplexer answers twice) goes too.
// Every other byte is a key, in the order it came. A begun report at the end
// of a read is held until the rest comes, for at most AnswerHoldMs. Bytes
// read before the question went out never pass through here: a Shift+F3
// typed then (xterm sends ESC [ 1 ; 2 R) stays a key.
inline constexpr int AnswerHoldMs = 1000;
inline constexpr int AnswerDuplicateMs = 1000;
inline constexpr int AnswerHeldMax = 32;   // a longer report is no answer

struct AnswerWatch {
    int64_t OpenUntil = -1;        // the answer is taken until then (-1: not watching)
    int64_t DuplicatesUntil = -1;  // after the answer: its copies are taken off until then
    bool Found = false;
    int Row = 0, Column = 0;       // the answer, once found
    uint8_t Held[AnswerHeldMax];   // a begun report
    int HeldCount = 0;
    int64_t HeldSince = 0;
};

// The question has just gone out: the answer is taken for waitMs from now.
void OpenAnswerWatch(AnswerWatch& watch, int64_t now, int waitMs);
// Takes count bytes that came at now; the keys go to keys (count +
// AnswerHeldMax bytes), their count is returned.
int WatchAnswer(AnswerWatch& watch, const uint8_t* bytes, int count, int64_t now, uint8_t* keys);
// Nothing more came by now: a begun report held too long, or held when the
// watch ends, goes to keys (AnswerHeldMax bytes) as the keys it was.
int SettleAnswerWatch(AnswerWatch& watch, int64_t now, uint8_t* keys);
// When SettleAnswerWatch next has something to do; -1 for never.
int64_t AnswerWatchDue(const AnswerWatch& watch);
// Whether bytes must still pass through WatchAnswer.
bool AnswerWatchActive(const AnswerWatch& watch, int64_t now);

// ---- Keys waiting ---------------------------------------------------------------

// Keys that came while the program was not reading (the question open):
// handed out first, in order. Past its room the oldest go, counted.
struct WaitingKeys {
    static constexpr int Capacity = 64 * 1024;
    uint8_t Ring[Capacity];
    int Start = 0, Count = 0;
    int64_t Dropped = 0;
};
void AddWaitingKeys(WaitingKeys& keys, const uint8_t* bytes, int count);
// Moves up to capacity keys to out; returns how many.
int TakeWaitingKeys(WaitingKeys& keys, uint8_t* out, int capacity);

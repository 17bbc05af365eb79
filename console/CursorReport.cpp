#include "console/CursorReport.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Shape : uint8_t { No, Begun, Whole };

struct Scanned {
    Shape Is = Shape::No;
    int End = 0;  // past the report (Whole), or past what there is (Begun)
    int Row = 0, Column = 0;
};

// What the bytes from i on hold: a whole report, the beginning of one cut
// off by the end of the bytes, or none. byte(k) gives byte k of count.
template <typename ByteAt>
Scanned ScanReport(ByteAt byte, int count, int i) {
    if (byte(i) != 0x1B) return {};
    int j = i + 1;
    if (j == count) return {Shape::Begun, j};
    if (byte(j++) != '[') return {};
    int values[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        int start = j;
        // Capped: a flood of digits is no position, and must not overflow.
        while (j < count && byte(j) >= '0' && byte(j) <= '9') values[part] = std::min(values[part] * 10 + (byte(j++) - '0'), 99999);
        if (j == count) return {Shape::Begun, j};
        if (j == start) return {};
        if (byte(j++) != (part == 0 ? ';' : 'R')) return {};
    }
    return {Shape::Whole, j, values[0], values[1]};
}

}  // namespace

CursorReport FindCursorReport(const uint8_t* bytes, int count) {
    auto byte = [bytes](int k) { return bytes[k]; };
    for (int i = 0; i < count; ++i) {
        Scanned found = ScanReport(byte, count, i);
        if (found.Is == Shape::Whole) return {i, found.End, found.Column};
    }
    return {};
}

int RemoveCursorReport(uint8_t* bytes, int count, const CursorReport& report) {
    if (report.At < 0) return count;
    std::copy(bytes + report.End, bytes + count, bytes + report.At);
    return count - (report.End - report.At);
}

void OpenAnswerWatch(AnswerWatch& watch, int64_t now, int waitMs) {
    watch = {};
    watch.OpenUntil = now + waitMs;
}

bool AnswerWatchActive(const AnswerWatch& watch, int64_t now) {
    return watch.HeldCount > 0 || (!watch.Found && now <= watch.OpenUntil) || (watch.Found && now <= watch.DuplicatesUntil);
}

int WatchAnswer(AnswerWatch& watch, const uint8_t* bytes, int count, int64_t now, uint8_t* keys) {
    // The held bytes come first, then the new ones.
    const int held = watch.HeldCount, total = held + count;
    auto byte = [&watch, bytes, held](int k) { return k < held ? watch.Held[k] : bytes[k - held]; };
    watch.HeldCount = 0;
    int out = 0;
    for (int i = 0; i < total;) {
        Scanned found = ScanReport(byte, total, i);
        bool answerDue = !watch.Found && now <= watch.OpenUntil;
        bool copyDue = watch.Found && now <= watch.DuplicatesUntil;
        // No longer than a report can be held: the same whatever the reads.
        if (found.Is == Shape::Whole && found.End - i <= AnswerHeldMax && (answerDue || (copyDue && found.Row == watch.Row && found.Column == watch.Column))) {
            if (answerDue) {
                watch.Found = true;
                watch.Row = found.Row;
                watch.Column = found.Column;
                watch.DuplicatesUntil = now + AnswerDuplicateMs;
            }
            i = found.End;
            continue;
        }
        if (found.Is == Shape::Begun && (answerDue || copyDue) && total - i <= AnswerHeldMax) {
            // A report begun before this read was held since its first byte.
            if (i >= held) watch.HeldSince = now;
            for (int k = i; k < total; ++k) watch.Held[watch.HeldCount++] = byte(k);
            break;
        }
        keys[out++] = byte(i++);
    }
    return out;
}

int64_t AnswerWatchDue(const AnswerWatch& watch) {
    if (watch.HeldCount == 0) return -1;
    int64_t until = watch.Found ? watch.DuplicatesUntil : watch.OpenUntil;
    return std::min(watch.HeldSince + AnswerHoldMs, until + 1);
}

int SettleAnswerWatch(AnswerWatch& watch, int64_t now, uint8_t* keys) {
    int64_t due = AnswerWatchDue(watch);
    if (due < 0 || now < due) return 0;
    int count = watch.HeldCount;
    std::memcpy(keys, watch.Held, static_cast<std::size_t>(count));
    watch.HeldCount = 0;
    return count;
}

void AddWaitingKeys(WaitingKeys& keys, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (keys.Count == WaitingKeys::Capacity) {
            keys.Start = (keys.Start + 1) % WaitingKeys::Capacity;
            --keys.Count;
            ++keys.Dropped;
        }
        keys.Ring[(keys.Start + keys.Count++) % WaitingKeys::Capacity] = bytes[i];
    }
}

int TakeWaitingKeys(WaitingKeys& keys, uint8_t* out, int capacity) {
    int n = std::min(keys.Count, capacity);
    for (int i = 0; i < n; ++i) out[i] = keys.Ring[(keys.Start + i) % WaitingKeys::Capacity];
    keys.Start = (keys.Start + n) % WaitingKeys::Capacity;
    keys.Count -= n;
    return n;
}

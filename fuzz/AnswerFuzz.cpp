// Fuzzes the line's read loop while the cursor question is open: what a
// client sends, through the telnet layer or not, delivered in pieces with
// delays the input chooses, to the watch for the answer and the keys that
// wait for the program.
//
// Input: one byte of flags (bit 0: a telnet line), then pieces, each a byte
// whose low 6 bits are its length, a byte of delay before it (x 20 ms), and
// its bytes.
//
// What must hold:
// - no key is invented: the keys handed out are the data in order with
//   bytes taken out, and only once an answer was found;
// - the answer is a whole report among the data, and at least as many
//   bytes as it has are taken out;
// - with no delays, the keys and the answer are those of a plain reading of
//   all the data at once (the first report of at most 32 bytes is the
//   answer, its copies go, every other byte is a key), however the pieces
//   cut it;
// - once nothing more comes, every held byte comes out and the watch ends;
//   the keys that wait come back whole and in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/CursorReport.h"
#include "door/Telnet.h"

namespace {

constexpr std::size_t MaxInput = 4096;

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "answer watch invariant broken: %s\n", what);
    std::abort();
}

// ESC [ digits ; digits R from i, of at most 32 bytes: its end, or 0.
std::size_t WholeReport(const std::string& s, std::size_t i, int& row, int& column) {
    if (i + 1 >= s.size() || s[i] != '\x1b' || s[i + 1] != '[') return 0;
    std::size_t j = i + 2;
    int values[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        std::size_t start = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            values[part] = values[part] * 10 + (s[j] - '0');
            if (values[part] > 99999) values[part] = 99999;
            ++j;
        }
        if (j == start || j >= s.size() || s[j] != (part == 0 ? ';' : 'R')) return 0;
        ++j;
    }
    if (j - i > AnswerHeldMax) return 0;
    row = values[0];
    column = values[1];
    return j;
}

struct Outcome {
    std::string Keys;
    bool Found = false;
    int Row = 0, Column = 0;
};

// All the data read at once.
Outcome PlainReading(const std::string& data) {
    Outcome o;
    for (std::size_t i = 0; i < data.size();) {
        int row = 0, column = 0;
        std::size_t end = WholeReport(data, i, row, column);
        if (end > 0 && (!o.Found || (row == o.Row && column == o.Column))) {
            if (!o.Found) {
                o.Found = true;
                o.Row = row;
                o.Column = column;
            }
            i = end;
            continue;
        }
        o.Keys += data[i++];
    }
    return o;
}

struct Piece {
    std::string Bytes;
    int64_t DelayMs;
};

TelnetDecoder Decoder;
AnswerWatch Watch;
WaitingKeys Waiting;

// The pieces as the read loop takes them: telnet off, then the watch;
// returns the keys and what the watch found, and the data it was given.
Outcome Read(const std::vector<Piece>& pieces, bool telnet, bool delays, std::string& data) {
    uint8_t offers[TelnetOffersSize];
    StartTelnet(Decoder, offers);
    int64_t now = 1000;
    OpenAnswerWatch(Watch, now, 10000);
    Waiting = {};
    std::string keys;
    uint8_t decoded[64], out[64 + AnswerHeldMax], reply[TelnetReplyCapacity(64)];
    auto settle = [&](int64_t at) {
        int n = SettleAnswerWatch(Watch, at, out);
        AddWaitingKeys(Waiting, out, n);
    };
    for (const Piece& piece : pieces) {
        if (delays) {
            // The loop wakes when the watch is due, as the device's poll does.
            int64_t until = now + piece.DelayMs;
            for (int64_t due = AnswerWatchDue(Watch); due >= 0 && due <= until; due = AnswerWatchDue(Watch)) {
                now = std::max(now, due);
                int before = Watch.HeldCount;
                settle(now);
                if (Watch.HeldCount == before) break;
            }
            now = until;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.Bytes.data());
        int count = static_cast<int>(piece.Bytes.size());
        if (telnet) {
            TelnetEvents events{};
            int replyLength = 0;
            count = DecodeTelnet(Decoder, bytes, count, decoded, reply, &replyLength, events);
            bytes = decoded;
        }
        data.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
        if (count == 0) continue;
        Check(AnswerWatchActive(Watch, now) || Watch.HeldCount == 0, "bytes held by a watch that has ended");
        if (AnswerWatchActive(Watch, now)) {
            int n = WatchAnswer(Watch, bytes, count, now, out);
            Check(n >= 0 && n <= count + AnswerHeldMax, "more keys than bytes and held ones");
            AddWaitingKeys(Waiting, out, n);
        } else {
            AddWaitingKeys(Waiting, bytes, count);
        }
        // The program takes some of the keys between reads.
        uint8_t taken[8];
        int n = TakeWaitingKeys(Waiting, taken, count % 8);
        keys.append(reinterpret_cast<char*>(taken), static_cast<std::size_t>(n));
    }
    // Nothing more comes.
    now += 60000;
    settle(now);
    Check(Watch.HeldCount == 0 && !AnswerWatchActive(Watch, now), "the watch still holds bytes when nothing more comes");
    Check(Waiting.Dropped == 0, "keys dropped below the room for them");
    uint8_t rest[256];
    for (int n; (n = TakeWaitingKeys(Waiting, rest, sizeof rest)) > 0;)
        keys.append(reinterpret_cast<char*>(rest), static_cast<std::size_t>(n));
    Check(Waiting.Count == 0, "keys left waiting");
    return {keys, Watch.Found, Watch.Row, Watch.Column};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size < 1 || size > MaxInput) return 0;
    bool telnet = (input[0] & 1) != 0;
    std::vector<Piece> pieces;
    for (std::size_t i = 1; i + 2 <= size;) {
        std::size_t length = input[i] & 0x3F;
        int64_t delay = input[i + 1] * 20;
        i += 2;
        length = std::min(length, size - i);
        pieces.push_back({std::string(reinterpret_cast<const char*>(input + i), length), delay});
        i += length;
    }

    std::string data;
    Outcome got = Read(pieces, telnet, true, data);
    // No key invented, none taken out but with an answer.
    std::size_t j = 0;
    for (std::size_t i = 0; i < data.size() && j < got.Keys.size(); ++i)
        if (data[i] == got.Keys[j]) ++j;
    Check(j == got.Keys.size(), "a key that was not in the data");
    Check(got.Keys.size() <= data.size(), "more keys than data");
    Check(got.Found || got.Keys == data, "bytes taken out without an answer");
    if (got.Found) {
        // The answer is a whole report among the data, and at least its bytes went.
        bool there = false;
        for (std::size_t at = 0; at < data.size() && !there; ++at) {
            int row = 0, column = 0;
            there = WholeReport(data, at, row, column) > 0 && row == got.Row && column == got.Column;
        }
        Check(there, "the answer is no report in the data");
        Check(data.size() - got.Keys.size() >= 6, "less taken out than the shortest answer");
    }

    // Without delays the pieces make no difference.
    std::string undelayed;
    Outcome plain = Read(pieces, telnet, false, undelayed);
    Outcome expected = PlainReading(undelayed);
    Check(plain.Keys == expected.Keys, "the keys depend on how the reads cut the data");
    Check(plain.Found == expected.Found && plain.Row == expected.Row && plain.Column == expected.Column,
          "the answer depends on how the reads cut the data");
    return 0;
}

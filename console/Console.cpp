#include "console/Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/KeyDecoder.h"
#include "console/Presenter.h"

namespace {

// A build whose device draws the screen model itself and whose writes never
// fail (the browser's) leaves out the window-size notice and the text of a
// run-time error: it would never show them.
#ifdef TARIFEX_MODEL_ONLY
constexpr bool TerminalTexts = false;
#else
constexpr bool TerminalTexts = true;
#endif

const Device* Dev;            // where bytes go and come from
Screen Model;                 // what the program has drawn
Presenter Terminal;           // what the terminal shows
KeyDecoder Decoder;           // bytes typed, not yet keys
uint8_t UpdateBytes[PresentBufferSize];
uint16_t UpdateCount;         // updates sent this run, for the error place

// Keys typed and not yet read, oldest first. A full buffer drops new keys.
uint8_t KeyRing[256];
uint16_t KeyHead, KeyCount;
bool BreakTyped;              // Ctrl+Break typed: acted on at the next write or key read
bool BreakPending;            // Ctrl+Break from the system (a signal, a hang-up): also ends a pause
bool InputEnded;              // no more bytes come: once the keys are used up, that is Ctrl+Break
int64_t EscapeDeadline;       // when a lone ESC counts as the ESC key

int64_t WatchAt = -1;         // SetWaitWatch's time, -1 for none
void (*WatchReached)(int64_t);
void (*WatchTyped)(int64_t);
Cell NoticeBeneath[ScreenColumns];  // its row as it was under the notice
Cell NoticeCells[ScreenColumns];    // the notice, kept over a cleared screen
bool NoticeShown;
int NoticeRow;                      // 0-based: the terminal's last row when it was shown

bool SizeChecked;             // the first update has looked at the window's size (TellsSmallWindow)

uint8_t ArgumentTail[256];    // the arguments joined by single spaces
uint16_t ArgumentStart, ArgumentLength;

// The keys of one step go in whole or not at all, so that a full buffer
// never parts a 0 from its scan code.
void PushKeys(const KeyCode* keys, int count) {
    int codes = 0;
    for (int k = 0; k < count; ++k) {
        if (keys[k] == KeyBreak) BreakTyped = true;
        else ++codes;
    }
    if (KeyCount + codes > static_cast<int>(sizeof KeyRing)) return;
    for (int k = 0; k < count; ++k) {
        if (keys[k] == KeyBreak) continue;
        KeyRing[(KeyHead + KeyCount) % sizeof KeyRing] = static_cast<uint8_t>(keys[k]);
        ++KeyCount;
    }
}

uint8_t PopKey() {
    uint8_t key = KeyRing[KeyHead];
    KeyHead = static_cast<uint16_t>((KeyHead + 1) % sizeof KeyRing);
    --KeyCount;
    return key;
}

// The device's Exit never returns; this says so to the compiler.
[[noreturn]] void ExitWith(int status) {
    Dev->Exit(status);
    std::abort();
}

int ErrorCodeFor(int error) {
    switch (error) {
        case ENOSPC: case EFBIG: case EDQUOT: return WriteErrorDiskFull;
        case EPIPE: case EIO: case ENXIO: case ECONNRESET: case EBADF: return WriteErrorDeviceGone;
        default: return WriteErrorOther;
    }
}

[[noreturn]] void ReportRuntimeError(int code, uint16_t place) {
    Dev->Restore();
    if constexpr (TerminalTexts) {
        char text[64];
        std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code, place, UpdateCount);
        Dev->Report(text, true);
    }
    ExitWith(code);
}

void NoticeBreak();
void HoldWhileTooSmall();

// Sends what changed since the last update, in one write.
void Update(uint16_t place) {
    if (TerminalTexts && !SizeChecked && Dev->TellsSmallWindow) {
        SizeChecked = true;
        HoldWhileTooSmall();
    }
    std::size_t length = PresentScreen(Terminal, Model, UpdateBytes);
    if (length == 0) return;
    ++UpdateCount;
    int error = Dev->Write(UpdateBytes, length);
    if (error == 0) return;
    // A hang-up fails the write it interrupts: with its Ctrl+Break already
    // waiting, the run ends as Ctrl+Break, not as a failed write.
    NoticeBreak();
    ReportRuntimeError(ErrorCodeFor(error), place);
}

[[noreturn]] void EndWithBreak() {
    KeyCount = 0;
    PutText(Model, "^C"_cp);
    NewLine(Model);
    std::size_t length = PresentScreen(Terminal, Model, UpdateBytes);
    if (length > 0) Dev->Write(UpdateBytes, length);  // the line may be gone already
    Dev->Restore();
    ExitWith(BreakExitStatus);
}

void NoticeBreak() {
    if (BreakTyped || BreakPending || Dev->BreakRequested()) EndWithBreak();
}

// The notice goes on the terminal's last row, up to row 25.
int LastRow() { return std::clamp(Terminal.Rows, 1, static_cast<int>(ScreenRows)) - 1; }

void TakeSize() {
    int columns = ScreenColumns, rows = ScreenRows;
    Dev->Size(&columns, &rows);
    Terminal.Columns = columns;
    Terminal.Rows = rows;
    InvalidatePresenter(Terminal);
    // A notice shown stays on the last row of the new size.
    if (NoticeShown && NoticeRow != LastRow()) {
        std::copy(NoticeBeneath, NoticeBeneath + ScreenColumns, Model.Cells[NoticeRow]);
        NoticeRow = LastRow();
        Cell* row = Model.Cells[NoticeRow];
        std::copy(row, row + ScreenColumns, NoticeBeneath);
        std::copy(NoticeCells, NoticeCells + ScreenColumns, row);
    }
}

void Repaint() {
    // The far end takes another encoding than was thought: all goes out anew in it.
    if (Dev->EncodingNow != nullptr && Dev->EncodingNow() != Terminal.Encoding) {
        OutputEncoding encoding = Dev->EncodingNow();
        ResetPresenter(Terminal, encoding, Terminal.Columns, Terminal.Rows, Dev->Colours, Dev->LineFeedExact);
        ResetKeyDecoder(Decoder, encoding);
        // CP437 bytes taken as UTF-8 may have left the terminal's decoder
        // in a sequence begun, or in a state of its own, that would put a
        // U+FFFD into the new paint: a whole character ends such a sequence
        // and a reset (RIS) the rest, before the screen is painted anew,
        // which sets again the one mode the program uses (autowrap off).
        constexpr uint8_t EndSequence[] = {0xC2, 0xA0, 0x1b, 0x63};
        if (int error = Dev->Write(EndSequence, sizeof EndSequence); error != 0) {
            NoticeBreak();
            ReportRuntimeError(ErrorCodeFor(error), PlaceRepaint);
        }
    }
    if (TerminalTexts && Dev->TellsSmallWindow) HoldWhileTooSmall();
    TakeSize();
    Update(PlaceRepaint);
}

// ---- A window too small for the screens ---------------------------------------

// The screens use 80x24; row 25 only ever holds a notice, which moves up.
constexpr int NeededColumns = ScreenColumns, NeededRows = ScreenRows - 1;

bool TooSmall(int columns, int rows) { return columns < NeededColumns || rows < NeededRows; }

// One line on a cleared window, as long as the window is wide.
void TellWindowSize(int columns, int rows) {
    char text[96];
    int length = std::snprintf(text, sizeof text, "Your window is %dx%d; Tarifex needs %dx%d or more.", columns, rows,
                               NeededColumns, NeededRows);
    if (length > columns)
        length = std::snprintf(text, sizeof text, "Window %dx%d; needs %dx%d.", columns, rows, NeededColumns, NeededRows);
    char bytes[128];
    int count = std::snprintf(bytes, sizeof bytes, "\x1b[0m\x1b[H\x1b[2J%.*s", std::clamp(length, 0, columns), text);
    InvalidatePresenter(Terminal);  // the next update paints the whole screen again
    int error = Dev->Write(reinterpret_cast<const uint8_t*>(bytes), static_cast<std::size_t>(count));
    if (error == 0) return;
    NoticeBreak();
    ReportRuntimeError(ErrorCodeFor(error), PlaceRepaint);
}

// Holds the run while the window is too small: until it is made large
// enough, a key is pressed (the caller's "go on anyway": the key is used up
// by that), or the line ends. The wait's watch (a door's limits) still runs.
void HoldWhileTooSmall() {
    int columns = ScreenColumns, rows = ScreenRows;
    Dev->Size(&columns, &rows);
    bool told = false;
    while (TooSmall(columns, rows) && !BreakPending) {
        if (!told) TellWindowSize(columns, rows);
        told = true;
        int64_t now = Dev->Now();
        if (WatchAt >= 0 && now >= WatchAt) {
            WatchAt = -1;
            WatchReached(now);
            continue;
        }
        uint8_t bytes[256];
        int n = Dev->Read(bytes, sizeof bytes, WatchAt < 0 ? -1 : static_cast<int>(WatchAt - now));
        if (n > 0) {
            if (WatchTyped != nullptr) WatchTyped(Dev->Now());
            break;
        }
        if (n == ReadRepaint) {
            Dev->Size(&columns, &rows);
            told = false;
        } else if (n == ReadClosed || n == ReadBreak) {
            BreakPending = true;
        } else if (n == ReadEnded) {
            InputEnded = true;
            break;
        }
    }
    TakeSize();
}

void TakeBytes(const uint8_t* bytes, int count) {
    if (Dev->ReadsKeyCodes) {
        KeyCode codes[256];  // a read is never longer: PumpInput reads 256 bytes at most
        for (int i = 0; i < count; ++i) codes[i] = bytes[i];
        PushKeys(codes, count);
        return;
    }
    KeyCode keys[MaxKeysPerStep];
    for (int i = 0; i < count; ++i) PushKeys(keys, DecodeByte(Decoder, bytes[i], keys));
    // The wait for the rest of a sequence counts from its last byte.
    if (DecoderWaiting(Decoder) == DecoderWait::EscapeTimeout) EscapeDeadline = Dev->Now() + Dev->EscapeTimeoutMs;
}

void SettleEscape() {
    KeyCode keys[MaxKeysPerStep];
    PushKeys(keys, DecodeTimeout(Decoder, keys));
}

// Reads input until a key waits (until < 0) or the clock reaches until. A
// typed Ctrl+Break ends a key wait, but not a pause: it is noticed at the
// next write, as the keyboard's Ctrl+Break is.
void PumpInput(int64_t until) {
    uint8_t bytes[256];
    for (;;) {
        if (BreakPending) return;
        if (until < 0 && (KeyCount > 0 || BreakTyped)) return;
        if (until < 0 && InputEnded) {
            BreakPending = true;
            return;
        }
        int64_t now = Dev->Now();
        if (until >= 0 && now >= until) return;
        if (WatchAt >= 0 && now >= WatchAt) {
            WatchAt = -1;
            WatchReached(now);
            continue;
        }
        int64_t timeout = until < 0 ? -1 : until - now;
        if (WatchAt >= 0 && (timeout < 0 || WatchAt - now < timeout)) timeout = WatchAt - now;
        // The wait for the rest of an ESC or a begun sequence may have run
        // out while the program was busy (a slow write): what came in
        // meanwhile is looked at first, and only a quiet line settles it.
        bool settleIfQuiet = false;
        if (DecoderWaiting(Decoder) == DecoderWait::EscapeTimeout) {
            int64_t left = EscapeDeadline - now;
            if (left <= 0) { left = 0; settleIfQuiet = true; }
            if (timeout < 0 || left < timeout) timeout = left;
        }
        // No more bytes than the ring has room for as keys: the rest wait in
        // the terminal instead of being dropped (a byte can make several
        // codes). A ring already full, in a pause, still drops.
        int room = (static_cast<int>(sizeof KeyRing) - KeyCount) / MaxKeysPerStep;
        int capacity = std::clamp(room, 1, static_cast<int>(sizeof bytes));
        int n = Dev->Read(bytes, capacity, static_cast<int>(timeout));
        if (n == ReadTimedOut && settleIfQuiet) SettleEscape();
        else if (n > 0) {
            uint16_t before = KeyCount;
            TakeBytes(bytes, n);
            if (WatchTyped != nullptr && KeyCount != before) WatchTyped(Dev->Now());
        }
        else if (n == ReadClosed || n == ReadBreak) BreakPending = true;
        else if (n == ReadEnded && !InputEnded) {
            // Keys piped in ahead are still read, in order; a lone ESC at
            // the very end is the ESC key.
            InputEnded = true;
            SettleEscape();
            if (KeyCount == 0) BreakPending = true;
        }
        else if (n == ReadRepaint) Repaint();
    }
}

// ---- The end -----------------------------------------------------------------

// The last screen held (Device::EndHoldMs): false when the line ended meanwhile.
// Keys typed ahead were typed before it was seen; only a new one ends it.
bool HoldLastScreen() {
    if (Dev->EndHoldMs <= 0) return true;
    int64_t until = Dev->Now() + Dev->EndHoldMs;
    uint8_t bytes[256];
    for (int64_t now = Dev->Now(); now < until; now = Dev->Now()) {
        int n = Dev->Read(bytes, sizeof bytes, static_cast<int>(until - now));
        if (n > 0) return true;
        if (n == ReadClosed || n == ReadBreak) return false;
    }
    return true;
}

bool RowIsBlank(const Cell* cells) {
    for (int column = 0; column < ScreenColumns; ++column)
        if (cells[column].Char != ' ' || BackgroundOf(cells[column].Colours) != 0) return false;
    return true;
}

// After a notice's end the cursor goes to column 1 of the first row below
// everything the screens drew (the notice itself aside), so that what the
// board or client writes next lands there and not on the bottom bar. A
// notice on that row (the last of an 80x24 window) is taken away.
void LeaveCursorBelowScreen() {
    int lowest = -1;
    for (int row = 0; row < ScreenRows; ++row)
        if (!RowIsBlank(NoticeShown && row == NoticeRow ? NoticeBeneath : Model.Cells[row])) lowest = row;
    int target = std::min(lowest + 1, LastRow());
    if (NoticeShown && target == NoticeRow) {
        NoticeShown = false;
        std::copy(NoticeBeneath, NoticeBeneath + ScreenColumns, Model.Cells[NoticeRow]);
    }
    MoveCursor(Model, 1, target + 1);
    Update(PlaceEnd);
}

}  // namespace

void SetupConsole(const Device& device, int argc, const char* const* argv) {
    Dev = &device;
    ResetScreen(Model);
    int columns = ScreenColumns, rows = ScreenRows;
    Dev->Size(&columns, &rows);
    ResetPresenter(Terminal, Dev->Encoding, columns, rows, Dev->Colours, Dev->LineFeedExact);
    ResetKeyDecoder(Decoder, Dev->Encoding);
    UpdateCount = 0;
    KeyHead = KeyCount = 0;
    BreakTyped = BreakPending = false;
    InputEnded = false;
    EscapeDeadline = 0;
    WatchAt = -1;
    WatchReached = WatchTyped = nullptr;
    NoticeShown = false;
    SizeChecked = false;

    uint16_t length = 0;
    for (int i = 1; i < argc; ++i) {
        if (i > 1 && length < sizeof ArgumentTail) ArgumentTail[length++] = ' ';
        for (const char* c = argv[i]; *c != '\0' && length < sizeof ArgumentTail; ++c)
            ArgumentTail[length++] = static_cast<uint8_t>(*c);
    }
    uint16_t start = 0;
    while (start < length && ArgumentTail[start] <= 32) ++start;
    uint16_t end = start;
    while (end < length && ArgumentTail[end] > 32) ++end;
    ArgumentStart = start;
    ArgumentLength = static_cast<uint16_t>(end - start);
}

void ClearScreen() {
    NoticeBreak();
    ClearScreenModel(Model);
    if (NoticeShown) {
        Cell* row = Model.Cells[NoticeRow];
        std::copy(row, row + ScreenColumns, NoticeBeneath);
        std::copy(NoticeCells, NoticeCells + ScreenColumns, row);
    }
}

void MoveTo(int column, int row) { MoveCursor(Model, column, row); }
void SetTextColour(int colour) { SetForeground(Model, colour); }
void SetBackColour(int colour) { SetBackground(Model, colour); }

void WriteText(TextView text) {
    NoticeBreak();
    PutText(Model, text);
}

void WriteLine(TextView text) {
    NoticeBreak();
    PutText(Model, text);
    NewLine(Model);
}

void WriteChar(uint8_t code) {
    NoticeBreak();
    PutChar(Model, code);
}

void WriteNumber(long value) {
    NoticeBreak();
    uint8_t digits[24];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do { digits[n++] = static_cast<uint8_t>('0' + magnitude % 10); magnitude /= 10; } while (magnitude > 0);
    if (value < 0) PutChar(Model, '-');
    while (n > 0) PutChar(Model, digits[--n]);
}

uint8_t WaitKey() {
    NoticeBreak();
    Update(PlaceWaitKey);
    PumpInput(-1);
    NoticeBreak();
    return PopKey();
}

void Pause(int milliseconds) {
    Update(PlacePause);
    if (milliseconds <= 0) return;
    PumpInput(Dev->Now() + milliseconds);
}

TextView FirstArgument() {
    return {ArgumentTail + ArgumentStart, ArgumentLength};
}

void EndProgram(int status) {
    Update(PlaceEnd);
    if (HoldLastScreen() && NoticeShown) LeaveCursorBelowScreen();
    Dev->Restore();
    ExitWith(status);
}

void SetWaitWatch(int64_t at, void (*reached)(int64_t now), void (*typed)(int64_t now)) {
    WatchAt = reached != nullptr ? at : -1;
    WatchReached = reached;
    WatchTyped = typed;
}

void ShowNotice(TextView text, Attribute colours) {
    if (!NoticeShown) NoticeRow = LastRow();
    Cell* row = Model.Cells[NoticeRow];
    if (!NoticeShown) std::copy(row, row + ScreenColumns, NoticeBeneath);
    NoticeShown = true;
    for (int column = 0; column < ScreenColumns; ++column)
        NoticeCells[column] = {column < text.Length ? text.Chars[column] : static_cast<uint8_t>(' '), colours};
    std::copy(NoticeCells, NoticeCells + ScreenColumns, row);
    Update(PlaceNotice);
}

void HideNotice() {
    if (!NoticeShown) return;
    NoticeShown = false;
    std::copy(NoticeBeneath, NoticeBeneath + ScreenColumns, Model.Cells[NoticeRow]);
    Update(PlaceNotice);
}

const Screen& ConsoleScreen() { return Model; }

#include "console/KeyDecoder.h"

#include <array>

#include "console/Cp437.h"

namespace {

using State = DecoderState;

// ---------------------------------------------------------------- the keys

// The keys without a character that terminals send as sequences.
enum PcKey : uint8_t {
    NoKey, Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, BackTab, PcKeyCount
};

// A PC keyboard gives each key one modified form: Alt wins over Ctrl, Ctrl
// over Shift, as the BIOS checks them.
enum Form : uint8_t { Plain, Shifted, Ctrl, Alt, FormCount };

// The PC BIOS scan code of every key in every form. The BIOS gives a shifted
// arrow or navigation key its plain code.
constexpr uint8_t ScanCodes[PcKeyCount][FormCount] = {
    //         plain shift ctrl alt
    /* -    */ {0, 0, 0, 0},
    /* Up   */ {72, 72, 141, 152},
    /* Down */ {80, 80, 145, 160},
    /* Right*/ {77, 77, 116, 157},
    /* Left */ {75, 75, 115, 155},
    /* Home */ {71, 71, 119, 151},
    /* End  */ {79, 79, 117, 159},
    /* PgUp */ {73, 73, 132, 153},
    /* PgDn */ {81, 81, 118, 161},
    /* Ins  */ {82, 82, 146, 162},
    /* Del  */ {83, 83, 147, 163},
    /* F1   */ {59, 84, 94, 104},
    /* F2   */ {60, 85, 95, 105},
    /* F3   */ {61, 86, 96, 106},
    /* F4   */ {62, 87, 97, 107},
    /* F5   */ {63, 88, 98, 108},
    /* F6   */ {64, 89, 99, 109},
    /* F7   */ {65, 90, 100, 110},
    /* F8   */ {66, 91, 101, 111},
    /* F9   */ {67, 92, 102, 112},
    /* F10  */ {68, 93, 103, 113},
    /* F11  */ {133, 135, 137, 139},
    /* F12  */ {134, 136, 138, 140},
    /* BackTab: Shift+Tab */ {15, 15, 15, 15},
};

// The xterm modifier parameter is 1 plus a bit set: Shift 1, Alt 2, Ctrl 4,
// Meta 8 (taken as Alt, which is what it is on a PC keyboard).
Form FormOf(uint16_t modifier) {
    if (modifier <= 1) return Plain;
    unsigned bits = modifier - 1u;
    if (bits & (2u | 8u)) return Alt;
    if (bits & 4u) return Ctrl;
    if (bits & 1u) return Shifted;
    return Plain;
}

// What one sequence stands for: a key without a character, or a character
// (the keypad in application mode), or nothing known (both empty).
struct SequenceKey {
    PcKey Key;
    uint8_t Char;
    bool Shifted;  // the sequence itself means Shift
};

// ESC [ <parameters> <final>, indexed by the final byte.
constexpr auto CsiFinalKeys = [] {
    std::array<SequenceKey, 128> t{};
    t['A'] = {Up, 0, false};
    t['B'] = {Down, 0, false};
    t['C'] = {Right, 0, false};
    t['D'] = {Left, 0, false};
    t['H'] = {Home, 0, false};
    t['F'] = {End, 0, false};
    t['P'] = {F1, 0, false};
    t['Q'] = {F2, 0, false};
    t['R'] = {F3, 0, false};
    t['S'] = {F4, 0, false};
    t['Z'] = {BackTab, 0, false};
    return t;
}();

// ESC O <modifier> <final>, indexed by the final byte: the cursor keys and
// F1-F4, and the keypad when a terminal keeps it in application mode.
constexpr auto Ss3FinalKeys = [] {
    std::array<SequenceKey, 128> t = CsiFinalKeys;
    t['Z'] = {};  // back-tab is CSI only
    t['M'] = {NoKey, '\r', false};
    t['X'] = {NoKey, '=', false};
    const char* keypad = "*+,-./0123456789";  // ESC O j to ESC O y
    for (int i = 0; keypad[i] != '\0'; ++i) t['j' + i] = {NoKey, static_cast<uint8_t>(keypad[i]), false};
    return t;
}();

// ESC [ <number> ; <modifier> ~, indexed by the number. 25-34 are what the
// Linux console sends for Shift+F3 to Shift+F10.
constexpr auto TildeKeys = [] {
    std::array<SequenceKey, 35> t{};
    t[1] = t[7] = {Home, 0, false};
    t[4] = t[8] = {End, 0, false};
    t[2] = {Ins, 0, false};
    t[3] = {Del, 0, false};
    t[5] = {PgUp, 0, false};
    t[6] = {PgDn, 0, false};
    t[11] = {F1, 0, false};
    t[12] = {F2, 0, false};
    t[13] = {F3, 0, false};
    t[14] = {F4, 0, false};
    t[15] = {F5, 0, false};
    t[17] = {F6, 0, false};
    t[18] = {F7, 0, false};
    t[19] = {F8, 0, false};
    t[20] = {F9, 0, false};
    t[21] = {F10, 0, false};
    t[23] = {F11, 0, false};
    t[24] = {F12, 0, false};
    t[25] = {F3, 0, true};
    t[26] = {F4, 0, true};
    t[28] = {F5, 0, true};
    t[29] = {F6, 0, true};
    t[31] = {F7, 0, true};
    t[32] = {F8, 0, true};
    t[33] = {F9, 0, true};
    t[34] = {F10, 0, true};
    return t;
}();

// ESC [ [ A to E: the Linux console's F1-F5.
constexpr auto LinuxFnKeys = [] {
    std::array<SequenceKey, 128> t{};
    t['A'] = {F1, 0, false};
    t['B'] = {F2, 0, false};
    t['C'] = {F3, 0, false};
    t['D'] = {F4, 0, false};
    t['E'] = {F5, 0, false};
    return t;
}();

// Alt and a key of the US PC keyboard, indexed by the character that ESC
// comes before; a shifted character is the same key. Characters missing here
// have no Alt form on a PC.
constexpr auto AltScanCodes = [] {
    std::array<uint8_t, 128> t{};
    auto row = [&t](const char* plain, const char* shifted, int first) {
        for (int i = 0; plain[i] != '\0'; ++i) {
            t[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(first + i);
            t[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(first + i);
        }
    };
    row("1234567890-=", "!@#$%^&*()_+", 120);
    row("qwertyuiop[]", "QWERTYUIOP{}", 16);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 30);
    row("\\", "|", 43);
    row("zxcvbnm,./", "ZXCVBNM<>?", 44);
    t['\r'] = 28;
    t['\t'] = 165;
    t[0x08] = t[0x7F] = 14;
    return t;
}();

// ------------------------------------------------------- the state machine

// Bytes as the state machine tells them apart.
enum ByteClass : uint8_t {
    C0,       // control codes and DEL
    Esc,
    Inter,    // 0x20-0x2F: space and intermediates
    Digit,
    Semi,
    Priv,     // : < = > ?  (private parameters: no key sends them)
    Open,     // [
    LetterO,  // O
    Final,    // the rest of 0x40-0x7E
    Cont,     // UTF-8 continuation byte
    Lead,     // UTF-8 lead byte of a valid length
    Bad,      // never valid in UTF-8
    High,     // 0x80-0xFF in CP437 input
    ClassCount
};

constexpr ByteClass ClassOf(uint8_t b, bool utf8) {
    if (b == 0x1B) return Esc;
    if (b < 0x20 || b == 0x7F) return C0;
    if (b < 0x30) return Inter;
    if (b < 0x3A) return Digit;
    if (b == ';') return Semi;
    if (b < 0x40) return Priv;
    if (b == '[') return Open;
    if (b == 'O') return LetterO;
    if (b < 0x80) return Final;
    if (!utf8) return High;
    if (b < 0xC0) return Cont;
    if (b >= 0xC2 && b <= 0xF4) return Lead;
    return Bad;
}

constexpr auto ByteClasses = [] {
    std::array<std::array<ByteClass, 256>, 2> t{};
    for (int b = 0; b < 256; ++b) {
        t[0][b] = ClassOf(static_cast<uint8_t>(b), false);
        t[1][b] = ClassOf(static_cast<uint8_t>(b), true);
    }
    return t;
}();

enum Action : uint8_t {
    Wait,         // nothing out yet
    Emit,         // the byte is a key
    Skip,         // a byte that is no key: dropped
    EscAgain,     // ESC ESC: the first one was the ESC key
    AltKey,       // ESC and a character: Alt+character, or else ESC and the byte anew
    Begin,        // a sequence starts: no parameters yet
    Param,        // a digit of the current parameter
    Separator,    // the next parameter
    FinishCsi,
    FinishSs3,
    FinishLinux,
    // The begun sequence or character is broken: dropped, the byte taken anew.
    // A terminal writes a sequence in one piece, so a control code inside one
    // means it was none (Alt+[ or Alt+Shift+O typed), and must not swallow
    // the keys after it.
    Abandon,
    Utf8Start,
    Utf8More,
};

struct Step {
    Action Do;
    State Next;
};

constexpr State G = State::Ground, E = State::Escape, CE = State::CsiEntry, CP = State::CsiParam,
                S3 = State::Ss3, LF = State::LinuxFn, IG = State::Ignore, U8 = State::Utf8;

// Every state and byte class: what to do and where to go. An action may
// overrule the next state (a full parameter list, a bad UTF-8 byte).
constexpr Step Transitions[8][ClassCount] = {
    //            C0            Esc            Inter         Digit         Semi             Priv          Open              LetterO           Final             Cont            Lead             Bad           High
    /* Ground */ {{Emit, G},    {Wait, E},     {Emit, G},    {Emit, G},    {Emit, G},       {Emit, G},    {Emit, G},        {Emit, G},        {Emit, G},        {Skip, G},      {Utf8Start, U8}, {Skip, G},    {Emit, G}},
    /* Escape */ {{AltKey, G},  {EscAgain, E}, {AltKey, G},  {AltKey, G},  {AltKey, G},     {AltKey, G},  {Begin, CE},      {Begin, S3},      {AltKey, G},      {AltKey, G},    {AltKey, G},     {AltKey, G},  {AltKey, G}},
    /* CsiEnt */ {{Abandon, G}, {Abandon, G},  {Wait, IG},   {Param, CP},  {Separator, CP}, {Wait, IG},   {Wait, LF},       {FinishCsi, G},   {FinishCsi, G},   {Abandon, G},   {Abandon, G},    {Abandon, G}, {Abandon, G}},
    /* CsiPar */ {{Abandon, G}, {Abandon, G},  {Wait, IG},   {Param, CP},  {Separator, CP}, {Wait, IG},   {FinishCsi, G},   {FinishCsi, G},   {FinishCsi, G},   {Abandon, G},   {Abandon, G},    {Abandon, G}, {Abandon, G}},
    /* Ss3    */ {{Abandon, G}, {Abandon, G},  {Wait, IG},   {Param, S3},  {Separator, S3}, {Wait, IG},   {FinishSs3, G},   {FinishSs3, G},   {FinishSs3, G},   {Abandon, G},   {Abandon, G},    {Abandon, G}, {Abandon, G}},
    /* Linux  */ {{Abandon, G}, {Abandon, G},  {Wait, IG},   {Wait, IG},   {Wait, IG},      {Wait, IG},   {FinishLinux, G}, {FinishLinux, G}, {FinishLinux, G}, {Abandon, G},   {Abandon, G},    {Abandon, G}, {Abandon, G}},
    /* Ignore */ {{Abandon, G}, {Abandon, G},  {Wait, IG},   {Wait, IG},   {Wait, IG},      {Wait, IG},   {Wait, G},        {Wait, G},        {Wait, G},        {Abandon, G},   {Abandon, G},    {Abandon, G}, {Abandon, G}},
    /* Utf8   */ {{Abandon, G}, {Abandon, G},  {Abandon, G}, {Abandon, G}, {Abandon, G},    {Abandon, G}, {Abandon, G},     {Abandon, G},     {Abandon, G},     {Utf8More, U8}, {Abandon, G},    {Abandon, G}, {Abandon, G}},
};

struct KeyOut {
    KeyCode* Keys;
    int Count;
};

void Put(KeyOut& out, KeyCode key) { out.Keys[out.Count++] = key; }

void PutScan(KeyOut& out, uint8_t scan) {
    Put(out, 0);
    Put(out, scan);
}

void PutByteKey(KeyOut& out, uint8_t byte) {
    switch (byte) {
        case 0x00: PutScan(out, 3); return;  // Ctrl+@: the PC gives 0 and the scan code of its key
        case 0x08: case 0x7F: Put(out, 8); return;
        case 0x1C: Put(out, KeyBreak); return;
        default: Put(out, byte); return;
    }
}

void PutSequenceKey(KeyOut& out, const SequenceKey& entry, uint16_t modifier) {
    if (entry.Key != NoKey) {
        Form form = FormOf(modifier);
        if (entry.Shifted && form == Plain) form = Shifted;
        PutScan(out, ScanCodes[entry.Key][form]);
    } else if (entry.Char != 0) {
        Put(out, entry.Char);
    }
    // Neither: a sequence this program does not know, dropped whole.
}

// The modifier of ESC [ 1 ; 5 A and ESC O 5 A alike: the last parameter.
uint16_t LastParam(const KeyDecoder& d) { return d.ParamCount == 0 ? 1 : d.Params[d.ParamCount - 1]; }

void FinishCsiSequence(KeyOut& out, const KeyDecoder& d, uint8_t final) {
    if (d.ParamCount > 2) return;
    if (final == '~') {
        if (d.ParamCount == 0 || d.Params[0] >= TildeKeys.size()) return;
        PutSequenceKey(out, TildeKeys[d.Params[0]], d.ParamCount == 2 ? d.Params[1] : 1);
        return;
    }
    PutSequenceKey(out, CsiFinalKeys[final], LastParam(d));
}

// The second byte of some lead bytes has a narrower range: this keeps out
// overlong forms, surrogates and code points beyond U+10FFFF.
bool SecondByteFits(uint8_t lead, uint8_t b) {
    switch (lead) {
        case 0xE0: return b >= 0xA0;
        case 0xED: return b <= 0x9F;
        case 0xF0: return b >= 0x90;
        case 0xF4: return b <= 0x8F;
        default: return true;
    }
}

}  // namespace

void ResetKeyDecoder(KeyDecoder& decoder, OutputEncoding encoding) {
    decoder = {};
    decoder.Encoding = encoding;
    decoder.State = State::Ground;
}

int DecodeByte(KeyDecoder& d, uint8_t byte, KeyCode* keys) {
    KeyOut out{keys, 0};
    const ByteClass cls = ByteClasses[d.Encoding == OutputEncoding::Utf8 ? 1 : 0][byte];
    if (d.State == State::Escape) d.HeldCount = 0;
    bool inSequence = d.State != State::Ground && d.State != State::Utf8;
    if (inSequence && d.HeldCount < MaxHeldBytes) d.Held[d.HeldCount++] = byte;
    // At most one second pass: it always starts from Ground, which never
    // asks for another.
    for (;;) {
        const Step step = Transitions[static_cast<int>(d.State)][cls];
        d.State = step.Next;
        switch (step.Do) {
            case Wait:
            case Skip:
                break;
            case Emit:
                PutByteKey(out, byte);
                break;
            case EscAgain:
                Put(out, 27);
                break;
            case AltKey:
                if (byte < 0x80 && AltScanCodes[byte] != 0) {
                    PutScan(out, AltScanCodes[byte]);
                    break;
                }
                Put(out, 27);
                continue;
            case Begin:
                d.ParamCount = 0;
                for (uint16_t& p : d.Params) p = 0;
                break;
            case Param: {
                if (d.ParamCount == 0) d.ParamCount = 1;
                // Held below 10000 before it is stored: no key has such a
                // number, and 16 bits must not wrap it round to one that has.
                uint16_t& p = d.Params[d.ParamCount - 1];
                int value = p * 10 + (byte - '0');
                p = static_cast<uint16_t>(value > 9999 ? 9999 : value);
                break;
            }
            case Separator:
                if (d.ParamCount == 0) d.ParamCount = 1;
                if (d.ParamCount == MaxSequenceParams) d.State = State::Ignore;
                else d.Params[d.ParamCount++] = 0;
                break;
            case FinishCsi:
                FinishCsiSequence(out, d, byte);
                break;
            case FinishSs3:
                if (d.ParamCount <= 1) PutSequenceKey(out, Ss3FinalKeys[byte], LastParam(d));
                break;
            case FinishLinux:
                PutSequenceKey(out, LinuxFnKeys[byte], 1);
                break;
            case Abandon:
                continue;
            case Utf8Start:
                d.Utf8Lead = byte;
                d.Utf8Seen = 0;
                if (byte < 0xE0) { d.Utf8Missing = 1; d.Utf8Value = byte & 0x1Fu; }
                else if (byte < 0xF0) { d.Utf8Missing = 2; d.Utf8Value = byte & 0x0Fu; }
                else { d.Utf8Missing = 3; d.Utf8Value = byte & 0x07u; }
                break;
            case Utf8More:
                if (d.Utf8Seen == 0 && !SecondByteFits(d.Utf8Lead, byte)) {
                    d.State = State::Ground;
                    continue;
                }
                d.Utf8Value = (d.Utf8Value << 6) | (byte & 0x3Fu);
                ++d.Utf8Seen;
                if (--d.Utf8Missing == 0) {
                    d.State = State::Ground;
                    // Taken as the CP437 code itself: a typed ∟ is 28, not Ctrl+Break.
                    int code = UnicodeToCp437(d.Utf8Value);
                    if (code > 0) Put(out, static_cast<KeyCode>(code));
                    else if (d.Utf8Value > 0x9F) Put(out, KeyUnmapped);  // C1 controls are no characters
                }
                break;
        }
        return out.Count;
    }
}

int DecodeTimeout(KeyDecoder& d, KeyCode* keys) {
    KeyOut out{keys, 0};
    switch (d.State) {
        case State::Ground:
        case State::Utf8:
            return 0;
        case State::Escape:
            Put(out, 27);
            break;
        default:
            // Alt+[ or Alt+O typed, perhaps with keys after it: a terminal
            // sends a whole sequence at once, so a pause means it was none.
            PutScan(out, AltScanCodes[d.Held[0]]);
            for (int i = 1; i < d.HeldCount; ++i) PutByteKey(out, d.Held[i]);
            break;
    }
    d.State = State::Ground;
    d.HeldCount = 0;
    return out.Count;
}

DecoderWait DecoderWaiting(const KeyDecoder& d) {
    switch (d.State) {
        case State::Ground: return DecoderWait::Idle;
        case State::Utf8: return DecoderWait::Sequence;
        default: return DecoderWait::EscapeTimeout;
    }
}

uint8_t ModifiedScanCode(uint8_t plain, bool shift, bool ctrl, bool alt) {
    Form form = alt ? Alt : ctrl ? Ctrl : shift ? Shifted : Plain;
    for (int key = Up; key < BackTab; ++key)
        if (ScanCodes[key][Plain] == plain) return ScanCodes[key][form];
    return plain;
}

uint8_t AltScanCode(uint8_t character) { return character < 0x80 ? AltScanCodes[character] : 0; }

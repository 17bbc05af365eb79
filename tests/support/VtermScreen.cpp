#include "support/VtermScreen.h"

#include <vterm.h>

#include <cctype>
#include <cstdlib>

namespace {

VTerm* Terminal;
VTermScreen* Surface;
OutputEncoding Encoding;
bool CursorVisible;

// libvterm (0.1.4) garbles a UTF-8 character split between two writes when
// the text of the first began in ASCII: U+FFFD, and a stray cell later. A
// terminal keeps the start of a character for its next read, and so do we:
// the bytes of an unfinished character at the end of a feed wait here.
char Held[4];
std::size_t HeldCount;

int SetProperty(VTermProp property, VTermValue* value, void*) {
    if (property == VTERM_PROP_CURSORVISIBLE) CursorVisible = value->boolean != 0;
    return 1;
}

const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, SetProperty, nullptr, nullptr, nullptr, nullptr};

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

VTermScreenCell CellAt(int column, int row) {
    VTermScreenCell cell{};
    VTermPos position{row - 1, column - 1};
    if (Terminal == nullptr || !vterm_screen_get_cell(Surface, position, &cell)) std::abort();
    return cell;
}

// ANSI colour order back to PC order: bits 0 and 2 swap both ways.
int PcColour(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8); }

// The PC colour below limit whose VGA shade a 24-bit colour is, or -1.
int PcColourOfShade(const VTermColor& colour, int limit) {
    VtermShade shade{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    for (int pc = 0; pc < limit; ++pc)
        if (VgaShades[pc] == shade) return pc;
    return -1;
}

VtermColour ColourOf(VTermColor colour) {
    bool direct = VTERM_COLOR_IS_RGB(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) && !VTERM_COLOR_IS_DEFAULT_BG(&colour);
    vterm_screen_convert_color_to_rgb(Surface, &colour);
    return {direct, {colour.rgb.red, colour.rgb.green, colour.rgb.blue}};
}

}  // namespace

// As a PC's VGA card shows them: each channel 0, 85, 170 or 255.
const VtermShade VgaShades[16] = {
    {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},    // black, blue, green, cyan
    {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},  // red, magenta, brown, light grey
    {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},   // dark grey, light blue, green, cyan
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},  // light red, magenta, yellow, white
};

namespace {

bool Continues(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

// The length of the character a byte begins (1 for ASCII and for a byte
// that begins none).
std::size_t CharacterLength(char byte) {
    auto b = static_cast<uint8_t>(byte);
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// How many bytes at the end begin a character that is not complete yet.
std::size_t UnfinishedTail(const char* bytes, std::size_t count) {
    for (std::size_t back = 1; back <= 3 && back <= count; ++back) {
        char byte = bytes[count - back];
        if (Continues(byte)) continue;
        return CharacterLength(byte) > back ? back : 0;
    }
    return 0;
}

// UTF-8 to libvterm in whole characters only.
void WriteWhole(const char* bytes, std::size_t count) {
    std::size_t at = 0;
    if (HeldCount > 0) {
        std::size_t length = CharacterLength(Held[0]);
        while (at < count && HeldCount < length && Continues(bytes[at])) Held[HeldCount++] = bytes[at++];
        if (HeldCount < length && at == count) return;
        // Complete, or broken off by a byte that continues nothing: the
        // terminal shows it either way.
        vterm_input_write(Terminal, Held, HeldCount);
        HeldCount = 0;
    }
    std::size_t tail = UnfinishedTail(bytes + at, count - at);
    vterm_input_write(Terminal, bytes + at, count - at - tail);
    for (std::size_t i = count - tail; i < count; ++i) Held[HeldCount++] = bytes[i];
}

}  // namespace

void VtermStart(int columns, int rows, OutputEncoding encoding) {
    HeldCount = 0;
    if (Terminal != nullptr) vterm_free(Terminal);
    Terminal = vterm_new(rows, columns);
    vterm_set_utf8(Terminal, 1);
    Surface = vterm_obtain_screen(Terminal);
    vterm_screen_set_callbacks(Surface, &Callbacks, nullptr);
    vterm_screen_reset(Surface, 1);
    Encoding = encoding;
    CursorVisible = true;
}

void VtermResize(int columns, int rows) { vterm_set_size(Terminal, rows, columns); }

void VtermFeed(const uint8_t* bytes, std::size_t count) {
    if (Encoding == OutputEncoding::Utf8) {
        WriteWhole(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    std::string translated;
    translated.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) translated += static_cast<char>(bytes[i]);
        else AppendUtf8(translated, Cp437ToUnicode[bytes[i]]);
    }
    vterm_input_write(Terminal, translated.data(), translated.size());
}

void VtermFeed(std::string_view bytes) {
    VtermFeed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string VtermAnswers() {
    std::string answers;
    char bytes[256];
    std::size_t n;
    while ((n = vterm_output_read(Terminal, bytes, sizeof bytes)) > 0) answers.append(bytes, n);
    return answers;
}

char32_t VtermGlyph(int column, int row) { return CellAt(column, row).chars[0]; }

Cell VtermCell(int column, int row) {
    VTermScreenCell cell = CellAt(column, row);
    uint8_t code = '?';
    if (cell.chars[0] == 0) {
        code = ' ';
    } else if (cell.width == 1 && cell.chars[1] == 0 && cell.chars[0] != static_cast<uint32_t>(-1)) {
        int found = UnicodeToCp437(cell.chars[0]);
        if (found >= 0) code = static_cast<uint8_t>(found);
    }
    int foreground = 7, background = 0;
    if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.fg)) {
        foreground = PcColour(cell.fg.indexed.idx & 15);
        if (Encoding == OutputEncoding::Cp437 && cell.attrs.bold && foreground < 8) foreground += 8;
    } else if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && PcColourOfShade(cell.fg, 16) >= 0) {
        foreground = PcColourOfShade(cell.fg, 16);
    }
    if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && VTERM_COLOR_IS_INDEXED(&cell.bg))
        background = PcColour(cell.bg.indexed.idx & 7);
    else if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && PcColourOfShade(cell.bg, 8) >= 0)
        background = PcColourOfShade(cell.bg, 8);
    return {code, MakeAttribute(foreground, background, cell.attrs.blink != 0)};
}

VtermColour VtermForeground(int column, int row) { return ColourOf(CellAt(column, row).fg); }
VtermColour VtermBackground(int column, int row) { return ColourOf(CellAt(column, row).bg); }

bool VtermDefaultForeground(int column, int row) {
    VTermScreenCell cell = CellAt(column, row);
    return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
}

bool VtermDefaultBackground(int column, int row) {
    VTermScreenCell cell = CellAt(column, row);
    return VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

VtermPosition VtermCursor() {
    VTermPos position;
    vterm_state_get_cursorpos(vterm_obtain_state(Terminal), &position);
    return {position.col + 1, position.row + 1};
}

bool VtermCursorVisible() { return CursorVisible; }

std::string VtermRowText(int row) {
    int rows = 0, columns = 0;
    vterm_get_size(Terminal, &rows, &columns);
    std::string text;
    for (int column = 1; column <= columns; ++column) {
        VTermScreenCell cell = CellAt(column, row);
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
        if (cell.chars[0] == 0) { text += ' '; continue; }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
    }
    return text;
}

Screen VtermShownScreen() {
    int rows = 0, columns = 0;
    vterm_get_size(Terminal, &rows, &columns);
    Screen shown{};
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            shown.Cells[row - 1][column - 1] = row <= rows && column <= columns
                                                   ? VtermCell(column, row)
                                                   : Cell{' ', MakeAttribute(15, 0, false)};
    VtermPosition cursor = VtermCursor();
    shown.CursorColumn = static_cast<int16_t>(cursor.Column);
    shown.CursorRow = static_cast<int16_t>(cursor.Row);
    return shown;
}

std::string WithQuirks(std::string sent, int quirks, int columns) {
    if (quirks & KeepsAutowrap) {
        std::size_t at = sent.find("\x1b[?7l");
        if (at != std::string::npos) sent.erase(at, 5);
        // A CR ends the wait at the margin, as in xterm; libvterm keeps
        // waiting when the CR leaves the cursor where it is, in a terminal
        // one column wide. CHA 1 does the same as the CR there and ends it.
        if (columns == 1)
            for (std::size_t cr = sent.find('\r'); cr != std::string::npos; cr = sent.find('\r', cr + 3))
                sent.replace(cr, 1, "\x1b[G");
    }
    if (quirks & HomesOnLineEdits) {
        std::string homed;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            homed += sent[i];
            if (sent[i] != 'L' && sent[i] != 'M') continue;
            std::size_t at = i;
            while (at > 0 && std::isdigit(static_cast<unsigned char>(sent[at - 1]))) --at;
            if (at >= 2 && sent[at - 1] == '[' && sent[at - 2] == '\x1b') homed += '\r';
        }
        sent = homed;
    }
    if (quirks & AddsCarriageReturns) {
        std::string added;
        for (char c : sent) {
            if (c == '\n') added += '\r';
            added += c;
        }
        sent = added;
    }
    return sent;
}

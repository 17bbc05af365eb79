#include "bench/CursesPresenter.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Last: its macros (move, clear, refresh, OK, ...) must not meet other headers.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

SCREEN* Curses;
FILE* CursesOut;
FILE* CursesIn;
int PipeRead = -1;
OutputEncoding Encoding;

int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// Colour pairs as ncurses knows them. Our presenter clears with SGR 0 and
// counts the blanks as light grey on black; ncurses gets the same contract
// at its most generous: light grey and black are the terminal's default
// colours (use_default_colors, -1), so ncurses may reach them with its short
// resets. In CP437 output a light foreground is bold on the dark one, as our
// presenter sends it.
int PairFor(Attribute colours, attr_t& attributes) {
    int fg = ForegroundOf(colours);
    int foreground = AnsiColour(fg & 7);
    attributes = BlinksOf(colours) ? A_BLINK : A_NORMAL;
    if (fg >= 8) {
        if (Encoding == OutputEncoding::Cp437) attributes |= A_BOLD;
        else foreground += 8;
    }
    int background = AnsiColour(BackgroundOf(colours));
    // Pair 1 + f * 9 + b, where index 0 of f and b is the default colour.
    int f = foreground == COLOR_WHITE ? 0 : foreground + 1;
    int b = background == COLOR_BLACK ? 0 : background + 1;
    return f == 0 && b == 0 ? 0 : 1 + f * 9 + b;
}

std::size_t Drain(uint8_t* out, std::size_t capacity) {
    std::size_t length = 0;
    for (;;) {
        uint8_t scratch[4096];
        uint8_t* into = length < capacity ? out + length : scratch;
        std::size_t room = length < capacity ? capacity - length : sizeof scratch;
        ssize_t n = read(PipeRead, into, room);
        if (n > 0) { length += static_cast<std::size_t>(n); continue; }
        if (n < 0 && errno == EINTR) continue;
        return length;
    }
}

bool MakeCp437Locale(const char* localeDir, char* problem, std::size_t size) {
    std::string path = std::string(localeDir) + "/C.IBM437";
    struct stat info{};
    if (stat((path + "/LC_CTYPE").c_str(), &info) != 0) {
        mkdir(localeDir, 0755);
        std::string command = "localedef -c -f IBM437 -i C '" + path + "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        (void)status;  // localedef warns (and says so in its status) about the control codes
        if (stat((path + "/LC_CTYPE").c_str(), &info) != 0) {
            std::snprintf(problem, size, "localedef could not make an IBM437 locale in %s", localeDir);
            return false;
        }
    }
    setenv("LOCPATH", localeDir, 1);
    if (std::setlocale(LC_ALL, "C.IBM437") == nullptr) {
        unsetenv("LOCPATH");
        std::snprintf(problem, size, "the IBM437 locale in %s does not load", localeDir);
        return false;
    }
    return true;
}

}  // namespace

bool OpenCursesPresenter(OutputEncoding encoding, const char* localeDir, char* problem, std::size_t size) {
    Encoding = encoding;
    if (encoding == OutputEncoding::Cp437) {
        if (!MakeCp437Locale(localeDir, problem, size)) return false;
    } else if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        std::snprintf(problem, size, "no C.UTF-8 locale");
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::snprintf(problem, size, "no pipe");
        return false;
    }
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // a whole repaint fits: no reader needed while it writes
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    PipeRead = fds[0];
    CursesOut = fdopen(fds[1], "w");
    CursesIn = std::fopen("/dev/null", "r");
    // A pipe has no window size: the size comes from here, as ncurses allows.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    Curses = newterm("xterm-256color", CursesOut, CursesIn);
    if (Curses == nullptr) {
        std::snprintf(problem, size, "newterm(xterm-256color) failed");
        return false;
    }
    set_term(Curses);
    typeahead(-1);
    nonl();  // our terminal runs without output processing: a line feed is only a line feed
    start_color();
    use_default_colors();
    for (int f = 0; f <= 16; ++f)
        for (int b = 0; b <= 8; ++b)
            if (f != 0 || b != 0)
                init_pair(static_cast<short>(1 + f * 9 + b), static_cast<short>(f - 1), static_cast<short>(b - 1));
    if (LINES != ScreenRows || COLS != ScreenColumns) {
        std::snprintf(problem, size, "ncurses sees %dx%d, not 80x25", COLS, LINES);
        return false;
    }
    return true;
}

std::size_t PresentWithCurses(const Screen& screen, uint8_t* out, std::size_t capacity) {
    for (int row = 0; row < ScreenRows; ++row) {
        cchar_t cells[ScreenColumns];
        for (int column = 0; column < ScreenColumns; ++column) {
            const Cell& cell = screen.Cells[row][column];
            uint8_t code = cell.Char;
            bool blank = code == 0 || (Encoding == OutputEncoding::Cp437 && (code < 32 || code == 127));
            wchar_t text[2] = {blank ? L' ' : static_cast<wchar_t>(Cp437ToUnicode[code]), 0};
            attr_t attributes;
            int pair = PairFor(cell.Colours, attributes);
            setcchar(&cells[column], text, attributes, static_cast<short>(pair), nullptr);
        }
        mvwadd_wchnstr(stdscr, row, 0, cells, ScreenColumns);
    }
    wmove(stdscr, screen.CursorRow - 1, screen.CursorColumn - 1);
    wrefresh(stdscr);
    return Drain(out, capacity);
}

void CloseCursesPresenter() {
    if (Curses != nullptr) {
        endwin();
        uint8_t ignored[4096];
        Drain(ignored, sizeof ignored);
        delscreen(Curses);
        Curses = nullptr;
    }
    if (CursesOut != nullptr) { std::fclose(CursesOut); CursesOut = nullptr; }
    if (CursesIn != nullptr) { std::fclose(CursesIn); CursesIn = nullptr; }
    if (PipeRead >= 0) { close(PipeRead); PipeRead = -1; }
    unsetenv("LOCPATH");
    std::setlocale(LC_ALL, "C");
}

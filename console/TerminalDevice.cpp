#include "console/TerminalDevice.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/Presenter.h"

namespace {

bool InputIsTerminal;
termios Original;

int ReadTerminal(uint8_t* buffer, int capacity, int timeoutMs) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&in, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? ReadTimedOut : ReadClosed;
    if (ready == 0) return ReadTimedOut;
    ssize_t n = read(STDIN_FILENO, buffer, static_cast<std::size_t>(capacity));
    if (n <= 0) return ReadClosed;
    return static_cast<int>(n);
}

int WriteTerminal(const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int64_t NowTerminal() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool BreakTerminal() { return false; }

void SizeTerminal(int* columns, int* rows) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        *columns = size.ws_col;
        *rows = size.ws_row;
    }
}

void RestoreTerminal() {
    WriteTerminal(reinterpret_cast<const uint8_t*>(RestoreSequence), sizeof RestoreSequence - 1);
    if (InputIsTerminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &Original);
}

void ReportTerminal(const char* text, bool outputFailed) {
    WriteTerminal(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    if (outputFailed) {
        ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
    }
}

[[noreturn]] void ExitTerminal(int status) { std::_Exit(status); }

Device Terminal = {ReadTerminal, WriteTerminal, NowTerminal, BreakTerminal, SizeTerminal,
                   RestoreTerminal, ReportTerminal, ExitTerminal, OutputEncoding::Utf8, 50};

}  // namespace

const Device& OpenTerminalDevice() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    Terminal.Encoding = utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
    InputIsTerminal = isatty(STDIN_FILENO) != 0;
    Terminal.EscapeTimeoutMs = InputIsTerminal ? 50 : 200;
    if (InputIsTerminal && tcgetattr(STDIN_FILENO, &Original) == 0) {
        termios raw = Original;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_cflag |= CS8;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    return Terminal;
}

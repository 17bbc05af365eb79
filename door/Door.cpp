#include "door/Door.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/Console.h"
#include "console/TerminalDevice.h"
#include "door/DoorDevice.h"
#include "door/DropFile.h"
#include "door/Limits.h"

namespace {

Device Chosen;             // the device of the run, its Exit writing the log's last line
void (*PlainExit)(int);    // the device's own Exit
int LogFd = -1;
int64_t StartedAt;         // the device's clock at the start, for the session's length

[[noreturn]] void Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Refuse(const char* format, ...) {
    char text[600];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "tarifex: %s\n", text);
    std::exit(CannotStartExitStatus);
}

[[noreturn]] void RefuseWith(const DropFileError& error) {
    std::fprintf(stderr, "%s\n", error.Text);
    std::exit(CannotStartExitStatus);
}

bool IsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0; }

// Standard input is no line to the caller: closed, or /dev/null as one board
// leaves it when it hands over a socket.
bool InputIsDead() {
    struct stat input{}, null{};
    if (fstat(STDIN_FILENO, &input) != 0) return true;
    return S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 && input.st_rdev == null.st_rdev;
}

// HOST:PORT, the host in brackets for IPv6 ([::1]:2323).
int ConnectTo(const char* target) {
    char host[256];
    const char* colon = std::strrchr(target, ':');
    if (colon == nullptr || colon == target || colon[1] == '\0') Refuse("--connect %s: not HOST:PORT", target);
    std::size_t length = static_cast<std::size_t>(colon - target);
    const char* start = target;
    if (*start == '[' && length >= 2 && start[length - 1] == ']') {
        ++start;
        length -= 2;
    }
    if (length >= sizeof host) Refuse("--connect %s: the host name is too long", target);
    std::memcpy(host, start, length);
    host[length] = '\0';
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host, colon + 1, &hints, &found);
    if (status != 0) Refuse("--connect %s: %s", target, gai_strerror(status));
    int error = 0;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            freeaddrinfo(found);
            return fd;
        }
        error = errno;
        if (fd >= 0) close(fd);
    }
    freeaddrinfo(found);
    Refuse("--connect %s: %s", target, std::strerror(error));
}

// ---- The session log -------------------------------------------------------

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
    if (LogFd < 0) return;
    char line[512];
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    std::size_t used = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    va_end(arguments);
    if (n < 0) return;
    used = std::min(used + static_cast<std::size_t>(n), sizeof line - 2);
    line[used++] = '\n';
    ssize_t ignored = write(LogFd, line, used);  // one write: lines of several nodes never mix
    (void)ignored;
}

const char* ReasonFor(int status) {
    switch (status) {
        case 0: return "farewell";
        case IdleExitStatus: return "idle";
        case TimeUpExitStatus: return "time-up";
        case BreakExitStatus: return "hang-up-or-break";
        default: return "error";
    }
}

[[noreturn]] void ExitLogged(int status) {
    int64_t seconds = (Chosen.Now() - StartedAt) / 1000;
    LogLine("end reason=%s status=%d length=%llds", ReasonFor(status), status, static_cast<long long>(seconds));
    PlainExit(status);
    std::abort();
}

}  // namespace

void StartConsole(const DoorOptions& options, std::optional<OutputEncoding> encoding, int argc,
                  const char* const* argv) {
    DoorInfo drop, bbs;
    DropFileError error;
    bool door = options.DropFile != nullptr || options.Socket >= 0 || options.Connect != nullptr || options.Telnet;
    if (options.DropFile != nullptr && !LoadDropFile(options.DropFile, drop, error)) RefuseWith(error);
    const char* bbsPath = std::getenv("BBSDEV_DRP");
    if (bbsPath != nullptr && *bbsPath != '\0') {
        if (!LoadBbsDev(bbsPath, bbs, error)) RefuseWith(error);
        door = true;
    }
    if (options.Log != nullptr) {
        LogFd = open(options.Log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
        if (LogFd < 0) Refuse("--log %s: %s", options.Log, std::strerror(errno));
    }

    int64_t idle = options.IdleTimeout >= 0 ? options.IdleTimeout : door ? DefaultIdleSeconds : 0;

    // The line: from how the door was started, a drop file's socket only
    // where standard input is no line itself (a board that passes both
    // wants only standard input used).
    int socket = -1;
    char lineName[64] = "stdio";
    if (options.Socket >= 0) {
        if (!IsOpen(options.Socket)) Refuse("--socket %d: %s", options.Socket, std::strerror(EBADF));
        socket = options.Socket;
    } else if (options.Connect != nullptr) {
        socket = ConnectTo(options.Connect);
    } else if (bbs.SocketFromBbsDev) {
        if (!IsOpen(bbs.Socket)) Refuse("%s line 3: socket %d is not open", bbsPath, bbs.Socket);
        socket = bbs.Socket;
    } else if (drop.Socket >= 0 && InputIsDead()) {
        if (!IsOpen(drop.Socket)) Refuse("%s line 2: socket %d is not open", drop.Path, drop.Socket);
        socket = drop.Socket;
    }
    if (socket >= 0) std::snprintf(lineName, sizeof lineName, "socket:%d", socket);
    if (options.Telnet) std::snprintf(lineName + std::strlen(lineName), sizeof lineName - std::strlen(lineName), "+telnet");

    // A telnet service talks to the caller's own client: it is asked what
    // it takes, and the line outlasts the farewell a moment. Behind a board,
    // the board converts and shows what comes next.
    bool service = options.Telnet && options.DropFile == nullptr && (bbsPath == nullptr || *bbsPath == '\0');
    // Callers of a board expect CP437 in the 16 colours, whatever the
    // board's own locale says.
    OutputEncoding chosen = encoding.value_or(bbs.Utf8 == 1 ? OutputEncoding::Utf8 : OutputEncoding::Cp437);
    if (socket >= 0 || options.Telnet) {
        DoorLine line;
        if (socket >= 0) line.Input = line.Output = socket;
        line.Telnet = options.Telnet;
        // A caller whose client takes nothing for as long as the idle
        // time-out is as gone as one who types nothing.
        line.StallMs = static_cast<int>(idle * 1000);
        line.Encoding = chosen;
        line.AskEncoding = service && !encoding;
        line.LingerMs = options.LingerMs >= 0 ? options.LingerMs : service ? DefaultLingerMs : 0;
        if (bbs.Columns > 0) {
            line.Columns = bbs.Columns;
            line.Rows = bbs.Rows;
        }
        Chosen = OpenDoorDevice(line);
    } else {
        Chosen = OpenTerminalDevice(door ? std::optional<OutputEncoding>(chosen) : encoding);
        if (door) Chosen.Colours = ColourMode::Standard;
    }
    if (door) Chosen.TellsSmallWindow = true;
    if (LogFd >= 0) {
        PlainExit = Chosen.Exit;
        Chosen.Exit = ExitLogged;
    }
    SetupConsole(Chosen, argc, argv);

    // The time left: the smallest of the drop file's, BBSDEV.DRP's deadline
    // and --time-limit.
    int64_t limit = options.TimeLimit;
    auto take = [&limit](int64_t seconds) {
        if (seconds >= 0 && (limit < 0 || seconds < limit)) limit = seconds;
    };
    take(drop.SecondsLeft);
    if (bbs.LogoffAt >= 0) take(std::max<int64_t>(0, bbs.LogoffAt - time(nullptr)));
    StartedAt = Chosen.Now();
    StartDoorLimits(StartedAt, idle, limit);

    int columns = 80, rows = 25;
    Chosen.Size(&columns, &rows);
    int node = drop.Node >= 0 ? drop.Node : bbs.Node;
    char nodeText[16] = "none", limitText[32] = "none";
    if (node >= 0) std::snprintf(nodeText, sizeof nodeText, "%d", node);
    if (limit >= 0) std::snprintf(limitText, sizeof limitText, "%llds", static_cast<long long>(limit));
    LogLine("start node=%s line=%s encoding=%s size=%dx%d idle=%llds limit=%s", nodeText, lineName,
            Chosen.Encoding == OutputEncoding::Utf8 ? "utf8" : "cp437", columns, rows, static_cast<long long>(idle),
            limitText);
    // A telnet service's caller: what the client told and why the encoding.
    if (service) {
        const DoorClient& client = AskedClient();
        LogLine("client terminal=%s answer-column=%d encoding=%s by=%s",
                client.TerminalType[0] != '\0' ? client.TerminalType : "none", client.AnswerColumn,
                Chosen.Encoding == OutputEncoding::Utf8 ? "utf8" : "cp437", encoding ? "option" : client.ChosenBy);
    }
}

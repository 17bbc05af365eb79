#include "door/Door.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console/Console.h"
#include "console/PosixLine.h"
#include "console/TerminalDevice.h"
#include "door/DoorDevice.h"
#include "door/DoorStart.h"
#include "door/DropFile.h"
#include "door/Limits.h"
#include "door/RloginLine.h"
#include "door/SessionLog.h"

namespace {

Device Chosen;             // the device of the run
int LineOutput = STDOUT_FILENO;  // where the screen goes: drained before the end

// ---- The session log -------------------------------------------------------

int LogFd = -1;

// Without blocking: a FIFO nobody reads is an error, not a wait for ever.
// A symbolic link is refused (ELOOP), dangling or not: run as root, the
// door would otherwise append to, or create, whatever file it names.
// Returns the error, 0 when open.
int OpenLog(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0640);
    if (fd < 0) return errno;
    LogFd = AboveStandardStreams(fd);
    if (LogFd < 0) return errno;
    fcntl(LogFd, F_SETFL, fcntl(LogFd, F_GETFL) & ~O_NONBLOCK);
    LogOpened(path);
    // A run before this one was cut off in the middle of its line. The log
    // is open for writing only: its last byte is read through a second,
    // read-only opening of the same file, where that is allowed.
    struct stat log{}, seen{};
    int reader = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    char last = '\n';
    if (reader >= 0 && fstat(LogFd, &log) == 0 && fstat(reader, &seen) == 0 && S_ISREG(log.st_mode) &&
        log.st_dev == seen.st_dev && log.st_ino == seen.st_ino && log.st_size > 0 &&
        pread(reader, &last, 1, log.st_size - 1) == 1 && last != '\n')
        LogEndsMidLine();
    if (reader >= 0) close(reader);
    return 0;
}

// ---- The line ------------------------------------------------------------------

// Standard input is no line to the caller: closed, or /dev/null as one board
// leaves it when it hands over a socket.
bool InputIsDead() {
    struct stat input{}, null{};
    if (fstat(STDIN_FILENO, &input) != 0) return true;
    return S_ISCHR(input.st_mode) && stat("/dev/null", &null) == 0 && input.st_rdev == null.st_rdev;
}

const char* KindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a terminal or device";
    return "not a socket";
}

// The socket a number names must be an open, connected stream socket:
// anything else (standard output, the session log, a listening or UDP
// socket, a file) would take the screen somewhere the caller is not.
// source names where the number came from, for the one line of refusal.
void CheckSocket(int fd, const char* source) {
    struct stat status{};
    if (fcntl(fd, F_GETFD) < 0 || fstat(fd, &status) != 0) Refuse("%s is not open", source);
    if (fd == LogFd) Refuse("%s is the session log, not the caller's socket", source);
    if (!S_ISSOCK(status.st_mode)) Refuse("%s is not a socket but %s", source, KindOf(status.st_mode));
    int type = 0, listening = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        Refuse("%s is a %s socket, not a stream", source, type == SOCK_DGRAM ? "datagram (UDP)" : "non-stream");
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0)
        Refuse("%s is a listening socket, not a connection", source);
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        Refuse("%s is not connected (%s)", source, std::strerror(errno));
}

// The caller's address for the log, when the line is a socket.
void NotePeer(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) SetLogPeer(peer);
}

// --connect: the first of the host's addresses that answers in time.
int ConnectTo(const char* target, int64_t idleSeconds) {
    addrinfo* found = LookUpBoard(target);
    int64_t waitMs = ConnectWaitMs(idleSeconds);
    int64_t deadline = MonotonicMs() + waitMs;
    int error = ETIMEDOUT;
    for (addrinfo* a = found; a != nullptr && MonotonicMs() < deadline; a = a->ai_next) {
        int fd = AboveStandardStreams(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (fd < 0) {
            error = errno;
            continue;
        }
        int result = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS) {
            pollfd ready{fd, POLLOUT, 0};
            int events = 0;
            while ((events = poll(&ready, 1, PollTimeoutUntil(deadline))) < 0 && errno == EINTR) {}
            socklen_t size = sizeof result;
            if (events <= 0) result = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
        }
        if (result == 0) {
            freeaddrinfo(found);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        error = result;
        close(fd);
    }
    freeaddrinfo(found);
    if (error == ETIMEDOUT)
        Refuse("--connect %s: no answer within %lld s", target, static_cast<long long>((waitMs + 999) / 1000));
    Refuse("--connect %s: %s", target, std::strerror(error));
}

// ---- The end -------------------------------------------------------------------

// A board may stop reading the moment the door has exited (one relays a
// pseudo-terminal only until it sees the exit): the last output, the
// farewell and the resets of the terminal's modes, must have left first. A
// socket is drained until the kernel holds nothing unsent (for TCP: nothing
// unacknowledged); a serial terminal by tcdrain. A pseudo-terminal cannot
// tell whether the other side has read it, so the door lingers a moment.
constexpr int DrainMs = 2000;
constexpr int PtyLingerMs = 500;

void WaitUntilSent(int fd, int status) {
    struct stat line{};
    if (status == BreakExitStatus || fstat(fd, &line) != 0) return;  // a hung-up line takes nothing more
    int64_t deadline = MonotonicMs() + DrainMs;
    if (S_ISSOCK(line.st_mode)) {
#ifdef TIOCOUTQ
        // On a socket TIOCOUTQ is SIOCOUTQ: the bytes not yet sent.
        int queued = 0;
        while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && MonotonicMs() < deadline) poll(nullptr, 0, 5);
#endif
    } else if (isatty(fd)) {
        char name[64] = "";
        bool pseudo = ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0;
        if (pseudo) poll(nullptr, 0, PtyLingerMs);
        else tcdrain(fd);
    }
}

}  // namespace

// ---- What the shared steps (door/DoorStart.h) ask of Linux ---------------------

const char* AppendToLog(const char* line, std::size_t size) {
    ssize_t written = write(LogFd, line, size);
    if (written == static_cast<ssize_t>(size)) return nullptr;
    return written < 0 ? std::strerror(errno) : LogLineCutShort;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

int CheckLineSocket(int handle, const char* source) {
    CheckSocket(handle, source);
    return handle;
}

int ConnectToBoard(const char* target, int64_t idleSeconds) { return ConnectTo(target, idleSeconds); }

void DrainLine(int status) { WaitUntilSent(LineOutput, status); }

void StartConsole(const DoorOptions& options, std::optional<OutputEncoding> encoding, int argc,
                  const char* const* argv) {
    // Standard input is judged before the program opens anything of its
    // own, and all it opens goes above descriptor 2.
    bool inputDead = InputIsDead();
    if (options.Log != nullptr) {
        int error = OpenLog(options.Log);
        if (error == ENXIO) Refuse("--log %s: a FIFO that nobody reads", options.Log);
        if (error == ELOOP) Refuse("--log %s: a symbolic link; name the file itself", options.Log);
        if (error != 0) Refuse("--log %s: %s", options.Log, std::strerror(error));
    }

    DoorInfo drop, bbs;
    const char* bbsPath = nullptr;
    bool door = ReadDoorFiles(options, drop, bbs, bbsPath);

    int64_t idle = options.IdleTimeout >= 0 ? options.IdleTimeout : door ? DefaultIdleSeconds : 0;

    DoorSocket caller = ChooseSocket(options, drop, bbs, bbsPath, inputDead, idle);
    int socket = caller.Own;
    NotePeer(socket >= 0 ? socket : STDIN_FILENO);
    LineOutput = socket >= 0 ? socket : STDOUT_FILENO;
    RloginStart rlogin{};
    if (options.Rlogin) rlogin = StartRloginLine(socket >= 0 ? socket : STDIN_FILENO, LineOutput, ConnectWaitMs(idle));
    // An RLogin client's BBS terminal type is answer enough.
    bool bbsTerminal = options.Rlogin && IsBbsTerminalType(rlogin.Terminal.Type);

    // A telnet service talks to the caller's own client: it is asked what
    // it takes. Behind a board, the board converts.
    bool service = (options.Telnet || options.Rlogin) && options.DropFile == nullptr &&
                   (bbsPath == nullptr || *bbsPath == '\0');
    // Callers of a board expect CP437 in the 16 colours, whatever the
    // board's own locale says. A caller from afar (--remote) is asked, as
    // the terminal device asks any terminal whose locale does not say.
    OutputEncoding chosen = encoding.value_or(bbs.Utf8 == 1 ? OutputEncoding::Utf8 : OutputEncoding::Cp437);
    if (socket >= 0 || options.Telnet || options.Rlogin) {
        DoorLine line = LineFor(caller, options, bbs, idle, chosen);
        line.AskEncoding = service && !encoding && !bbsTerminal;
        line.TerminalType = rlogin.Terminal.Type;
        Chosen = OpenDoorDevice(line);
    } else {
        Chosen = OpenTerminalDevice(door && !options.Remote ? std::optional<OutputEncoding>(chosen) : encoding);
        if (door) Chosen.Colours = ColourMode::Standard;
    }
    if (door) Chosen.TellsSmallWindow = true;
    Chosen.EndHoldMs = EndHoldMsFor(options, door);
    if (door || LogFd >= 0) EndRunWithLogLine(Chosen);
    SetupConsole(Chosen, argc, argv);

    StartLimitsAndLog(Chosen, options, drop, bbs, idle, caller.Name);
    // A telnet service's caller: what the client told and why the encoding.
    if (service) {
        const DoorClient& client = AskedClient();
        char type[CallerTextMax + 1];
        CleanCallerText(client.TerminalType[0] != '\0' ? client.TerminalType : "none", type);
        char dropped[40] = "";
        if (client.Dropped > 0)
            std::snprintf(dropped, sizeof dropped, " dropped=%lld", static_cast<long long>(client.Dropped));
        LogLine("client terminal=%s answer-column=%d encoding=%s by=%s%s", type, client.AnswerColumn,
                Chosen.Encoding == OutputEncoding::Utf8 ? "utf8" : "cp437", encoding ? "option" : bbsTerminal ? "terminal-type" : client.ChosenBy,
                dropped);
    }
    if (options.Rlogin) LogRloginCaller(rlogin);
}

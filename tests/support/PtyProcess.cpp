/*
 * Starts a child on the slave side of a new pseudo-terminal and follows it from the master side.
 * StartInPty fills a PtyProcess, and the waiting functions then share its state: ReadSome appends
 * to Output, and Reap or WaitForStop records the end in Ended and WaitStatus. Nothing is read in
 * the background, so the waits for text, exit or stop poll in short slices, reading output between
 * looks at the child. The parent keeps its own slave open, so the end of the child is learnt from
 * waitpid and not from the master.
 */
#include "support/PtyProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Never negative, because poll takes a negative timeout as no limit.
int LeftMs(int64_t deadline) {
    int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what the master has, waiting up to waitMs for the first byte; true
// when something came.
bool ReadSome(PtyProcess& run, int waitMs) {
    if (run.Master < 0) return false;
    pollfd in{run.Master, POLLIN, 0};
    // A hang-up with nothing left to read wakes poll without POLLIN and counts as nothing.
    if (poll(&in, 1, waitMs) <= 0 || (in.revents & POLLIN) == 0) return false;
    char bytes[4096];
    bool any = false;
    for (;;) {
        ssize_t n = read(run.Master, bytes, sizeof bytes);
        if (n <= 0) break;  // EAGAIN: all read; EIO: nobody holds the terminal any more
        run.Output.append(bytes, static_cast<std::size_t>(n));
        any = true;
    }
    return any;
}

bool Reap(PtyProcess& run, int options) {
    // A child can be reaped only once, so after the end the saved status stands and waitpid is not
    // called again.
    if (run.Ended) return true;
    int status = 0;
    pid_t got = waitpid(run.Pid, &status, options);
    if (got != run.Pid) return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
        run.Ended = true;
        run.WaitStatus = status;
    }
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeProgram(const PtyOptions& options, int slave, char* const* argv, char* const* envp) {
    // TIOCSCTTY works only for a session leader without a controlling terminal, so setsid has to
    // come first.
    if (options.OwnSession) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
    } else {
        setpgid(0, 0);
    }
    int input = options.Input >= 0 ? options.Input : slave;
    int output = options.Output >= 0 ? options.Output : slave;
    int error = options.Error >= 0 ? options.Error : slave;
    // Through spare descriptors first, so that no dup2 overwrites a source.
    int spareIn = fcntl(input, F_DUPFD, 10), spareOut = fcntl(output, F_DUPFD, 10),
        spareError = fcntl(error, F_DUPFD, 10);
    dup2(spareIn, STDIN_FILENO);
    dup2(spareOut, STDOUT_FILENO);
    dup2(spareError, STDERR_FILENO);
    if (options.CloseInput) close(STDIN_FILENO);
    // With Keep 5 this closes 3 to 4 and everything from 6 up, spares included; with Keep 3 the
    // first range runs from 3 to 2, which close_range refuses, and nothing is lost. Clearing the
    // descriptor's flags then lets Keep survive execve.
    if (options.Keep > STDERR_FILENO) {
        close_range(3, static_cast<unsigned>(options.Keep) - 1, 0);
        close_range(static_cast<unsigned>(options.Keep) + 1, ~0U, 0);
        fcntl(options.Keep, F_SETFD, 0);
    } else {
        close_range(3, ~0U, 0);
    }

    // A clean start: default actions, nothing blocked, and no core file
    // from the fatal-signal tests.
    for (int number = 1; number < NSIG; ++number) std::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    execve(argv[0], argv, envp);
    // _exit skips the exit handlers and stdio buffers copied from the test by fork.
    _exit(127);
}

}  // namespace

std::vector<std::string> TerminalEnvironment(std::string_view locale) {
    std::vector<std::string> environment = {"TERM=xterm-256color", "LC_ALL=" + std::string(locale)};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return environment;
}

PtyProcess::~PtyProcess() {
    // The blocking Reap after SIGKILL leaves no zombie behind.
    if (Pid > 0 && !Ended) {
        kill(Pid, SIGKILL);
        Reap(*this, 0);
    }
    CloseFd(Master);
    CloseFd(Slave);
}

bool StartInPty(PtyProcess& run, const PtyOptions& options) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.Columns);
    size.ws_row = static_cast<unsigned short>(options.Rows);
    if (openpty(&run.Master, &run.Slave, nullptr, nullptr, &size) != 0) return false;
    // The child's standard descriptors are dup2 copies, which do not carry this flag. A master
    // that leaked into another program would keep HangUp from hanging up the terminal.
    fcntl(run.Master, F_SETFD, FD_CLOEXEC);
    fcntl(run.Slave, F_SETFD, FD_CLOEXEC);
    // ReadSome reads until nothing is left, which on a blocking master would hang.
    fcntl(run.Master, F_SETFL, fcntl(run.Master, F_GETFL) | O_NONBLOCK);
    // Saved before fork, while the program cannot yet have changed anything.
    if (tcgetattr(run.Slave, &run.Before) != 0) return false;

    // Everything the child needs is built before fork: it allocates nothing.
    std::vector<std::string> arguments = {options.Program};
    arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.Environment;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    run.Pid = fork();
    if (run.Pid < 0) return false;
    if (run.Pid == 0) BecomeProgram(options, run.Slave, argv.data(), envp.data());
    return true;
}

bool ReadUntil(PtyProcess& run, std::string_view text, int timeoutMs, std::size_t from) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // The whole Output from that offset is searched each time, so text split between two reads
        // is found, and so is text read earlier.
        if (run.Output.find(text, from) != std::string::npos) return true;
        // After the end, reading goes on until a read brings nothing, so late bytes are still
        // searched.
        if (run.Ended && !ReadSome(run, 0)) return run.Output.find(text, from) != std::string::npos;
        int left = LeftMs(deadline);
        if (left == 0) {
            ReadSome(run, 0);
            return run.Output.find(text, from) != std::string::npos;
        }
        // At most 20 ms per slice, so that a program that ends silently is noticed soon.
        ReadSome(run, left < 20 ? left : 20);
        Reap(run, WNOHANG);
    }
}

void ReadFor(PtyProcess& run, int milliseconds) {
    int64_t deadline = NowMs() + milliseconds;
    while (LeftMs(deadline) > 0) ReadSome(run, LeftMs(deadline));
}

void TypeKeys(PtyProcess& run, std::string_view bytes) {
    // A write may take only part of the bytes; the rest goes round again. An error other than
    // EINTR or EAGAIN drops what is left.
    while (!bytes.empty()) {
        ssize_t n = write(run.Master, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return;
            ReadSome(run, 10);  // a full terminal: let the program's output move on
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void SendSignal(PtyProcess& run, int signal) { kill(run.Pid, signal); }

void ResizePty(PtyProcess& run, int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(run.Master, TIOCSWINSZ, &size);
}

void HangUp(PtyProcess& run) {
    // Output still waiting is lost once the master closes, so it is read first. Both descriptors
    // become -1, so the destructor does not close them again.
    ReadSome(run, 0);
    CloseFd(run.Master);
    CloseFd(run.Slave);
}

bool WaitForExit(PtyProcess& run, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    while (!run.Ended) {
        Reap(run, WNOHANG);
        if (run.Ended) break;
        int left = LeftMs(deadline);
        if (left == 0) return false;
        ReadSome(run, left < 10 ? left : 10);
    }
    // The last bytes may still be on their way through the terminal.
    while (ReadSome(run, 30)) {}
    return true;
}

bool WaitForStop(PtyProcess& run, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        // WUNTRACED makes waitpid report stops too. An end seen here is recorded as in Reap,
        // because the status cannot be fetched a second time.
        pid_t got = waitpid(run.Pid, &status, WNOHANG | WUNTRACED);
        if (got == run.Pid) {
            if (WIFSTOPPED(status)) return true;
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                run.Ended = true;
                run.WaitStatus = status;
                return false;
            }
        }
        int left = LeftMs(deadline);
        if (left == 0) return false;
        ReadSome(run, left < 10 ? left : 10);
    }
}

int ExitCode(const PtyProcess& run) {
    // Before the end WaitStatus is 0, which WIFEXITED would take for a clean exit with status 0.
    return run.Ended && WIFEXITED(run.WaitStatus) ? WEXITSTATUS(run.WaitStatus) : -1;
}

int DeathSignal(const PtyProcess& run) {
    return run.Ended && WIFSIGNALED(run.WaitStatus) ? WTERMSIG(run.WaitStatus) : 0;
}

termios PtySettings(const PtyProcess& run) {
    termios settings{};
    tcgetattr(run.Slave, &settings);
    return settings;
}

std::string SettingsDifference(const termios& expected, const termios& actual) {
    std::string difference;
    auto flags = [&](const char* name, tcflag_t want, tcflag_t got) {
        if (want != got)
            difference += std::string(name) + " " + std::to_string(want) + " != " + std::to_string(got) + "; ";
    };
    flags("c_iflag", expected.c_iflag, actual.c_iflag);
    flags("c_oflag", expected.c_oflag, actual.c_oflag);
    flags("c_cflag", expected.c_cflag, actual.c_cflag);
    flags("c_lflag", expected.c_lflag, actual.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        if (expected.c_cc[i] != actual.c_cc[i])
            difference += "c_cc[" + std::to_string(i) + "] " + std::to_string(expected.c_cc[i]) +
                          " != " + std::to_string(actual.c_cc[i]) + "; ";
    if (cfgetispeed(&expected) != cfgetispeed(&actual) || cfgetospeed(&expected) != cfgetospeed(&actual))
        difference += "speed; ";
    return difference;
}

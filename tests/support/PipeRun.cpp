/*
 * Starts the program with three pipes, collects its output and error until both end or the
 * deadline passes, then reaps it. The input is written and its pipe closed before fork, and what
 * is left of it is read only after the program has gone. A setup step that fails returns the
 * default result with Status -1.
 */
#include "support/PipeRun.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Everything readable now from a non-blocking descriptor; false at its end.
bool Drain(int fd, std::string& into) {
    char bytes[65536];
    for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0) {
            into.append(bytes, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0;  // EAGAIN: more may come; 0: the end
    }
}

}  // namespace

PipeRun RunWithPipes(const std::vector<std::string>& arguments, const PipeRunOptions& options) {
    PipeRun run;
    int in[2], out[2], error[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) return run;
    // The input is in the pipe before the program starts, and small enough
    // for it; the test keeps a reading end to see what is left.
    if (write(in[1], options.Input.data(), options.Input.size()) != static_cast<ssize_t>(options.Input.size())) return run;
    // With the last writing end closed, the program meets end of file after Input instead of
    // waiting for more.
    close(in[1]);

    std::vector<std::string> argvText{TARIFEX_BINARY};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.Environment;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);

    const int file = options.OutputFile != nullptr ? open(options.OutputFile, O_WRONLY | O_CLOEXEC) : -1;
    if (options.OutputFile != nullptr && file < 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        dup2(in[0], STDIN_FILENO);
        dup2(file >= 0 ? file : out[1], STDOUT_FILENO);
        dup2(error[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a writing end, read would never return 0 and the loop would run to the
    // deadline.
    close(out[1]);
    close(error[1]);
    if (file >= 0) close(file);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(error[0], F_SETFL, O_NONBLOCK);
    const int64_t deadline = NowMs() + options.TimeoutMs;
    bool outOpen = true, errorOpen = true;
    while ((outOpen || errorOpen) && NowMs() < deadline) {
        // poll skips an entry whose descriptor is -1, so a pipe that has ended no longer wakes it.
        pollfd ready[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errorOpen ? error[0] : -1, POLLIN, 0}};
        poll(ready, 2, static_cast<int>(deadline - NowMs()));
        if (outOpen) outOpen = Drain(out[0], run.Output);
        if (errorOpen) errorOpen = Drain(error[0], run.Error);
    }
    // Without the kill, the waitpid below could block on a program that runs past the deadline.
    if (outOpen || errorOpen) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // This flag is shared with the program's standard input, so it is set only after the program
    // has ended.
    fcntl(in[0], F_SETFL, O_NONBLOCK);
    Drain(in[0], run.InputLeft);
    close(in[0]);
    close(out[0]);
    close(error[0]);
    return run;
}

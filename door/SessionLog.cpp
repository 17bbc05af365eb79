/*
 * Writes the session log's lines and ends runs that cannot start. LogLine does the work: it puts
 * time, process, node and peer before the text and hands the finished line to the platform's
 * AppendToLog; until LogOpened has been called it does nothing. The node and peer are kept in
 * file-level state, so they appear only on lines written after they are set. The refusals all end
 * in RefuseText, which logs, prints to standard error and exits, so LookUpBoard returns only with
 * addresses found.
 */
#include "door/SessionLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include "windows/Winsock.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "console/Console.h"
#include "door/Limits.h"

namespace {

const char* LogPath;       // set once the log is open
bool LogFailed;            // a write failed: warned once on standard error
int LogNode = -1;          // the node and the caller's address, on every line once known
char LogPeer[80];
bool LogMidLine;           // the last line went out cut short: a newline comes first

const char* ReasonFor(int status) {
    switch (status) {
        case 0: return "farewell";
        case IdleExitStatus: return "idle";
        case TimeUpExitStatus: return "time-up";
        case BreakExitStatus: return "hang-up-or-break";
        default: return "error";
    }
}

constexpr int64_t ConnectMs = 10000;

const char* LookUpError(int status) {
#ifdef _WIN32
    return gai_strerrorA(status);  // the narrow text, whatever UNICODE says
#else
    return gai_strerror(status);
#endif
}

}  // namespace

// Keeps the pointer, not a copy: the path must stay valid as long as lines are logged.
void LogOpened(const char* path) { LogPath = path; }

void LogEndsMidLine() { LogMidLine = true; }

void CleanCallerText(const char* text, char* out) {
    constexpr char Kept[] = ".-_+:,@/=";
    int n = 0;
    for (; n < CallerTextMax && text[n] != '\0'; ++n) {
        char c = text[n];
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The loop ends at the NUL, so strchr is never asked for it; it would find the terminator
        // of Kept and report a match.
        out[n] = plain || std::strchr(Kept, c) != nullptr ? c : '_';
    }
    out[n] = '\0';
}

void SetLogNode(int node) { LogNode = node; }

void SetLogPeer(const sockaddr_storage& peer) {
    char address[INET6_ADDRSTRLEN] = "", host[CallerTextMax + 1] = "";
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &v4->sin_addr, address, sizeof address);
        // The address is cleaned before the brackets are added, because cleaning would turn them
        // into '_'; the colons of an IPv6 address are kept.
        CleanCallerText(address, host);
        std::snprintf(LogPeer, sizeof LogPeer, "%s:%u", host, ntohs(v4->sin_port));
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &v6->sin6_addr, address, sizeof address);
        CleanCallerText(address, host);
        std::snprintf(LogPeer, sizeof LogPeer, "[%s]:%u", host, ntohs(v6->sin6_port));
    } else if (peer.ss_family == AF_UNIX) {
        // A peer of another family leaves LogPeer as it was.
        std::snprintf(LogPeer, sizeof LogPeer, "unix");
    }
}

void LogLine(const char* format, ...) {
    if (LogPath == nullptr) return;
    char line[768];
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    // After a line cut short, in the same write: the next line is whole.
    std::size_t used = LogMidLine ? 1 : 0;
    // Written in either case: without a cut line used is 0 and the time stamp overwrites it.
    line[0] = '\n';
    used += std::strftime(line + used, sizeof line - used, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    char node[16] = "none";
    if (LogNode >= 0) std::snprintf(node, sizeof node, "%d", LogNode);
    int n = std::snprintf(line + used, sizeof line - used, "pid=%lu node=%s%s%s ", ProcessId(), node,
                          LogPeer[0] != '\0' ? " peer=" : "", LogPeer);
    used += static_cast<std::size_t>(std::max(n, 0));
    va_list arguments;
    va_start(arguments, format);
    // One byte less than the room left is offered, which keeps a place for the newline.
    n = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    va_end(arguments);
    if (n < 0) return;
    // vsnprintf returns the length the text wanted, not what it wrote. For a text of 1000
    // characters used is brought back to 766, where the newline goes, and the line is 767 bytes
    // long.
    used = std::min(used + static_cast<std::size_t>(n), sizeof line - 2);
    line[used++] = '\n';
    const char* failure = AppendToLog(line, used);
    if (failure == nullptr) LogMidLine = false;
    else if (failure == LogLineCutShort) LogMidLine = true;
    if (failure != nullptr && !LogFailed) {
        LogFailed = true;
        std::fprintf(stderr, "tarifex: --log %s: %s; session lines are lost\n", LogPath, failure);
    }
}

void LogEnd(int status, int64_t seconds, int columns, int rows) {
    char size[32] = "";
    if (columns > 0) std::snprintf(size, sizeof size, " size=%dx%d", columns, rows);
    LogLine("end reason=%s status=%d length=%llds%s", ReasonFor(status), status, static_cast<long long>(seconds), size);
}

[[noreturn]] void RefuseText(const char* text) {
    // The text goes in as an argument, never as the format, so a percent sign in it does no harm.
    LogLine("refused %s", text);
    std::fprintf(stderr, "tarifex: %s\n", text);
    std::exit(CannotStartExitStatus);
}

[[noreturn]] void Refuse(const char* format, ...) {
    char text[600];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    RefuseText(text);
}

[[noreturn]] void RefuseWith(const DropFileError& error) {
    // The 9 characters of the prefix, without the NUL that sizeof counts. RefuseText adds the
    // prefix itself, so one already there is skipped.
    constexpr std::size_t Prefix = sizeof "tarifex: " - 1;
    RefuseText(std::strncmp(error.Text, "tarifex: ", Prefix) == 0 ? error.Text + Prefix : error.Text);
}

addrinfo* LookUpBoard(const char* target) {
    char host[256];
    // The last colon separates the port, since an IPv6 host has colons of its own. In "[::1]:2323"
    // it is at index 5, and dropping the brackets leaves the 3 characters "::1".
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
    // The family stays unspecified, so both IPv4 and IPv6 addresses may come back; the socket type
    // keeps each address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int status = getaddrinfo(host, colon + 1, &hints, &found); status != 0)
        Refuse("--connect %s: %s", target, LookUpError(status));
    return found;
}

int64_t ConnectWaitMs(int64_t idleSeconds) {
    // An idle time-out of 4 s gives 4000 ms, one of 60 s the full 10000; 0 means no time-out and
    // must not become a wait of 0.
    return idleSeconds > 0 ? std::min(ConnectMs, idleSeconds * 1000) : ConnectMs;
}

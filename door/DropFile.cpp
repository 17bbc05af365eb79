#include "door/DropFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/PosixLine.h"
#include "door/SessionLog.h"

namespace {

// The name after the last directory separator: '/', and on Windows '\' too.
const char* BaseName(const char* path) {
#ifdef _WIN32
    constexpr const char* Separators = "/\\";
#else
    constexpr const char* Separators = "/";
#endif
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (std::strchr(Separators, *c) != nullptr) base = c + 1;
    return base;
}

// ---- Lines -----------------------------------------------------------------

constexpr int MaxLines = 64;  // more than any format has; the rest is not looked at

struct Lines {
    const char* Start[MaxLines];
    int Length[MaxLines];
    int Count;
};

struct Text {
    const char* Chars;
    int Length;
};

void Fail(DropFileError& error, const char* name, int line, const char* format, ...) {
    int used = line > 0 ? std::snprintf(error.Text, sizeof error.Text, "tarifex: %s line %d: ", name, line)
                        : std::snprintf(error.Text, sizeof error.Text, "tarifex: %s: ", name);
    if (used < 0 || used >= static_cast<int>(sizeof error.Text)) return;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error.Text + used, sizeof error.Text - static_cast<std::size_t>(used), format, arguments);
    va_end(arguments);
}

// Splits at LF, each line without its CR. A byte 0x1A (a DOS end of file)
// ends the text. Other bytes are not judged here: a field the program never
// reads may hold anything (a NUL or ESC in a caller's name), and every field
// it reads is checked by its own rule.
void SplitLines(const uint8_t* bytes, std::size_t length, Lines& lines) {
    lines.Count = 0;
    const void* eof = std::memchr(bytes, 0x1A, length);
    if (eof != nullptr) length = static_cast<std::size_t>(static_cast<const uint8_t*>(eof) - bytes);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length && lines.Count < MaxLines; ++i) {
        if (i < length && bytes[i] != '\n') continue;
        if (i == length && start == length) break;  // the last line ended with its LF
        std::size_t end = i;
        while (end > start && bytes[end - 1] == '\r') --end;
        lines.Start[lines.Count] = reinterpret_cast<const char*>(bytes + start);
        lines.Length[lines.Count] = static_cast<int>(end - start);
        ++lines.Count;
        start = i + 1;
    }
}

// Line n (1-based) without its outer blanks.
Text LineAt(const Lines& lines, int n) {
    const char* chars = lines.Start[n - 1];
    int length = lines.Length[n - 1];
    while (length > 0 && (*chars == ' ' || *chars == '\t')) { ++chars; --length; }
    while (length > 0 && (chars[length - 1] == ' ' || chars[length - 1] == '\t')) --length;
    return {chars, length};
}

bool HasLines(const Lines& lines, int needed, const char* name, DropFileError& error) {
    if (lines.Count >= needed) return true;
    Fail(error, name, lines.Count + 1, "missing (the file has %d lines, at least %d are needed)", lines.Count, needed);
    return false;
}

bool Equals(Text text, const char* word) {
    return static_cast<int>(std::strlen(word)) == text.Length && strncasecmp(text.Chars, word, text.Length) == 0;
}

// A decimal number from 0 to max, digits only.
bool ReadNumber(Text text, int64_t max, int64_t& value) {
    if (text.Length == 0 || text.Length > 18) return false;
    value = 0;
    for (int i = 0; i < text.Length; ++i) {
        if (text.Chars[i] < '0' || text.Chars[i] > '9') return false;
        value = value * 10 + (text.Chars[i] - '0');
    }
    return value <= max;
}

bool NumberField(const Lines& lines, int n, int64_t min, int64_t max, const char* what, const char* name,
                 int64_t& value, DropFileError& error) {
    if (ReadNumber(LineAt(lines, n), max, value) && value >= min) return true;
    Fail(error, name, n, "%s is not a number from %lld to %lld", what, static_cast<long long>(min),
         static_cast<long long>(max));
    return false;
}

// "COMn" or "COMn:", n from 0 (local).
bool ComPortField(const Lines& lines, int n, bool colon, const char* name, DropFileError& error) {
    Text text = LineAt(lines, n);
    if (colon && text.Length > 0 && text.Chars[text.Length - 1] == ':') --text.Length;
    int64_t port = 0;
    if (text.Length > 3 && strncasecmp(text.Chars, "COM", 3) == 0 &&
        ReadNumber({text.Chars + 3, text.Length - 3}, 255, port))
        return true;
    Fail(error, name, n, colon ? "the port is not COMn: (COM0: local)" : "the port is not COMn (COM0 local)");
    return false;
}

constexpr int64_t MaxSeconds = 31LL * 24 * 3600;  // a month: more than any call

// ---- The formats -----------------------------------------------------------

// WWIV writes the time left of DOOR32.SYS in seconds, every other system in
// minutes; its line 4 is "WWIV" and its version.
bool WrittenByWwiv(Text bbs) {
    return bbs.Length >= 4 && strncasecmp(bbs.Chars, "WWIV", 4) == 0 && (bbs.Length == 4 || bbs.Chars[4] == ' ');
}

// DOOR32.SYS: 1 comm type, 2 handle, 4 the system's name, 9 minutes left,
// 11 node. A comm type 2 with a negative handle (-1: "no socket", as some
// systems write it for a door on standard input) names no socket.
bool ParseDoor32(const char* name, const Lines& lines, DoorInfo& info, DropFileError& error) {
    if (!HasLines(lines, 11, name, error)) return false;
    int64_t comm = 0, handle = -1, left = 0, node = 0;
    if (!NumberField(lines, 1, 0, 2, "the comm type", name, comm, error)) return false;
    Text handleText = LineAt(lines, 2);
    bool negative = handleText.Length > 1 && handleText.Chars[0] == '-' &&
                    ReadNumber({handleText.Chars + 1, handleText.Length - 1}, INT32_MAX, handle);
    if (negative) handle = -1;
    else if (comm == 2 && !NumberField(lines, 2, 0, 1 << 20, "the socket handle", name, handle, error)) return false;
    bool seconds = WrittenByWwiv(LineAt(lines, 4));
    if (!NumberField(lines, 9, 0, seconds ? MaxSeconds : MaxSeconds / 60,
                     seconds ? "the seconds left (WWIV)" : "the minutes left", name, left, error))
        return false;
    if (!NumberField(lines, 11, 0, 65535, "the node", name, node, error)) return false;
    info.Socket = comm == 2 ? static_cast<int>(handle) : -1;
    info.SecondsLeft = seconds ? left : left * 60;
    info.LeftInMinutes = !seconds;
    info.Node = static_cast<int>(node);
    return true;
}

// DOOR.SYS: 1 COMn:, 4 node, 14 password (never looked at), 18 seconds left.
bool ParseDoorSys(const char* name, const Lines& lines, DoorInfo& info, DropFileError& error) {
    if (!HasLines(lines, 18, name, error)) return false;
    int64_t node = 0, left = 0;
    if (!ComPortField(lines, 1, true, name, error)) return false;
    if (!NumberField(lines, 4, 0, 65535, "the node", name, node, error)) return false;
    if (!NumberField(lines, 18, 0, MaxSeconds, "the seconds left", name, left, error)) return false;
    info.Node = static_cast<int>(node);
    info.SecondsLeft = left;
    return true;
}

// DORINFOx.DEF: 4 COMn, 12 minutes left; the node
// is the x of the name: 1 to 9, 0 for node 10, then a for 11, b for 12 ...
bool ParseDorInfo(const char* name, const Lines& lines, DoorInfo& info, DropFileError& error) {
    if (!HasLines(lines, 12, name, error)) return false;
    int64_t left = 0;
    if (!ComPortField(lines, 4, false, name, error)) return false;
    if (!NumberField(lines, 12, 0, MaxSeconds / 60, "the minutes left", name, left, error)) return false;
    info.SecondsLeft = left * 60;
    info.LeftInMinutes = true;
    const char* base = BaseName(name);
    if (strncasecmp(base, "DORINFO", 7) == 0) {
        const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(base[7])));
        if (x >= '1' && x <= '9') info.Node = x - '0';
        else if (x == '0') info.Node = 10;
        else if (x >= 'a' && x <= 'z') info.Node = 11 + (x - 'a');
    }
    return true;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970.
bool ReadUtcTime(Text text, int64_t& seconds) {
    if (text.Length != 20) return false;
    const char* s = text.Chars;
    constexpr char Shape[] = "dddd-dd-ddTdd:dd:ddZ";
    for (int i = 0; i < 20; ++i) {
        bool digit = s[i] >= '0' && s[i] <= '9';
        if (Shape[i] == 'd' ? !digit : s[i] != Shape[i]) return false;
    }
    auto number = [s](int at, int digits) {
        int value = 0;
        for (int i = 0; i < digits; ++i) value = value * 10 + (s[at + i] - '0');
        return value;
    };
    tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    parts.tm_sec = number(17, 2);
    // A real moment of this century or the next: no 31 February, no year 9999.
    int year = number(0, 4);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int DaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || year > 2199 || parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 ||
        parts.tm_mday > DaysIn[parts.tm_mon] + (parts.tm_mon == 1 && leap ? 1 : 0) || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 60)
        return false;
    seconds = timegm(&parts);
    return true;
}

// BBSDEV.DRP: 2 comm type, 3 its parameter, 6-7 columns and
// rows, 11 logoff deadline, 12 character set.
bool ParseBbsDev(const char* name, const Lines& lines, DoorInfo& info, DropFileError& error) {
    if (!HasLines(lines, 12, name, error)) return false;
    Text comm = LineAt(lines, 2);
    if (comm.Length == 0) {
        Fail(error, name, 2, "the comm type is empty");
        return false;
    }
    int64_t socket = -1, columns = 0, rows = 0, logoff = -1;
    if (Equals(comm, "socket") && !NumberField(lines, 3, 0, 1 << 20, "the socket", name, socket, error)) return false;
    if (!NumberField(lines, 6, 1, 9999, "the columns", name, columns, error)) return false;
    if (!NumberField(lines, 7, 1, 9999, "the rows", name, rows, error)) return false;
    Text deadline = LineAt(lines, 11);
    if (deadline.Length > 0 && !ReadUtcTime(deadline, logoff)) {
        Fail(error, name, 11, "the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from 1970 to 2199");
        return false;
    }
    Text charset = LineAt(lines, 12);
    if (charset.Length == 0) {
        Fail(error, name, 12, "the character set is empty");
        return false;
    }
    info.Socket = static_cast<int>(socket);
    info.SocketFromBbsDev = socket >= 0;
    info.Columns = static_cast<int>(columns);
    info.Rows = static_cast<int>(rows);
    info.LogoffAt = logoff;
    info.Utf8 = Equals(charset, "UTF-8") || Equals(charset, "UTF8") ? 1 : 0;
    return true;
}

// ---- Files -----------------------------------------------------------------

uint8_t FileBytes[64 * 1024];

// When the file was last written, in ms since 1970. Where the time has
// whole seconds only, the end of that second: the time since is never
// more than the real one.
int64_t ModifiedAtMs(const struct stat& info) {
#ifdef __linux__
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
#else
    return static_cast<int64_t>(info.st_mtime) * 1000 + 999;
#endif
}

}  // namespace

int64_t WallClockMs() {
#ifdef __linux__
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#else
    return static_cast<int64_t>(time(nullptr)) * 1000;
#endif
}

namespace {

bool ReadWholeFile(const char* path, std::size_t& length, int64_t& writtenAtMs, DropFileError& error) {
    int fd = AboveStandardStreams(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd < 0) {
        Fail(error, path, 0, "%s", std::strerror(errno));
        return false;
    }
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        Fail(error, path, 0, "not a regular file");
        return false;
    }
    writtenAtMs = ModifiedAtMs(info);
    length = 0;
    for (;;) {
        ssize_t n = read(fd, FileBytes + length, sizeof FileBytes - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            close(fd);
            Fail(error, path, 0, "%s", std::strerror(saved));
            return false;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
        if (length == sizeof FileBytes) {
            close(fd);
            Fail(error, path, 0, "too large for a drop file");
            return false;
        }
    }
    close(fd);
    return true;
}

bool FormatOfName(const char* path, DropFormat& format) {
    const char* base = BaseName(path);
    std::size_t length = std::strlen(base);
    if (strcasecmp(base, "DOOR32.SYS") == 0) format = DropFormat::Door32;
    else if (strcasecmp(base, "DOOR.SYS") == 0) format = DropFormat::DoorSys;
    else if (strcasecmp(base, "BBSDEV.DRP") == 0) format = DropFormat::BbsDev;
    else if (length == 12 && strncasecmp(base, "DORINFO", 7) == 0 && strcasecmp(base + 8, ".DEF") == 0)
        format = DropFormat::DorInfo;
    else return false;
    return true;
}

char FoundPath[4096];

// The drop file in a directory, by the order of the formats. Two names of
// one file that differ only in case are refused: which one a board wrote
// last cannot be told, and directory order would pick one by chance.
bool FindInDirectory(const char* directory, DropFileError& error) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) {
        Fail(error, directory, 0, "%s", std::strerror(errno));
        return false;
    }
    char best[256] = {}, twin[256] = {};
    int bestRank = 99;
    while (dirent* entry = readdir(listing)) {
        DropFormat format{};
        if (!FormatOfName(entry->d_name, format) || format == DropFormat::BbsDev) continue;
        int rank = static_cast<int>(format);
        int order = rank == bestRank ? strcasecmp(entry->d_name, best) : 0;
        if (rank == bestRank && order == 0) {
            std::snprintf(twin, sizeof twin, "%s", entry->d_name);
        } else if (rank < bestRank || (rank == bestRank && order < 0)) {  // of several DORINFOx.DEF the lowest x
            bestRank = rank;
            std::snprintf(best, sizeof best, "%s", entry->d_name);
            twin[0] = '\0';
        }
    }
    closedir(listing);
    if (bestRank == 99) {
        Fail(error, directory, 0, "no DOOR32.SYS, DOOR.SYS or DORINFOx.DEF in this directory");
        return false;
    }
    if (twin[0] != '\0') {
        const char* first = std::strcmp(best, twin) < 0 ? best : twin;
        char shownFirst[CallerTextMax + 1], shownSecond[CallerTextMax + 1];
        CleanCallerText(first, shownFirst);
        CleanCallerText(first == best ? twin : best, shownSecond);
        Fail(error, directory, 0, "both %s and %s are here; remove the one the BBS did not write, or name the file",
             shownFirst, shownSecond);
        return false;
    }
    std::snprintf(FoundPath, sizeof FoundPath, "%s/%s", directory, best);
    return true;
}

bool LoadAs(const char* path, DropFormat format, DoorInfo& info, DropFileError& error) {
    std::size_t length = 0;
    info.Path = path;
    int64_t writtenAtMs = -1;
    if (!ReadWholeFile(path, length, writtenAtMs, error) || !ParseDropFile(format, path, FileBytes, length, info, error))
        return false;
    info.WrittenAtMs = writtenAtMs;
    return true;
}

}  // namespace

bool ParseDropFile(DropFormat format, const char* name, const uint8_t* bytes, std::size_t length, DoorInfo& info,
                   DropFileError& error) {
    if (length == 0) {
        Fail(error, name, 1, "the file is empty");
        return false;
    }
    Lines lines{};
    SplitLines(bytes, length, lines);
    switch (format) {
        case DropFormat::Door32: return ParseDoor32(name, lines, info, error);
        case DropFormat::DoorSys: return ParseDoorSys(name, lines, info, error);
        case DropFormat::DorInfo: return ParseDorInfo(name, lines, info, error);
        case DropFormat::BbsDev: return ParseBbsDev(name, lines, info, error);
    }
    return false;
}

bool LoadDropFile(const char* path, DoorInfo& info, DropFileError& error) {
    struct stat status{};
    if (stat(path, &status) != 0) {
        Fail(error, path, 0, "%s", std::strerror(errno));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        if (!FindInDirectory(path, error)) return false;
        path = FoundPath;
    }
    DropFormat format{};
    if (!FormatOfName(path, format) || format == DropFormat::BbsDev) {
        Fail(error, path, 0, "not named DOOR32.SYS, DOOR.SYS or DORINFOx.DEF");
        return false;
    }
    return LoadAs(path, format, info, error);
}

bool LoadBbsDev(const char* path, DoorInfo& info, DropFileError& error) {
    return LoadAs(path, DropFormat::BbsDev, info, error);
}

int64_t SecondsLeftAt(const DoorInfo& info, int64_t nowMs) {
    if (info.SecondsLeft < 0) return -1;
    // A file from the future (a clock set back) counts as written now.
    int64_t since = info.WrittenAtMs >= 0 && nowMs > info.WrittenAtMs ? (nowMs - info.WrittenAtMs) / 1000 : 0;
    int64_t margin = EndMarginSeconds + (info.LeftInMinutes ? MinuteMarginSeconds : 0);
    return std::max<int64_t>(0, info.SecondsLeft - since - margin);
}

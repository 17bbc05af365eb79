#include "shell/CommandLine.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <getopt.h>

#include "calculator/ModemType.h"
#include "door/Telnet.h"
#include "shell/Version.h"

namespace {

// ---- The options -----------------------------------------------------------

// Takes an option's value (nullptr for an option without one) into the line;
// false after Fail when the value is wrong.
using ApplyOption = bool (*)(CommandLine& line, const char* value);

// Which runs an option makes sense in: --format only shapes the output of
// --fees, and the door's options only the screens' line; given to the other,
// they are a usage error rather than silently nothing.
enum class OptionUse : uint8_t { Any, FeesOnly, ScreensOnly };

struct OptionRow {
    const char* Name;      // --Name
    char Letter;           // -Letter; 0 for none
    const char* Value;     // the value's name in the help; nullptr: the option takes none
    const char* Operands;  // what follows it in the help ("[MB]"), or ""
    const char* Help;      // its line in --help
    OptionUse Use;
    ApplyOption Apply;
};

[[gnu::format(printf, 2, 3)]] bool Fail(CommandLine& line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.Error, sizeof line.Error, format, arguments);
    va_end(arguments);
    line.Action = CommandAction::ShowUsageError;
    return false;
}

// The one action of the line: help before version before fees.
void Ask(CommandLine& line, CommandAction action) {
    if (action > line.Action) line.Action = action;
}

// Digits only, leading zeros allowed; -1 for anything else. Large numbers
// stop at 99999, which is out of every range here.
int WholeNumber(const char* text) {
    if (*text == '\0') return -1;
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        if (value > 99999) value = 99999;
    }
    return value;
}

bool ApplyHelp(CommandLine& line, const char*) {
    Ask(line, CommandAction::ShowHelp);
    return true;
}

bool ApplyVersion(CommandLine& line, const char*) {
    Ask(line, CommandAction::ShowVersion);
    return true;
}

bool ApplyEncoding(CommandLine& line, const char* value) {
    if (std::strcmp(value, "utf8") == 0) line.Encoding = OutputEncoding::Utf8;
    else if (std::strcmp(value, "cp437") == 0) line.Encoding = OutputEncoding::Cp437;
    else return Fail(line, "unknown encoding '%s' (utf8 or cp437)", value);
    return true;
}

bool ApplyFees(CommandLine& line, const char* value) {
    const int type = WholeNumber(value);
    if (type < 1 || type > ModemTypeCount) return Fail(line, "the modem type must be 1 to %d, not '%s'", ModemTypeCount, value);
    // MB follows the first --fees; what came before it can only be the code.
    if (line.Fees.ModemType == 0) line.ArgumentsBeforeFees = line.ArgumentCount - 1;
    line.Fees.ModemType = type;
    Ask(line, CommandAction::PrintFees);
    return true;
}

bool ApplyFormat(CommandLine& line, const char* value) {
    if (std::strcmp(value, "text") == 0) line.Fees.Format = FeeFormat::Text;
    else if (std::strcmp(value, "csv") == 0) line.Fees.Format = FeeFormat::Csv;
    else if (std::strcmp(value, "json") == 0) line.Fees.Format = FeeFormat::Json;
    else return Fail(line, "unknown format '%s' (text, csv or json)", value);
    return true;
}

// ---- The door's options ------------------------------------------------------

bool ApplyDropFile(CommandLine& line, const char* value) {
    if (*value == '\0') return Fail(line, "option '--dropfile' needs a file or directory");
    line.Door.DropFile = value;
    return true;
}

bool ApplySocket(CommandLine& line, const char* value) {
    const int fd = WholeNumber(value);
    if (fd < 0 || fd > 65535) return Fail(line, "the socket must be a descriptor number, not '%s'", value);
    line.Door.Socket = fd;
    return true;
}

bool ApplyConnect(CommandLine& line, const char* value) {
    const char* colon = std::strrchr(value, ':');
    const int port = colon != nullptr ? WholeNumber(colon + 1) : -1;
    if (colon == nullptr || colon == value || port < 1 || port > 65535)
        return Fail(line, "--connect needs HOST:PORT, not '%s'", value);
    line.Door.Connect = value;
    return true;
}

// A raw line speaks one protocol.
bool ApplyLineProtocol(CommandLine& line, bool& chosen) {
    chosen = true;
    if (line.Door.Telnet && line.Door.Rlogin) return Fail(line, "options '--telnet' and '--rlogin' do not go together");
    return true;
}

bool ApplyRemote(CommandLine& line, const char*) {
    line.Door.Remote = true;
    return true;
}

bool ApplyTelnet(CommandLine& line, const char*) { return ApplyLineProtocol(line, line.Door.Telnet); }

bool ApplyRlogin(CommandLine& line, const char*) { return ApplyLineProtocol(line, line.Door.Rlogin); }

// Seconds up to a month, taken as given; a larger value is refused rather
// than cut short.
constexpr int MaxSeconds = 31 * 24 * 3600;

bool ApplySeconds(CommandLine& line, const char* value, const char* name, int& seconds) {
    long long number = *value != '\0' ? 0 : -1;
    for (const char* c = value; *c != '\0' && number >= 0; ++c) {
        if (*c < '0' || *c > '9') number = -1;
        else if (number <= MaxSeconds) number = number * 10 + (*c - '0');
    }
    if (number < 0) return Fail(line, "option '--%s' takes seconds, not '%s'", name, value);
    if (number > MaxSeconds)
        return Fail(line, "option '--%s' takes at most %d seconds (31 days), not '%s'", name, MaxSeconds, value);
    seconds = static_cast<int>(number);
    return true;
}

bool ApplyIdleTimeout(CommandLine& line, const char* value) {
    return ApplySeconds(line, value, "idle-timeout", line.Door.IdleTimeout);
}

bool ApplyTimeLimit(CommandLine& line, const char* value) {
    return ApplySeconds(line, value, "time-limit", line.Door.TimeLimit);
}

// Seconds with up to three decimals ("1.5"), up to a minute, as ms.
bool ApplyLinger(CommandLine& line, const char* value) {
    const char* point = std::strchr(value, '.');
    char whole[8] = "";
    std::size_t wholeLength = point != nullptr ? static_cast<std::size_t>(point - value) : std::strlen(value);
    if (wholeLength < sizeof whole) std::memcpy(whole, value, wholeLength);
    int seconds = wholeLength > 0 && wholeLength < sizeof whole ? WholeNumber(whole) : -1;
    int ms = 0, scale = 100;
    if (point != nullptr) {
        if (point[1] == '\0' || std::strlen(point + 1) > 3 || WholeNumber(point + 1) < 0) seconds = -1;
        for (const char* c = point + 1; *c != '\0' && scale > 0; ++c, scale /= 10) ms += (*c - '0') * scale;
    }
    if (seconds < 0 || seconds * 1000 + ms > 60000)
        return Fail(line, "option '--linger' takes seconds up to 60 (such as 1.5), not '%s'", value);
    line.Door.LingerMs = seconds * 1000 + ms;
    return true;
}

bool ApplyBbsTerminal(CommandLine& line, const char* value) {
    line.TerminalType = value;
    Ask(line, CommandAction::JudgeTerminalType);
    return true;
}

bool ApplyLog(CommandLine& line, const char* value) {
    if (*value == '\0') return Fail(line, "option '--log' needs a file");
    line.Door.Log = value;
    return true;
}

// What --help says of the line and the ends differs by system: Windows
// hands a door a socket handle, and has neither signals nor manual pages.
#ifdef _WIN32
constexpr const char* SocketValue = "HANDLE";
constexpr const char* SocketHelp = "talk to the caller on this inherited socket handle";
constexpr const char* TelnetHelp = "the socket is the caller's raw telnet connection";
constexpr const char* BreakHelp = "  255  Ctrl+Break, the window closed, a hang-up, or the end of the input\n";
constexpr const char* DocumentationHelp = "Full documentation: windows.txt and doors.txt beside tarifex.exe\n";
#else
constexpr const char* SocketValue = "FD";
constexpr const char* SocketHelp = "talk to the caller on this inherited socket";
constexpr const char* TelnetHelp = "the line is raw telnet (inetd, systemd)";
constexpr const char* BreakHelp = "  255  Ctrl+Break (Ctrl+\\), SIGINT, SIGTERM, a hang-up, or the end of the input\n";
constexpr const char* DocumentationHelp = "Full documentation: man tarifex\n";
#endif

// One row per option; --help lists them in this order. A new option is a
// row, its Apply and its fields in CommandLine.
constexpr OptionUse Any = OptionUse::Any, FeesOnly = OptionUse::FeesOnly, Screens = OptionUse::ScreensOnly;
constexpr OptionRow Options[] = {
    {"help", 'h', nullptr, "", "show this help, then exit", Any, ApplyHelp},
    {"version", 'V', nullptr, "", "show the version and licence, then exit", Any, ApplyVersion},
    {"encoding", 0, "utf8|cp437", "", "UTF-8 or raw CP437 output, whatever the locale", Any, ApplyEncoding},
    {"fees", 0, "TYPE", "[MB]", "print the fees of modem type TYPE at MB a month\n"
                                "(without MB at every volume), then exit", Any, ApplyFees},
    {"format", 0, "text|csv|json", "", "how --fees prints: text (a table), csv, json", FeesOnly, ApplyFormat},
    {"bbs-terminal", 0, "TYPE", "", "exit 0 if terminal type TYPE means CP437, else 1", Any, ApplyBbsTerminal},
    {"dropfile", 0, "PATH", "", "a door's drop file, or the directory with one", Screens, ApplyDropFile},
    {"socket", 0, SocketValue, "", SocketHelp, Screens, ApplySocket},
    {"connect", 0, "HOST:PORT", "", "connect to a BBS that waits for its door", Screens, ApplyConnect},
    {"telnet", 0, nullptr, "", TelnetHelp, Screens, ApplyTelnet},
    {"rlogin", 0, nullptr, "", "the line is raw RLogin (inetd, systemd)", Screens, ApplyRlogin},
    {"remote", 0, nullptr, "", "the terminal is a caller's from afar (SSH)", Screens, ApplyRemote},
    {"idle-timeout", 0, "SECONDS", "", "end after so long without a key (door: 300)", Screens, ApplyIdleTimeout},
    {"time-limit", 0, "SECONDS", "", "end after so long, or the drop file's time", Screens, ApplyTimeLimit},
    {"log", 0, "FILE", "", "append session start and end lines to FILE", Screens, ApplyLog},
    {"linger", 0, "SECONDS", "", "keep the last screen after the end (door: 1.5)", Screens, ApplyLinger},
};
constexpr int OptionCount = sizeof Options / sizeof Options[0];

// getopt_long's code for a row: above every byte, so never a letter.
constexpr int FirstOptionCode = 256;

const OptionRow* RowFor(int code) {
    if (code >= FirstOptionCode && code < FirstOptionCode + OptionCount) return &Options[code - FirstOptionCode];
    for (const OptionRow& row : Options)
        if (row.Letter != 0 && row.Letter == code) return &row;
    return nullptr;
}

// "--name=value" or "--name" as typed, up to the "=".
int NameLength(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    return equals != nullptr ? static_cast<int>(equals - argument) : static_cast<int>(std::strlen(argument));
}

// An unknown long option, or one that abbreviates more than one name.
bool FailUnknownLong(CommandLine& line, const char* argument) {
    const int length = NameLength(argument);
    char matches[128] = "";
    int count = 0;
    for (const OptionRow& row : Options) {
        if (length <= 2 || std::strncmp(row.Name, argument + 2, static_cast<std::size_t>(length - 2)) != 0) continue;
        const std::size_t used = std::strlen(matches);
        std::snprintf(matches + used, sizeof matches - used, "%s--%s", count > 0 ? ", " : "", row.Name);
        ++count;
    }
    if (count > 1) return Fail(line, "ambiguous option '%.*s' (%s)", length, argument, matches);
    return Fail(line, "unknown option '%.*s'", length, argument);
}

// Where the insider code goes, an argument that cannot be one is one too
// many: an empty one, or digits only (the build refuses such a code).
bool TakeFeeCode(CommandLine& line, const char* argument) {
    if (WholeNumber(argument) >= 0 || *argument == '\0') return Fail(line, "too many arguments for --fees: '%s'", argument);
    line.Fees.Code = argument;
    return true;
}

// With --fees the arguments that are not options are [CODE] --fees TYPE
// [MB [CODE]]: the one after TYPE is always MB, so that a mistyped volume
// is never taken for a code, and the code comes once, before or after.
bool TakeFeeArguments(CommandLine& line) {
    char* const* before = line.Arguments + 1;
    const int beforeCount = line.ArgumentsBeforeFees;
    char* const* after = before + beforeCount;
    const int afterCount = line.ArgumentCount - 1 - beforeCount;
    if (beforeCount > 1) return Fail(line, "too many arguments for --fees: '%s'", before[1]);
    if (beforeCount == 1 && WholeNumber(before[0]) >= 0)
        return Fail(line, "MB goes after the modem type, not before --fees: '%s'", before[0]);
    if (beforeCount == 1 && !TakeFeeCode(line, before[0])) return false;
    if (afterCount == 0) return true;
    const int allowed = beforeCount == 1 ? 1 : 2;
    if (afterCount > allowed) return Fail(line, "too many arguments for --fees: '%s'", after[allowed]);
    const char* mb = after[0];
    const int largest = ModemTypes[line.Fees.ModemType - 1].MaxMbPerMonth;
    const int value = WholeNumber(mb);
    if (value < 0 || value > largest) {
        // A word where MB goes is most likely the code in the wrong place.
        const bool word = (*mb >= 'A' && *mb <= 'Z') || (*mb >= 'a' && *mb <= 'z');
        return Fail(line, "MB must be a whole number from 0 to %d for modem type %d, not '%s'%s", largest,
                    line.Fees.ModemType, mb, word ? " (an insider code goes before --fees or after MB)" : "");
    }
    line.Fees.MbPerMonth = value;
    return afterCount < 2 || TakeFeeCode(line, after[1]);
}

// The options of argv into line, the other arguments moved behind the
// program's name; false at the first usage error.
bool ReadOptions(CommandLine& line, int argc, char** argv) {
    option longOptions[OptionCount + 1] = {};
    // "-": the other arguments come back in order, as code 1, whatever
    // POSIXLY_CORRECT says; ":": a missing value is told apart.
    char letters[2 + 2 * OptionCount + 1] = "-:";
    int used = 2;
    for (int i = 0; i < OptionCount; ++i) {
        const OptionRow& row = Options[i];
        longOptions[i] = {row.Name, row.Value != nullptr ? required_argument : no_argument, nullptr, FirstOptionCode + i};
        if (row.Letter != 0) {
            letters[used++] = row.Letter;
            if (row.Value != nullptr) letters[used++] = ':';
        }
    }
    letters[used] = '\0';

    // In this mode getopt neither permutes nor looks back, so the front of
    // argv is free for the other arguments.
    line.Arguments = argv;
    line.ArgumentCount = argc > 0 ? 1 : 0;
    opterr = 0;
    optind = 0;  // a fresh scan, also after an earlier one
    for (;;) {
        const int code = getopt_long(argc, argv, letters, longOptions, nullptr);
        if (code == -1) break;
        if (code == 1) {
            // A lone "-" too: by custom it is an argument, not an option.
            argv[line.ArgumentCount++] = optarg;
            continue;
        }
        const OptionRow* row = RowFor(code == ':' || code == '?' ? optopt : code);
        // MinGW's getopt reports a value given to an option without one
        // (--telnet=yes) as ':' too.
        if (code == ':' && row->Value == nullptr) return Fail(line, "option '--%s' takes no value", row->Name);
        if (code == ':') return Fail(line, "option '--%s' needs a value: %s", row->Name, row->Value);
        if (code == '?') {
            if (optopt == 0) return FailUnknownLong(line, argv[optind - 1]);
            if (row != nullptr) return Fail(line, "option '--%s' takes no value", row->Name);
            return Fail(line, "unknown option '-%c'", optopt);
        }
        if (!row->Apply(line, optarg)) return false;
        const char*& first = row->Use == OptionUse::FeesOnly ? line.FeesOnlyOption : line.ScreensOnlyOption;
        if (row->Use != OptionUse::Any && first == nullptr) first = row->Name;
    }
    // After "--" every argument is one of them.
    for (int i = optind; i < argc; ++i) argv[line.ArgumentCount++] = argv[i];
    return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (!ReadOptions(line, argc, argv)) return line;
    const bool fees = line.Fees.ModemType != 0;
    if (!fees && line.FeesOnlyOption != nullptr) Fail(line, "option '--%s' goes with --fees only", line.FeesOnlyOption);
    else if (fees && line.ScreensOnlyOption != nullptr)
        Fail(line, "option '--%s' does not go with --fees", line.ScreensOnlyOption);
    else if (fees) TakeFeeArguments(line);
    return line;
}

void WriteHelp(std::FILE* out) {
    std::fputs("Usage: tarifex [OPTION]... [INSIDER-CODE]\n"
               "  or:  tarifex [INSIDER-CODE] --fees TYPE [MB [INSIDER-CODE]] [--format FORMAT]\n"
               "The Quorx Crew's fee calculator for mailbox operators: a full-screen program\n"
               "for an 80x25 text screen, in a terminal or as a BBS door, or with --fees the\n"
               "nine monthly fees on standard output, at MB or at every volume of the modem\n"
               "type. The crew's profit is shown too where INSIDER-CODE is the insider code.\n"
               "\n"
               "Options:\n",
               out);
    int width = 0;
    for (const OptionRow& row : Options) {
        const int length = static_cast<int>(std::strlen(row.Name) + (row.Value ? 1 + std::strlen(row.Value) : 0) +
                                            (*row.Operands ? 1 + std::strlen(row.Operands) : 0));
        if (length > width) width = length;
    }
    for (const OptionRow& row : Options) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s%s%s%s", row.Name, row.Value ? " " : "", row.Value ? row.Value : "",
                      *row.Operands ? " " : "", row.Operands);
        if (row.Letter != 0) std::fprintf(out, "  -%c, --%-*s  ", row.Letter, width, name);
        else std::fprintf(out, "      --%-*s  ", width, name);
        // A help text of two lines goes on under the first.
        for (const char* c = row.Help; *c != '\0'; ++c) {
            std::fputc(*c, out);
            if (*c == '\n') std::fprintf(out, "%*s", 8 + width + 2, "");
        }
        std::fputc('\n', out);
    }
    std::fputs("--format goes with --fees only, the door's options (from --dropfile on) only\n"
               "without it.\n"
               "\n"
               "Modem types (TYPE) and their largest volumes (MB):\n",
               out);
    for (const ModemType& type : ModemTypes)
        std::fprintf(out, "  %c  %-10.*s  %-13.*s  0 to %3d MB\n", type.Key, type.SpeedLabel.Length,
                     reinterpret_cast<const char*>(type.SpeedLabel.Chars), type.ModemLabel.Length,
                     reinterpret_cast<const char*>(type.ModemLabel.Chars), type.MaxMbPerMonth);
    std::fputs("\n"
               "Exit status:\n"
               "  0    normal end, after the farewell; or after --help, --version, --fees\n"
               "  1    --help, --version or --fees could not write its output\n"
               "  2    usage error; or the terminal, drop file or line cannot be used\n"
               "  3    door: the idle time-out ran out\n"
               "  4    door: the time limit ran out\n"
               "  101  screen output failed: no room\n"
               "  160  screen output failed: the line went away\n"
               "  162  screen output failed for another reason\n",
               out);
    std::fputs(BreakHelp, out);
    std::fputs("\n"
               "Report bugs to: <" TARIFEX_BUG_REPORTS ">\n"
               "Tarifex home page: <" TARIFEX_HOME_PAGE ">\n",
               out);
    std::fputs(DocumentationHelp, out);
}

void WriteVersion(std::FILE* out) {
    std::fputs("tarifex " TARIFEX_VERSION "\n"
               "Copyright (c) 2026 the Quorx Crew and Tarifex contributors\n"
               "License MIT: <https://opensource.org/license/mit>\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n",
               out);
}

int AnswerCommandLine(const CommandLine& line) {
    switch (line.Action) {
        case CommandAction::ShowHelp:
            WriteHelp(stdout);
            break;
        case CommandAction::ShowVersion:
            WriteVersion(stdout);
            break;
        case CommandAction::PrintFees:
            PrintFeeQuote(line.Fees, stdout);
            break;
        case CommandAction::ShowUsageError:
            std::fprintf(stderr, "tarifex: %s\nTry 'tarifex --help' for more information.\n", line.Error);
            return UsageExitStatus;
        case CommandAction::JudgeTerminalType:
            return IsBbsTerminalType(line.TerminalType) ? 0 : 1;
        default:
            return 0;
    }
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "tarifex: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

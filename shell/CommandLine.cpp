#include "shell/CommandLine.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <getopt.h>

#include "calculator/ModemType.h"
#include "shell/Version.h"

namespace {

// ---- The options -----------------------------------------------------------

// Takes an option's value (nullptr for an option without one) into the line;
// false after Fail when the value is wrong.
using ApplyOption = bool (*)(CommandLine& line, const char* value);

struct OptionRow {
    const char* Name;   // --Name
    char Letter;        // -Letter; 0 for none
    const char* Value;  // the value's name in the help; nullptr: the option takes none
    const char* Help;   // its line in --help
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
    line.Fees.ModemType = type;
    Ask(line, CommandAction::PrintFees);
    return true;
}

bool ApplyFormat(CommandLine& line, const char* value) {
    if (std::strcmp(value, "text") == 0) line.Fees.Format = FeeFormat::Text;
    else if (std::strcmp(value, "csv") == 0) line.Fees.Format = FeeFormat::Csv;
    else if (std::strcmp(value, "json") == 0) line.Fees.Format = FeeFormat::Json;
    else return Fail(line, "unknown format '%s' (text, csv or json)", value);
    line.FormatGiven = true;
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

bool ApplyTelnet(CommandLine& line, const char*) {
    line.Door.Telnet = true;
    return true;
}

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

bool ApplyLog(CommandLine& line, const char* value) {
    if (*value == '\0') return Fail(line, "option '--log' needs a file");
    line.Door.Log = value;
    return true;
}

// One row per option; --help lists them in this order. A new option is a
// row, its Apply and its fields in CommandLine.
constexpr OptionRow Options[] = {
    {"help", 'h', nullptr, "show this help, then exit", ApplyHelp},
    {"version", 'V', nullptr, "show the version, then exit", ApplyVersion},
    {"encoding", 0, "utf8|cp437", "UTF-8 or raw CP437 output, whatever the locale", ApplyEncoding},
    {"fees", 0, "TYPE", "print the fees of modem type TYPE, then exit", ApplyFees},
    {"format", 0, "text|csv|json", "how --fees prints: text (a table), csv, json", ApplyFormat},
    {"dropfile", 0, "PATH", "a door's drop file, or the directory with one", ApplyDropFile},
    {"socket", 0, "FD", "talk to the caller on this inherited socket", ApplySocket},
    {"connect", 0, "HOST:PORT", "connect to a BBS that waits for its door", ApplyConnect},
    {"telnet", 0, nullptr, "the line is raw telnet (inetd, systemd)", ApplyTelnet},
    {"idle-timeout", 0, "SECONDS", "end after so long without a key (door: 300)", ApplyIdleTimeout},
    {"time-limit", 0, "SECONDS", "end after so long, or the drop file's time", ApplyTimeLimit},
    {"log", 0, "FILE", "append session start and end lines to FILE", ApplyLog},
    {"linger", 0, "SECONDS", "keep the line open after the end (telnet: 1.5)", ApplyLinger},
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

// With --fees the arguments that are not options are [MB] [CODE]; a single
// one is MB when it begins with a digit.
bool TakeFeeArguments(CommandLine& line) {
    const int count = line.ArgumentCount - 1;
    char* const* arguments = line.Arguments + 1;
    if (count > 2) return Fail(line, "too many arguments for --fees: '%s'", arguments[2]);
    const char* mb = nullptr;
    if (count == 2 || (count == 1 && arguments[0][0] >= '0' && arguments[0][0] <= '9')) mb = arguments[0];
    if (count == 2 || (count == 1 && mb == nullptr)) line.Fees.Code = arguments[count - 1];
    if (mb == nullptr) return true;
    const int largest = ModemTypes[line.Fees.ModemType - 1].MaxMbPerMonth;
    const int value = WholeNumber(mb);
    if (value < 0 || value > largest)
        return Fail(line, "MB must be a whole number from 0 to %d for modem type %d, not '%s'", largest,
                    line.Fees.ModemType, mb);
    line.Fees.MbPerMonth = value;
    return true;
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
            // getopt leaves a lone "-" to the program; here it is an option
            // like every argument that begins with "-".
            if (std::strcmp(optarg, "-") == 0) return Fail(line, "unknown option '-'");
            argv[line.ArgumentCount++] = optarg;
            continue;
        }
        const OptionRow* row = RowFor(code == ':' || code == '?' ? optopt : code);
        if (code == ':') return Fail(line, "option '--%s' needs a value: %s", row->Name, row->Value);
        if (code == '?') {
            if (optopt == 0) return FailUnknownLong(line, argv[optind - 1]);
            if (row != nullptr) return Fail(line, "option '--%s' takes no value", row->Name);
            return Fail(line, "unknown option '-%c'", optopt);
        }
        if (!row->Apply(line, optarg)) return false;
    }
    // After "--" every argument is one of them.
    for (int i = optind; i < argc; ++i) argv[line.ArgumentCount++] = argv[i];
    return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    if (!ReadOptions(line, argc, argv)) return line;
    if (line.FormatGiven && line.Fees.ModemType == 0) Fail(line, "--format goes with --fees");
    else if (line.Fees.ModemType != 0) TakeFeeArguments(line);
    return line;
}

void WriteHelp(std::FILE* out) {
    std::fputs("Usage: tarifex [OPTION]... [INSIDER-CODE]\n"
               "       tarifex --fees TYPE [MB] [--format text|csv|json] [INSIDER-CODE]\n"
               "The Quorx Crew's fee calculator for mailbox operators: a full-screen program\n"
               "for an 80x25 text screen, or with --fees the monthly fees on standard output,\n"
               "at MB or at every volume of the modem type. The crew's profit is shown when\n"
               "the first argument that is not an option is the insider code.\n"
               "\n"
               "Options:\n",
               out);
    int width = 0;
    for (const OptionRow& row : Options) {
        const int length = static_cast<int>(std::strlen(row.Name)) + (row.Value ? 1 + static_cast<int>(std::strlen(row.Value)) : 0);
        if (length > width) width = length;
    }
    for (const OptionRow& row : Options) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s%s", row.Name, row.Value ? " " : "", row.Value ? row.Value : "");
        if (row.Letter != 0) std::fprintf(out, "  -%c, --%-*s  %s\n", row.Letter, width, name, row.Help);
        else std::fprintf(out, "      --%-*s  %s\n", width, name, row.Help);
    }
    std::fputs("\n"
               "Exit status: 0 at the normal end, 2 for a usage error or an unusable drop file,\n"
               "3 after the idle time-out, 4 when the time limit is up, 255 after Ctrl+Break,\n"
               "101, 160 or 162 when the screen output failed, 1 when other output failed.\n"
               "Full documentation: man tarifex\n",
               out);
}

int AnswerCommandLine(const CommandLine& line) {
    switch (line.Action) {
        case CommandAction::ShowHelp:
            WriteHelp(stdout);
            break;
        case CommandAction::ShowVersion:
            std::fputs("tarifex " TARIFEX_VERSION "\n", stdout);
            break;
        case CommandAction::PrintFees:
            PrintFeeQuote(line.Fees, stdout);
            break;
        case CommandAction::ShowUsageError:
            std::fprintf(stderr, "tarifex: %s\nTry 'tarifex --help' for more information.\n", line.Error);
            return UsageExitStatus;
        default:
            return 0;
    }
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "tarifex: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

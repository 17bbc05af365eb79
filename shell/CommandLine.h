// The command line: options begin with "-", every other argument keeps its
// old meaning (the first one is compared with the insider code). Options
// live in one table in CommandLine.cpp, which --help is written from.
#pragma once

#include <cstdio>
#include <optional>

#include "calculator/FeeQuote.h"
#include "console/Device.h"
#include "door/Door.h"

// In rising precedence: a usage error wins over --help, --help over
// --version, --version over --fees.
enum class CommandAction : uint8_t {
    RunScreens,  // no option that ends at once: the full-screen program
    JudgeTerminalType,  // --bbs-terminal: the exit status says
    PrintFees,
    ShowVersion,
    ShowHelp,
    ShowUsageError,
};

struct CommandLine {
    CommandAction Action = CommandAction::RunScreens;
    // --encoding: the output encoding whatever the locale says.
    std::optional<OutputEncoding> Encoding;
    FeeQuoteRequest Fees;
    const char* TerminalType = nullptr;  // --bbs-terminal's
    DoorOptions Door;  // --dropfile, --socket, --connect, --telnet, the limits, --log
    // The first option given that goes with --fees only (--format), and the
    // first that goes with the screens only (the door's), for the error.
    const char* FeesOnlyOption = nullptr;
    const char* ScreensOnlyOption = nullptr;
    // The program's name and then the arguments that are not options, in
    // order, shaped as main's argv so that SetupConsole takes them as they are.
    // They are moved to the front of the argv that was parsed.
    int ArgumentCount = 0;
    char** Arguments = nullptr;
    // How many of them came before --fees: the insider code may come there.
    int ArgumentsBeforeFees = 0;
    // What is wrong, without the program's name, for ShowUsageError.
    char Error[256] = "";
};

// Reads the options of argv with getopt_long; a usage error stops at the
// first fault. Rearranges argv's pointers (not the strings), as getopt may.
CommandLine ParseCommandLine(int argc, char** argv);

// The --help text: the forms of the command, one line per option with its
// value, the modem types, the exit statuses and where to report bugs.
void WriteHelp(std::FILE* out);

// The --version text: name and version, copyright and licence.
void WriteVersion(std::FILE* out);

// Help, version, the fee quote or a usage error on standard output or
// standard error; returns the exit status: 0, 2 for a usage error, 1 when
// the output failed. Touches no terminal.
int AnswerCommandLine(const CommandLine& line);

inline constexpr int UsageExitStatus = 2;

// The command line, run through the real program: each line's exit status,
// standard output and standard error; usage errors and fee quotes leave a
// terminal alone and read no key; --fees prints, at every modem type and
// volume and in every format, the amounts of the exact reference; options
// and the insider code side by side on the screen program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "calculator/InsiderCode.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "shell/CommandLine.h"
#include "shell/Version.h"
#include "support/FeeReference.h"
#include "support/PipeRun.h"
#include "support/PtyProcess.h"

namespace {

// Strings defined here are initialised at run time in the order they stand, and LineCases below
// copies Code, Hint and the expected tables into its rows. Each of them must therefore stay above
// that table; moved below it, a row would copy a string not yet constructed.
const std::string Code = TARIFEX_INSIDER_CODE;
// The second line of every usage error the tables expect. UsageError adds it, so no case spells it
// out.
const std::string Hint = "Try 'tarifex --help' for more information.\n";

// Builds the whole of standard error, not a part of it: program name, reason, line end, hint. The
// tests compare for equality, so one extra warning or a missing final line end fails a case.
std::string UsageError(const std::string& what) { return "tarifex: " + what + "\n" + Hint; }

// The modem types as the modem-type screen lists them.
struct TypeRow {
    // Multiplied by the volume this gives the number that ReferenceSchedule takes. Type 7 at 120
    // MB gives 4 x 120 = 480, the 480 in the worked cost further down; type 1 at 50 MB gives 20 x
    // 50 = 1000.
    int TimeFactor;
    // The largest volume accepted, itself included. A quote for every volume thus holds MaxMb + 1
    // entries, since 0 MB counts too: 51 for type 1, 301 for type 7.
    int MaxMb;
    const char* Speed;
    const char* Modem;
};
// The row's place is its meaning: type n stands at index n - 1, and no field repeats the number.
// The help test walks indexes 0 to 7 and the fee tests take types 1 to 8, so a new row needs both
// of those bounds changed.
const TypeRow Types[] = {
    {20, 50, "9600 BPS", "ZyXeL/Other"}, {12, 100, "14400 BPS", "ZyXeL/Other"}, {11, 100, "16800 BPS", "ZyXeL/Other"},
    {10, 100, "19200 BPS", "Other"},     {9, 100, "21600 BPS", "Other"},        {8, 150, "28800 BPS", "Other"},
    {4, 300, "64000 BPS", "Teles/Blaster"}, {2, 300, "128000 BPS", "iSDN Wonder"},
};

// ---- The table of command lines --------------------------------------------

struct LineCase {
    // Shown by PrintTo when a case fails; nothing is compared with it.
    const char* What;
    // What follows the program's name on the line; the name itself is not part of it. An empty
    // string is a real, empty argument and differs from leaving the argument out.
    std::vector<std::string> Arguments;
    int Status;
    std::string Output;
    std::string Error;
};

// GoogleTest finds this overload through the namespace of LineCase, so it has to stay beside the
// type. Without it a failing row would be reported as a dump of the struct's bytes instead of its
// description.
void PrintTo(const LineCase& line, std::ostream* out) { *out << line.What; }

// Modem type 7 at 120 MB: an upload cost of 480 / 12 x 0.23 = 9.20, so the
// fee is 30 + 9.20 x the month's multiplier and the profit 20 + 9.20 x
// (multiplier - 1), all with two exact decimals.
const std::string Type7At120 =
    "Modem type 7 (64000 BPS, Teles/Blaster), 120 MB per month\n"
    "Month    Fee\n"
    "    1  57.60\n"
    "    2  55.76\n"
    "    3  54.84\n"
    "    4  53.00\n"
    "    5  52.08\n"
    "    6  50.24\n"
    "    7  49.32\n"
    "    8  47.48\n"
    "    9  46.56\n";

// Modem type 1 at 50 MB, the worked example of the fee schedule.
const std::string Type1At50WithProfit =
    "Modem type 1 (9600 BPS, ZyXeL/Other), 50 MB per month\n"
    "Month    Fee  Profit\n"
    "    1  87.50   58.33\n"
    "    2  83.67   54.50\n"
    "    3  81.75   52.58\n"
    "    4  77.92   48.75\n"
    "    5  76.00   46.83\n"
    "    6  72.17   43.00\n"
    "    7  70.25   41.08\n"
    "    8  66.42   37.25\n"
    "    9  64.50   35.33\n";

// Ten columns, the volume and nine months, without a line end so that CsvProfitHeader can be
// joined on. Rows add the line end themselves.
const std::string CsvHeader = "mb,month1,month2,month3,month4,month5,month6,month7,month8,month9";
// Begins with a comma because it is only ever appended to CsvHeader; together they make 1 + 9 + 9
// = 19 columns.
const std::string CsvProfitHeader = ",profit1,profit2,profit3,profit4,profit5,profit6,profit7,profit8,profit9";

// As GNU programs word it; the copyright line is LICENSE's.
const std::string VersionText = "tarifex " TARIFEX_VERSION "\n"
                                "Copyright (c) 2026 the Quorx Crew and Tarifex contributors\n"
                                "License MIT: <https://opensource.org/license/mit>\n"
                                "This is free software: you are free to change and redistribute it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n";

// The caller states both the limit and the type, so a row can be checked by eye against its own
// arguments. BadMb(50, 1, "+5") expects "from 0 to 50 for modem type 1, not '+5'": the argument is
// quoted exactly as typed, blanks included.
std::string BadMb(int largest, int type, const std::string& argument) {
    return UsageError("MB must be a whole number from 0 to " + std::to_string(largest) + " for modem type " +
                      std::to_string(type) + ", not '" + argument + "'");
}
std::string TooMany(const std::string& argument) { return UsageError("too many arguments for --fees: '" + argument + "'"); }
// Takes the option's bare name. A value joined with = is not part of the message: --time-limit=60
// is refused as '--time-limit'.
std::string NotWithFees(const std::string& option) { return UsageError("option '" + option + "' does not go with --fees"); }

// Each row gives description, arguments, status, standard output and standard error. Rows with
// status 2 expect empty output, so a usage error must be found before anything is printed. Several
// rows fix an order of precedence: a bad option beats --help, the first door option on the line is
// the one named, and --f is refused because both --fees and --format begin so, while --vers fits
// one option alone.
const LineCase LineCases[] = {
    {"version", {"--version"}, 0, VersionText, ""},
    {"version, short", {"-V"}, 0, VersionText, ""},
    {"version, abbreviated", {"--vers"}, 0, VersionText, ""},
    {"fees as a table", {"--fees", "7", "120"}, 0, Type7At120, ""},
    {"fees with the value after =", {"--fees=7", "120"}, 0, Type7At120, ""},
    {"fees, the encoding does not matter", {"--encoding", "cp437", "--fees", "7", "120"}, 0, Type7At120, ""},
    {"fees with the profit", {"--fees", "1", "50", Code}, 0, Type1At50WithProfit, ""},
    {"fees, the code before the option", {Code, "--fees", "1", "50"}, 0, Type1At50WithProfit, ""},
    {"fees as csv, the code before the option", {Code, "--fees", "3", "0", "--format=csv"}, 0,
     CsvHeader + CsvProfitHeader +
         "\n0,30.00,30.00,30.00,30.00,30.00,30.00,30.00,30.00,30.00,20.00,20.00,20.00,20.00,20.00,20.00,20.00,20.00,20.00\n",
     ""},
    {"fees, the format before the volume", {"--format", "text", "--fees", "1", "50", Code}, 0, Type1At50WithProfit, ""},
    {"fees, a code in other case is no code", {"--fees", "7", "120", "bluemoonshinesnowy"}, 0, Type7At120, ""},
    {"fees, the code with one more letter is no code", {"--fees", "7", "120", Code + "X"}, 0, Type7At120, ""},
    {"fees as csv with the profit",
     {"--fees", "1", "50", "--format", "csv", Code},
     0,
     CsvHeader + CsvProfitHeader + "\n" +
         "50,87.50,83.67,81.75,77.92,76.00,72.17,70.25,66.42,64.50,58.33,54.50,52.58,48.75,46.83,43.00,41.08,37.25,35.33\n",
     ""},
    {"fees as csv at volume 0", {"--fees", "3", "0", "--format=csv"}, 0,
     CsvHeader + "\n0,30.00,30.00,30.00,30.00,30.00,30.00,30.00,30.00,30.00\n", ""},
    {"fees as json",
     {"--fees", "1", "50", "--format", "json"},
     0,
     "{\"modem_type\": 1, \"mb_per_month\": 50, \"fees\": [{\"month\": 1, \"fee\": \"87.50\"}, "
     "{\"month\": 2, \"fee\": \"83.67\"}, {\"month\": 3, \"fee\": \"81.75\"}, {\"month\": 4, \"fee\": \"77.92\"}, "
     "{\"month\": 5, \"fee\": \"76.00\"}, {\"month\": 6, \"fee\": \"72.17\"}, {\"month\": 7, \"fee\": \"70.25\"}, "
     "{\"month\": 8, \"fee\": \"66.42\"}, {\"month\": 9, \"fee\": \"64.50\"}]}\n",
     ""},
    {"fees after --", {"--fees", "7", "--", "120"}, 0, Type7At120, ""},
    // The terminal types that mean CP437, for the SSH wrapper: names and beginnings.
    {"a BBS terminal type", {"--bbs-terminal", "ANSI-BBS"}, 0, "", ""},
    {"a BBS terminal type's variant", {"--bbs-terminal=syncterm-256color"}, 0, "", ""},
    {"cp437", {"--bbs-terminal", "cp437"}, 0, "", ""},
    {"no BBS terminal type", {"--bbs-terminal", "xterm-256color"}, 1, "", ""},
    {"ansi's variant is not ansi", {"--bbs-terminal", "ansi-x"}, 1, "", ""},
    {"no terminal type", {"--bbs-terminal", ""}, 1, "", ""},

    {"unknown option", {"--bogus"}, 2, "", UsageError("unknown option '--bogus'")},
    {"unknown option with a value", {"--bogus=1"}, 2, "", UsageError("unknown option '--bogus'")},
    {"unknown short option", {"-x"}, 2, "", UsageError("unknown option '-x'")},
    {"unknown short option after a known one", {"-hx"}, 2, "", UsageError("unknown option '-x'")},
    {"an option after the insider code", {Code, "--bogus"}, 2, "", UsageError("unknown option '--bogus'")},
    {"ambiguous abbreviation", {"--f", "1"}, 2, "", UsageError("ambiguous option '--f' (--fees, --format)")},
    {"an error wins over --help", {"--help", "--bogus"}, 2, "", UsageError("unknown option '--bogus'")},
    {"help takes no value", {"--help=all"}, 2, "", UsageError("option '--help' takes no value")},
    {"fees without a type", {"--fees"}, 2, "", UsageError("option '--fees' needs a value: TYPE")},
    {"encoding without a value", {"--encoding"}, 2, "", UsageError("option '--encoding' needs a value: utf8|cp437")},
    {"unknown encoding", {"--encoding", "latin1"}, 2, "", UsageError("unknown encoding 'latin1' (utf8 or cp437)")},
    {"encoding in capitals", {"--encoding=UTF8"}, 2, "", UsageError("unknown encoding 'UTF8' (utf8 or cp437)")},
    {"type 0", {"--fees", "0"}, 2, "", UsageError("the modem type must be 1 to 8, not '0'")},
    {"type 9", {"--fees", "9"}, 2, "", UsageError("the modem type must be 1 to 8, not '9'")},
    {"type not a number", {"--fees", "seven"}, 2, "", UsageError("the modem type must be 1 to 8, not 'seven'")},
    {"type empty", {"--fees="}, 2, "", UsageError("the modem type must be 1 to 8, not ''")},
    {"type huge", {"--fees", "99999999999999999999"}, 2, "",
     UsageError("the modem type must be 1 to 8, not '99999999999999999999'")},
    {"volume above the type's largest", {"--fees", "1", "51"}, 2, "",
     UsageError("MB must be a whole number from 0 to 50 for modem type 1, not '51'")},
    {"volume with decimals", {"--fees", "7", "1.5"}, 2, "",
     UsageError("MB must be a whole number from 0 to 300 for modem type 7, not '1.5'")},
    {"volume with letters", {"--fees", "7", "12abc"}, 2, "",
     UsageError("MB must be a whole number from 0 to 300 for modem type 7, not '12abc'")},
    {"negative volume", {"--fees", "7", "-1"}, 2, "", UsageError("unknown option '-1'")},
    {"volume with a plus sign", {"--fees", "1", "+5"}, 2, "", BadMb(50, 1, "+5")},
    {"volume with a blank before", {"--fees", "1", " 5"}, 2, "", BadMb(50, 1, " 5")},
    {"volume with a blank after", {"--fees", "1", "5 "}, 2, "", BadMb(50, 1, "5 ")},
    {"volume empty", {"--fees", "7", ""}, 2, "", BadMb(300, 7, "")},
    {"negative volume after --", {"--fees", "7", "--", "-5"}, 2, "", BadMb(300, 7, "-5")},
    {"volume a lone dash", {"--fees", "7", "-"}, 2, "", BadMb(300, 7, "-")},
    {"the code where MB goes", {"--fees", "7", Code}, 2, "",
     UsageError("MB must be a whole number from 0 to 300 for modem type 7, not '" + Code +
                "' (an insider code goes before --fees or after MB)")},
    {"a number after MB", {"--fees", "7", "1", "2"}, 2, "", TooMany("2")},
    {"an empty argument after MB", {"--fees", "7", "1", ""}, 2, "", TooMany("")},
    {"too many arguments for fees", {"--fees", "7", "120", Code, "more"}, 2, "", TooMany("more")},
    {"the code before and after", {Code, "--fees", "7", "120", Code}, 2, "", TooMany(Code)},
    {"two arguments before fees", {"one", "two", "--fees", "7"}, 2, "", TooMany("two")},
    {"MB before fees", {"120", "--fees", "7"}, 2, "",
     UsageError("MB goes after the modem type, not before --fees: '120'")},
    {"dropfile with fees", {"--fees", "7", "--dropfile", "/sbbs/node1"}, 2, "", NotWithFees("--dropfile")},
    {"socket with fees", {"--socket", "5", "--fees", "7"}, 2, "", NotWithFees("--socket")},
    {"connect with fees", {"--fees", "7", "120", "--connect", "bbs:7000"}, 2, "", NotWithFees("--connect")},
    {"telnet with fees", {"--telnet", "--fees=7"}, 2, "", NotWithFees("--telnet")},
    {"idle time-out with fees", {"--fees", "7", "--idle-timeout", "0"}, 2, "", NotWithFees("--idle-timeout")},
    {"time limit with fees", {"--fees", "7", "--time-limit=60"}, 2, "", NotWithFees("--time-limit")},
    {"log with fees", {"--log", "door.log", "--fees", "7"}, 2, "", NotWithFees("--log")},
    {"the first door option is named", {"--telnet", "--log", "door.log", "--fees", "7"}, 2, "", NotWithFees("--telnet")},
    {"unknown format", {"--fees", "7", "--format", "xml"}, 2, "", UsageError("unknown format 'xml' (text, csv or json)")},
    {"format without fees", {"--format", "csv"}, 2, "", UsageError("option '--format' goes with --fees only")},
    {"format with a door option", {"--dropfile", "/sbbs/node1", "--format", "csv"}, 2, "",
     UsageError("option '--format' goes with --fees only")},
    {"format without a value", {"--fees", "7", "--format"}, 2, "",
     UsageError("option '--format' needs a value: text|csv|json")},
};

// Carries no state of its own; it exists so that each row becomes a separate test, and one failing
// row neither hides nor stops the others.
class CommandLines : public ::testing::TestWithParam<LineCase> {};

// Runs the real program once per row with pipes for its three streams. The checks are all EXPECT,
// so a wrong status still shows the output and error text that explain it.
TEST_P(CommandLines, GiveTheirStatusOutputAndError) {
    const LineCase& line = GetParam();
    // Keys waiting at the start: no option that ends at once reads them.
    const PipeRun run = RunWithPipes(line.Arguments, {.Input = "4"});
    EXPECT_EQ(run.Status, line.Status);
    EXPECT_EQ(run.Output, line.Output);
    EXPECT_EQ(run.Error, line.Error);
    // The key written before the start must still be unread. "4" is chosen with care: it is the
    // key that leaves the main menu, so a line that wrongly started the screens would swallow it
    // and end, and the case would fail here rather than wait for more input.
    EXPECT_EQ(run.InputLeft, "4");
}

// Without this line the TEST_P above has no values to run with. The tests are numbered by row from
// 0, so a row put in the middle shifts the numbers of those after it; find a case by its printed
// description, not its number.
INSTANTIATE_TEST_SUITE_P(Table, CommandLines, ::testing::ValuesIn(LineCases));

// ---- --help ------------------------------------------------------------------

// The modem types as the modem-type screen lists them, with their largest
// volumes; the statuses as the manual page gives them.
const std::string HelpText =
    "Usage: tarifex [OPTION]... [INSIDER-CODE]\n"
    "  or:  tarifex [INSIDER-CODE] --fees TYPE [MB [INSIDER-CODE]] [--format FORMAT]\n"
    "The Quorx Crew's fee calculator for mailbox operators: a full-screen program\n"
    "for an 80x25 text screen, in a terminal or as a BBS door, or with --fees the\n"
    "nine monthly fees on standard output, at MB or at every volume of the modem\n"
    "type. The crew's profit is shown too where INSIDER-CODE is the insider code.\n"
    "\n"
    "Options:\n"
    "  -h, --help                  show this help, then exit\n"
    "  -V, --version               show the version and licence, then exit\n"
    "      --encoding utf8|cp437   UTF-8 or raw CP437 output, whatever the locale\n"
    "      --fees TYPE [MB]        print the fees of modem type TYPE at MB a month\n"
    "                              (without MB at every volume), then exit\n"
    "      --format text|csv|json  how --fees prints: text (a table), csv, json\n"
    "      --bbs-terminal TYPE     exit 0 if terminal type TYPE means CP437, else 1\n"
    "      --dropfile PATH         a door's drop file, or the directory with one\n"
    "      --socket FD             talk to the caller on this inherited socket\n"
    "      --connect HOST:PORT     connect to a BBS that waits for its door\n"
    "      --telnet                the line is raw telnet (inetd, systemd)\n"
    "      --rlogin                the line is raw RLogin (inetd, systemd)\n"
    "      --remote                the terminal is a caller's from afar (SSH)\n"
    "      --idle-timeout SECONDS  end after so long without a key (door: 300)\n"
    "      --time-limit SECONDS    end after so long, or the drop file's time\n"
    "      --log FILE              append session start and end lines to FILE\n"
    "      --linger SECONDS        keep the last screen after the end (door: 1.5)\n"
    "--format goes with --fees only, the door's options (from --dropfile on) only\n"
    "without it.\n"
    "\n"
    "Modem types (TYPE) and their largest volumes (MB):\n"
    "  1  9600 BPS    ZyXeL/Other    0 to  50 MB\n"
    "  2  14400 BPS   ZyXeL/Other    0 to 100 MB\n"
    "  3  16800 BPS   ZyXeL/Other    0 to 100 MB\n"
    "  4  19200 BPS   Other          0 to 100 MB\n"
    "  5  21600 BPS   Other          0 to 100 MB\n"
    "  6  28800 BPS   Other          0 to 150 MB\n"
    "  7  64000 BPS   Teles/Blaster  0 to 300 MB\n"
    "  8  128000 BPS  iSDN Wonder    0 to 300 MB\n"
    "\n"
    "Exit status:\n"
    "  0    normal end, after the farewell; or after --help, --version, --fees\n"
    "  1    --help, --version or --fees could not write its output\n"
    "  2    usage error; or the terminal, drop file or line cannot be used\n"
    "  3    door: the idle time-out ran out\n"
    "  4    door: the time limit ran out\n"
    "  101  screen output failed: no room\n"
    "  160  screen output failed: the line went away\n"
    "  162  screen output failed for another reason\n"
    "  255  Ctrl+Break (Ctrl+\\), SIGINT, SIGTERM, a hang-up, or the end of the input\n"
    "\n"
    "Report bugs to: <https://quorx.invalid/tarifex/issues>\n"
    "Tarifex home page: <https://quorx.invalid/tarifex/>\n"
    "Full documentation: man tarifex\n";

// Ties together three things that could drift apart: the printed help, HelpText and the Types
// table the fee tests calculate with. It then checks the width of the lines and that other options
// on the line do not change the text.
TEST(Help, IsTheUsageTheOptionsTheModemTypesTheStatusesAndWhereToReportBugs) {
    const PipeRun run = RunWithPipes({"--help"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Output, HelpText);
    // Each modem type with its largest volume, as the modem-type screen lists them.
    for (int i = 0; i < 8; ++i) {
        // A row is 44 characters with its line end: columns of 10, 13 and 3 plus the fixed text.
        // 64 bytes leave room, but a longer speed or modem name would widen the row and snprintf
        // would cut it off silently.
        char row[64];
        // The padding mirrors the help's columns: "9600 BPS" is filled to 10 characters,
        // "Teles/Blaster" fills its 13 exactly, and %3d sets 50 as " 50" under 100.
        std::snprintf(row, sizeof row, "  %d  %-10s  %-13s  0 to %3d MB\n", i + 1, Types[i].Speed, Types[i].Modem,
                      Types[i].MaxMb);
        // The output has been held against HelpText already, so a failure here alone means that
        // HelpText and Types disagree with each other.
        EXPECT_NE(run.Output.find(row), std::string::npos) << row;
    }
    std::istringstream lines(run.Output);
    // At most 79 characters, so that no line reaches the last column of an 80-column screen, where
    // many terminals wrap. The text is plain ASCII, which makes bytes and columns the same count.
    for (std::string text; std::getline(lines, text);) EXPECT_LE(text.size(), 79u) << text;
    // Whatever else the line asks for, and in any order.
    for (const std::vector<std::string>& other : std::vector<std::vector<std::string>>{
             {"-h"}, {"--version", "--help"}, {"--fees", "7", "--help"}, {Code, "--hel"}}) {
        // Help wins over --version and --fees wherever it stands, also when shortened to --hel.
        // This holds for valid lines only; the table above has --help together with an unknown
        // option end in a usage error.
        const PipeRun again = RunWithPipes(other);
        EXPECT_EQ(again.Status, 0);
        EXPECT_EQ(again.Output, run.Output) << other[0];
    }
}

// ---- Output that fails --------------------------------------------------------

TEST(FailedOutput, EndsWithStatus1AndSaysWhy) {
    // Both fee paths are covered, one volume and every volume. Type 8 without MB prints 301
    // tables, an output far longer than the others, so the error must also be noticed when it
    // strikes before the last write.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--fees", "7", "120"}, {"--fees", "8"}, {"--help"}, {"--version"}}) {
        PipeRunOptions options;
        // A Linux device that opens normally but fails every write with "No space left on device".
        // The error thus comes from writing, not from opening, and its system text ends the
        // expected message.
        options.OutputFile = "/dev/full";
        const PipeRun run = RunWithPipes(arguments, options);
        // Status 1 keeps a failed write apart from a usage error, which is 2; a script can tell a
        // bad line from a full disk.
        EXPECT_EQ(run.Status, 1) << arguments[0];
        EXPECT_EQ(run.Error, "tarifex: cannot write to standard output: No space left on device\n") << arguments[0];
    }
}

// ---- The arguments that are not options, as the console gets them ---------------

std::string FirstArgumentAfter(std::vector<std::string> arguments) {
    // The program's name goes in before any pointer is taken. Inserting afterwards would move the
    // strings and leave the pointers in argv dangling. The vector is a copy, so the caller's case
    // stays unchanged for its failure message.
    arguments.insert(arguments.begin(), "tarifex");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // Ends the list as main receives it. The count passed on is that of arguments, which leaves
    // this null out.
    argv.push_back(nullptr);
    const CommandLine line = ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
    // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(line.Action, CommandAction::RunScreens) << line.Error;
    // The parser's list still begins with the program's name, in the shape of main's own; the
    // first real argument is at index 1.
    EXPECT_EQ(std::string(line.Arguments[0]), "tarifex");
    // All cases run in this one process and share the scripted device, so it is reset before each
    // console is set up on it.
    ResetScript();
    // The console is given the parser's count and list, not the original argv. That is the point
    // of the helper: it shows what is left for the console once the options are taken out.
    SetupConsole(TheScriptedDevice(), line.ArgumentCount, line.Arguments);
    const TextView first = FirstArgument();
    // Built from pointer and length, as TextView gives both; the bytes are copied into the string
    // that is returned.
    return std::string(reinterpret_cast<const char*>(first.Chars), first.Length);
}

// Covers the parser and the console together. The parser drops options with their values, as in
// CODE, --encoding, utf8, other, which leaves CODE first; the console then ends the first argument
// at a blank, so "AB CD" yields "AB".
TEST(FirstArgument, IsTheFirstArgumentThatIsNotAnOptionAsBefore) {
    struct Case {
        std::vector<std::string> Arguments;
        const char* Want;
    };
    const Case cases[] = {
        {{}, ""},
        {{"--encoding", "cp437"}, ""},
        {{"--encoding", "cp437", "CODE"}, "CODE"},
        {{"--encoding=utf8", "CODE", "other"}, "CODE"},
        {{"CODE", "--encoding", "utf8", "other"}, "CODE"},
        {{"--", "--encoding"}, "--encoding"},            // after "--" nothing is an option
        {{"--encoding", "utf8", "", "CODE"}, "CODE"},     // an empty argument is a blank in the tail, as before
        {{"AB CD", "--encoding", "utf8"}, "AB"},          // the first argument ends at a blank, as before
        {{"-", "CODE"}, "-"},                             // a lone dash is an argument, not an option
        {{"--encoding", "utf8", "-"}, "-"},
    };
    // Prints the argument list with a failure, since the wanted text alone, "CODE" in several
    // rows, would not tell which case broke.
    for (const Case& c : cases) EXPECT_EQ(FirstArgumentAfter(c.Arguments), c.Want) << ::testing::PrintToString(c.Arguments);
}

// Options and plain arguments are interleaved on purpose. Of each repeated pair the later wins:
// utf8 then cp437, 3 then 8, json then csv. The plain arguments keep their order across the
// options between them, so 17 becomes the volume and CODE the code.
TEST(CommandLine, TakesTheEncodingTheFeeRequestAndTheLastOfARepeatedOption) {
    std::vector<std::string> arguments = {"tarifex", "--encoding", "utf8", "--fees=3", "--encoding=cp437", "--fees", "8",
                                          "17", "--format=json", "CODE", "--format", "csv"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.Action, CommandAction::PrintFees) << line.Error;
    EXPECT_EQ(line.Encoding, OutputEncoding::Cp437);
    EXPECT_EQ(line.Fees.ModemType, 8);
    EXPECT_EQ(line.Fees.MbPerMonth, 17);
    EXPECT_EQ(line.Fees.Format, FeeFormat::Csv);
    // ASSERT, since the next line builds a string from the pointer, which must not be done with
    // null. Null is how the parser reports that no code was given.
    ASSERT_NE(line.Fees.Code, nullptr);
    EXPECT_EQ(std::string(line.Fees.Code), "CODE");
    // Without the option the locale decides; without MB every volume.
    std::vector<std::string> plain = {"tarifex", "--fees", "2", "--"};
    std::vector<char*> plainArgv;
    for (std::string& argument : plain) plainArgv.push_back(argument.data());
    const CommandLine second = ParseCommandLine(static_cast<int>(plainArgv.size()), plainArgv.data());
    // An absent value is distinct from both encodings, so the caller can tell a forced encoding
    // from none.
    EXPECT_FALSE(second.Encoding.has_value());
    // -1 stands for every volume because 0 is itself a volume that can be asked for.
    EXPECT_EQ(second.Fees.MbPerMonth, -1);
    EXPECT_EQ(second.Fees.Code, nullptr);
    EXPECT_EQ(second.Fees.Format, FeeFormat::Text);
    // The code before the option, every volume.
    std::vector<std::string> before = {"tarifex", "CODE", "--fees", "2"};
    std::vector<char*> beforeArgv;
    for (std::string& argument : before) beforeArgv.push_back(argument.data());
    const CommandLine third = ParseCommandLine(static_cast<int>(beforeArgv.size()), beforeArgv.data());
    EXPECT_EQ(third.Action, CommandAction::PrintFees) << third.Error;
    // The argument before --fees is kept as the code and not counted as a volume, so the request
    // is still for every volume. A number in that place is refused, as the row "MB before fees"
    // shows.
    EXPECT_EQ(third.Fees.MbPerMonth, -1);
    ASSERT_NE(third.Fees.Code, nullptr);
    EXPECT_EQ(std::string(third.Fees.Code), "CODE");
}

// ---- No terminal touched -------------------------------------------------------

std::string PtyOutputAfterExit(PtyProcess& run) {
    // The wait comes first because output taken while the program still runs could lack its end.
    // The limit of 20 seconds turns a program that hangs into a failure.
    EXPECT_TRUE(WaitForExit(run, 20000));
    return run.Output;
}

// Standard error goes to a pipe of its own while the other streams stay on the pseudo-terminal.
// Whatever then appears on the terminal was written there by the program, and even one escape
// sequence makes the comparison with "" fail.
TEST(NoTerminal, AUsageErrorLeavesTheTerminalAsItWas) {
    int error[2];
    ASSERT_EQ(pipe(error), 0);
    PtyProcess run;
    PtyOptions options;
    options.Arguments = {"--fees", "9"};
    options.Error = error[1];
    ASSERT_TRUE(StartInPty(run, options));
    // The test's own copy of the writing end has to be closed. While it is open the pipe has a
    // writer, and the read below would wait for ever if the program had written nothing, instead
    // of reporting the end.
    close(error[1]);
    EXPECT_EQ(PtyOutputAfterExit(run), "");
    EXPECT_EQ(ExitCode(run), 2);
    // Compares the terminal's settings from before the start with those after the end; an empty
    // text means no difference.
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
    // Filled with zeros, and the read takes one byte less than its size, so the text is always
    // terminated. The expected message is far shorter than 511 bytes.
    char text[512] = {};
    // One read is enough: the program has ended by now, so its whole message is already in the
    // pipe.
    EXPECT_GT(read(error[0], text, sizeof text - 1), 0);
    close(error[0]);
    EXPECT_EQ(std::string(text), UsageError("the modem type must be 1 to 8, not '9'"));
}

// Quotes must stay plain text even where the output is a terminal and colours or cursor moves
// would be possible.
TEST(NoTerminal, FeesOnATerminalWriteOnlyTheTableNoEscapeSequence) {
    PtyProcess run;
    ASSERT_TRUE(StartInPty(run, {.Arguments = {"--fees", "7", "120"}}));
    const std::string shown = PtyOutputAfterExit(run);
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    // The terminal's own output settings turn each line end into CR LF.
    std::string expected;
    // The expected text is converted rather than the output: stripping CR from what was shown
    // would also accept stray ones that the program wrote itself.
    for (char c : Type7At120) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(shown, expected);
}

// Without a locale a terminal is normally asked for its encoding; a forced
// one asks nothing and draws in that encoding from the first screen on.
TEST(NoTerminal, AForcedEncodingOnATerminalWithoutALocaleAsksNothing) {
    // The title's last character tells the encodings apart: ß is the two bytes C3 9F in UTF-8 and
    // the single byte E1 in CP437. Waiting for it therefore proves the forced encoding and also
    // that the screens have begun.
    for (const auto& [encoding, title] : {std::pair<const char*, std::string>{"utf8", "V0.1\xC3\x9F"},
                                          std::pair<const char*, std::string>{"cp437", "V0.1\xE1"}}) {
        SCOPED_TRACE(encoding);
        PtyProcess run;
        PtyOptions options;
        options.Arguments = {"--encoding", encoding};
        // The C locale does not ask for UTF-8, so the option alone must bring about the UTF-8
        // drawing of the first pass.
        options.Environment = TerminalEnvironment("C");
        ASSERT_TRUE(StartInPty(run, options));
        EXPECT_TRUE(ReadUntil(run, title, 10000)) << ::testing::PrintToString(run.Output);
        // ESC [ 6 n asks a terminal to report its cursor position. The check stands after the
        // title has been seen, when the start, where such a question would be put, is over.
        EXPECT_EQ(run.Output.find("\x1b[6n"), std::string::npos);
        TypeKeys(run, "\x1c");  // Ctrl+Break
        ASSERT_TRUE(WaitForExit(run, 10000));
        EXPECT_EQ(ExitCode(run), 255);
        // Leaving by Ctrl+Break must restore the terminal too, not just the ordinary way out
        // through the farewell.
        EXPECT_EQ(SettingsDifference(run.Before, PtySettings(run)), "");
    }
}

// ---- --fees at every modem type and volume, in all three formats -----------------

struct Quote {
    // One volume as read back from any of the three formats, so that ExpectReference can judge
    // them all alike.
    int Mb;
    // Amounts stay as text, because the number of decimals is part of what is tested: 57.60 and
    // 57.6 are equal as numbers but not here. Profits stays empty when no profit was asked for.
    std::vector<std::string> Fees, Profits;
};

// Types are counted from 1 and the table from 0, hence the - 1. Heading(7, 120) gives the first
// line of Type7At120 without its line end.
std::string Heading(int type, int mb) {
    const TypeRow& row = Types[type - 1];
    return "Modem type " + std::to_string(type) + " (" + row.Speed + ", " + row.Modem + "), " + std::to_string(mb) +
           " MB per month";
}

// The text table: per volume a heading, the column names and nine lines of
// month, fee and profit; an empty line between volumes.
std::vector<Quote> ReadText(const std::string& output, int type, bool profit) {
    // Reads volume after volume until the output ends. The checks do not stop the reading, so one
    // bad line still lets later volumes be examined; only a heading without a volume ends it
    // early.
    std::vector<Quote> quotes;
    std::istringstream lines(output);
    std::string line;
    for (;;) {
        if (!std::getline(lines, line)) break;
        // The empty line separates volumes, so it is expected from the second one on and is taken
        // off before the next heading is read. An output that began with one would fail at its
        // heading.
        if (!quotes.empty()) {
            EXPECT_EQ(line, "");
            if (!std::getline(lines, line)) break;
        }
        Quote quote;
        // Searched from the end for the bracket that closes the modem's name. In "(64000 BPS,
        // Teles/Blaster), 120 MB per month" the volume starts three characters after it, and stoi
        // stops at the blank after 120.
        const std::size_t volume = line.rfind("), ");
        if (volume == std::string::npos) {
            // Recorded and left here, as going on would hand stoi the wrong part of the line, and
            // its exception would hide the line that caused it.
            ADD_FAILURE() << "no volume in the heading: " << line;
            break;
        }
        quote.Mb = std::stoi(line.substr(volume + 3));
        // The volume was picked out loosely; rebuilding the whole heading from it and comparing
        // makes the check exact again, with type, speed and modem.
        EXPECT_EQ(line, Heading(type, quote.Mb));
        std::getline(lines, line);
        EXPECT_EQ(line, profit ? "Month    Fee  Profit" : "Month    Fee");
        for (int month = 1; month <= FeeMonths; ++month) {
            std::getline(lines, line);
            std::istringstream fields(line);
            int number = 0;
            std::string fee, gain, rest;
            fields >> number >> fee;
            if (profit) fields >> gain;
            // Takes whatever is left after the expected columns. Without the code a line such as
            // "1 87.50 58.33" puts 58.33 here and fails, so a profit shown to someone who gave no
            // code is caught.
            fields >> rest;
            EXPECT_EQ(number, month) << line;
            EXPECT_EQ(rest, "") << line;
            quote.Fees.push_back(fee);
            if (profit) quote.Profits.push_back(gain);
        }
        quotes.push_back(quote);
    }
    return quotes;
}

std::vector<Quote> ReadCsv(const std::string& output, bool profit) {
    std::vector<Quote> quotes;
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    // Compares the complete header, so a profit column appearing without the code fails before any
    // row is read.
    EXPECT_EQ(line, CsvHeader + (profit ? CsvProfitHeader : ""));
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        EXPECT_EQ(fields.size(), profit ? 19u : 10u) << line;
        // A row too short for a volume and nine fees is skipped, since the ranges below would
        // reach past its end. The count above has failed by then, and the missing volume is
        // noticed in ExpectReference as well.
        if (fields.size() < 10) continue;
        // Field 0 is the volume and fields 1 to 9 the fees; the end position 10 is not included.
        Quote quote{std::stoi(fields[0]), {fields.begin() + 1, fields.begin() + 10}, {}};
        if (profit && fields.size() == 19) quote.Profits.assign(fields.begin() + 10, fields.end());
        quotes.push_back(quote);
    }
    return quotes;
}

// Every key is checked: no field more, none less, amounts as strings.
Quote ReadJsonFees(const nlohmann::json& volume, int mb, bool profit) {
    // Serves both JSON shapes: the document itself for a single volume, or one element of the list
    // of volumes.
    Quote quote{mb, {}, {}};
    const nlohmann::json& fees = volume.at("fees");
    EXPECT_EQ(fees.size(), static_cast<std::size_t>(FeeMonths));
    for (std::size_t i = 0; i < fees.size(); ++i) {
        const nlohmann::json& entry = fees[i];
        // at() throws on a key that is missing and the size rules out one too many, so the two
        // together fix the exact set of keys. An unasked profit makes the size 3 instead of 2.
        EXPECT_EQ(entry.size(), profit ? 3u : 2u) << entry.dump();
        // Months must come in order from 1; the place in the list alone decides which reference
        // month an amount is held against.
        EXPECT_EQ(entry.at("month").get<int>(), static_cast<int>(i) + 1);
        // A JSON number would not keep its last zero, 57.60 becoming 57.6, so the amounts have to
        // be strings.
        EXPECT_TRUE(entry.at("fee").is_string()) << entry.dump();
        quote.Fees.push_back(entry.at("fee").get<std::string>());
        if (profit) {
            EXPECT_TRUE(entry.at("profit").is_string()) << entry.dump();
            quote.Profits.push_back(entry.at("profit").get<std::string>());
        }
    }
    return quote;
}

std::vector<Quote> ReadJson(const std::string& output, int type, int mb, bool profit) {
    std::vector<Quote> quotes;
    // An exception that leaves a test is reported by GoogleTest as a failure, so malformed JSON
    // and missing keys need no handling here.
    const nlohmann::json document = nlohmann::json::parse(output);  // throws at any fault
    EXPECT_EQ(document.at("modem_type").get<int>(), type);
    // A negative mb stands for every volume and means another shape: a list under "volumes" with
    // the type's largest volume beside it, instead of one volume's fees at the top. Both have
    // three keys at the top, which is why the keys are read by name as well as counted.
    if (mb >= 0) {
        EXPECT_EQ(document.size(), 3u);
        EXPECT_EQ(document.at("mb_per_month").get<int>(), mb);
        quotes.push_back(ReadJsonFees(document, mb, profit));
        return quotes;
    }
    EXPECT_EQ(document.size(), 3u);
    EXPECT_EQ(document.at("max_mb_per_month").get<int>(), Types[type - 1].MaxMb);
    for (const nlohmann::json& volume : document.at("volumes")) {
        EXPECT_EQ(volume.size(), 2u);
        quotes.push_back(ReadJsonFees(volume, volume.at("mb_per_month").get<int>(), profit));
    }
    return quotes;
}

// The volumes asked for, in order, each with the reference's texts.
void ExpectReference(const std::vector<Quote>& quotes, int type, int onlyMb, bool profit) {
    const TypeRow& row = Types[type - 1];
    // With onlyMb at -1 the range runs from 0 to the type's largest volume, otherwise it is that
    // one volume. Type 7 gives 0 to 300, or 120 to 120.
    const int first = onlyMb >= 0 ? onlyMb : 0, last = onlyMb >= 0 ? onlyMb : row.MaxMb;
    // Has to stop the function on failure, because the loop below indexes quotes by volume without
    // any further check.
    ASSERT_EQ(quotes.size(), static_cast<std::size_t>(last - first + 1));
    for (int mb = first; mb <= last; ++mb) {
        // The list starts at the first volume asked for, so a single quote for 120 MB is at index
        // 0, not 120.
        const Quote& quote = quotes[static_cast<std::size_t>(mb - first)];
        ASSERT_EQ(quote.Mb, mb);
        // The expected amounts come from the reference and not from the program's own calculation,
        // so an error in the program cannot confirm itself.
        const auto reference = ReferenceSchedule(row.TimeFactor * mb);
        ASSERT_EQ(quote.Fees.size(), static_cast<std::size_t>(FeeMonths));
        // Without the code the list of profits must be empty, not merely unchecked; this is the
        // last guard against a profit shown unasked.
        ASSERT_EQ(quote.Profits.size(), profit ? static_cast<std::size_t>(FeeMonths) : 0u);
        for (int month = 0; month < FeeMonths; ++month) {
            // Compares texts, so rounding counts to the last digit: type 1 at 50 MB comes to
            // 83.666... in month 2 and must read 83.67.
            ASSERT_EQ(quote.Fees[month], reference[month].FeeText) << "at " << mb << " MB, month " << month + 1;
            if (profit) {
                ASSERT_EQ(quote.Profits[month], reference[month].ProfitText) << "at " << mb << " MB, month " << month + 1;
            }
        }
    }
}

// The parameter is the modem type, 1 to 8, which makes each type a test that can fail on its own.
class FeeQuotes : public ::testing::TestWithParam<int> {};

// Makes 3 formats x 2 (without and with the code) x 4 choices of volume = 24 runs for each type.
// Every volume in one run is compared in full; the single ones check that asking for one gives the
// same amounts.
TEST_P(FeeQuotes, EveryVolumeInEveryFormatReadsAsTheExactReference) {
    const int type = GetParam();
    // Gives the volume in between too: largest / 2 + 1 is 26 for type 1 and 151 for type 7, inside
    // the range for every type.
    const int largest = Types[type - 1].MaxMb;
    for (const char* format : {"text", "csv", "json"}) {
        for (bool profit : {false, true}) {
            // Every volume, then single ones: the lowest, the largest, one between.
            for (int mb : {-1, 0, largest / 2 + 1, largest}) {
                SCOPED_TRACE(std::string(format) + (profit ? " with the code" : "") + " at " +
                             (mb < 0 ? std::string("every volume") : std::to_string(mb) + " MB"));
                std::vector<std::string> arguments = {"--fees", std::to_string(type)};
                if (mb >= 0) arguments.push_back(std::to_string(mb));
                arguments.insert(arguments.end(), {"--format", format});
                // The code after MB, or without MB before --fees.
                if (profit && mb >= 0) arguments.push_back(Code);
                // Without MB the code cannot follow the type: the argument there is read as the
                // volume and refused, as the row "the code where MB goes" expects.
                if (profit && mb < 0) arguments.insert(arguments.begin(), Code);
                const PipeRun run = RunWithPipes(arguments);
                // Ends the test for this type, as the readers below expect a complete output and
                // would only add misleading failures on an empty one.
                ASSERT_EQ(run.Status, 0);
                ASSERT_EQ(run.Error, "");
                std::vector<Quote> quotes;
                // Turned into a string first, because comparing two char pointers with == would
                // compare addresses and not the text.
                if (format == std::string("text")) quotes = ReadText(run.Output, type, profit);
                else if (format == std::string("csv")) quotes = ReadCsv(run.Output, profit);
                else quotes = ReadJson(run.Output, type, mb, profit);
                ExpectReference(quotes, type, mb, profit);
            }
        }
    }
}

// The end of Range is not included, so this gives the types 1 to 8.
INSTANTIATE_TEST_SUITE_P(ModemType, FeeQuotes, ::testing::Range(1, 9));

// ---- The screen program with options -------------------------------------------

struct ScreenCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only,
    // without blanks.
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Locale;
    // All the input there is; after the last key the program meets the end of its input. A case
    // must therefore reach the screen it checks with these keys alone.
    const char* Keys;
    // 0 where the keys end with "4" at the main menu and the farewell is shown, 255 where the
    // input runs out first.
    int Status;
    std::vector<std::string> Present, Absent;  // byte strings in the output
};

void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.Name; }

// The same character, U+2588, in both encodings. The bars are drawn with it, so any complete run
// contains one form or the other. The CP437 case excludes the shorter E2 96, which begins the half
// blocks and shades in UTF-8 as well.
const std::string FullBlockUtf8 = "\xE2\x96\x88", FullBlockCp437 = "\xDB";

// "1", "7" and any key show the fee table; then the input ends: status 255.
const ScreenCase ScreenCases[] = {
    {"Utf8ForcedInTheCLocale", {"--encoding", "utf8"}, "C", "4", 0, {"Bye , bye !", FullBlockUtf8}, {FullBlockCp437}},
    {"Cp437ForcedInAUtf8Locale", {"--encoding=cp437"}, "C.UTF-8", "4", 0, {"Bye , bye !", FullBlockCp437}, {"\xE2\x96"}},
    {"CodeAfterAnOption", {"--encoding", "cp437", Code}, "C", "17x", 255, {"Profit :"}, {}},
    {"CodeBeforeAnOption", {Code, "--encoding", "cp437"}, "C", "17x", 255, {"Profit :"}, {}},
    {"CodeAfterTheEndOfOptions", {"--", Code}, "C", "17x", 255, {"Profit :"}, {}},
    {"OnlyTheFirstArgumentCounts", {"other", "--encoding", "cp437", Code}, "C", "17x", 255, {"Fee"}, {"Profit"}},
};

class ScreenWithOptions : public ::testing::TestWithParam<ScreenCase> {};

// Here the keys must be used up, the opposite of the table of command lines, where they must be
// left. Output is searched for byte strings instead of being compared whole, so these cases do not
// depend on the layout of the screens.
TEST_P(ScreenWithOptions, RunsAsWithoutThemInTheEncodingAndWithTheCodeAsked) {
    const ScreenCase& screen = GetParam();
    PipeRunOptions options;
    options.Input = screen.Keys;
    // The locale is set for each case so that it contradicts the forced encoding in the first two
    // rows; were the option ignored, the locale's encoding would show in the output.
    options.Environment = TerminalEnvironment(screen.Locale);
    const PipeRun run = RunWithPipes(screen.Arguments, options);
    EXPECT_EQ(run.Status, screen.Status);
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.InputLeft, "");
    for (const std::string& text : screen.Present) EXPECT_NE(run.Output.find(text), std::string::npos) << text;
    for (const std::string& text : screen.Absent) EXPECT_EQ(run.Output.find(text), std::string::npos) << text;
}

// Names the tests after the cases instead of numbering them, so a row can be added anywhere
// without renaming the others.
INSTANTIATE_TEST_SUITE_P(Options, ScreenWithOptions, ::testing::ValuesIn(ScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.Name; });

}  // namespace

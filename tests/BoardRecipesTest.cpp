// The board pages' recipes as a sysop copies them: each one read from its
// page, held against the field it is typed into (that board's length and
// macros, Maximus's word splitting), its options against the program's own
// parser, its log against the folder the page makes; then, where the
// board's start can be imitated here, run as that board runs it, on the
// drop file it writes, to the farewell.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "shell/CommandLine.h"
#include "support/CallerLine.h"
#include "support/PtyProcess.h"
#include "support/TempDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PagePath(const std::string& page) { return std::string(SOURCE_DIR) + "/docs/boards/" + page; }

// The fenced blocks of a page with this info string, each without the
// fence's own indentation (a block inside a list item is indented).
std::vector<std::string> Blocks(const std::string& page, const std::string& info) {
    std::istringstream in(ReadFile(PagePath(page)));
    std::vector<std::string> blocks;
    std::string line, block;
    std::size_t indent = 0;
    bool inside = false, wanted = false;
    while (std::getline(in, line)) {
        std::size_t at = line.find_first_not_of(' ');
        bool fence = at != std::string::npos && line.compare(at, 3, "```") == 0;
        if (fence && !inside) {
            inside = true;
            indent = at;
            wanted = line.substr(at + 3) == info;
            block.clear();
        } else if (fence) {
            inside = false;
            if (wanted) blocks.push_back(block);
        } else if (inside && wanted) {
            block += line.substr(std::min(indent, line.size())) + "\n";
        }
    }
    return blocks;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// The command line of a recipe, one line: a script's `exec` line with its
// continuations, the quoted value of Maximus's `arguments`, ENiGMA½'s cmd
// and args joined, or the field's text.
std::string CommandOf(const std::string& info, const std::string& block) {
    if (info == "toml") {
        std::smatch match;
        return std::regex_search(block, match, std::regex("arguments = \"([^\"]*)\"")) ? match[1].str() : "";
    }
    if (info == "hjson") {
        std::smatch cmd, args;
        if (!std::regex_search(block, cmd, std::regex("cmd: (\\S+)")) ||
            !std::regex_search(block, args, std::regex("args: \\[([^\\]]*)\\]")))
            return "";
        std::string line = cmd[1].str(), list = args[1].str();
        std::regex element("\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), element); it != std::sregex_iterator(); ++it)
            line += " " + (*it)[1].str();
        return line;
    }
    std::string line = block;
    if (std::size_t at = line.find("exec "); at != std::string::npos) line = line.substr(at + 5);
    Replace(line, "\\\n", " ");
    if (std::size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line;
}

// A field of a board, as its own source limits it.
struct Field {
    const char* Page;
    const char* Info;          // the fence's info string
    std::size_t MaxLength;     // characters the field holds (0: no limit found)
    char Macro;                // what starts a macro: '%', '*', '{', or 0
    const char* Macros;        // the letters the board knows after it ('{': names, blank-separated)
    const char* Forbidden;     // a text the board takes out or splits at (empty: none)
};

const Field Fields[] = {
    {"wwiv.md", "wwiv-chain", 79, '%', "%ABCDEHIKMNOPRSTUZ", ""},
    {"synchronet.md", "sbbs-command", 100, '%', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#", ""},
    {"synchronet-windows.md", "sbbs-command", 100, '%', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#", ""},
    {"mystic.md", "mystic-data", 160, '%', "012345#TPU", "/DOS"},
    {"mystic-windows.md", "mystic-data", 160, '%', "012345#TPU", "/DOS"},
    {"elebbs.md", "elebbs-data", 135, '*', "!#01ABCDFGHLMNOPRSTUVWXYZ)", ""},
    {"maximus.md", "toml", 0, '%', "begjKlmpPqstvwxyzBCFGLMNQRSTVWZ#!", "_"},
    {"enigma.md", "hjson", 0, '{', "dropFile dropFilePath dropFileDir userAreaDir node srvPort userId userName termWidth termHeight cwd", ""},
    {"magicka.md", "magicka-script", 0, 0, "", ""},
    {"talisman.md", "talisman-script", 0, 0, "", ""},
};

// The macros of a command line, each as the board would read it.
std::vector<std::string> MacrosIn(const Field& field, const std::string& line) {
    std::vector<std::string> found;
    if (field.Macro == '{') {
        std::regex name("\\{([A-Za-z]*)\\}");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), name); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1].str());
    } else if (field.Macro != 0) {
        for (std::size_t at = 0; (at = line.find(field.Macro, at)) != std::string::npos; at += 2)
            found.push_back(line.substr(at + 1, 1));
    }
    return found;
}

bool KnownMacro(const Field& field, const std::string& macro) {
    if (field.Macro == '{') {
        for (const std::string& name : Words(field.Macros))
            if (name == macro) return true;
        return false;
    }
    return macro.size() == 1 && std::strchr(field.Macros, macro[0]) != nullptr;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The options of a command line as the program reads them: every macro a
// plain number first, so that only the options themselves are judged.
std::string ParseFault(const Field& field, std::string line) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) return "no command";
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        if (field.Macro == '{') word = std::regex_replace(word, std::regex("\\{[A-Za-z]*\\}"), "7");
        else if (field.Macro != 0)
            for (std::size_t at = 0; (at = word.find(field.Macro, at)) != std::string::npos;) word.replace(at, 2, "7");
        Replace(word, "\"$1\"", "7");
        Replace(word, "\"$2\"", "7");
        arguments.push_back(word);
    }
    std::vector<char*> argv = {const_cast<char*>("tarifex")};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
    if (parsed.Action == CommandAction::ShowUsageError) return parsed.Error;
    if (parsed.ArgumentCount != 1) return "an argument that is no option: " + arguments.back();
    return "";
}

// Whether a line of the page makes the folder: `install -d -o USER -g GROUP
// [-m MODE] FOLDER` (owned by the board's user) or, on Windows, `mkdir FOLDER`.
bool MakesFolder(const std::string& page, const std::string& folder) {
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = Words(line);
        if (words.size() >= 7 && words[0] == "install" && words[1] == "-d" && words[2] == "-o" && words[4] == "-g" &&
            words.back() == folder)
            return true;
        if (words.size() == 2 && words[0] == "mkdir" && words[1] == folder) return true;
    }
    return false;
}

TEST(BoardRecipes, EachFitsItsBoardsFieldAndLogsWhereThePageMadeTheFolder) {
    for (const Field& field : Fields) {
        SCOPED_TRACE(std::string(field.Page) + " " + field.Info);
        const std::string page = ReadFile(PagePath(field.Page));
        std::vector<std::string> blocks = Blocks(field.Page, field.Info);
        ASSERT_FALSE(blocks.empty()) << "no recipe";
        for (const std::string& block : blocks) {
            std::string line = CommandOf(field.Info, block);
            SCOPED_TRACE(line);
            ASSERT_FALSE(line.empty()) << "no command line in\n" << block;
            if (field.MaxLength > 0) {
                EXPECT_LE(line.size(), field.MaxLength) << "longer than the field holds";
                // The longest program path of the ways to install: the line fits with it.
                std::string longest = line;
                Replace(longest, "/usr/bin/tarifex ", "/usr/local/bin/tarifex ");
                EXPECT_LE(longest.size(), field.MaxLength) << "too long with /usr/local/bin/tarifex";
            }
            for (const std::string& macro : MacrosIn(field, line))
                EXPECT_TRUE(KnownMacro(field, macro)) << field.Macro << macro << " is no macro of the board";
            if (*field.Forbidden != '\0') {
                EXPECT_EQ(Upper(line).find(Upper(field.Forbidden)), std::string::npos)
                    << "the board takes " << field.Forbidden << " out";
            }
            if (std::string(field.Info) == "toml") {
                std::vector<std::string> words = Words(line);
                EXPECT_LE(words.size(), 64u);
                for (const std::string& word : words)
                    EXPECT_TRUE(word[0] != '<' && word[0] != '>') << word << " is a redirection there";
            }
            const std::string program = Words(line)[0];
            EXPECT_TRUE(program == "/usr/local/bin/tarifex" || program == "C:\\doors\\tarifex\\tarifex.exe")
                << program << " is not where the page says the program is";
            if (field.Macro == 0) {
                EXPECT_EQ(block.rfind("#!/bin/sh\n", 0), 0u) << "a script without its #! line";
                TempDirectory scratch;
                std::string script = scratch.Write("recipe.sh", block);
                EXPECT_EQ(std::system(("/bin/sh -n " + script).c_str()), 0) << "the script does not parse";
            }
            EXPECT_EQ(ParseFault(field, line), "");
            // The log goes into a folder that the page makes as a step.
            std::smatch log;
            ASSERT_TRUE(std::regex_search(line, log, std::regex("--log (\\S+)"))) << "no --log";
            std::string folder = log[1].str().substr(0, log[1].str().find_last_of("/\\"));
            EXPECT_TRUE(MakesFolder(page, folder)) << "the page does not make " << folder;
        }
    }
}

// How a board starts its door, imitated: the fixture it writes, where it
// puts it, the macros' values, the caller's line.
struct Start {
    const char* Page;
    const char* Info;
    int Block;             // which recipe of the page
    const char* Fixture;   // tests/fixtures/dropfiles/<Fixture>
    const char* Layout;    // the drop file's folder under the board's directory
    const char* Macros;    // macro=value pairs; DIR is the drop file's folder, FILE the file, PORT the board's
    bool OnPty;            // the door on a pseudo-terminal the board relays; else standard I/O /dev/null
    int Rows;
    int Socket;            // the caller's socket kept at this number (-1: none)
    const char* Line;      // the log's line= as it begins
    const char* Run;       // how the board runs it: "sh" (sh -c), "script" (with node and socket), "argv"
    int Node;              // a script's first argument
};

const Start Starts[] = {
    {"wwiv.md", "wwiv-chain", 0, "wwiv-door32", "e/1/temp", "%E=FILE", true, 25, -1, "stdio", "sh", 1},
    {"wwiv.md", "wwiv-chain", 1, "wwiv-door32", "e/1/temp", "%E=FILE %H=21", false, 25, 21, "socket:21+telnet", "sh", 1},
    {"wwiv.md", "wwiv-chain", 2, "wwiv-door32", "e/1/temp", "%E=FILE %Z=PORT", false, 25, -1, "socket:", "sh", 1},
    {"synchronet.md", "sbbs-command", 0, "synchronet-stdio", "node1", "%f=FILE", true, 25, -1, "stdio", "sh", 1},
    {"synchronet.md", "sbbs-command", 0, "synchronet-socket", "node2", "%f=FILE", false, 25, 23, "socket:23", "sh", 1},
    {"mystic.md", "mystic-data", 0, "mystic-linux", "temp1", "%P=DIR/", true, 25, -1, "stdio", "sh", 1},
    {"maximus.md", "toml", 0, "maximus-door32", "run/tmp/node01", "%#=DIR", true, 25, 25, "stdio", "sh", 1},
    {"maximus.md", "toml", 1, "maximus-door32", "run/tmp/node01", "%#=DIR %P=25", false, 25, 25, "socket:25", "sh", 1},
    {"enigma.md", "hjson", 0, "enigma-door32", "drop/node2", "{dropFilePath}=FILE", true, 30, -1, "stdio", "argv", 2},
    {"enigma.md", "hjson", 1, "enigma-socket", "drop/node2", "{dropFilePath}=FILE {srvPort}=PORT", true, 25, -1,
     "socket:", "argv", 2},
    {"magicka.md", "magicka-script", 0, "magicka-stdio", "node1", "", true, 24, 17, "stdio", "script", 1},
    {"talisman.md", "talisman-script", 0, "talisman", "temp/2", "", true, 25, -1, "stdio", "script", 2},
};

// The board's folder paths as the pages write them, for a scratch board.
const char* const BoardRoots[] = {"/home/bbs/magicka", "/home/bbs/talisman"};

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TEST(BoardRecipes, RunAsEachBoardStartsThemToTheFarewell) {
    for (const Start& start : Starts) {
        SCOPED_TRACE(std::string(start.Page) + " recipe " + std::to_string(start.Block) + " with " + start.Fixture);
        std::vector<std::string> blocks = Blocks(start.Page, start.Info);
        ASSERT_LT(start.Block, static_cast<int>(blocks.size()));
        std::string recipe = start.Info == std::string("hjson") || start.Info == std::string("toml")
                                 ? CommandOf(start.Info, blocks[start.Block])
                                 : blocks[start.Block];
        if (start.Info == std::string("wwiv-chain")) recipe = CommandOf(start.Info, recipe);

        // The board's folder with the drop file where the board writes it,
        // and the log folder the page makes.
        TempDirectory board;
        std::string dir = board.Path + "/" + start.Layout;
        std::filesystem::create_directories(dir);
        std::filesystem::create_directories(board.Path + "/logs");
        std::filesystem::create_directories(board.Path + "/log");
        std::string fixture = std::string(FIXTURE_DIR) + "/dropfiles/" + start.Fixture;
        std::string file;
        for (const auto& entry : std::filesystem::directory_iterator(fixture)) {
            file = dir + "/" + entry.path().filename().string();
            std::filesystem::copy_file(entry.path(), file);
        }
        int port = 0;
        int listener = Listen(&port);
        ASSERT_GE(listener, 0);
        std::string macros = start.Macros;
        Replace(macros, "FILE", file);
        Replace(macros, "DIR", dir);
        Replace(macros, "PORT", std::to_string(port));
        for (const std::string& pair : Words(macros)) {
            std::size_t equals = pair.find('=');
            Replace(recipe, pair.substr(0, equals), pair.substr(equals + 1));
        }
        Replace(recipe, "/usr/local/bin/tarifex", TARIFEX_BINARY);
        Replace(recipe, "/var/log/tarifex", board.Path + "/log");
        for (const char* root : BoardRoots) Replace(recipe, root, board.Path);

        PtyOptions options;
        options.Program = "/bin/sh";
        if (start.Run == std::string("script")) {
            std::string script = board.Write("door.sh", recipe);
            options.Arguments = {script, std::to_string(start.Node), std::to_string(start.Socket)};
        } else if (start.Run == std::string("argv")) {
            std::string line;
            for (const std::string& word : Words(recipe)) line += Quoted(word) + " ";
            options.Arguments = {"-c", "exec " + line};
        } else {
            // The BBS directory is the working directory (WWIV's "Launch From").
            options.Arguments = {"-c", "cd " + Quoted(board.Path) + " && " + recipe};
        }
        options.Rows = start.Rows;
        int null = DevNull();
        if (!start.OnPty) options.Input = options.Output = null;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Line caller(pair[0]);
        if (start.Socket >= 0) {
            ASSERT_LT(fcntl(start.Socket, F_GETFD), 0) << "descriptor " << start.Socket << " is taken in the test";
            ASSERT_EQ(dup3(pair[1], start.Socket, O_CLOEXEC), start.Socket);
            options.Keep = start.Socket;
        }
        PtyProcess run;
        ASSERT_TRUE(StartInPty(run, options));
        if (start.Socket >= 0) close(start.Socket);
        close(pair[1]);
        close(null);
        Line connected(std::string(start.Line) == "socket:" ? Accept(listener, 5000) : -1);
        close(listener);

        // The log the recipe names; a relative one is in the board's folder.
        std::smatch named;
        ASSERT_TRUE(std::regex_search(recipe, named, std::regex("--log (\\S+)")));
        std::string logPath = named[1].str()[0] == '/' ? named[1].str() : board.Path + "/" + named[1].str();
        std::string log;
        auto began = Clock::now();
        while ((log = ReadFile(logPath)).find(" start ") == std::string::npos && MsSince(began) < 8000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(log.find(std::string(" start line=") + start.Line), std::string::npos) << log << run.Output;
        // The caller leaves with 4 (again while the intro takes keys away).
        Line& line = connected.Fd >= 0 ? connected : caller;
        while (MsSince(began) < 15000) {
            if (std::string(start.Line) == "stdio") TypeKeys(run, "4");
            else Send(line, "4");
            if (WaitForExit(run, 200)) break;
        }
        ASSERT_TRUE(WaitForExit(run, 5000));
        EXPECT_EQ(ExitCode(run), 0);
        EXPECT_NE(ReadFile(logPath).find(" end reason=farewell status=0"), std::string::npos) << ReadFile(logPath);
    }
}

}  // namespace

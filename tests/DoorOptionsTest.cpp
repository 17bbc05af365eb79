// The door's options on the command line: what each takes into the door's
// settings, and the usage error of each wrong value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/CommandLine.h"

namespace {

// Gives the parser an argument list in the form main receives it. Both vectors are static so that
// the strings outlive the call, since the tests read string fields of the result afterwards. The
// next call replaces them, so check one result before parsing again.
CommandLine Parse(std::vector<std::string> arguments) {
    static std::vector<std::string> kept;
    kept = std::move(arguments);
    // The name takes index 0, so a lone plain word counts as the second argument and stands at
    // index 1.
    kept.insert(kept.begin(), "tarifex");
    static std::vector<char*> argv;
    // The vector outlives the call, so the previous call's pointers must go first.
    argv.clear();
    // Pointers are taken only once kept has its final content: the insert above can move the
    // strings, and short ones hold their text inside the string object.
    for (std::string& argument : kept) argv.push_back(argument.data());
    argv.push_back(nullptr);  // as a real argv ends: MinGW's getopt looks there for a missing value
    // The closing null is not counted: for an empty list argv has two entries and the count is 1.
    return ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(DoorOptions, TakeTheirValues) {
    // Mixes "--name value" with "--name=value" and puts a flag without a value in between, so a
    // word taken too many or too few would shift what follows.
    const CommandLine line = Parse({"--dropfile", "/sbbs/node1", "--socket=7", "--connect", "[::1]:7000", "--telnet",
                                    "--idle-timeout", "0", "--time-limit=90", "--log", "door.log", "CODE"});
    ASSERT_EQ(line.Action, CommandAction::RunScreens) << line.Error;
    EXPECT_STREQ(line.Door.DropFile, "/sbbs/node1");
    EXPECT_EQ(line.Door.Socket, 7);
    EXPECT_STREQ(line.Door.Connect, "[::1]:7000");
    EXPECT_TRUE(line.Door.Telnet);
    // A given 0 is kept as 0; an option left out reads as -1, as checked at the end of this test.
    EXPECT_EQ(line.Door.IdleTimeout, 0);
    EXPECT_EQ(line.Door.TimeLimit, 90);
    EXPECT_STREQ(line.Door.Log, "door.log");
    ASSERT_EQ(line.ArgumentCount, 2);
    EXPECT_STREQ(line.Arguments[1], "CODE");

    // Up to a month, as given: no silent cut at 99,999.
    const CommandLine month = Parse({"--idle-timeout", "2678400", "--time-limit", "100000"});
    ASSERT_EQ(month.Action, CommandAction::RunScreens) << month.Error;
    // 31 x 86400 seconds, the largest value taken; 2678401 is refused in the next test.
    EXPECT_EQ(month.Door.IdleTimeout, 2678400);
    EXPECT_EQ(month.Door.TimeLimit, 100000);

    // The line held after the end: seconds with up to three decimals.
    for (auto [text, ms] : {std::pair{"1.5", 1500}, {"0", 0}, {"0.25", 250}, {"60", 60000}, {"2.125", 2125}}) {
        const CommandLine linger = Parse({"--linger", text});
        ASSERT_EQ(linger.Action, CommandAction::RunScreens) << linger.Error;
        EXPECT_EQ(linger.Door.LingerMs, ms) << text;
    }

    const CommandLine plain = Parse({});
    EXPECT_EQ(plain.Door.DropFile, nullptr);
    EXPECT_EQ(plain.Door.Socket, -1);
    EXPECT_FALSE(plain.Door.Telnet);
    EXPECT_EQ(plain.Door.IdleTimeout, -1);
    EXPECT_EQ(plain.Door.TimeLimit, -1);
    EXPECT_EQ(plain.Door.LingerMs, -1);
}

TEST(DoorOptions, WrongValuesAreUsageErrors) {
    struct Case {
        std::vector<std::string> Arguments;
        const char* Error;
    };
    // Several values sit just past a limit: port 0, 2678401 seconds, 60.001 seconds. The
    // twenty-digit number does not fit in 64 bits, yet must get the "at most" message and not the
    // one for text that is no number.
    const Case cases[] = {
        {{"--socket", "five"}, "the socket must be a descriptor number, not 'five'"},
        {{"--socket=-1"}, "the socket must be a descriptor number, not '-1'"},
        {{"--connect", "localhost"}, "--connect needs HOST:PORT, not 'localhost'"},
        {{"--connect", ":7000"}, "--connect needs HOST:PORT, not ':7000'"},
        {{"--connect", "bbs:0"}, "--connect needs HOST:PORT, not 'bbs:0'"},
        {{"--connect", "bbs:70000"}, "--connect needs HOST:PORT, not 'bbs:70000'"},
        {{"--idle-timeout", "5m"}, "option '--idle-timeout' takes seconds, not '5m'"},
        {{"--time-limit="}, "option '--time-limit' takes seconds, not ''"},
        {{"--idle-timeout", "2678401"}, "option '--idle-timeout' takes at most 2678400 seconds (31 days), not '2678401'"},
        {{"--time-limit", "99999999999999999999"},
         "option '--time-limit' takes at most 2678400 seconds (31 days), not '99999999999999999999'"},
        {{"--dropfile="}, "option '--dropfile' needs a file or directory"},
        {{"--log", ""}, "option '--log' needs a file"},
        {{"--linger", "60.001"}, "option '--linger' takes seconds up to 60 (such as 1.5), not '60.001'"},
        {{"--linger", "1."}, "option '--linger' takes seconds up to 60 (such as 1.5), not '1.'"},
        {{"--linger", "1.2345"}, "option '--linger' takes seconds up to 60 (such as 1.5), not '1.2345'"},
        {{"--linger", "-1"}, "option '--linger' takes seconds up to 60 (such as 1.5), not '-1'"},
        {{"--linger", "1.5s"}, "option '--linger' takes seconds up to 60 (such as 1.5), not '1.5s'"},
        {{"--telnet=yes"}, "option '--telnet' takes no value"},
        {{"--dropfile"}, "option '--dropfile' needs a value: PATH"},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(c.Arguments);
        // Not fatal, so one wrong message does not hide the cases after it.
        EXPECT_EQ(line.Action, CommandAction::ShowUsageError) << c.Error;
        EXPECT_STREQ(line.Error, c.Error);
    }
}

}  // namespace

// The bash completion as a user meets it: an interactive bash at a terminal,
// Tab pressed after --dropfile and --log. What readline then inserts is read
// back from the command it runs: a directory ends in "/" with no blank after
// it, and a name with a blank stays one argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/PtyProcess.h"

namespace {

const std::string Completion = FIXTURE_DIR "/../../packaging/tarifex.bash-completion";

TEST(Completion, InBashMarksDirectoriesAndKeepsNamesWithBlanksWhole) {
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "no bash";
    char pattern[] = "/tmp/tarifex-completion.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path tree = pattern;
    std::filesystem::create_directories(tree / "sbbs" / "node1");
    std::filesystem::create_directories(tree / "node 1");

    PtyProcess run;
    PtyOptions options;
    options.Program = "/bin/bash";
    options.Arguments = {"--norc", "--noprofile", "-i"};
    options.Environment = {"TERM=dumb", "HOME=" + tree.string(), "PS1=$ ", "INPUTRC=/dev/null", "PATH=/usr/bin:/bin",
                           "LC_ALL=C"};
    ASSERT_TRUE(StartInPty(run, options));
    // A stand-in that shows its arguments, one pair of brackets each.
    TypeKeys(run, "cd '" + tree.string() + "' && . '" + Completion +
                      "' && tarifex() { printf '<%s>' \"$@\"; echo; } && echo READY\n");
    ASSERT_TRUE(ReadUntil(run, "\nREADY", 5000)) << run.Output;

    struct Case {
        const char* Typed;  // Tab, then a letter or Enter
        const char* Shown;
    };
    const Case cases[] = {
        {"tarifex --dropfile sb\tx\n", "<--dropfile><sbbs/x>"},  // "/" and no blank after the directory
        {"tarifex --log no\t\n", "<--log><node 1/>"},            // the blank quoted, one argument
        {"tarifex --dropfile=sbbs/n\t\n", "<--dropfile=sbbs/node1/>"},
        {"tarifex --format=j\t\n", "<--format=json>"},
        {"tarifex --fees 7 --form\t\tc\t\n", "<--fees><7><--format><csv>"},
    };
    for (const Case& c : cases) {
        const std::size_t from = run.Output.size();
        TypeKeys(run, c.Typed);
        EXPECT_TRUE(ReadUntil(run, c.Shown, 5000, from)) << c.Typed << "\n" << run.Output.substr(from);
    }
    TypeKeys(run, "exit\n");
    EXPECT_TRUE(WaitForExit(run, 5000));
    std::filesystem::remove_all(tree);
}

}  // namespace

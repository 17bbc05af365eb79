// Runs the program to its end with pipes for standard input, output and
// error, in a session of its own without a terminal, as a script would:
//
//     PipeRun run = RunWithPipes({"--fees", "7", "120"});
//     EXPECT_EQ(run.Status, 0);
//     EXPECT_EQ(run.Error, "");
#pragma once

#include <string>
#include <vector>

#include "support/PtyProcess.h"

struct PipeRunOptions {
    std::string Input;  // written to standard input before the start, which then ends
    std::vector<std::string> Environment = TerminalEnvironment();  // all the program gets
    const char* OutputFile = nullptr;  // standard output to this file (such as /dev/full) instead of a pipe
    int TimeoutMs = 30000;
};

struct PipeRun {
    int Status = -1;          // the exit status; -1 when it did not exit normally
    std::string Output;       // standard output, whole
    std::string Error;        // standard error, whole
    std::string InputLeft;    // what the program left unread of Input
};

PipeRun RunWithPipes(const std::vector<std::string>& arguments, const PipeRunOptions& options = {});

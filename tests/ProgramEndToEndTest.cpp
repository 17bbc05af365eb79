// The whole program in a pseudo-terminal, read back through a terminal
// emulator: after the intro the main menu is on the terminal in its colours;
// "4" leaves the farewell with the cursor at row 10 and status 0. Where
// COLORTERM announces 24-bit colour, the colours come as the VGA shades.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "support/PtyProcess.h"
#include "support/ScreenFixture.h"
#include "support/VtermScreen.h"

namespace {

struct TerminalCase {
    const char* Name;
    const char* Locale;
    OutputEncoding Encoding;
    int Columns, Rows;
    const char* Colorterm = nullptr;  // unset
    ColourMode Colours = ColourMode::Standard;
};

const TerminalCase Terminals[] = {
    {"Utf8", "C.UTF-8", OutputEncoding::Utf8, 80, 25},
    {"Cp437", "C", OutputEncoding::Cp437, 80, 25},
    {"Larger", "C.UTF-8", OutputEncoding::Utf8, 100, 30},
    {"Shorter", "C.UTF-8", OutputEncoding::Utf8, 80, 24},
    {"Utf8TrueColour", "C.UTF-8", OutputEncoding::Utf8, 80, 25, "truecolor", ColourMode::TrueColour},
};

void PrintTo(const TerminalCase& terminal, std::ostream* out) { *out << terminal.Name; }

// Nothing beyond the program's 80x25 on a larger terminal.
void ExpectBlankOutside(const TerminalCase& terminal) {
    for (int row = 1; row <= terminal.Rows; ++row) {
        for (int column = 1; column <= terminal.Columns; ++column) {
            if (row <= ScreenRows && column <= ScreenColumns) continue;
            Cell cell = VtermCell(column, row);
            ASSERT_EQ(cell.Char, ' ') << column << "," << row;
            ASSERT_EQ(BackgroundOf(cell.Colours), 0) << column << "," << row;
        }
    }
}

// Every cell's colours as the terminal got them: in 24-bit colour the exact
// VGA shades of what it shows (for a blank its background only), otherwise
// the terminal's own numbered colours. Title bars have blue on light grey:
// 0,0,170 on 170,170,170.
void ExpectColoursSentAs(const TerminalCase& terminal) {
    for (int row = 1; row <= ScreenRows && row <= terminal.Rows; ++row) {
        for (int column = 1; column <= ScreenColumns && column <= terminal.Columns; ++column) {
            Cell cell = VtermCell(column, row);
            VtermColour foreground = VtermForeground(column, row), background = VtermBackground(column, row);
            if (terminal.Colours == ColourMode::Standard) {
                ASSERT_FALSE(foreground.Direct || background.Direct) << column << "," << row;
                continue;
            }
            ASSERT_TRUE(background.Direct) << column << "," << row;
            ASSERT_EQ(background.Shade, VgaShades[BackgroundOf(cell.Colours)]) << column << "," << row;
            if (cell.Char == ' ') continue;
            ASSERT_TRUE(foreground.Direct) << column << "," << row;
            ASSERT_EQ(foreground.Shade, VgaShades[ForegroundOf(cell.Colours)]) << column << "," << row;
        }
    }
}

class EndToEnd : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(EndToEnd, MenuAfterTheIntroThenFarewellOnFour) {
    const TerminalCase& terminal = GetParam();
    PtyOptions options;
    options.Environment = TerminalEnvironment(terminal.Locale);
    if (terminal.Colorterm != nullptr) options.Environment.push_back(std::string("COLORTERM=") + terminal.Colorterm);
    options.Columns = terminal.Columns;
    options.Rows = terminal.Rows;
    PtyProcess run;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartInPty(run, options)) << std::strerror(errno);

    ASSERT_TRUE(ReadUntil(run, "Main Menu", 8000)) << testing::PrintToString(run.Output.substr(0, 200));
    auto menuAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(menuAfter.count(), 2400) << "the intro is 500 ms of logo and 20 steps of 100 ms";
    ReadFor(run, 300);  // the rest of the menu's update

    VtermStart(terminal.Columns, terminal.Rows, terminal.Encoding);
    VtermFeed(run.Output);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("main-menu.screen")));
    ExpectBlankOutside(terminal);
    ExpectColoursSentAs(terminal);

    TypeKeys(run, "4");
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_EQ(ExitCode(run), 0);
    VtermStart(terminal.Columns, terminal.Rows, terminal.Encoding);
    VtermFeed(run.Output);
    EXPECT_TRUE(TerminalMatches(VtermShownScreen(), LoadFixture("farewell.screen")));
    EXPECT_TRUE(VtermCursorVisible());
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndToEnd, ::testing::ValuesIn(Terminals),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

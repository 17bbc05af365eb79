// The three credits pages: what each page shows, which keys turn them, and
// where the program stands while a page waits.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>

#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "screens/Credits.h"
#include "shell/TitleBar.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedConsole.h"

namespace {

const char* const Argv[] = {"tarifex"};
constexpr Attribute WhiteOnBlack = MakeAttribute(15, 0, false);
constexpr Attribute GreyOnBlack = MakeAttribute(7, 0, false);

// The console as the main menu hands it over: a full screen of something
// else, and the white on black that its last bar leaves.
void StartFromMenu(const Device& device = TheScriptedDevice()) {
    SetupConsole(device, 1, Argv);
    CoverScreenAsTheMenuLeavesIt();
}

// Each key is one read of its own, a second apart, so a lone ESC settles as ESC.
void ScriptKeys(std::initializer_list<std::string_view> keys) {
    int64_t at = 0;
    for (std::string_view key : keys) {
        ScriptBytes(key, at);
        at += 1000;
    }
}

// True when ShowCredits returned, false when it stopped waiting for a key the
// script does not have.
bool RunCredits() {
    try {
        ShowCredits();
        return true;
    } catch (const ScriptExhausted&) {
        return false;
    }
}

// The screen while page `page` waits for its key.
const Screen& WaitingOnPage(int page) {
    ResetScript();
    StartFromMenu();
    for (int turned = 1; turned < page; ++turned) ScriptBytes("a", turned * 1000);
    EXPECT_FALSE(RunCredits()) << "returned before page " << page << " waited";
    return ConsoleScreen();
}

bool TitleIs(const Screen& screen, std::string_view title) {
    std::string row = ScreenRowText(screen, 2);
    std::size_t before = (ScreenColumns - title.size()) / 2 - 1;  // blocks left of the caption
    return row.find(title) == before * 3;                           // █ is 3 bytes in UTF-8
}

struct PageCase {
    int Page;
    const char* Fixture;
    const char* Title;
    int CursorRow;  // the row below the page's last line
};

constexpr PageCase Pages[] = {
    {1, "credits-page1.screen", "Credits", 19},
    {2, "credits-page2.screen", "More Credits", 20},
    {3, "credits-page3.screen", "Even More Credits", 19},
};

TEST(Credits, EachPageMatchesItsFixtureWhileItWaits) {
    for (const PageCase& page : Pages) {
        SCOPED_TRACE(page.Fixture);
        EXPECT_TRUE(ScreenMatches(WaitingOnPage(page.Page), LoadFixture(page.Fixture)));
    }
}

TEST(Credits, CursorRestsBelowTheLastLineAndTheFreeRowsStayBlank) {
    for (const PageCase& page : Pages) {
        SCOPED_TRACE(page.Title);
        const Screen& screen = WaitingOnPage(page.Page);
        EXPECT_EQ(screen.CursorColumn, 1);
        EXPECT_EQ(screen.CursorRow, page.CursorRow);
        for (int row : {4, 20, 24, 25})
            for (int column = 1; column <= ScreenColumns; ++column)
                EXPECT_EQ(screen.Cells[row - 1][column - 1], (Cell{' ', WhiteOnBlack}))
                    << "column " << column << ", row " << row;
    }
}

TEST(Credits, OnlyRow14OfPage3Blinks) {
    for (const PageCase& page : Pages) {
        const Screen& screen = WaitingOnPage(page.Page);
        for (int row = 1; row <= ScreenRows; ++row) {
            int blinking = 0;
            for (const Cell& cell : screen.Cells[row - 1])
                if (BlinksOf(cell.Colours)) {
                    ++blinking;
                    EXPECT_EQ(cell.Colours, MakeAttribute(4, 0, true)) << "page " << page.Page << ", row " << row;
                }
            bool lamerLine = page.Page == 3 && row == 14;
            EXPECT_EQ(blinking > 0, lamerLine) << "page " << page.Page << ", row " << row;
        }
    }
}

// Every cell a page writes, blanks included, shows when the screen is cleared
// in grey and the lines come out in white. The scripted device is wrapped so
// that each key read leaves grey in effect for the next page's ClearScreen.
Device Revealing;
int ReadThenGrey(uint8_t* buffer, int capacity, int timeoutMs) {
    int count = TheScriptedDevice().Read(buffer, capacity, timeoutMs);
    SetTextColour(7);
    return count;
}

// Row `row` as written: the characters from column 1 to the last cell not
// left grey, or nothing; a grey cell inside that stretch is a failure.
std::string WrittenText(const Screen& screen, int row) {
    int last = 0;
    for (int column = 1; column <= ScreenColumns; ++column)
        if (screen.Cells[row - 1][column - 1].Colours != GreyOnBlack) last = column;
    for (int column = 1; column <= last; ++column)
        EXPECT_NE(screen.Cells[row - 1][column - 1].Colours, GreyOnBlack) << "gap at column " << column;
    std::string text = ScreenRowText(screen, row);
    return text.substr(0, text.size() - (ScreenColumns - last));  // the grey rest is one byte a cell
}

// The shape of a line. Fixed words stand for themselves; the names that are
// ours to choose are marked: @ one word, ~ one word left-aligned in a field of
// 8 columns, ^ one capital letter, # a three-letter short name other than the
// crew's own two.
struct FormLine {
    int Page;
    int Row;
    int Spaces;
    const char* Form;
};

constexpr FormLine Lines[] = {
    {1, 5, 14, "Coding / GFX and everything else was done by Ostrel"},
    {1, 7, 18, "This little piece of shit was sponsered by : "},
    {1, 9, 12, "@ · @ @ · @ · @ · @"},
    {1, 10, 23, "@ · Members of Sundrel"},
    {1, 12, 29, "Group greets go out to : "},
    {1, 14, 25, "@ - best group on @ "},
    {1, 15, 22, "~- best group on @ coding"},
    {1, 16, 22, "~- for the qlest swiss group"},
    {1, 17, 17, "and sum others like @ · @ · @ · @ "},

    {2, 5, 21, "Personal greets go out in random order to ...."},
    {2, 7, 31, "Members of Sundrel - @"},
    {2, 8, 23, "@ - @ @ @ @ really kixx ass"},
    {2, 9, 16, "@`s @ - Sccccccrrrrrrrreeeeeeeeaaaammmmmmmm"},
    {2, 10, 26, "@ - Waiting for iSDN suxxxx"},
    {2, 11, 24, "@&@ - don`t get nervous"},
    {2, 12, 15, "@ @ - hehe, THIS NFO can`t be changed !!!"},
    {2, 13, 25, "@ - Waiting for @ 1.0"},
    {2, 14, 19, "@ @ - coffee with milk & sugar suxxxxxx"},
    {2, 15, 21, "Pellam - did u see @ @ ?!?!?! <g>"},
    {2, 16, 24, "@ @ - Having any rare raytracers ?"},
    {2, 17, 20, "@ - hey ! What bout Sundrel BBS as ^^-Disti ?"},
    {2, 18, 28, "@ - simply : rave on !"},
    {2, 19, 28, "@ - I want to BURN <g>"},

    {3, 5, 3, "More personal greets to : "},
    {3, 7, 7, "@ · @ · @ · @ · @ · @ · @ · @"},
    {3, 8, 21, "@ · @ · @ · Tovin · @"},
    {3, 10, 26, "Greetings to all others i forget !"},
    {3, 12, 18, "Special greets go out to the Lamer of the year 94 "},
    {3, 14, 16, "@ !!! CONNECT 64000/@/LAME suxxxxxxxxxx!!!!"},
    {3, 16, 20, "And don`t phorget da cawl the Sundrel BBS !"},
    {3, 18, 9, "8 Nodes of pure lightning speed - VLT WHQ / QRX CHQ / # Disti "},
};

std::regex PatternOf(const FormLine& line) {
    std::string pattern = "^ {" + std::to_string(line.Spaces) + "}";
    for (const char* c = line.Form; *c != '\0'; ++c) {
        switch (*c) {
            case '@': pattern += "[A-Za-z0-9]+"; break;
            case '~': pattern += "(?=[A-Za-z0-9]{1,8} *-)[A-Za-z0-9 ]{8}"; break;
            case '^': pattern += "[A-Z]"; break;
            case '#': pattern += "(?!VLT|QRX)[A-Z]{3}"; break;
            default:  // punctuation stands for itself inside brackets
                if (std::ispunct(static_cast<unsigned char>(*c))) pattern += std::string("[") + *c + "]";
                else pattern += *c;
        }
    }
    return std::regex(pattern + "$");
}

TEST(Credits, EveryLineKeepsItsRowSpacesWordsAndSeparators) {
    Revealing = TheScriptedDevice();
    Revealing.Read = ReadThenGrey;
    for (int page = 1; page <= 3; ++page) {
        ResetScript();
        StartFromMenu(Revealing);
        SetTextColour(7);  // the first page's ClearScreen in grey too
        for (int turned = 1; turned < page; ++turned) ScriptBytes("a", turned * 1000);
        ASSERT_FALSE(RunCredits());
        for (int row = 5; row <= 19; ++row) {
            SCOPED_TRACE("page " + std::to_string(page) + ", row " + std::to_string(row));
            std::string written = WrittenText(ConsoleScreen(), row);
            const FormLine* form = nullptr;
            for (const FormLine& line : Lines)
                if (line.Page == page && line.Row == row) form = &line;
            if (form == nullptr) {
                EXPECT_EQ(written, "") << "an empty line writes nothing";
                continue;
            }
            EXPECT_TRUE(std::regex_match(written, PatternOf(*form))) << "|" << written << "|";
            EXPECT_EQ(ConsoleScreen().Cells[row - 1][ScreenColumns - 1].Colours, GreyOnBlack) << "reaches column 80";
        }
    }
}

TEST(Credits, AnyKeyTurnsExactlyOnePage) {
    // The euro sign and an emoji have no CP437 code: a key all the same.
    for (std::string_view key : {"a", "Q", "7", "2", "\x1b", "\r", " ", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        ResetScript();
        StartFromMenu();
        ScriptKeys({key, key});
        EXPECT_FALSE(RunCredits());
        EXPECT_TRUE(TitleIs(ConsoleScreen(), "Even More Credits"));

        ResetScript();
        StartFromMenu();
        ScriptKeys({key, key, key});
        ASSERT_TRUE(RunCredits());
        EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("credits-page3.screen")));
        EXPECT_EQ(ConsoleScreen().Colours, WhiteOnBlack);
        EXPECT_THROW(WaitKey(), ScriptExhausted) << "took more than three keys";
    }
}

// Keys without a character arrive as 0 and then their scan code.
struct TwoCodeKey {
    const char* Name;
    std::string_view Bytes;
    uint8_t ScanCode;
};

constexpr TwoCodeKey TwoCodeKeys[] = {
    {"F1", "\x1bOP", 59},
    {"F4", "\x1bOS", 62},
    {"Alt+N", "\x1bn", 49},
};

TEST(Credits, ATwoCodeKeyOnPage1TurnsTwoPages) {
    for (const TwoCodeKey& key : TwoCodeKeys) {
        SCOPED_TRACE(key.Name);
        ResetScript();
        StartFromMenu();
        ScriptKeys({key.Bytes});
        EXPECT_FALSE(RunCredits()) << "went past page 3";
        EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("credits-page3.screen")));
    }
}

TEST(Credits, ATwoCodeKeyOnPage3LeavesItsScanCodeForTheMenu) {
    for (const TwoCodeKey& key : TwoCodeKeys) {
        SCOPED_TRACE(key.Name);
        ResetScript();
        StartFromMenu();
        ScriptKeys({"a", "b", key.Bytes});
        ASSERT_TRUE(RunCredits());
        EXPECT_EQ(WaitKey(), key.ScanCode);
        EXPECT_THROW(WaitKey(), ScriptExhausted);
    }
}

TEST(Credits, CtrlBreakOnAnyPageEndsTheProgramThere) {
    for (const PageCase& page : Pages) {
        SCOPED_TRACE(page.Title);
        ResetScript();
        StartFromMenu();
        for (int turned = 1; turned < page.Page; ++turned) ScriptBytes("a", turned * 1000);
        ScriptBreak(page.Page * 1000);
        ScriptBytes("a", page.Page * 1000 + 500);
        try {
            ShowCredits();
            ADD_FAILURE() << "returned";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.Status, BreakExitStatus);
        }
        EXPECT_TRUE(TitleIs(ConsoleScreen(), page.Title));
    }
}

}  // namespace

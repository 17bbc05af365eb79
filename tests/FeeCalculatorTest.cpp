// The volume screen: its pictures, the keys that step and clamp the volume,
// ESC, extended keys, a second visit, and the insider code.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "calculator/FeeCalculator.h"
#include "calculator/InsiderCode.h"
#include "calculator/ModemType.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "support/ScreenFixture.h"

namespace {

const std::string Code = TARIFEX_INSIDER_CODE;

// Each entry is one read, apart by more than the escape timeout, so that a
// lone ESC is the ESC key and ESC O Q is F2.
void Type(const std::vector<std::string>& keys) {
    // The clock starts anew with every call: the first entry comes at 200, the second at 400. The
    // bytes of one entry arrive together, which is what makes ESC and a letter an Alt key.
    int64_t at = 0;
    for (const std::string& key : keys) ScriptBytes(key, at += 200);
}

// A fresh console with these arguments after the program name, in the colours
// the main menu leaves behind.
void Start(const std::vector<std::string>& arguments = {}) {
    // Comes first, so that keys left over from an earlier test are gone before the console is set
    // up.
    ResetScript();
    // The program name fills index 0, so the first test argument stands where the insider code is
    // looked for.
    std::vector<const char*> argv{"tarifex"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    SetupConsole(TheScriptedDevice(), static_cast<int>(argv.size()), argv.data());
    SetTextColour(15);
    SetBackColour(0);
    // A global that would otherwise carry over from the test before.
    ModemChosen = false;
}

// Runs the calculator until it waits for a key that the script lacks.
::testing::AssertionResult StopsAtAWait() {
    // Waiting on an empty script throws ScriptExhausted, which leaves the calculator's loop. The
    // screen stays as it was at that moment, and the tests then read it.
    try {
        RunFeeCalculator();
    } catch (const ScriptExhausted&) {
        return ::testing::AssertionSuccess();
    }
    // Reached when the calculator ends by itself, as it does after ESC.
    return ::testing::AssertionFailure() << "the calculator returned";
}

// The count must not be negative: the cast would turn it into a huge size.
std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// Row 7 with the box and the number ending at column 39.
std::string BoxRow(int volume) {
    // Makes 34 + 1 + 4 + 2 + 39 = 80 cells. The number is set to the right within four cells, so
    // 50 stands in columns 38 and 39 after two blanks. Cells are counted here and not bytes, as
    // the box characters may take more than one byte.
    std::string number = std::to_string(volume);
    return Blanks(34) + "»" + Blanks(4 - static_cast<int>(number.size())) + number + " «" + Blanks(39);
}

// A table row as it stands on its screen row, padded to 80 cells.
std::string TableRow(int month, const std::string& fee, const std::string& profit = "") {
    // The month stands in column 35 and the fee starts in column 45.
    std::string row = Blanks(34) + std::to_string(month) + Blanks(9) + fee;
    if (!profit.empty()) row += " Profit : " + profit;
    // The size can be used as the width because the row is plain ASCII. The padding makes a
    // comparison fail on anything left behind the fee, such as an old profit.
    return row + Blanks(80 - static_cast<int>(row.size()));
}

// The script ends right after the modem key, before any pass writes the table. The insider code
// makes no difference yet: ASecondVisitStartsAgainAt0 expects the same picture without it.
TEST(VolumeScreen, OnEntryShowsTheBoxAt0AndNoTable) {
    Start({Code});
    Type({"1"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-start.screen")));
}

TEST(VolumeScreen, AnyKeyAt0WritesTheTableForVolume0) {
    Start();
    Type({"1", "x"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-zero.screen")));
}

TEST(VolumeScreen, WithTheInsiderCodeEveryRowAt0ShowsProfit20) {
    Start({Code});
    Type({"4", "x"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-zero-insider.screen")));
}

TEST(VolumeScreen, Type2At50MbShowsItsNineFees) {
    Start();
    Type({"2", ">", ">", ">", ">", ">"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-type2-50.screen")));
}

TEST(VolumeScreen, Type2At50MbWithTheInsiderCodeShowsFeesAndProfits) {
    Start({Code});
    Type({"2", ">", ">", ">", ">", ">"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-type2-50-insider.screen")));
}

// Upload time 2: the Fee of Month 1 is the midway 30.115 and shows 30.12.
TEST(VolumeScreen, Type8At1MbShowsAMidwayFeeRoundedUp) {
    Start();
    Type({"8", "+"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-type8-1.screen")));
}

TEST(VolumeScreen, Type8At1MbWithTheInsiderCodeShowsFeesAndProfits) {
    Start({Code});
    Type({"8", "+"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-type8-1-insider.screen")));
}

// The volume goes to 50 and 51, then down through 41, 31, 21, 11 and 1 to 0, where "-" leaves it.
// The picture must equal the one drawn at 0 directly, so any digit left from a larger volume
// shows.
TEST(VolumeScreen, RowsAreRewrittenInPlaceWithNothingLeftOfEarlierPasses) {
    Start({Code});
    Type({"2", ">", ">", ">", ">", ">", "+", "<", "<", "<", "<", "<", "<", "-"});
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-zero-insider.screen")));
}

TEST(VolumeScreen, Type1At50MbShowsTheWorkedExample) {
    Start({Code});
    Type({"1", ">", ">", ">", ">", ">"});
    ASSERT_TRUE(StopsAtAWait());
    // Month 1 is 30 + 1000 x 0.0575 = 87.50. Each profit is the fee of its month less 29.17.
    const char* fees[] = {"87.50", "83.67", "81.75", "77.92", "76.00", "72.17", "70.25", "66.42", "64.50"};
    const char* profits[] = {"58.33", "54.50", "52.58", "48.75", "46.83", "43.00", "41.08", "37.25", "35.33"};
    for (int month = 1; month <= 9; ++month)
        EXPECT_EQ(ScreenRowText(ConsoleScreen(), 10 + month), TableRow(month, fees[month - 1], profits[month - 1]));
}

// Each case: the keys typed (the modem key first), the volume the box then
// shows, and the Month 1 fee of the table recomputed for it.
struct KeyCase {
    const char* Name;
    std::vector<std::string> Keys;
    int Volume;
    const char* Month1Fee;
};

// Going up from 45 stops at 50 and not 55; going down from 7 stops at 0. Six steps up tell the Alt
// keys apart: type 1 is held at 50, while type 2 reaches 60 with a fee of 30 + 720 x 0.0575 =
// 71.40. The "+" after the unknown keys takes 10 to 11, which shows that none of them moved the
// volume or ended the loop.
const KeyCase KeyCases[] = {
    {"- at 0 stays 0", {"1", "-"}, 0, "30.00"},
    {"< at 0 stays 0", {"1", "<"}, 0, "30.00"},
    {"< at 7 gives 0, not -3", {"1", "+", "+", "+", "+", "+", "+", "+", "<"}, 0, "30.00"},
    {"> at 45 with type 1 gives 50", {"1", ">", ">", ">", ">", "+", "+", "+", "+", "+", ">"}, 50, "87.50"},
    {"+ at 50 with type 1 stays 50", {"1", ">", ">", ">", ">", ">", "+"}, 50, "87.50"},
    {"> at 0 gives 10, two digits ending at column 39", {"1", ">"}, 10, "41.50"},
    {"10 to 9 with - leaves 9 alone at column 39", {"1", ">", "-"}, 9, "40.35"},
    {"- at 100 gives 99 with type 2", {"2", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", "-"}, 99, "98.31"},
    {"unknown keys change nothing and the passes go on",
     {"1", ">", "x", "0", " ", "\r", "=", "*", "+", "Q"}, 11, "42.65"},
    {"F2 acts as <", {"1", ">", ">", ">", "\x1bOQ"}, 20, "53.00"},
    {"F4 acts as >", {"1", "\x1bOS", "+"}, 11, "42.65"},
    {"Alt+N picks type 1", {"\x1bn", ">", ">", ">", ">", ">", ">"}, 50, "87.50"},
    {"Alt+M picks type 2", {"\x1bm", ">", ">", ">", ">", ">", ">"}, 60, "71.40"},
    {"< steps down from 300 with type 8", {"8", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">",
                                           ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">", ">",
                                           ">", ">", ">", ">", ">", "<"}, 290, "63.35"},
};

TEST(VolumeScreen, KeysStepAndClampTheVolumeAndRecomputeTheTable) {
    for (const KeyCase& c : KeyCases) {
        SCOPED_TRACE(c.Name);
        Start();
        Type(c.Keys);
        // Records the failure and goes on, where a fatal check would skip the remaining cases.
        if (!StopsAtAWait()) {
            ADD_FAILURE() << "the calculator returned";
            continue;
        }
        EXPECT_EQ(ScreenRowText(ConsoleScreen(), 7), BoxRow(c.Volume));
        EXPECT_EQ(ScreenRowText(ConsoleScreen(), 11), TableRow(1, c.Month1Fee));
        // After writing the table the cursor must be back in the box, one cell behind the number,
        // while the next key is awaited.
        EXPECT_EQ(ConsoleScreen().CursorColumn, 40);
        EXPECT_EQ(ConsoleScreen().CursorRow, 7);
    }
}

TEST(VolumeScreen, RepeatedStepsUpStopAtEachTypesMaximum) {
    struct Case {
        const char* Key;
        int Max;
        const char* Month1Fee;  // 30 + upload time x 0.0575
    };
    const Case cases[] = {
        {"1", 50, "87.50"},  {"2", 100, "99.00"}, {"3", 100, "93.25"}, {"4", 100, "87.50"},
        {"5", 100, "81.75"}, {"6", 150, "99.00"}, {"7", 300, "99.00"}, {"8", 300, "64.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.Key);
        Start();
        std::vector<std::string> keys{c.Key};
        // Max / 10 steps reach the limit and two more push against it: for type 1 that is seven.
        // The "+" then tries the limit with a single step.
        for (int i = 0; i < c.Max / 10 + 2; ++i) keys.push_back(">");
        keys.push_back("+");
        Type(keys);
        ASSERT_TRUE(StopsAtAWait());
        EXPECT_EQ(ScreenRowText(ConsoleScreen(), 7), BoxRow(c.Max));
        EXPECT_EQ(ScreenRowText(ConsoleScreen(), 11), TableRow(1, c.Month1Fee));
    }
}

TEST(VolumeScreen, EscWritesTheTableOnceMoreAndReturns) {
    Start();
    // The "+" after ESC is bait: it must still be unread when the calculator has returned.
    Type({"2", ">", ">", "\x1b", "+"});
    // Called directly, as it has to return here. If it waited for more keys than the script holds,
    // the exception would fail the test.
    RunFeeCalculator();
    EXPECT_EQ(ScreenRowText(ConsoleScreen(), 7), BoxRow(20));
    EXPECT_EQ(ScreenRowText(ConsoleScreen(), 11), TableRow(1, "43.80"));
    // Month 1 charges 13.80 above the base of 30 and Month 9 charges 8.28, which is 60 percent of
    // it.
    EXPECT_EQ(ScreenRowText(ConsoleScreen(), 19), TableRow(9, "38.28"));
    EXPECT_EQ(ConsoleScreen().CursorColumn, 1);  // behind the last row
    EXPECT_EQ(ConsoleScreen().CursorRow, 20);
    EXPECT_EQ(ConsoleScreen().Colours, MakeAttribute(15, 0, false));
    EXPECT_EQ(WaitKey(), '+');  // nothing read past ESC
}

TEST(VolumeScreen, EscAsTheFirstKeyStillWritesTheTable) {
    Start();
    Type({"5", "\x1b"});
    RunFeeCalculator();
    for (int month = 1; month <= 9; ++month)
        EXPECT_EQ(ScreenRowText(ConsoleScreen(), 10 + month), TableRow(month, "30.00"));
}

TEST(VolumeScreen, ASecondVisitShowsTheModemScreenAgain) {
    Start();
    Type({"3", ">", ">", "\x1b"});
    RunFeeCalculator();
    // The first visit used up the script, so the second stops at its first wait, the choice of the
    // modem.
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("modem-type.screen")));
}

TEST(VolumeScreen, ASecondVisitStartsAgainAt0) {
    Start();
    // The "2" is read by the second visit as its modem key.
    Type({"3", ">", ">", "\x1b", "2"});
    RunFeeCalculator();
    ASSERT_TRUE(StopsAtAWait());
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("volume-start.screen")));

    Start();
    Type({"3", ">", ">", "\x1b", "2", "+"});
    RunFeeCalculator();
    ASSERT_TRUE(StopsAtAWait());
    // A volume of 20 kept from the first visit would show 21 here.
    EXPECT_EQ(ScreenRowText(ConsoleScreen(), 7), BoxRow(1));
    EXPECT_EQ(ScreenRowText(ConsoleScreen(), 11), TableRow(1, "30.69"));  // type 2: upload time 12
}

std::string LowerCase(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(VolumeScreen, OnlyTheExactInsiderCodeAsFirstArgumentShowsProfit) {
    struct Case {
        const char* Name;
        std::vector<std::string> Arguments;
        bool Insider;
    };
    // Only the first word of the first argument counts, and it must match in full and in case. The
    // lower-case entry needs a code with at least one capital letter, or it would equal the code
    // itself.
    const Case cases[] = {
        {"exact", {Code}, true},
        {"first word of a quoted argument", {Code + " extra"}, true},
        {"followed by a second argument", {Code, "extra"}, true},
        {"in lower case", {LowerCase(Code)}, false},
        {"with an extra character", {Code + "X"}, false},
        {"one character short", {Code.substr(0, Code.size() - 1)}, false},
        {"absent", {}, false},
        {"as the second argument", {"extra", Code}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Arguments);
        // "x" leaves the volume at 0 but makes the calculator write the table, so every row has
        // the base fee of 30.00.
        Type({"6", "x"});
        ASSERT_TRUE(StopsAtAWait());
        for (int month = 1; month <= 9; ++month)
            EXPECT_EQ(ScreenRowText(ConsoleScreen(), 10 + month),
                      TableRow(month, "30.00", c.Insider ? "20.00" : ""));
    }
}

}  // namespace

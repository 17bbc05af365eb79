// The modem-type screen: its picture, the eight valid keys and the keys it
// ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculator/ModemType.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "support/ScreenFixture.h"
#include "support/ScriptedConsole.h"

namespace {

class ModemTypeScreen : public ::testing::Test {
protected:
    void SetUp() override {
        StartAsFromTheMenu();
        ModemChosen = false;
        MaxMbPerMonth = -7;  // marks "not chosen" for these tests
        TimeFactor = -7;
    }
    // One event per key, apart by more than the escape timeout, so that a
    // lone ESC is the ESC key and not the start of a sequence.
    static void Type(const std::vector<std::string>& keys) {
        int64_t at = 0;
        for (const std::string& key : keys) ScriptBytes(key, at += 200);
    }
};

TEST_F(ModemTypeScreen, WaitsOnTheDrawnScreenWithTheCursorOnTheLowerBar) {
    EXPECT_THROW(ChooseModemType(), ScriptExhausted);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("modem-type.screen")));
}

TEST_F(ModemTypeScreen, EachDigitKeyTakesThatTypesMaximumAndTimeFactor) {
    struct Case {
        const char* Name;
        std::string Key;
        int16_t Max, Factor;
    };
    const Case cases[] = {
        {"1", "1", 50, 20},  {"2", "2", 100, 12}, {"3", "3", 100, 11}, {"4", "4", 100, 10},
        {"5", "5", 100, 9},  {"6", "6", 150, 8},  {"7", "7", 300, 4},  {"8", "8", 300, 2},
        {"Alt+N", "\x1bn", 50, 20},   // 0, then scan code 49, the code of "1"
        {"Alt+M", "\x1bm", 100, 12},  // 0, then scan code 50, the code of "2"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Type({c.Key});
        bool chose = true;
        try {
            ChooseModemType();
        } catch (const ScriptExhausted&) {
            chose = false;
        }
        EXPECT_TRUE(chose) << "the key did not choose";
        EXPECT_EQ(MaxMbPerMonth, c.Max);
        EXPECT_EQ(TimeFactor, c.Factor);
        EXPECT_FALSE(ModemChosen);  // cleared again for the next visit
    }
}

TEST_F(ModemTypeScreen, IgnoresEveryOtherKeyWithoutASign) {
    Type({"9", "0", "\x1b", "\r", "a", " ", "+", "/", ":", "\x7f"});
    EXPECT_THROW(ChooseModemType(), ScriptExhausted);
    EXPECT_EQ(MaxMbPerMonth, -7);
    EXPECT_EQ(TimeFactor, -7);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("modem-type.screen")));
}

TEST_F(ModemTypeScreen, TheFirstDigitAfterIgnoredKeysChoosesAndLaterKeysStayUnread) {
    Type({"9", "\x1b", "x", "6", "8"});
    ChooseModemType();
    EXPECT_EQ(MaxMbPerMonth, 150);
    EXPECT_EQ(TimeFactor, 8);
    EXPECT_EQ(WaitKey(), '8');
}

TEST_F(ModemTypeScreen, ASecondCallWaitsForAFreshKey) {
    Type({"7"});
    ChooseModemType();
    EXPECT_THROW(ChooseModemType(), ScriptExhausted);
    EXPECT_TRUE(ScreenMatches(ConsoleScreen(), LoadFixture("modem-type.screen")));
    EXPECT_EQ(MaxMbPerMonth, 300);  // the earlier choice is kept, not offered
    EXPECT_EQ(TimeFactor, 4);
}

}  // namespace

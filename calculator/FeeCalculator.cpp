#include "calculator/FeeCalculator.h"

#include <cstddef>
#include <cstdint>

#include "calculator/FeeSchedule.h"
#include "calculator/InsiderCode.h"
#include "calculator/ModemType.h"
#include "console/Console.h"
#include "shell/Program.h"
#include "shell/TitleBar.h"

namespace {

int16_t MbPerMonth;
bool VolumeDone;
int16_t RowCounter;
FeeScheduleRow FeeSchedule[FeeMonths];

// The build setting, as the bytes that have to be typed. It lives only in the
// build configuration so that whoever ships the program chooses their own.
constexpr char InsiderCode[] = TARIFEX_INSIDER_CODE;
constexpr std::size_t InsiderCodeLength = sizeof InsiderCode - 1;

// The first argument is one run of codes above 32 of at most 255 characters;
// any other code could never be typed, an empty one would match a missing
// argument, and one that begins with "-" would be taken as an option. The
// browser edition alone may have none: a code built into a published page
// can be read out of it by anyone.
#ifdef __EMSCRIPTEN__
constexpr bool NoCodeAllowed = true;
#else
constexpr bool NoCodeAllowed = false;
#endif
constexpr bool IsTypableCode() {
    if (InsiderCodeLength == 0) return NoCodeAllowed;
    if (InsiderCodeLength > 255) return false;
    for (std::size_t i = 0; i < InsiderCodeLength; ++i)
        if (static_cast<unsigned char>(InsiderCode[i]) <= 32) return false;
    return InsiderCode[0] != '-';
}
static_assert(IsTypableCode(),
              "TARIFEX_INSIDER_CODE must be 1 to 255 characters without blanks or control characters, "
              "not beginning with \"-\"");

// The box's blanks wipe the previous number; the number ends at column 39.
void DrawVolumeBox() {
    MoveTo(35, 7);
    WriteText("»     «"_cp);
    if (MbPerMonth < 10) MoveTo(39, 7);
    else if (MbPerMonth < 100) MoveTo(38, 7);
    else MoveTo(37, 7);
    WriteNumber(MbPerMonth);
}

}  // namespace

bool IsInsiderCode(TextView argument) {
    if (InsiderCodeLength == 0 || argument.Length != InsiderCodeLength) return false;
    for (std::size_t i = 0; i < InsiderCodeLength; ++i)
        if (argument.Chars[i] != static_cast<unsigned char>(InsiderCode[i])) return false;
    return true;
}

void DrawFeeTable() {
    MoveTo(1, 9);
    WriteLine("                                Month       Fee     "_cp);
    WriteLine(""_cp);
    // Every amount is five characters wide, so each row overwrites the
    // previous pass's row completely.
    for (RowCounter = 1; RowCounter <= FeeMonths; ++RowCounter) {
        bool insider = IsInsiderCode(FirstArgument());
        const FeeScheduleRow& row = FeeSchedule[RowCounter - 1];
        WriteText("                                  "_cp);
        WriteNumber(RowCounter);
        WriteText("         "_cp);
        WriteFixed(row.Fee, 2);
        if (insider) {
            WriteText(" Profit : "_cp);
            WriteFixed(row.Profit, 2);
        }
        WriteLine(""_cp);
    }
}

void RunFeeCalculator() {
    ChooseModemType();

    ClearScreen();
    DrawTitleBar(1, "Calculator"_cp, 1);
    DrawTitleBar(21, "VELTRANE -> QUORX COURIER CREW"_cp, 1);
    VolumeDone = false;
    MoveTo(1, 4);
    WriteLine("Now choose the amount of MB you wish to have delivered to your BBS monthly."_cp);
    WriteLine("You can change the amount of MB with +/-/>/< (+1/-1/+10/-10) . ESC exits."_cp);
    MbPerMonth = 0;

    // Every key makes a full pass, whatever it is: the 0 of an extended key
    // too, so F2 and F4 end up as "<" and ">" through their scan codes.
    while (!VolumeDone) {
        DrawVolumeBox();
        LastKey = WaitKey();
        if (LastKey == '+') MbPerMonth = static_cast<int16_t>(MbPerMonth + 1);
        if (LastKey == '-') MbPerMonth = static_cast<int16_t>(MbPerMonth - 1);
        if (LastKey == '>') MbPerMonth = static_cast<int16_t>(MbPerMonth + 10);
        if (LastKey == '<') MbPerMonth = static_cast<int16_t>(MbPerMonth - 10);
        if (LastKey == 27) VolumeDone = true;
        if (MbPerMonth < 0) MbPerMonth = 0;
        if (MbPerMonth > MaxMbPerMonth) MbPerMonth = MaxMbPerMonth;
        ComputeFeeSchedule(TimeFactor, MbPerMonth, FeeSchedule);
        DrawFeeTable();
    }
}

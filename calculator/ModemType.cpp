#include "calculator/ModemType.h"

#include "console/Console.h"
#include "shell/Program.h"
#include "shell/TitleBar.h"

bool ModemChosen;
int16_t MaxMbPerMonth;
int16_t TimeFactor;

const ModemType ModemTypes[ModemTypeCount] = {
    {'1', "9600 BPS"_cp, "ZyXeL/Other"_cp, 50, 20,
     "            [1]      9600 BPS     ZyXeL/Other       50"_cp},
    {'2', "14400 BPS"_cp, "ZyXeL/Other"_cp, 100, 12,
     "            [2]     14400 BPS     ZyXeL/Other      100"_cp},
    {'3', "16800 BPS"_cp, "ZyXeL/Other"_cp, 100, 11,
     "            [3]     16800 BPS     ZyXeL/Other      100"_cp},
    {'4', "19200 BPS"_cp, "Other"_cp, 100, 10,
     "            [4]     19200 BPS           Other      100"_cp},
    {'5', "21600 BPS"_cp, "Other"_cp, 100, 9,
     "            [5]     21600 BPS           Other      100"_cp},
    {'6', "28800 BPS"_cp, "Other"_cp, 150, 8,
     "            [6]     28800 BPS           Other      150"_cp},
    {'7', "64000 BPS"_cp, "Teles/Blaster"_cp, 300, 4,
     "            [7]     64000 BPS     Teles/Blaster    300"_cp},
    {'8', "128000 BPS"_cp, "iSDN Wonder"_cp, 300, 2,
     "            [8]    128000 BPS     iSDN Wonder      300"_cp},
};

void ChooseModemType() {
    ClearScreen();
    DrawTitleBar(1, "Modem type"_cp, 1);
    DrawTitleBar(21, "Quorx Tarifex"_cp, 1);

    MoveTo(1, 5);
    WriteLine("       Please choose the type of Modem that your BBS supports."_cp);
    WriteLine("       If you have more than one line, choose the fastest modem"_cp);
    WriteLine("       Know that the fee for our support is depending mainly on"_cp);
    WriteLine("       the time our courier needs to upload at your BBS."_cp);
    WriteLine("       Modem Type means the type of modem we use to cover your BBS"_cp);

    MoveTo(1, 11);
    WriteLine("            [#]       Speed       Modem Type   Max. MB/month"_cp);
    WriteLine(""_cp);
    for (const ModemType& type : ModemTypes) WriteLine(type.RowText);

    // The cursor now rests on row 21, the lower bar's first row. Only the
    // digit codes count: the 0 of an extended key is ignored, and its scan
    // code picks a type when it equals a digit's code (Alt+N, Alt+M).
    while (!ModemChosen) {
        LastKey = WaitKey();
        for (const ModemType& type : ModemTypes) {
            if (LastKey == type.Key) {
                MaxMbPerMonth = type.MaxMbPerMonth;
                TimeFactor = type.TimeFactor;
                ModemChosen = true;
            }
        }
    }
    // Every later visit must wait for a fresh choice.
    ModemChosen = false;
}

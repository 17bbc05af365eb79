#include "screens/ContactScreen.h"

#include "console/Console.h"
#include "shell/TitleBar.h"

// One page and one key; the key itself means nothing here. The bars leave
// white on black, so the lines set no colour.
void ShowContactScreen() {
    ClearScreen();
    DrawTitleBar(1, "How to reach the Quorx Crew"_cp, 1);
    DrawTitleBar(21, "Member/Courier APP"_cp, 1);
    MoveTo(1, 5);
    WriteLine(" To become a courier , you need to join the VELTRANE"_cp);
    WriteLine(" To become a member , you need to join the Quorx crew"_cp);
    WriteLine(""_cp);
    WriteLine(" For joining VLT, write a mail to Ostrel or Tovin on any VLT HQ"_cp);
    WriteLine(" For joining QRX, write a mail to Ostrel or Pellam on any QRX HQ"_cp);
    WriteLine(" Or simply call the Sundrel BBS !"_cp);
    WaitKey();
}

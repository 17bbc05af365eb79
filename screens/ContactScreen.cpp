#include "screens/ContactScreen.h"

#include "console/Console.h"
#include "shell/TitleBar.h"

// Placeholder until the page lands.
void ShowContactScreen() {
    ClearScreen();
    DrawTitleBar(1, "How to reach the Quorx Crew"_cp, 1);
    DrawTitleBar(21, "Member/Courier APP"_cp, 1);
    WaitKey();
}

#include "screens/Credits.h"

#include "console/Console.h"
#include "shell/TitleBar.h"

// Placeholder until the pages land.
void ShowCredits() {
    ClearScreen();
    DrawTitleBar(1, "Credits"_cp, 1);
    DrawTitleBar(21, ""_cp, 1);
    WaitKey();
}

#include "shell/Program.h"

#include <cstring>

#include "calculator/FeeCalculator.h"
#include "calculator/ModemType.h"
#include "console/Console.h"
#include "screens/ContactScreen.h"
#include "screens/Credits.h"
#include "shell/TitleBar.h"

uint8_t LastKey;

namespace {

// ---- The two pictures, as they stand on the screen ------------------------

// The crew's name in outlined letters, each under a flat cap, and a colon
// whose upper dot is a cap too. Rows 10 to 15, light blue.
constexpr TextView IntroLogo[] = {
    "                     ┌────┐ ┌────┐ ┌────┐ ┌────┐ ┌────┐ ┌──┐"_cp,
    "                     └────┘ └────┘ └────┘ └────┘ └────┘ └──┘"_cp,
    "                     │┌─┐│  ││  ││ │┌──┐│ │┌─┐ │ ││  ││"_cp,
    "                     ││ ││  ││  ││ ││  ││ │└─┘┌┘ │└┐┌┘│"_cp,
    "                     │└─┘└┐ │└──┘│ │└──┘│ │┌┐ └┐ │┌┘└┐│ ┌──┐"_cp,
    "                     └────┘ └────┘ └────┘ └┘└──┘ └┘  └┘ └──┘"_cp,
};

constexpr TextView AuthorLine = "                       ->X<- CODED BY OSTREL IN 94 ->X<-"_cp;

// The crew's name in solid blocks that melt away downwards: full blocks on
// top, then ▓, ▒ and ░, and drops below. Rows 5 to 14, blue; the "Main Menu"
// bar covers the last line.
constexpr TextView MenuArt[] = {
    "                 ▄█████▄  ██    ██  ▄█████▄  ███████▄ ██     ██     "_cp,
    "                ███▀▀▀███ ██    ██ ███▀▀▀███ ██    ██ ▀██▄ ▄██▀     "_cp,
    "                ██     ██ ██    ██ ██     ██ ██▄▄▄▄█▀   ▀███▀       "_cp,
    "                ▓▓     ▓▓ ▓▓    ▓▓ ▓▓     ▓▓ ▓▓  ▀▓▓▄   ▄▓▓▓▄       "_cp,
    "                ▓▓  ▓▄ ▓▓ ▓▓    ▓▓ ▓▓     ▓▓ ▓▓    ▓▓ ▄▓▓▀ ▀▓▓▄     "_cp,
    "                ▒▒   ▀▒▒▒ ▒▒    ▒▒ ▒▒     ▒▒ ▒▒    ▒▒ ▒▒     ▒▒     "_cp,
    "                ▒▒▒   ▒▒▒ ▒▒▒  ▒▒▒ ▒▒▒   ▒▒▒ ▒▒    ▒▒ ▒▒     ▒▒     "_cp,
    "                ░░░░░░░ ░  ░░░░░░   ░░░░░░░  ░░    ░░ ░░░   ░░░     "_cp,
    "                                ░   ░     ░   ░    ░    ░           "_cp,
    "                                                      ░             "_cp,
};

// ---- Their frame, checked while compiling ----------------------------------

consteval bool OnlyChars(TextView line, TextView allowed) {
    for (int i = 0; i < line.Length; ++i) {
        bool found = line.Chars[i] == ' ';
        for (int k = 0; k < allowed.Length; ++k) found = found || line.Chars[i] == allowed.Chars[k];
        if (!found) return false;
    }
    return true;
}

consteval int LeadingBlanks(TextView line) {
    int n = 0;
    while (n < line.Length && line.Chars[n] == ' ') ++n;
    return n;
}

// The column of the last character that is not a blank, 0 for none.
consteval int LastInk(TextView line) {
    int n = line.Length;
    while (n > 0 && line.Chars[n - 1] == ' ') --n;
    return n;
}

consteval int Count(TextView line, uint8_t code) {
    int n = 0;
    for (int i = 0; i < line.Length; ++i) n += line.Chars[i] == code;
    return n;
}

consteval bool LogoFrameHolds() {
    constexpr int Lengths[] = {60, 60, 55, 55, 60, 60};
    for (int i = 0; i < 6; ++i) {
        TextView line = IntroLogo[i];
        if (line.Length != Lengths[i] || LastInk(line) != Lengths[i]) return false;
        if (LeadingBlanks(line) != 21 || !OnlyChars(line, "─│┌┐└┘"_cp)) return false;
    }
    return true;
}

consteval bool ArtFrameHolds() {
    constexpr int Blanks[] = {17, 16, 16, 16, 16, 16, 16, 16, 32, 54};
    for (int i = 0; i < 10; ++i) {
        TextView line = MenuArt[i];
        if (line.Length != 68 || LeadingBlanks(line) != Blanks[i] || LastInk(line) > 63) return false;
        if (!OnlyChars(line, "░▒▓█▄▐▀"_cp)) return false;
    }
    // Line 9: six ░ from column 33 to 57; line 10: one ░ at column 55.
    TextView drops = MenuArt[8];
    if (Count(drops, 176) != 6 || !OnlyChars(drops, "░"_cp) || LastInk(drops) != 57) return false;
    TextView drop = MenuArt[9];
    return Count(drop, 176) == 1 && OnlyChars(drop, "░"_cp) && LastInk(drop) == 55;
}

static_assert(sizeof IntroLogo / sizeof IntroLogo[0] == 6);
static_assert(sizeof MenuArt / sizeof MenuArt[0] == 10);
static_assert(LogoFrameHolds(), "logo: six lines of 60, 60, 55, 55, 60, 60 from column 22, thin lines only");
static_assert(ArtFrameHolds(), "art: ten lines of 68 with the given margins, blocks and shades only");
static_assert(AuthorLine.Length == 56 && LeadingBlanks(AuthorLine) == 23);

// ---- State of the run ------------------------------------------------------

uint8_t TitleChars[255];
TextView TitleText{TitleChars, 0};  // set once by PlayIntro
bool MenuDone;                      // set by key 4, never reset
int16_t IntroRow;                   // the row of the sliding bar

void SetTitleText(TextView text) {
    std::memcpy(TitleChars, text.Chars, text.Length);
    TitleText = {TitleChars, text.Length};
}

}  // namespace

void DrawIntroLogo() {
    MoveTo(1, 10);
    SetTextColour(9);
    for (TextView line : IntroLogo) WriteLine(line);
    SetTextColour(8);
    WriteLine(AuthorLine);
    Pause(500);
}

void PlayIntro() {
    MenuDone = false;
    ModemChosen = false;
    ClearScreen();
    SetTitleText("Tarifex V0.1ß"_cp);
    DrawIntroLogo();
    // The band erased behind the bar wipes the logo as the bar passes it.
    for (IntroRow = 1; IntroRow <= 20; ++IntroRow) {
        DrawTitleBar(IntroRow, TitleText, 1);
        Pause(100);
        EraseBand(IntroRow);
    }
}

void DrawMenuArt() {
    MoveTo(1, 5);
    SetTextColour(1);
    for (TextView line : MenuArt) WriteLine(line);
}

void RunMainMenu() {
    while (!MenuDone) {
        ClearScreen();
        DrawTitleBar(21, TitleText, 1);
        DrawTitleBar(1, TitleText, 1);
        DrawMenuArt();
        DrawTitleBar(14, "Main Menu"_cp, 0);  // hides the art's last line
        MoveTo(1, 17);
        WriteLine("                      [1] Calculate Dist-Site fee"_cp);
        WriteLine("                      [2] Look at the boring credz"_cp);
        WriteLine("                      [3] How to join us as a member/courier"_cp);
        WriteLine("                      [4] Leave this piece of HD-Space junk"_cp);
        // A key of two codes makes two passes: its 0 is ignored here.
        LastKey = WaitKey();
        switch (LastKey) {
            case '1': RunFeeCalculator(); break;
            case '2': ShowCredits(); break;
            case '3': ShowContactScreen(); break;
            case '4': MenuDone = true; break;
            default: break;
        }
    }
}

void ShowFarewell() {
    ClearScreen();
    DrawTitleBar(1, "Bye , bye !"_cp, 1);
}

void RunProgram() {
    PlayIntro();
    RunMainMenu();
    ShowFarewell();
    MoveTo(1, 10);
    EndProgram(0);
}

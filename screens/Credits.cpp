/*
 * Shows three full-screen pages of credits and greetings, one after another, and waits for a key
 * after each. The pages run in a fixed order with no way back or out early. Each one is set up by
 * the same helper, which leaves the cursor where the first line belongs; from there every line
 * written moves the text down a row. Cursor and text colour are console state shared by all these
 * calls, so their order matters.
 */
#include "screens/Credits.h"

#include "console/Console.h"
#include "shell/TitleBar.h"

namespace {

// Every page starts on a cleared screen with its title on top, a bare foot bar
// and the text from row 5; the bars leave white on black for the lines.
void BeginPage(TextView title) {
    // Clearing has to come first: done after the bars it would wipe them, and without it longer
    // lines of the previous page would show through.
    ClearScreen();
    DrawTitleBar(1, title, 1);
    DrawTitleBar(21, ""_cp, 1);
    // Comes last, so the text starts here wherever drawing the bars left the cursor. Rows 5 to 20
    // are free above the foot bar; the longest page, the second, writes 15 lines and ends on row
    // 19.
    MoveTo(1, 5);
}

}  // namespace

// The grave accent (96) stands where ordinary writing has an apostrophe; such a
// line goes out in three pieces around WriteChar(96). Every key, whatever it
// is, turns exactly one page.
void ShowCredits() {
    BeginPage("Credits"_cp);
    WriteLine("              Coding / GFX and everything else was done by Ostrel"_cp);
    WriteLine(""_cp);
    WriteLine("                  This little piece of shit was sponsered by : "_cp);
    WriteLine(""_cp);
    WriteLine("            Zalmoor · Glimmer Vatch · Varnak · Ploddex · Threnwick"_cp);
    WriteLine("                       Korvex · Members of Sundrel"_cp);
    WriteLine(""_cp);
    WriteLine("                             Group greets go out to : "_cp);
    WriteLine(""_cp);
    WriteLine("                         Drellix - best group on Zentari "_cp);
    WriteLine("                      Mordwyn - best group on Vexlo coding"_cp);
    WriteLine("                      Pluq    - for the qlest swiss group"_cp);
    WriteLine("                 and sum others like Ravvik · Skorn · Thelmox · Wibbler "_cp);
    WriteLine(""_cp);
    WaitKey();

    BeginPage("More Credits"_cp);
    WriteLine("                     Personal greets go out in random order to ...."_cp);
    WriteLine(""_cp);
    WriteLine("                               Members of Sundrel - Kewl"_cp);
    WriteLine("                       Grizzo - Dance Of Rusty Moons really kixx ass"_cp);
    // Only the last piece may be a WriteLine, since it ends the row; the first two leave the
    // cursor right behind what they wrote.
    WriteText("                Dokk"_cp); WriteChar(96); WriteLine("s Hammer - Sccccccrrrrrrrreeeeeeeeaaaammmmmmmm"_cp);
    WriteLine("                          Wexel - Waiting for iSDN suxxxx"_cp);
    WriteText("                        Fennik&Brume - don"_cp); WriteChar(96); WriteLine("t get nervous"_cp);
    WriteText("               Edda Vornholt - hehe, THIS NFO can"_cp); WriteChar(96); WriteLine("t be changed !!!"_cp);
    WriteLine("                         Quibb - Waiting for Wavelurk 1.0"_cp);
    WriteLine("                   Iron Gnat - coffee with milk & sugar suxxxxxx"_cp);
    WriteLine("                     Pellam - did u see Glass Tortoise ?!?!?! <g>"_cp);
    WriteLine("                        Lumpy Wyvern - Having any rare raytracers ?"_cp);
    WriteLine("                    Krumb - hey ! What bout Sundrel BBS as ZK-Disti ?"_cp);
    WriteLine("                            Yarrow - simply : rave on !"_cp);
    WriteLine("                            Pyrrik - I want to BURN <g>"_cp);
    WaitKey();

    BeginPage("Even More Credits"_cp);
    WriteLine("   More personal greets to : "_cp);
    WriteLine(""_cp);
    WriteLine("       Brix · Malvo · Zept · Oonax · Kettrik · Rhun · Sable · Wyx"_cp);
    WriteLine("                     Grell · Pimm · Azurak · Tovin · Snib"_cp);
    WriteLine(""_cp);
    WriteLine("                          Greetings to all others i forget !"_cp);
    WriteLine(""_cp);
    WriteLine("                  Special greets go out to the Lamer of the year 94 "_cp);
    WriteLine(""_cp);
    // 132 is 128 for blinking plus 4 for red.
    SetTextColour(132);  // blinking red: the lamer of the year
    WriteLine("                Dweebo !!! CONNECT 64000/Blunk/LAME suxxxxxxxxxx!!!!"_cp);
    // No bar is drawn between here and the end of the page, so without this the closing lines
    // would blink red too.
    SetTextColour(15);
    WriteLine(""_cp);
    WriteText("                    And don"_cp); WriteChar(96); WriteLine("t phorget da cawl the Sundrel BBS !"_cp);
    WriteLine(""_cp);
    WriteLine("         8 Nodes of pure lightning speed - VLT WHQ / QRX CHQ / ZNK Disti "_cp);
    // Nothing is cleared after this key: the last page stays up for the caller to replace.
    WaitKey();
}

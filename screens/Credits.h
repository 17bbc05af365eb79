// The three credits pages: who wrote the program, who sponsored it, and the
// greets to the mailbox scene.
#pragma once

// Shows the pages one after another, one key each, and returns after the third
// with that page still on the screen, in white on black.
void ShowCredits();

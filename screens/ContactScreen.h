// How to join the crew: whom to write to, which mailbox to call.
#pragma once

// Shows the page, waits for one key and returns with the page still on the
// screen, in white on black.
void ShowContactScreen();

// How to join the crew: whom to write to, which mailbox to call.
#pragma once

void ShowContactScreen();

// Winsock for the Windows edition: started once, before the first call.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

void StartWinsock();
// A socket of the program's own for one inherited from the board: the
// handle duplicated into this process, which under Wine is what makes it
// usable for more than receiving. The inherited one where that fails.
SOCKET OwnSocket(SOCKET inherited);

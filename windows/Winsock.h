// Winsock for the Windows edition: started once, before the first call.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

void StartWinsock();

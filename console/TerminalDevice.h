// The device of a real run: standard input and output, a terminal in raw
// mode or a plain byte stream (a pipe or a socket, as for a door).
#pragma once

#include "console/Device.h"

// Takes over standard input and output; the returned device gives them back.
const Device& OpenTerminalDevice();

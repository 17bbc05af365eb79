// The browser as a device: keys come from the page's keyboard events as PC
// key codes, every update hands the screen model to the page, which draws
// its cells on a canvas. The program runs in a Web Worker (web/worker.js).
#pragma once

#include "console/Device.h"

const Device& OpenWebDevice();

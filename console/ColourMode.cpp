#include <strings.h>

#include "console/TerminalDevice.h"

ColourMode ColourModeFor(const char* colorterm, OutputEncoding encoding) {
    if (encoding != OutputEncoding::Utf8 || colorterm == nullptr) return ColourMode::Standard;
    // Terminals write these in lower case; a hand-set variable may not.
    bool announced = strcasecmp(colorterm, "truecolor") == 0 || strcasecmp(colorterm, "24bit") == 0;
    return announced ? ColourMode::TrueColour : ColourMode::Standard;
}

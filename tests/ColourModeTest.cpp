// Which colours a terminal gets, from what its COLORTERM announces and the
// output encoding: 24-bit VGA shades only for the two names of 24-bit colour
// and only in UTF-8 output.
#include <gtest/gtest.h>

#include "console/TerminalDevice.h"

namespace {

TEST(ColourMode, FollowsColortermInUtf8OutputOnly) {
    struct Case {
        const char* Colorterm;  // nullptr: unset
        ColourMode Utf8;
    };
    const Case cases[] = {
        {nullptr, ColourMode::Standard},
        {"", ColourMode::Standard},
        {"truecolor", ColourMode::TrueColour},
        {"24bit", ColourMode::TrueColour},
        {"TrueColor", ColourMode::TrueColour},  // set by hand, not by a terminal
        {"24BIT", ColourMode::TrueColour},
        {"256", ColourMode::Standard},
        {"yes", ColourMode::Standard},          // some terminals say only that they have colours
        {"rxvt-xpm", ColourMode::Standard},
        {"truecolour", ColourMode::Standard},   // no such name
        {"truecolor ", ColourMode::Standard},   // the whole value counts, not a part
        {" 24bit", ColourMode::Standard},
        {"24bitx", ColourMode::Standard},
    };
    for (const Case& c : cases) {
        const char* shown = c.Colorterm == nullptr ? "(unset)" : c.Colorterm;
        EXPECT_EQ(ColourModeFor(c.Colorterm, OutputEncoding::Utf8), c.Utf8) << "COLORTERM=" << shown;
        EXPECT_EQ(ColourModeFor(c.Colorterm, OutputEncoding::Cp437), ColourMode::Standard) << "COLORTERM=" << shown;
    }
}

}  // namespace

// Fuzzes the drop-file readers with any file a board (or anyone) could leave.
//
// Input: one byte that picks the format, then the file's bytes.
//
// What must hold: a file is taken or refused, never half; a refusal is one
// line "tarifex: F line N: ..." or "tarifex: F: ..." in one of the program's
// own wordings, so that no byte of the file (a password) is repeated; what
// is taken lies within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/DropFile.h"

namespace {

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "drop file invariant broken: %s\n", what);
    std::abort();
}

// The message with its numbers taken out.
std::string Shape(const char* text) {
    std::string shape;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') shape += *c;
        else if (shape.empty() || shape.back() != '#') shape += '#';
    return shape;
}

bool KnownShape(const std::string& shape) {
    static const char* const Shapes[] = {
        "tarifex: F line #: the file is empty",
        "tarifex: F line #: missing (the file has # lines, at least # are needed)",
        "tarifex: F line #: the comm type is not a number from # to #",
        "tarifex: F line #: the socket handle is not a number from # to #",
        "tarifex: F line #: the seconds left (WWIV) is not a number from # to #",
        "tarifex: F line #: the node is not a number from # to #",
        "tarifex: F line #: the seconds left is not a number from # to #",
        "tarifex: F line #: the minutes left is not a number from # to #",
        "tarifex: F line #: the port is not COMn: (COM#: local)",
        "tarifex: F line #: the port is not COMn (COM# local)",
        "tarifex: F line #: the comm type is empty",
        "tarifex: F line #: the socket is not a number from # to #",
        "tarifex: F line #: the columns is not a number from # to #",
        "tarifex: F line #: the rows is not a number from # to #",
        "tarifex: F line #: the logoff time is not a date YYYY-MM-DDTHH:MM:SSZ from # to #",
        "tarifex: F line #: the character set is empty",
    };
    for (const char* known : Shapes)
        if (shape == known) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    DropFormat format = static_cast<DropFormat>(data[0] % 4);
    DoorInfo info;
    DropFileError error;
    bool taken = ParseDropFile(format, "F", data + 1, size - 1, info, error);
    if (!taken) {
        Check(KnownShape(Shape(error.Text)), error.Text);
        return 0;
    }
    Check(error.Text[0] == '\0', "a message for a file taken");
    Check(info.Socket >= -1 && info.Socket <= 1 << 20, "socket");
    Check(info.SecondsLeft >= -1 && info.SecondsLeft <= 31LL * 24 * 3600, "time left");
    Check(info.Node >= -1 && info.Node <= 65535, "node");
    if (format == DropFormat::BbsDev) {
        Check(info.Columns >= 1 && info.Columns <= 9999 && info.Rows >= 1 && info.Rows <= 9999, "size");
        Check(info.Utf8 == 0 || info.Utf8 == 1, "character set");
    }
    return 0;
}

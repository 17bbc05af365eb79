// tarifex-screenshots OUTDIR [FONT]: runs the program on the scripted device
// (virtual clock, nothing sleeps), stops it at chosen moments and writes what
// the screen then holds as OUTDIR/NAME.svg. The same program gives the same
// files, byte for byte. tarifex-screenshots --png NAME FILE writes one of
// them as a PNG picture instead (the web page's preview image).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/InsiderCode.h"
#include "console/Console.h"
#include "console/ScriptedDevice.h"
#include "shell/Program.h"
#include "tools/ScreenPng.h"
#include "tools/ScreenSvg.h"

namespace {

struct Shot {
    const char* Name;
    const char* Title;
    std::vector<std::string_view> Keys;  // typed one per second once the menu is up
    bool Insider;                        // the insider code as first argument
    int64_t At;                          // the virtual time of the read to catch; -1: the last wait
};

// The intro's bar steps down 100 ms apart from 500 ms on: at 1100 ms it stands
// on rows 7 to 9, just above the logo it is about to wipe.
const Shot Shots[] = {
    {"intro", "Tarifex: the intro, the title bar sliding down onto the logo", {}, false, 1100},
    {"main-menu", "Tarifex: main menu", {}, false, -1},
    {"modem-type", "Tarifex: choosing the modem type", {"1"}, false, -1},
    {"volume-table", "Tarifex: fee table for modem type 1 at 50 MB a month", {"1", "1", ">", ">", ">", ">", ">"},
     false, -1},
    {"volume-table-insider", "Tarifex: fee table with the crew's profit, modem type 1 at 50 MB a month",
     {"1", "1", ">", ">", ">", ">", ">"}, true, -1},
    {"credits-1", "Tarifex: credits, page 1", {"2"}, false, -1},
    {"credits-2", "Tarifex: credits, page 2", {"2", " "}, false, -1},
    {"credits-3", "Tarifex: credits, page 3", {"2", " ", " "}, false, -1},
    {"contact", "Tarifex: how to join", {"3"}, false, -1},
    {"farewell", "Tarifex: farewell", {"4"}, false, -1},
};

Device Probe;
int64_t CatchAt;
bool Caught;
Screen CaughtScreen;

int ProbeRead(uint8_t* buffer, int capacity, int timeoutMs) {
    if (!Caught && CatchAt >= 0 && ScriptClock() == CatchAt) {
        CaughtScreen = ConsoleScreen();
        Caught = true;
    }
    return TheScriptedDevice().Read(buffer, capacity, timeoutMs);
}

bool TakeShot(const Shot& shot, Screen& screen) {
    ResetScript();
    Probe = TheScriptedDevice();
    Probe.Read = ProbeRead;
    CatchAt = shot.At;
    Caught = false;
    const char* argv[] = {"tarifex", TARIFEX_INSIDER_CODE};
    SetupConsole(Probe, shot.Insider ? 2 : 1, argv);
    int64_t at = 3000;
    for (std::string_view key : shot.Keys) ScriptBytes(key, at += 1000);
    try {
        RunProgram();
    } catch (const ProgramExit&) {
    } catch (const ScriptExhausted&) {
    }
    if (shot.At < 0) {
        screen = ConsoleScreen();
        return true;
    }
    screen = CaughtScreen;
    return Caught;
}

bool WritePng(std::string_view name, const char* file) {
    static ConsoleFont font;
    std::string error;
    if (!LoadPsfFont(TARIFEX_CONSOLE_FONT, font, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    for (const Shot& shot : Shots) {
        if (shot.Name != name) continue;
        Screen screen;
        std::string png;
        if (!TakeShot(shot, screen) || !RenderScreenPng(screen, font, png, error)) {
            std::fprintf(stderr, "%s: %s\n", shot.Name, error.empty() ? "the program never read then" : error.c_str());
            return false;
        }
        std::ofstream out(file, std::ios::binary);
        out << png;
        out.close();
        if (out) return true;
        std::fprintf(stderr, "cannot write %s\n", file);
        return false;
    }
    std::fprintf(stderr, "no screenshot is named %.*s\n", static_cast<int>(name.size()), name.data());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--png") return WritePng(argv[2], argv[3]) ? 0 : 1;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTDIR [FONT.psf.gz]\n       %s --png NAME FILE\n", argv[0], argv[0]);
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    const std::string fontPath = argc == 3 ? argv[2] : TARIFEX_CONSOLE_FONT;

    static ConsoleFont font;
    std::string error;
    if (!LoadPsfFont(fontPath, font, error)) {
        std::fprintf(stderr, "%s\n(the screenshots use default8x16.psf.gz: apt-get install console-data)\n",
                     error.c_str());
        return 1;
    }
    std::error_code made;
    std::filesystem::create_directories(outDir, made);

    for (const Shot& shot : Shots) {
        Screen screen;
        if (!TakeShot(shot, screen)) {
            std::fprintf(stderr, "%s: the program never read at %lld ms\n", shot.Name,
                         static_cast<long long>(shot.At));
            return 1;
        }
        std::string svg;
        if (!RenderScreenSvg(screen, font, shot.Title, svg, error)) {
            std::fprintf(stderr, "%s: %s\n", shot.Name, error.c_str());
            return 1;
        }
        const std::filesystem::path file = outDir / (std::string(shot.Name) + ".svg");
        std::ofstream out(file, std::ios::binary);
        out << svg;
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}

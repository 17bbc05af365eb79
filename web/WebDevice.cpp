#include "web/WebDevice.h"

#include <emscripten.h>

#include <cstddef>

#include "console/Console.h"

// The page's side, in web/library.js.
extern "C" {
// Waits up to timeoutMs (-1: without end) for keys typed on the page and
// copies whole keys, at most capacity codes; or a Read code.
int TarifexReadKeys(uint8_t* buffer, int capacity, int timeoutMs);
// The cells, cursor and colours of the screen, for the page to draw.
void TarifexShowScreen(const Screen* screen);
bool TarifexBreakTyped();
void TarifexReport(const char* text);
void TarifexEnded(int status);
}

// web/page.js reads the cells, then the cursor column and row, from these places.
static_assert(sizeof(Cell) == 2 && offsetof(Screen, Cells) == 0 && offsetof(Screen, CursorColumn) == 4000 &&
              offsetof(Screen, CursorRow) == 4002);

namespace {

int Read(uint8_t* buffer, int capacity, int timeoutMs) { return TarifexReadKeys(buffer, capacity, timeoutMs); }

// The presenter's bytes are for terminals: the page draws the model itself.
int Write(const uint8_t*, std::size_t) {
    TarifexShowScreen(&ConsoleScreen());
    return 0;
}

int64_t Now() { return static_cast<int64_t>(emscripten_get_now()); }
bool BreakRequested() { return TarifexBreakTyped(); }

void Size(int* columns, int* rows) {
    *columns = ScreenColumns;
    *rows = ScreenRows;
}

// The page keeps the last screen as it is.
void Restore() {}

void Report(const char* text, bool) { TarifexReport(text); }

void Exit(int status) {
    // The last screen may not have gone out yet (Ctrl+Break's "^C").
    TarifexShowScreen(&ConsoleScreen());
    TarifexEnded(status);
    emscripten_force_exit(status);
}

const Device Web = [] {
    Device device{Read, Write, Now, BreakRequested, Size, Restore, Report, Exit, OutputEncoding::Cp437, 0};
    device.ReadsKeyCodes = true;
    return device;
}();

}  // namespace

const Device& OpenWebDevice() { return Web; }

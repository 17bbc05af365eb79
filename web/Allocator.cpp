// The browser edition's allocator, in place of the C library's general one.
// The program allocates nothing itself; the one caller is the page's runtime,
// which takes a block for each sleep (the saved call stack) and gives it back
// as the program wakes, before it takes the next. So blocks come from a fixed
// area, last in, first out: freeing the newest block gives its room back; a
// block freed out of that order keeps its room until the ones above it go.
#include <cstddef>

namespace {

constexpr std::size_t AreaBytes = 64 * 1024;
constexpr std::size_t Align = 16;
constexpr int MaxBlocks = 16;

alignas(Align) unsigned char Area[AreaBytes];
std::size_t Top;                // bytes of Area in use
std::size_t Starts[MaxBlocks];  // the blocks in use, oldest first
bool Freed[MaxBlocks];
int Blocks;

}  // namespace

extern "C" {

void* malloc(std::size_t bytes) {
    if (Blocks == MaxBlocks || bytes > AreaBytes - Top) return nullptr;
    std::size_t size = (bytes + Align - 1) / Align * Align;
    if (size > AreaBytes - Top) return nullptr;
    Starts[Blocks] = Top;
    Freed[Blocks++] = false;
    Top += size;
    return Area + Top - size;
}

void free(void* block) {
    if (block == nullptr) return;
    std::size_t start = static_cast<std::size_t>(static_cast<unsigned char*>(block) - Area);
    for (int i = Blocks - 1; i >= 0; --i)
        if (Starts[i] == start) Freed[i] = true;
    while (Blocks > 0 && Freed[Blocks - 1]) Top = Starts[--Blocks];
}

}  // extern "C"

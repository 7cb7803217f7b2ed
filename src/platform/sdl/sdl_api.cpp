/*
 * Binds SDL at run time and publishes the filled pointer table. load() runs loadFrom() inside a
 * static initialiser, so success or failure is settled by the first call and kept; on success it
 * stores the table's address in an atomic, which loaded() reads without starting a load.
 */
#include "platform/sdl/sdl_api.h"

#include <dlfcn.h>

#include <atomic>

namespace nr::sdl {

namespace {

std::atomic<const Api*> ready{nullptr};

struct Loaded {
    Api table;
    bool ok = false;
    std::string problem;
};

}  // namespace

namespace detail {

bool loadFrom(const char* soname, Api& out, std::string& problem) {
    // Never closed: the table points into it, and SDL's threads (audio, the
    // event watchers) may run until the process ends.
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        problem = std::string("SDL's library was not found (") + (why ? why : soname) + ")";
        return false;
    }
// The first missing name ends the load with earlier pointers already set, so out is usable only
// after true is returned.
#define NR_SDL_LOAD(name)                                               \
    out.name = reinterpret_cast<decltype(out.name)>(dlsym(lib, #name)); \
    if (!out.name) {                                                    \
        problem = std::string("SDL's library ") + soname +              \
                  " lacks " #name " (SDL 2.0.14 or later is needed)";   \
        return false;                                                   \
    }
    NR_SDL_FUNCTIONS(NR_SDL_LOAD)
#undef NR_SDL_LOAD
    return true;
}

}  // namespace detail

const Api* load(std::string* problem) {
    static const Loaded once = [] {  // thread-safe, once
        Loaded l;
        l.ok = detail::loadFrom(kLibrary, l.table, l.problem);
        return l;
    }();
    if (!once.ok) {
        if (problem) *problem = once.problem;
        return nullptr;
    }
    // Release pairs with the acquire in loaded(): a thread that sees the pointer also sees the
    // filled table. Repeated calls store the same address.
    ready.store(&once.table, std::memory_order_release);
    return &once.table;
}

const Api* loaded() {
    return ready.load(std::memory_order_acquire);
}

}  // namespace nr::sdl

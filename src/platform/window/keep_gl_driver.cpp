// Linked (as the object library nr_keep_gl_driver) into every test that opens
// an offscreen window, and into the program under the sanitizers: loads the system's
// GL driver (Mesa's software rasteriser and its EGL/GLX front ends) at start
// and keeps it loaded until the process ends. The driver holds a few
// allocations in its own globals until it is unloaded; unloaded at SDL_Quit,
// they would show to LeakSanitizer as leaks from a library that is gone
// (no module to name, so no suppression can match). Loaded to the end, they
// stay reachable, and any leak report names the driver's frames.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> driverDirs() {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("LIBGL_DRIVERS_PATH")) {
        std::string all = env;
        for (std::size_t start = 0; start <= all.size();) {
            const std::size_t end = std::min(all.find(':', start), all.size());
            if (end > start) dirs.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* d : {"/usr/lib/x86_64-linux-gnu/dri", "/usr/lib/aarch64-linux-gnu/dri",
                          "/usr/lib64/dri", "/usr/lib/dri"})
        dirs.emplace_back(d);
    return dirs;
}

struct KeepGlDriverLoaded {
    KeepGlDriverLoaded() {
        for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0"})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
        for (const std::string& dir : driverDirs())
            if (dlopen((dir + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_NODELETE)) break;
    }
};

const KeepGlDriverLoaded keepGlDriverLoaded;

}  // namespace

#include "platform/video/ffmpeg_api.h"

#include <dlfcn.h>

#include <array>

namespace nr::video::detail {

namespace {

#define NR_STR2(x) #x
#define NR_STR(x) NR_STR2(x)

// The sonames of the versions this folder was compiled against: the same ABI
// as the headers, whatever other versions the machine has.
struct Library {
    const char* soname;
    void* handle = nullptr;
};

struct Loaded {
    Ffmpeg table;
    bool ok = false;
    std::string problem;
};

Loaded load() {
    Loaded out;
    std::array<Library, 4> libs{{
        {"libavutil.so." NR_STR(LIBAVUTIL_VERSION_MAJOR)},
        {"libavcodec.so." NR_STR(LIBAVCODEC_VERSION_MAJOR)},
        {"libavformat.so." NR_STR(LIBAVFORMAT_VERSION_MAJOR)},
        {"libswscale.so." NR_STR(LIBSWSCALE_VERSION_MAJOR)},
    }};
    for (Library& l : libs) {
        // Kept loaded for the rest of the run: the table points into them.
        l.handle = dlopen(l.soname, RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            out.problem = std::string("FFmpeg's libraries were not found (") + l.soname + ")";
            return out;
        }
    }
    void* avutil = libs[0].handle;
    void* avcodec = libs[1].handle;
    void* avformat = libs[2].handle;
    void* swscale = libs[3].handle;
#define NR_FFMPEG_LOAD(lib, name)                                                   \
    out.table.name = reinterpret_cast<decltype(out.table.name)>(dlsym(lib, #name)); \
    if (!out.table.name) {                                                          \
        out.problem = "FFmpeg's libraries lack " #name;                             \
        return out;                                                                 \
    }
    NR_FFMPEG_FUNCTIONS(NR_FFMPEG_LOAD)
#undef NR_FFMPEG_LOAD
    out.ok = true;
    return out;
}

}  // namespace

const Ffmpeg* ffmpeg(std::string* problem) {
    static const Loaded loaded = load();  // thread-safe, once
    if (!loaded.ok) {
        if (problem) *problem = loaded.problem;
        return nullptr;
    }
    return &loaded.table;
}

}  // namespace nr::video::detail

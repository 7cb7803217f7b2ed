// SDL's function table: nothing until asked for, every function once loaded,
// and a reason that names what is missing when it cannot be.
#include <gtest/gtest.h>
#include <link.h>

#include <string>

#include "platform/sdl/sdl_api.h"

namespace {

bool sdlInProcess() {
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name &&
                std::string(info->dlpi_name).find("libSDL2") != std::string::npos)
                *static_cast<bool*>(out) = true;
            return 0;
        },
        &found);
    return found;
}

TEST(SdlApi, LoadsOnlyWhenAskedAndThenHasEveryFunction) {
    ASSERT_FALSE(sdlInProcess()) << "this test is not linked to SDL";
    EXPECT_EQ(nr::sdl::loaded(), nullptr);
    std::string problem;
    const nr::sdl::Api* api = nr::sdl::load(&problem);
    if (!api) GTEST_SKIP() << problem;
    EXPECT_TRUE(sdlInProcess());
    EXPECT_EQ(nr::sdl::loaded(), api);
    EXPECT_EQ(nr::sdl::load(), api);
#define NR_SDL_CHECK(name) EXPECT_NE(api->name, nullptr) << #name;
    NR_SDL_FUNCTIONS(NR_SDL_CHECK)
#undef NR_SDL_CHECK
    EXPECT_NE(api->SDL_GetError(), nullptr);
}

TEST(SdlApi, AMissingLibraryOrFunctionIsNamed) {
    struct Case {
        const char* soname;
        const char* says;
    } cases[] = {
        {"libSDL2-no-such-version.so.0", "SDL's library was not found (libSDL2-no-such-version"},
        // A library that is there but is not SDL: the first function it lacks.
        {"libm.so.6", "SDL's library libm.so.6 lacks SDL_GetError"},
    };
    for (const Case& c : cases) {
        nr::sdl::Api api;
        std::string problem;
        EXPECT_FALSE(nr::sdl::detail::loadFrom(c.soname, api, problem)) << c.soname;
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
}

}  // namespace

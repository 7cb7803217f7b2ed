// SDL's functions as a table of pointers, filled from libSDL2 the first time
// a window, an audio device or a game controller is opened. The program is not
// linked to SDL: a headless race never loads it, nor the display, sound and
// codec libraries it pulls in. SDL's headers still give the types and
// constants.
//
// Callers ask load() where they would start an SDL subsystem and report its
// problem as the reason they could not; everything after that (a window's
// calls, the pump, a pad) goes through loaded(), which never loads.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace nr::sdl {

// Every SDL function the game calls.
#define NR_SDL_FUNCTIONS(X)               \
    X(SDL_GetError)                       \
    X(SDL_SetHint)                        \
    X(SDL_InitSubSystem)                  \
    X(SDL_QuitSubSystem)                  \
    X(SDL_GetCurrentVideoDriver)          \
    X(SDL_GetDesktopDisplayMode)          \
    X(SDL_CreateWindow)                   \
    X(SDL_DestroyWindow)                  \
    X(SDL_GetWindowID)                    \
    X(SDL_GetWindowSize)                  \
    X(SDL_SetWindowSize)                  \
    X(SDL_SetWindowFullscreen)            \
    X(SDL_GL_ResetAttributes)             \
    X(SDL_GL_SetAttribute)                \
    X(SDL_GL_CreateContext)               \
    X(SDL_GL_DeleteContext)               \
    X(SDL_GL_MakeCurrent)                 \
    X(SDL_GL_GetCurrentContext)           \
    X(SDL_GL_GetDrawableSize)             \
    X(SDL_GL_SetSwapInterval)             \
    X(SDL_GL_SwapWindow)                  \
    X(SDL_PollEvent)                      \
    X(SDL_NumJoysticks)                   \
    X(SDL_JoystickGetDeviceInstanceID)    \
    X(SDL_IsGameController)               \
    X(SDL_GameControllerOpen)             \
    X(SDL_GameControllerClose)            \
    X(SDL_GameControllerName)             \
    X(SDL_GameControllerHasSensor)        \
    X(SDL_GameControllerSetSensorEnabled) \
    X(SDL_GameControllerRumble)           \
    X(SDL_OpenAudioDevice)                \
    X(SDL_CloseAudioDevice)               \
    X(SDL_PauseAudioDevice)               \
    X(SDL_GetCurrentAudioDriver)

struct Api {
#define NR_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    NR_SDL_FUNCTIONS(NR_SDL_MEMBER)
#undef NR_SDL_MEMBER
};

// The library's name: the runtime package's soname of SDL 2.
inline constexpr const char* kLibrary = "libSDL2-2.0.so.0";

// The table, loading the library on the first call; null with *problem set
// to why not (the library or one of its functions missing). Later calls give
// the same answer; safe from any thread.
const Api* load(std::string* problem = nullptr);

// The table when load() has succeeded, else null. Never loads: code that may
// run with no window (the interface's teardown, say) asks this one.
const Api* loaded();

namespace detail {
// Fills `out` from the library at `soname` (for load() and its test); false
// with `problem` set when it cannot. A library found stays loaded for the
// rest of the run.
bool loadFrom(const char* soname, Api& out, std::string& problem);
}  // namespace detail

}  // namespace nr::sdl

// An offscreen SDL window with a GL 3.3 context for the drawing tests, and
// reading the frame back. Tests skip when the machine has no offscreen driver.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace nr::test {

class OffscreenWindow {
  public:
    OffscreenWindow(int w, int h) : w_(w), h_(h) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error_ = SDL_GetError();
            return;
        }
        video_ = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("ui test", 0, 0, w, h, SDL_WINDOW_OPENGL);
        if (!window_) {
            error_ = SDL_GetError();
            return;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) error_ = SDL_GetError();
    }
    ~OffscreenWindow() {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    SDL_Window* window() const { return window_; }
    int width() const { return w_; }
    int height() const { return h_; }

  private:
    int w_, h_;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::string error_;
};

// Clears the frame to black before the interface draws, as the 3D renderer would.
class ClearFrame : public System {
  public:
    void onDraw() override {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

struct Pixel {
    int r, g, b;
    bool lit() const { return r + g + b > 60; }
    bool red() const { return r > 180 && g < 80 && b < 80; }
    bool white() const { return r > 180 && g > 180 && b > 180; }
};

// The frame as it is now, top-left origin.
class Frame {
  public:
    Frame(int w, int h) : w_(w), h_(h), rgba_(std::size_t(w) * h * 4) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    }
    Pixel at(int x, int y) const {
        const std::size_t i = (std::size_t(h_ - 1 - y) * w_ + x) * 4;
        return {rgba_[i], rgba_[i + 1], rgba_[i + 2]};
    }
    int width() const { return w_; }
    int height() const { return h_; }

    struct Box {
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, count = 0;
        bool empty() const { return count == 0; }
    };
    // The bounds of the pixels that pass the test, in a region (whole frame by default).
    template <class Pred>
    Box box(Pred pred, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
        if (x1 < 0) x1 = w_;
        if (y1 < 0) y1 = h_;
        Box b;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pred(at(x, y))) {
                    b.minX = std::min(b.minX, x);
                    b.maxX = std::max(b.maxX, x);
                    b.minY = std::min(b.minY, y);
                    b.maxY = std::max(b.maxY, y);
                    ++b.count;
                }
        return b;
    }

  private:
    int w_, h_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace nr::test

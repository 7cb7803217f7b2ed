// Reading drawn pixels back and writing them as PNG files (stb_image_write).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nr {

// RGBA pixels of the framebuffer bound for reading (the window's back buffer
// when none is bound), top row first, alpha forced opaque. Needs a current
// GL context.
std::vector<std::uint8_t> readPixelsTopDown(int width, int height);

// Writes RGBA pixels (top row first) as a PNG, under a temporary name renamed
// into place once every byte is written. The folder must exist (none is
// created). False with *error set, naming the file, when it cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string* error = nullptr);

}  // namespace nr

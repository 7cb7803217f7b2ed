/*
 * Reads the framebuffer into an RGBA buffer and saves such a buffer as a PNG. Both functions use
 * one layout, four bytes a pixel with no padding between rows, so the result of the first can go
 * straight into the second.
 */
#include "platform/window/screenshot.h"

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/safe_file.h"

namespace nr {

std::vector<std::uint8_t> readPixelsTopDown(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> bottomUp(row * std::size_t(height));
    GLint readFbo = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    if (readFbo == 0) glReadBuffer(GL_BACK);
    // With an alignment of 8, rows of odd widths would be padded: 3 pixels, 12 bytes, would take
    // 16 and overrun the buffer. The setting stays at 1 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint8_t> out(bottomUp.size());
    // OpenGL puts row 0 at the bottom: with a height of 3, output row 0 comes from row 2.
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[std::size_t(y) * row], &bottomUp[std::size_t(height - 1 - y) * row], row);
    // The interface may leave alpha below one; a screenshot is opaque.
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba,
              std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (path.empty()) return fail("no file name given");
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4)
        return fail("nothing to write (empty picture)");
    if (const std::string missing = safefile::missingParent(path); !missing.empty())
        return fail(missing);
    // Encoded in memory, then written under a temporary name and renamed, so
    // a full disk leaves no truncated picture behind.
    std::string png;
    // Captures nothing, so it converts to the plain function pointer stb takes; the string travels
    // through the void pointer.
    auto append = [](void* into, void* data, int size) {
        static_cast<std::string*>(into)->append(static_cast<const char*>(data),
                                                static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4))
        return fail("cannot encode the picture");
    std::string why;
    if (!safefile::writeWhole(path, png, why)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace nr

// Uploading the interface's live pictures.
#include "internal/live_textures.h"

#include <epoxy/gl.h>

#include "platform/ui/live_picture.h"

namespace nr {

LiveTextures::~LiveTextures() {
    release();
}

unsigned LiveTextures::textureFor(const LivePicture& p, std::int64_t frame) {
    // An empty picture does not refresh lastDrawn, so a texture it had earlier ages out in prune.
    if (p.empty()) return 0;
    // A first sight creates an entry with texture 0, which leads to the upload below.
    Entry& e = entries_[p.id()];
    e.lastDrawn = frame;
    if (e.texture && e.revision == p.revision()) return e.texture;
    // The caller's binding is put back after the upload.
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    if (!e.texture) glGenTextures(1, &e.texture);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    // Only level 0 is uploaded; the default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width(), p.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 p.pixels().data());
    glBindTexture(GL_TEXTURE_2D, GLuint(last));
    e.revision = p.revision();
    return e.texture;
}

void LiveTextures::prune(std::int64_t frame, std::int64_t keepFrames) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // With keepFrames 2 at frame 10, a texture last drawn in frame 8 stays and one from frame
        // 7 goes.
        if (frame - it->second.lastDrawn > keepFrames) {
            if (it->second.texture) glDeleteTextures(1, &it->second.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void LiveTextures::release() {
    for (auto& [id, e] : entries_)
        if (e.texture) glDeleteTextures(1, &e.texture);
    // Emptied so that the destructor's release deletes nothing twice.
    entries_.clear();
}

}  // namespace nr

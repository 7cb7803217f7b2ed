// Pictures drawn by code, by sprite name: the interface names sprites
// ("button", "panel", "bar_fill", ...) and this registry says how each one
// looks. The built-in set holds the generic widget pictures; a game adds its
// own (stars, countdown pictures, ...) with add(). A name it does not know
// draws as a plain rectangle in the image's colour, which is also what an
// image with no sprite shows.
//
// Colour: a picture has its own colour, used while the image's colour is
// white (the default); any other colour replaces it, and the image's alpha
// always multiplies. So a white race button has the button orange, a menu
// button tinted orange is orange, and a star tinted grey is a dim star.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

struct ImDrawList;
struct ImFont;

namespace nr {

// Where and how a picture is drawn. Points are screen pixels, y down.
struct SpriteCanvas {
    ImDrawList* drawList = nullptr;
    glm::vec2 min{0.f}, max{0.f};  // the rectangle, top-left and bottom-right
    glm::vec4 color{1.f};          // the colour to draw in (see above), 0..1
    float scale = 1.f;             // screen pixels per canvas unit, for line widths
    // A font for lettering inside the picture, at a size in pixels.
    std::function<ImFont*(float px, bool bold)> font;

    glm::vec2 size() const { return max - min; }
    glm::vec2 center() const { return (min + max) * 0.5f; }
};

using SpriteDrawing = std::function<void(const SpriteCanvas&)>;

class SpriteDrawings {
  public:
    struct Entry {
        SpriteDrawing draw;
        glm::vec4 color{1.f};       // the picture's own colour
        glm::vec2 nativeSize{0.f};  // pixels; 0 when it has no natural shape
    };

    // The built-in pictures.
    SpriteDrawings();

    // Adds or replaces a picture.
    void add(std::string name, SpriteDrawing draw, glm::vec4 ownColor = glm::vec4(1.f),
             glm::vec2 nativeSize = glm::vec2(0.f));
    // Another name for a picture already registered; false when it is not.
    bool alias(std::string name, std::string_view existing);
    const Entry* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The colour a picture is drawn in for an image colour (see above).
    static glm::vec4 resolveColor(const Entry* entry, glm::vec4 imageColor);
    // Draws the named picture, or the plain rectangle for an unknown name.
    void draw(std::string_view name, const SpriteCanvas& canvas) const;

  private:
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace nr

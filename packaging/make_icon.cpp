// The game's icon, drawn from one list of shapes: written as an SVG (the
// scalable icon) and rasterised, 4x4 samples a pixel, to the PNG sizes the
// desktop asks for. Run by the build: make_icon OUT_DIR ID.
//
// The picture: a car seen from behind on a road running to a sunset horizon,
// its NOS flames lit, on a dark rounded square.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kCanvas = 256.0;  // the shapes' coordinates, top left origin

struct Colour {
    double r, g, b;
};

// Splits 0xRRGGBB into channels from 0 to 1: 0xff8a1e gives 255/255, 138/255 and 30/255.
Colour hex(unsigned v) {
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

// Rounding to the nearest step gives back the number hex() was given. Channels must lie in 0 to 1:
// the buffer holds exactly a hash, six digits and the terminator.
std::string hexText(Colour c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(c.r * 255)),
                  int(std::lround(c.g * 255)), int(std::lround(c.b * 255)));
    return buf;
}

struct Shape {
    enum Kind { Polygon, Circle, RoundRect } kind;
    // The kind alone decides how these numbers are read, and no reader checks their count.
    std::vector<double> pts;  // polygon: x0 y0 x1 y1 ...; circle: cx cy r; rect: x y w h radius
    Colour colour;
    Colour colourBottom;  // a vertical gradient over the shape's box when it differs
    double opacity = 1.0;
    // Only roundRect() sets this. colourAt() takes the box's top and height from pts[1] and
    // pts[3], which a polygon or circle doesn't keep there.
    bool gradient = false;
};

Shape polygon(std::vector<double> pts, unsigned colour, double opacity = 1.0) {
    return {Shape::Polygon, std::move(pts), hex(colour), hex(colour), opacity};
}
Shape circle(double cx, double cy, double r, unsigned colour, double opacity = 1.0) {
    return {Shape::Circle, {cx, cy, r}, hex(colour), hex(colour), opacity};
}
Shape roundRect(double x, double y, double w, double h, double radius, unsigned top,
                unsigned bottom) {
    Shape s{Shape::RoundRect, {x, y, w, h, radius}, hex(top), hex(bottom), 1.0};
    s.gradient = top != bottom;
    return s;
}

// Order matters: later shapes cover earlier ones. The first must stay an opaque rounded rectangle,
// as both the rasteriser and the SVG writer clip to it.
std::vector<Shape> picture() {
    std::vector<Shape> s;
    // Sky: night blue to sunset orange, on the rounded square.
    s.push_back(roundRect(8, 8, 240, 240, 44, 0x1a1f4a, 0xff7a3d));
    // Drawn before the ground, which starts at y 128, so only the part from y 86 to 128 stays
    // visible.
    s.push_back(circle(128, 132, 46, 0xffc65a));  // the sun on the horizon
    // Ground below the horizon, the road to the vanishing point.
    s.push_back(polygon({0, 128, 256, 128, 256, 256, 0, 256}, 0x2a1d3a));
    s.push_back(polygon({118, 128, 138, 128, 250, 256, 6, 256}, 0x3b3f4c));
    s.push_back(polygon({118, 128, 122, 128, 30, 256, 6, 256}, 0xff8a1e));     // left kerb
    s.push_back(polygon({134, 128, 138, 128, 250, 256, 226, 256}, 0xff8a1e));  // right kerb
    // A dash's length is 0.6 times its distance below y 120: the one at 134 is 8.4 long, the one
    // at 158 is 22.8.
    for (double y0 : {134.0, 158.0})  // centre dashes, longer nearer
        s.push_back(polygon(
            {127, y0, 129, y0, 130, y0 + (y0 - 120) * 0.6, 126, y0 + (y0 - 120) * 0.6}, 0xf4f1e8));
    // NOS flames under the car's back.
    s.push_back(polygon({84, 206, 100, 206, 92, 246}, 0x39d5ff, 0.9));
    s.push_back(polygon({156, 206, 172, 206, 164, 246}, 0x39d5ff, 0.9));
    // Smaller, paler cores over the outer flames. The body and bumper, drawn later, hide all the
    // flames down to y 212.
    s.push_back(polygon({88, 206, 96, 206, 92, 228}, 0xe8fbff));
    s.push_back(polygon({160, 206, 168, 206, 164, 228}, 0xe8fbff));
    // Tyres, then the body, roof and rear window, lights, bumper.
    s.push_back(roundRect(56, 178, 30, 38, 8, 0x15151c, 0x15151c));
    s.push_back(roundRect(170, 178, 30, 38, 8, 0x15151c, 0x15151c));
    s.push_back(polygon({88, 142, 168, 142, 184, 170, 72, 170}, 0xc2182b));        // roof
    s.push_back(polygon({96, 148, 160, 148, 172, 168, 84, 168}, 0x223057));        // rear window
    s.push_back(polygon({102, 151, 132, 151, 118, 166, 92, 166}, 0x4d6aa8, 0.6));  // its shine
    // Covers the lower edge of the roof and window and most of the tyres, which show only at the
    // sides and below.
    s.push_back(roundRect(58, 166, 140, 44, 14, 0xff3b3b, 0xb3122a));              // body
    s.push_back(roundRect(66, 176, 34, 10, 5, 0xffe066, 0xffe066));                // tail lights
    s.push_back(roundRect(156, 176, 34, 10, 5, 0xffe066, 0xffe066));
    s.push_back(roundRect(104, 190, 48, 12, 4, 0xf4f1e8, 0xd8d4c8));  // number plate
    s.push_back(roundRect(64, 204, 128, 8, 4, 0x2a2a33, 0x2a2a33));   // bumper
    return s;
}

// Even-odd test: each edge crossed to the right of the point flips the answer. In the flame 84,206
// 100,206 92,246, the point 92,226 has edges at x 88 and 96; only the second lies to its right, so
// it is inside.
bool insidePolygon(const std::vector<double>& p, double x, double y) {
    bool in = false;
    const std::size_t n = p.size() / 2;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // The first condition skips horizontal edges, so the division never meets a zero height,
        // and it counts a corner shared by two edges consistently.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

bool insideRoundRect(const std::vector<double>& r, double x, double y) {
    const double rx = r[0], ry = r[1], w = r[2], h = r[3], rad = r[4];
    if (x < rx || y < ry || x > rx + w || y > ry + h) return false;
    // The nearest point of the rectangle shrunk by the radius; the shape is everything within one
    // radius of it. For the rounded square, 10,10 clamps to 52,52, and 42² + 42² = 3528 exceeds
    // 44² = 1936, so it is outside. The radius must not exceed half the width or height, or the
    // clamp's bounds cross.
    const double cx = std::clamp(x, rx + rad, rx + w - rad),
                 cy = std::clamp(y, ry + rad, ry + h - rad);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}

bool inside(const Shape& s, double x, double y) {
    switch (s.kind) {
        case Shape::Polygon:
            return insidePolygon(s.pts, x, y);
        case Shape::Circle:
            return (x - s.pts[0]) * (x - s.pts[0]) + (y - s.pts[1]) * (y - s.pts[1]) <=
                   s.pts[2] * s.pts[2];
        case Shape::RoundRect:
            return insideRoundRect(s.pts, x, y);
    }
    return false;
}

Colour colourAt(const Shape& s, double y) {
    if (!s.gradient) return s.colour;
    // 0 at the top of the box, 1 at the bottom. The sky at y 128 gives (128 - 8) / 240 = 0.5, an
    // even mix.
    const double t = std::clamp((y - s.pts[1]) / s.pts[3], 0.0, 1.0);
    return {s.colour.r + (s.colourBottom.r - s.colour.r) * t,
            s.colour.g + (s.colourBottom.g - s.colour.g) * t,
            s.colour.b + (s.colourBottom.b - s.colour.b) * t};
}

// Everything is clipped to the first shape, the rounded square.
std::vector<std::uint8_t> rasterise(const std::vector<Shape>& shapes, int size) {
    constexpr int kSamples = 4;
    // Zero-filled, so pixels with no covered sample stay fully transparent.
    std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 0);
    const double scale = kCanvas / size;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4x4 grid, at 0.125, 0.375, 0.625 and 0.875
                    // of the pixel, then scale to canvas units. At size 48 a pixel is 5.33 units
                    // wide.
                    const double x = (px + (sx + 0.5) / kSamples) * scale,
                                 y = (py + (sy + 0.5) / kSamples) * scale;
                    if (!inside(shapes[0], x, y)) continue;
                    Colour c{0, 0, 0};
                    // Paints every shape over the sample in list order. The opaque first shape
                    // replaces the black start, so black never leaks into the result.
                    for (const Shape& s : shapes)
                        if (inside(s, x, y)) {
                            const Colour k = colourAt(s, y);
                            c = {c.r + (k.r - c.r) * s.opacity, c.g + (k.g - c.g) * s.opacity,
                                 c.b + (k.b - c.b) * s.opacity};
                        }
                    // Here a counts the samples inside the rounded square, up to 16.
                    r += c.r, g += c.g, b += c.b, a += 1;
                }
            const std::size_t i = (std::size_t(py) * size + px) * 4;
            // Dividing by a instead of 16 keeps edge pixels from darkening: with 4 samples
            // covered, the colour is their plain average and alpha is 64.
            if (a > 0) {  // colour unpremultiplied, coverage in alpha
                rgba[i] = std::uint8_t(std::lround(r / a * 255));
                rgba[i + 1] = std::uint8_t(std::lround(g / a * 255));
                rgba[i + 2] = std::uint8_t(std::lround(b / a * 255));
            }
            rgba[i + 3] = std::uint8_t(std::lround(a / (kSamples * kSamples) * 255));
        }
    return rgba;
}

std::string svg(const std::vector<Shape>& shapes) {
    std::ostringstream o;
    auto num = [](double v) {
        char buf[32];
        // Six significant digits, so a computed 142.4 prints without floating-point noise.
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 "
         "256\">\n"
      << "  <defs>\n";
    // Gradient ids are list indexes, and the fills below build the same names. In the present
    // picture they are g0, g17 and g20.
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].gradient)
            o << "    <linearGradient id=\"g" << i << "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
              << "<stop offset=\"0\" stop-color=\"" << hexText(shapes[i].colour) << "\"/>"
              << "<stop offset=\"1\" stop-color=\"" << hexText(shapes[i].colourBottom)
              << "\"/></linearGradient>\n";
    const std::vector<double>& c = shapes[0].pts;
    o << "    <clipPath id=\"square\"><rect x=\"" << num(c[0]) << "\" y=\"" << num(c[1])
      << "\" width=\"" << num(c[2]) << "\" height=\"" << num(c[3]) << "\" rx=\"" << num(c[4])
      << "\"/></clipPath>\n"
      << "  </defs>\n  <g clip-path=\"url(#square)\">\n";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        const std::string fill =
            s.gradient ? "url(#g" + std::to_string(i) + ")" : hexText(s.colour);
        // Left out for opaque shapes, since SVG's default is 1.
        std::string extra = s.opacity < 1.0 ? " fill-opacity=\"" + num(s.opacity) + "\"" : "";
        o << "    ";
        if (s.kind == Shape::Polygon) {
            o << "<polygon points=\"";
            for (std::size_t k = 0; k < s.pts.size(); k += 2)
                o << (k ? " " : "") << num(s.pts[k]) << "," << num(s.pts[k + 1]);
            o << "\"";
        } else if (s.kind == Shape::Circle) {
            o << "<circle cx=\"" << num(s.pts[0]) << "\" cy=\"" << num(s.pts[1]) << "\" r=\""
              << num(s.pts[2]) << "\"";
        } else {
            // Only rx is written; SVG then uses the same radius for ry.
            o << "<rect x=\"" << num(s.pts[0]) << "\" y=\"" << num(s.pts[1]) << "\" width=\""
              << num(s.pts[2]) << "\" height=\"" << num(s.pts[3]) << "\" rx=\"" << num(s.pts[4])
              << "\"";
        }
        o << " fill=\"" << fill << "\"" << extra << "/>\n";
    }
    o << "  </g>\n</svg>\n";
    return o.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon OUT_DIR ID\n");
        return 2;
    }
    const std::string dir = argv[1], id = argv[2];
    const std::vector<Shape> shapes = picture();
    {
        // The folder must already exist. A failed open makes the write do nothing, so the single
        // test below catches that too.
        std::ofstream f(dir + "/" + id + ".svg", std::ios::trunc);
        f << svg(shapes);
        if (!f) {
            std::fprintf(stderr, "make_icon: cannot write %s/%s.svg\n", dir.c_str(), id.c_str());
            return 1;
        }
    }
    for (int size : {48, 128, 256}) {
        const std::vector<std::uint8_t> rgba = rasterise(shapes, size);
        const std::string path = dir + "/" + id + "-" + std::to_string(size) + ".png";
        // The last argument is the row length in bytes, with no padding: 48 pixels take 192. A
        // failure stops here and leaves the files already written.
        if (!stbi_write_png(path.c_str(), size, size, 4, rgba.data(), size * 4)) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

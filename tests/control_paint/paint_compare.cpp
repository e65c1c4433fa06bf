// paint_compare LINUX.png WINDOWS.png [checks]: compares the picture our drawing stand-ins
// paint of a control with the one the real GDI and GDI+ paint of it, and prints what
// differs; exits 0 when every check holds, 1 when one fails, 2 on bad use.
//
// Ink: a pixel's alpha; solid from 250, empty up to 5 (the Windows picture is matted from
// two paints, scripts/compare_paint.sh). Always checked:
//   - the two have the same size;
//   - their ink bounding boxes agree within --box N pixels on every side (default 1);
//   - outside glyph regions, no pixel is solid in one picture and empty in the other (an
//     anti-aliased edge may be partly covered in one and whole or empty in the other,
//     since real GDI+ may draw an edge aliased, but it may not move);
//   - outside glyph regions, each flat pixel of one picture (solid, amid solid pixels of
//     nearly its colour: not an edge where two inks meet) has a pixel of the other inked
//     at least a quarter, at its place or one pixel off, whose colour differs by at most --colour N per channel
//     (default 24): edges may lie a pixel over and gradients are interpolated differently.
// Options:
//   --exact              every pixel equal: what GDI's FillRect draws is exact.
//   --glyphs X0,Y0,X1,Y1 text inside [X0,X1) x [Y0,Y1): its ink (how far each pixel, seen
//                        over grey, stands off the region's median) must weigh within a
//                        factor of 2 and have its centre within 2 pixels; fonts differ.
//   --point X,Y          a point the drawing fixes: inked in both, its alpha within 32
//                        (a translucent light is translucent in both).
//   --turn CX,CY         the ink lies in the same direction from (CX, CY), within 5
//                        degrees: a pointer turned about that centre.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSolid = 250, kEmpty = 5;
// Ink whose colour, unpremultiplied, is still worth comparing.
constexpr int kInked = 64;
// Neighbours within this much per channel count as one ink (a gradient's step).
constexpr int kFlat = 16;
// How far the alpha of a fixed point may differ.
constexpr int kPointAlpha = 32;

struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<Pixel> px;
  const Pixel& at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

bool Load(const char* path, Picture* out) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: not a readable PNG\n", path);
    cairo_surface_destroy(s);
    return false;
  }
  out->width = cairo_image_surface_get_width(s);
  out->height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  out->px.resize(static_cast<std::size_t>(out->width) * out->height);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
      Pixel& q = out->px[static_cast<std::size_t>(y) * out->width + x];
      q.a = static_cast<int>(p >> 24);
      if (q.a == 0) continue;
      auto un = [&](int c) { return std::min(255, (c * 255 + q.a / 2) / q.a); };
      q.r = un(static_cast<int>((p >> 16) & 0xFF));
      q.g = un(static_cast<int>((p >> 8) & 0xFF));
      q.b = un(static_cast<int>(p & 0xFF));
    }
  cairo_surface_destroy(s);
  return true;
}

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

std::string Text(const Box& b) {
  if (b.empty()) return "nothing";
  return "x " + std::to_string(b.x0) + ".." + std::to_string(b.x1 - 1) + ", y " +
         std::to_string(b.y0) + ".." + std::to_string(b.y1 - 1);
}

Box InkBox(const Picture& p) {
  Box b{p.width, p.height, 0, 0};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y).a > kEmpty) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

// The pixel seen over mid grey, as one of its channels.
int OverGrey(const Pixel& p, int channel) {
  const int c = channel == 0 ? p.r : channel == 1 ? p.g : p.b;
  return (c * p.a + 128 * (255 - p.a) + 127) / 255;
}

struct Ink {
  double mass = 0, x = 0, y = 0;
};

// How far each pixel of the region stands off the region's median colour (over grey).
Ink GlyphInk(const Picture& p, const Box& r) {
  int median[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<int> v;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) v.push_back(OverGrey(p.at(x, y), c));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    median[c] = v[v.size() / 2];
  }
  Ink ink;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      int w = 0;
      for (int c = 0; c < 3; ++c) w = std::max(w, std::abs(OverGrey(p.at(x, y), c) - median[c]));
      ink.mass += w;
      ink.x += w * (x + 0.5);
      ink.y += w * (y + 0.5);
    }
  if (ink.mass > 0) {
    ink.x /= ink.mass;
    ink.y /= ink.mass;
  }
  return ink;
}

int Difference(const Pixel& p, const Pixel& q) {
  return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
}

// A solid pixel amid solid pixels of nearly its colour: inside a shape, not on an edge
// where two inks meet (whose mix depends on how each side anti-aliases).
bool Flat(const Picture& a, int x, int y) {
  const Pixel& p = a.at(x, y);
  if (p.a < kSolid) return false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= a.width || ny >= a.height) continue;
      const Pixel& q = a.at(nx, ny);
      if (q.a < kSolid || Difference(p, q) > kFlat) return false;
    }
  return true;
}

// For a flat pixel of `a`: the smallest colour difference to a well inked pixel of `b` at
// the same place or one pixel off (an edge may lie a pixel over, or be anti-aliased in one
// picture only); -1 for a pixel not flat.
int Nearest(const Picture& a, const Picture& b, int x, int y) {
  const Pixel& p = a.at(x, y);
  if (!Flat(a, x, y)) return -1;
  int best = -1;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= b.width || ny >= b.height) continue;
      const Pixel& q = b.at(nx, ny);
      if (q.a < kInked) continue;
      const int d = Difference(p, q);
      if (best < 0 || d < best) best = d;
    }
  return best;
}

bool ParseInts(const char* text, int* out, int count) {
  const char* s = text;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    out[i] = static_cast<int>(std::strtol(s, &end, 10));
    if (end == s || (i + 1 < count ? *end != ',' : *end != '\0')) return false;
    s = end + 1;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: paint_compare LINUX.png WINDOWS.png [--exact] [--box N] [--colour N]\n"
               "       [--glyphs X0,Y0,X1,Y1]... [--point X,Y]... [--turn CX,CY]\n");
  return 2;
}

std::string Hex(const Pixel& p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", p.a, p.r, p.g, p.b);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  bool exact = false;
  int box_tolerance = 1, colour_tolerance = 24;
  std::vector<Box> glyphs;
  std::vector<std::pair<int, int>> points;
  bool turn = false;
  int turn_centre[2] = {0, 0};
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    int n[4];
    if (a == "--exact") {
      exact = true;
      continue;
    }
    if (!v) return Usage();
    ++i;
    if (a == "--box" && ParseInts(v, n, 1)) box_tolerance = n[0];
    else if (a == "--colour" && ParseInts(v, n, 1)) colour_tolerance = n[0];
    else if (a == "--glyphs" && ParseInts(v, n, 4)) glyphs.push_back({n[0], n[1], n[2], n[3]});
    else if (a == "--point" && ParseInts(v, n, 2)) points.emplace_back(n[0], n[1]);
    else if (a == "--turn" && ParseInts(v, n, 2)) {
      turn = true;
      turn_centre[0] = n[0];
      turn_centre[1] = n[1];
    } else {
      return Usage();
    }
  }

  Picture lin, win;
  if (!Load(argv[1], &lin) || !Load(argv[2], &win)) return 2;
  std::vector<std::string> faults;
  auto fault = [&](const std::string& f) { faults.push_back(f); };
  if (lin.width != win.width || lin.height != win.height) {
    fault("sizes differ: " + std::to_string(lin.width) + "x" + std::to_string(lin.height) +
          " and " + std::to_string(win.width) + "x" + std::to_string(win.height));
  } else {
    const int w = lin.width, h = lin.height;
    if (exact) {
      int differ = 0;
      std::string first;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Pixel &p = lin.at(x, y), &q = win.at(x, y);
          const bool same = p.a == q.a && (p.a == 0 || (p.r == q.r && p.g == q.g && p.b == q.b));
          if (!same && differ++ == 0)
            first = " (first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                    Hex(p) + " and " + Hex(q) + ")";
        }
      if (differ) fault(std::to_string(differ) + " pixels differ" + first);
    }
    const Box lb = InkBox(lin), wb = InkBox(win);
    const int tol = exact ? 0 : box_tolerance;
    if (lb.empty() != wb.empty() || std::abs(lb.x0 - wb.x0) > tol ||
        std::abs(lb.y0 - wb.y0) > tol || std::abs(lb.x1 - wb.x1) > tol ||
        std::abs(lb.y1 - wb.y1) > tol)
      fault("ink covers " + Text(lb) + " on Linux, " + Text(wb) + " on Windows (tolerance " +
            std::to_string(tol) + ")");

    auto in_glyphs = [&](int x, int y) {
      for (const Box& g : glyphs)
        if (g.contains(x, y)) return true;
      return false;
    };
    int hard = 0, worst = -1, wx = 0, wy = 0;
    std::string first_hard;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (in_glyphs(x, y)) continue;
        const Pixel &p = lin.at(x, y), &q = win.at(x, y);
        if ((p.a >= kSolid && q.a <= kEmpty) || (p.a <= kEmpty && q.a >= kSolid)) {
          if (hard++ == 0)
            first_hard = " (first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                         Hex(p) + " and " + Hex(q) + ")";
        }
        const int d = std::max(Nearest(lin, win, x, y), Nearest(win, lin, x, y));
        if (d > worst) {
          worst = d;
          wx = x;
          wy = y;
        }
      }
    if (hard)
      fault(std::to_string(hard) + " pixels solid in one picture and empty in the other" +
            first_hard);
    if (worst > colour_tolerance)
      fault("colours differ by up to " + std::to_string(worst) + " (at " + std::to_string(wx) +
            "," + std::to_string(wy) + ": " + Hex(lin.at(wx, wy)) + " and " +
            Hex(win.at(wx, wy)) + "; tolerance " + std::to_string(colour_tolerance) + ")");

    for (Box g : glyphs) {
      g.x0 = std::max(g.x0, 0);
      g.y0 = std::max(g.y0, 0);
      g.x1 = std::min(g.x1, w);
      g.y1 = std::min(g.y1, h);
      if (g.empty()) continue;
      const Ink li = GlyphInk(lin, g), wi = GlyphInk(win, g);
      char buf[200];
      if (li.mass == 0 && wi.mass == 0) continue;
      if (li.mass == 0 || wi.mass == 0 || li.mass > 2 * wi.mass || wi.mass > 2 * li.mass) {
        std::snprintf(buf, sizeof buf, "text in %s weighs %.0f on Linux, %.0f on Windows",
                      Text(g).c_str(), li.mass, wi.mass);
        fault(buf);
      } else if (std::hypot(li.x - wi.x, li.y - wi.y) > 2.0) {
        std::snprintf(buf, sizeof buf,
                      "text in %s centred at (%.1f, %.1f) on Linux, (%.1f, %.1f) on Windows",
                      Text(g).c_str(), li.x, li.y, wi.x, wi.y);
        fault(buf);
      }
    }
    for (const auto& [x, y] : points) {
      if (x < 0 || y < 0 || x >= w || y >= h) {
        fault("point " + std::to_string(x) + "," + std::to_string(y) + " lies outside");
        continue;
      }
      const int la = lin.at(x, y).a, wa = win.at(x, y).a;
      if (la <= kEmpty || wa <= kEmpty || std::abs(la - wa) > kPointAlpha)
        fault("point " + std::to_string(x) + "," + std::to_string(y) + " is " +
              Hex(lin.at(x, y)) + " on Linux, " + Hex(win.at(x, y)) + " on Windows");
    }
    if (turn) {
      double angle[2];
      const Picture* pics[2] = {&lin, &win};
      for (int k = 0; k < 2; ++k) {
        double sx = 0, sy = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const double a = pics[k]->at(x, y).a;
            sx += a * (x + 0.5 - turn_centre[0]);
            sy += a * (y + 0.5 - turn_centre[1]);
          }
        angle[k] = std::atan2(sy, sx) * 180.0 / M_PI;
      }
      double d = std::fabs(angle[0] - angle[1]);
      if (d > 180) d = 360 - d;
      if (d > 5.0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "ink points at %.1f degrees on Linux, %.1f on Windows",
                      angle[0], angle[1]);
        fault(buf);
      }
    }
  }
  for (const std::string& f : faults) std::printf("  %s\n", f.c_str());
  return faults.empty() ? 0 : 1;
}

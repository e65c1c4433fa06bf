// GDI+ flat-interface stand-ins over Cairo. Every object lives in one registry, so a stale
// or foreign handle is refused instead of followed, and tests can count what is alive.
// A graphics object owns its own cairo_t on the target surface: its modes and, later, its
// transform and clip never leak into the device context or into another graphics.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux_dc.h"
#include "platform/test_gdiplus.h"
#include "platform/win_gdiplus.h"

namespace Gdiplus {
namespace {

enum class Kind { Graphics, Brush, Pen, Path, Bitmap, FontFamily, Font, StringFormat, Matrix };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
};

// ---- paths ----

struct PathElement {
  enum Type { Line, Arc, Ellipse } type;
  REAL a[6];
};

struct PathData {
  FillMode fill_mode = FillModeAlternate;
  std::vector<PathElement> elements;
};

struct Path final : Object {
  Path() : Object(Kind::Path) {}
  PathData data;
};

// GDI+ gives arc angles as the direction of the ray from the ellipse's centre (clockwise,
// y down); Cairo's arc is parametric on the unit circle that the ellipse is scaled from.
double ParametricAngle(double degrees, double rx, double ry) {
  const double a = degrees * M_PI / 180.0;
  return std::atan2(rx * std::sin(a), ry * std::cos(a));
}

// An elliptical arc of the box, starting a new figure or joined to the open one.
void TraceArc(cairo_t* cr, const REAL* a, bool* open) {
  const double rx = a[2] / 2.0, ry = a[3] / 2.0, cx = a[0] + rx, cy = a[1] + ry;
  double sweep = std::clamp<double>(a[5], -360.0, 360.0);
  double t1 = ParametricAngle(a[4], rx, ry);
  double t2 = ParametricAngle(a[4] + sweep, rx, ry);
  // Keep the turn of the sweep (atan2 folds everything into one revolution).
  if (sweep >= 0) {
    while (t2 < t1) t2 += 2 * M_PI;
    if (sweep >= 360.0) t2 = t1 + 2 * M_PI;
  } else {
    while (t2 > t1) t2 -= 2 * M_PI;
    if (sweep <= -360.0) t2 = t1 - 2 * M_PI;
  }
  const double sx = cx + rx * std::cos(t1), sy = cy + ry * std::sin(t1);
  if (*open)
    cairo_line_to(cr, sx, sy);
  else
    cairo_move_to(cr, sx, sy);
  *open = true;
  if (rx == 0 || ry == 0) {  // a flat box: the arc is the chord Cairo cannot scale to
    cairo_line_to(cr, cx + rx * std::cos(t2), cy + ry * std::sin(t2));
    return;
  }
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  if (sweep >= 0)
    cairo_arc(cr, 0, 0, 1, t1, t2);
  else
    cairo_arc_negative(cr, 0, 0, 1, t1, t2);
  cairo_set_matrix(cr, &saved);
}

void TraceEllipse(cairo_t* cr, double x, double y, double w, double h) {
  cairo_new_sub_path(cr);
  if (w == 0 || h == 0) return;
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_translate(cr, x + w / 2.0, y + h / 2.0);
  cairo_scale(cr, w / 2.0, h / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_set_matrix(cr, &saved);
  cairo_close_path(cr);
}

// Replays the path into the context's current path (user space).
void TracePath(cairo_t* cr, const PathData& path) {
  cairo_new_path(cr);
  bool open = false;  // a figure is open: the next element joins it
  for (const PathElement& e : path.elements) {
    switch (e.type) {
      case PathElement::Line:
        if (open)
          cairo_line_to(cr, e.a[0], e.a[1]);
        else
          cairo_move_to(cr, e.a[0], e.a[1]);
        cairo_line_to(cr, e.a[2], e.a[3]);
        open = true;
        break;
      case PathElement::Arc:
        TraceArc(cr, e.a, &open);
        break;
      case PathElement::Ellipse:
        TraceEllipse(cr, e.a[0], e.a[1], e.a[2], e.a[3]);
        open = false;
        break;
    }
  }
}

// ---- brushes ----

struct BrushData {
  enum Type { Solid, Line, PathGradient } type = Solid;
  ARGB colour = 0;  // solid
  // line gradient
  PointF p1, p2;
  ARGB colour2 = 0;
  WrapMode wrap = WrapModeTile;
  // path gradient
  PathData path;
  ARGB centre_colour = 0xFFFFFFFF;
  std::vector<ARGB> surround{0xFFFFFFFF};
  PointF centre;
  std::vector<REAL> blend_factors{0.0f, 1.0f};
  std::vector<REAL> blend_positions{0.0f, 1.0f};
};

struct Brush final : Object {
  Brush() : Object(Kind::Brush) {}
  BrushData data;
};

struct Pen final : Object {
  Pen() : Object(Kind::Pen) {}
  BrushData brush;
  REAL width = 1.0f;
};

// ---- images ----

struct Bitmap final : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override { cairo_surface_destroy(surface); }
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
};

// ---- text ----

struct FontFamily final : Object {
  FontFamily() : Object(Kind::FontFamily) {}
  std::string face;  // the fontconfig family that stands for the requested name
};

struct Font final : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override { cairo_font_face_destroy(face); }
  cairo_font_face_t* face = nullptr;
  double size = 0;  // em size in pixels
  INT style = 0;
};

struct StringFormat final : Object {
  StringFormat() : Object(Kind::StringFormat) {}
  INT flags = 0;
  StringAlignment align = StringAlignmentNear;
  StringAlignment line_align = StringAlignmentNear;
};

// ---- matrices ----

// Kept as Cairo's matrix: GDI+'s m11 m12 m21 m22 dx dy are its xx yx xy yy x0 y0.
struct Matrix final : Object {
  Matrix() : Object(Kind::Matrix) { cairo_matrix_init_identity(&m); }
  cairo_matrix_t m;
};

// ---- graphics ----

struct Graphics final : Object {
  Graphics() : Object(Kind::Graphics) {}
  ~Graphics() override {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface = nullptr;  // referenced: outlives a disposed bitmap safely
  cairo_t* cr = nullptr;
  cairo_matrix_t base;   // device space of the target (the device context's own matrix)
  cairo_matrix_t world;  // the world transform (identity until one is set)
  SmoothingMode smoothing = SmoothingModeDefault;
  PixelOffsetMode pixel_offset = PixelOffsetModeDefault;
  InterpolationMode interpolation = InterpolationModeDefault;
  TextRenderingHint text_hint = TextRenderingHintSystemDefault;
};

// ---- the registry ----

constexpr int kFirstToken = 0x4744;
struct State {
  std::mutex lock;
  std::unordered_map<const void*, std::unique_ptr<Object>> objects;
  int startups = 0;
  ULONG_PTR next_token = kFirstToken;
  std::map<std::wstring, std::string> faces;  // requested family name -> fontconfig family
};
State& TheState() {
  static auto* state = new State();
  return *state;
}

bool Started() {
  std::lock_guard<std::mutex> hold(TheState().lock);
  return TheState().startups > 0;
}

template <class T>
T* Register(std::unique_ptr<T> object) {
  T* raw = object.get();
  std::lock_guard<std::mutex> hold(TheState().lock);
  TheState().objects.emplace(raw, std::move(object));
  return raw;
}

// The live object a handle stands for, when it is of that kind; null otherwise.
template <class T>
T* Find(const void* handle, Kind kind) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> hold(TheState().lock);
  auto it = TheState().objects.find(handle);
  if (it == TheState().objects.end() || it->second->kind != kind) return nullptr;
  return static_cast<T*>(it->second.get());
}

GpStatus Delete(const void* handle, Kind kind) {
  std::unique_ptr<Object> doomed;
  {
    std::lock_guard<std::mutex> hold(TheState().lock);
    auto it = TheState().objects.find(handle);
    if (!handle || it == TheState().objects.end() || it->second->kind != kind)
      return InvalidParameter;
    doomed = std::move(it->second);
    TheState().objects.erase(it);
  }
  return Ok;
}

template <class H>
H* Handle(Object* object) {
  return reinterpret_cast<H*>(object);
}

// ---- drawing helpers ----

void SetSourceArgb(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                        (c & 0xFF) / 255.0, (c >> 24) / 255.0);
}

void AddStop(cairo_pattern_t* p, double offset, ARGB c) {
  cairo_pattern_add_color_stop_rgba(p, offset, ((c >> 16) & 0xFF) / 255.0,
                                    ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                    (c >> 24) / 255.0);
}

// surround + factor × (centre − surround), per channel.
ARGB Mix(ARGB surround, ARGB centre, double factor) {
  ARGB out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double s = (surround >> shift) & 0xFF, c = (centre >> shift) & 0xFF;
    const auto v = static_cast<ARGB>(std::lround(std::clamp(s + factor * (c - s), 0.0, 255.0)));
    out |= v << shift;
  }
  return out;
}

void SetCornerArgb(cairo_pattern_t* mesh, int corner, ARGB c) {
  cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, ((c >> 16) & 0xFF) / 255.0,
                                           ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                           (c >> 24) / 255.0);
}

// The path gradient's pattern in user space: an ellipse alone is a radial gradient; any
// other path a mesh of one band of patches per blend step around each flattened edge.
cairo_pattern_t* PathGradientPattern(cairo_t* cr, const BrushData& b) {
  const PointF c = b.centre;
  const std::size_t steps = b.blend_positions.size();
  if (b.path.elements.size() == 1 && b.path.elements[0].type == PathElement::Ellipse) {
    const REAL* e = b.path.elements[0].a;
    const double rx = e[2] / 2.0, ry = e[3] / 2.0, cx = e[0] + rx, cy = e[1] + ry;
    if (rx == 0 || ry == 0) return nullptr;
    cairo_pattern_t* p =
        cairo_pattern_create_radial((c.X - cx) / rx, (c.Y - cy) / ry, 0, 0, 0, 1);
    for (std::size_t i = steps; i-- > 0;)  // offset 0 is the centre, position 0 the rim
      AddStop(p, 1.0 - b.blend_positions[i],
              Mix(b.surround[0], b.centre_colour, b.blend_factors[i]));
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1.0 / rx, 1.0 / ry);
    cairo_matrix_translate(&m, -cx, -cy);
    cairo_pattern_set_matrix(p, &m);
    return p;
  }
  // Each flattened edge costs a band of patches: a coarser flattening than Cairo's default
  // keeps the count down where a shade cannot show the difference.
  const double tolerance = cairo_get_tolerance(cr);
  cairo_set_tolerance(cr, 0.5);
  TracePath(cr, b.path);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  cairo_set_tolerance(cr, tolerance);
  cairo_new_path(cr);
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  std::vector<PointF> figure;
  std::size_t point_index = 0;
  auto colour_at = [&](std::size_t i) { return b.surround[std::min(i, b.surround.size() - 1)]; };
  auto flush_figure = [&]() {
    const std::size_t n = figure.size();
    for (std::size_t i = 0; n >= 2 && i < n; ++i) {
      const PointF p = figure[i], q = figure[(i + 1) % n];
      const ARGB sp = colour_at(point_index + i), sq = colour_at(point_index + (i + 1) % n);
      for (std::size_t k = 0; k + 1 < steps; ++k) {
        const double o = 1.0 - b.blend_positions[k], in = 1.0 - b.blend_positions[k + 1];
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, c.X + (p.X - c.X) * o, c.Y + (p.Y - c.Y) * o);
        cairo_mesh_pattern_line_to(mesh, c.X + (q.X - c.X) * o, c.Y + (q.Y - c.Y) * o);
        cairo_mesh_pattern_line_to(mesh, c.X + (q.X - c.X) * in, c.Y + (q.Y - c.Y) * in);
        cairo_mesh_pattern_line_to(mesh, c.X + (p.X - c.X) * in, c.Y + (p.Y - c.Y) * in);
        const double fo = b.blend_factors[k], fi = b.blend_factors[k + 1];
        SetCornerArgb(mesh, 0, Mix(sp, b.centre_colour, fo));
        SetCornerArgb(mesh, 1, Mix(sq, b.centre_colour, fo));
        SetCornerArgb(mesh, 2, Mix(sq, b.centre_colour, fi));
        SetCornerArgb(mesh, 3, Mix(sp, b.centre_colour, fi));
        cairo_mesh_pattern_end_patch(mesh);
      }
    }
    point_index += n;
    figure.clear();
  };
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t& d = flat->data[i];
    if (d.header.type == CAIRO_PATH_MOVE_TO) {
      flush_figure();
      figure.emplace_back(static_cast<REAL>(flat->data[i + 1].point.x),
                          static_cast<REAL>(flat->data[i + 1].point.y));
    } else if (d.header.type == CAIRO_PATH_LINE_TO) {
      const PointF p(static_cast<REAL>(flat->data[i + 1].point.x),
                     static_cast<REAL>(flat->data[i + 1].point.y));
      if (figure.empty() || figure.back().X != p.X || figure.back().Y != p.Y)
        figure.push_back(p);
    }
  }
  flush_figure();
  cairo_path_destroy(flat);
  return mesh;
}

// Sets the brush as the source; false when it paints nothing.
bool SetSource(cairo_t* cr, const BrushData& b) {
  cairo_pattern_t* p = nullptr;
  switch (b.type) {
    case BrushData::Solid:
      SetSourceArgb(cr, b.colour);
      return true;
    case BrushData::Line:
      p = cairo_pattern_create_linear(b.p1.X, b.p1.Y, b.p2.X, b.p2.Y);
      AddStop(p, 0, b.colour);
      AddStop(p, 1, b.colour2);
      cairo_pattern_set_extend(p, b.wrap == WrapModeTile      ? CAIRO_EXTEND_REPEAT
                                  : b.wrap == WrapModeClamp ? CAIRO_EXTEND_PAD
                                                            : CAIRO_EXTEND_REFLECT);
      break;
    case BrushData::PathGradient:
      p = PathGradientPattern(cr, b);
      if (!p) return false;
      break;
  }
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  return true;
}

// The user space of the next drawing: the world transform, then the pixel offset (GDI+
// puts pixel centres on integer coordinates unless the mode says half a pixel).
void ApplyMatrix(Graphics* g, bool pixel_offset = true) {
  cairo_matrix_t offset, m, full;
  const bool half = g->pixel_offset == PixelOffsetModeHighQuality ||
                    g->pixel_offset == PixelOffsetModeHalf;
  cairo_matrix_init_translate(&offset, pixel_offset && !half ? 0.5 : 0.0,
                              pixel_offset && !half ? 0.5 : 0.0);
  cairo_matrix_multiply(&m, &g->world, &offset);
  cairo_matrix_multiply(&full, &m, &g->base);
  cairo_set_matrix(g->cr, &full);
  const bool smooth = g->smoothing == SmoothingModeHighQuality ||
                      g->smoothing == SmoothingModeAntiAlias ||
                      g->smoothing == SmoothingModeAntiAlias8x8;
  cairo_set_antialias(g->cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
}

void Finish(Graphics* g) {
  cairo_new_path(g->cr);
  cairo_surface_flush(g->surface);
}

GpStatus FillCurrentPath(Graphics* g, const BrushData& b, FillMode mode) {
  cairo_set_fill_rule(g->cr, mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                     : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_path_t* shape = cairo_copy_path(g->cr);  // the brush may trace its own path
  if (SetSource(g->cr, b)) {
    cairo_new_path(g->cr);
    cairo_append_path(g->cr, shape);
    cairo_fill(g->cr);
  }
  cairo_path_destroy(shape);
  Finish(g);
  return Ok;
}

GpStatus StrokeCurrentPath(Graphics* g, const Pen* pen) {
  double width = pen->width;
  if (width <= 0) {  // a zero-width pen draws one device pixel wide
    double dx = 1, dy = 0;
    cairo_device_to_user_distance(g->cr, &dx, &dy);
    width = std::hypot(dx, dy);
  }
  cairo_set_line_width(g->cr, width);
  cairo_set_line_join(g->cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(g->cr, CAIRO_LINE_CAP_BUTT);
  cairo_path_t* shape = cairo_copy_path(g->cr);
  if (SetSource(g->cr, pen->brush)) {
    cairo_new_path(g->cr);
    cairo_append_path(g->cr, shape);
    cairo_stroke(g->cr);
  }
  cairo_path_destroy(shape);
  Finish(g);
  return Ok;
}

// Looks up a graphics object for a drawing call: null when GDI+ is not started or the
// handle is not a live graphics (the caller answers with `*status`).
Graphics* DrawingGraphics(GpGraphics* handle, GpStatus* status) {
  if (!Started()) {
    *status = GdiplusNotInitialized;
    return nullptr;
  }
  Graphics* g = Find<Graphics>(handle, Kind::Graphics);
  *status = g ? Ok : InvalidParameter;
  return g;
}

double PixelsPerUnit(Unit unit) {
  switch (unit) {
    case UnitPoint:
      return 96.0 / 72.0;
    case UnitInch:
      return 96.0;
    case UnitDocument:
      return 96.0 / 300.0;
    case UnitMillimeter:
      return 96.0 / 25.4;
    default:
      return 1.0;
  }
}

std::string Utf8(const WCHAR* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<std::uint32_t>(text[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Whether the glyph a face maps character c to is named for c (or names nothing): the
// Adobe glyph list's name ("A", "a", "zero"), perhaps with a suffix ("zero.lf"), or
// "uniXXXX" / "uXXXX".
bool GlyphNamedFor(FT_Face face, char c) {
  static const char* const kDigits[] = {"zero", "one", "two", "three", "four",
                                        "five", "six", "seven", "eight", "nine"};
  char name[64] = {};
  const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)));
  if (glyph == 0) return false;
  if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0 || name[0] == '\0') return true;
  const std::string base = std::string(name).substr(0, std::strcspn(name, "._"));
  char code[8];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
  const std::string own = c >= '0' && c <= '9' ? kDigits[c - '0'] : std::string(1, c);
  return base == own || base == std::string("uni") + code || base == std::string("u") + code;
}

// Whether a matched face draws the Latin letters and digits: its character set must hold
// A-Z, a-z and 0-9, and where its glyphs carry names, each of those characters must map to
// a glyph named for it. A dingbat face (D050000L, which fontconfig gives for "fantasy" and
// so for "Impact" where the URW fonts are installed) maps the ASCII codes to ornaments
// named "a10" and so on, and its character set claims them all the same.
bool CoversLatin(FcPattern* match) {
  FcCharSet* charset = nullptr;
  if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) != FcResultMatch || !charset) return false;
  std::string latin;
  for (char c = 'A'; c <= 'Z'; ++c) latin += c;
  for (char c = 'a'; c <= 'z'; ++c) latin += c;
  for (char c = '0'; c <= '9'; ++c) latin += c;
  for (char c : latin)
    if (!FcCharSetHasChar(charset, static_cast<FcChar32>(c))) return false;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) return true;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return true;
  bool covers = true;
  FT_Face face = nullptr;
  if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0) {
    if (FT_HAS_GLYPH_NAMES(face) && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
      for (char c : latin) covers = covers && GlyphNamedFor(face, c);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return covers;
}

// Fontconfig's best match for a family name: its family, and whether it covers Latin text.
bool MatchFamily(const std::string& utf8, std::string* family_out) {
  bool covers = false;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family) {
        *family_out = reinterpret_cast<const char*>(family);
        covers = CoversLatin(match);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  return covers;
}

// The fontconfig family that stands for a requested family name: its own face when one is
// installed, otherwise the substitute fontconfig names, as long as that face draws Latin
// letters and digits; else the sans-serif face (the controls' labels are Latin text, and a
// symbol face would draw them as ornaments). Looked up once per name.
std::string ResolveFace(const WCHAR* name) {
  const std::wstring key(name);
  {
    std::lock_guard<std::mutex> hold(TheState().lock);
    auto it = TheState().faces.find(key);
    if (it != TheState().faces.end()) return it->second;
  }
  // Windows itself draws "Helvetica" with Arial (one of its font substitutes); so does the
  // stand-in, whichever face fontconfig prefers for the PostScript name.
  std::string asked = Utf8(name, key.size());
  if (asked == "Helvetica") asked = "Arial";
  std::string face = "sans-serif";
  std::string matched;
  if (MatchFamily(asked, &matched)) face = matched;
  else if (MatchFamily("sans-serif", &matched)) face = matched;
  std::lock_guard<std::mutex> hold(TheState().lock);
  TheState().faces.emplace(key, face);
  return face;
}

struct TextLine {
  std::string text;
  double width = 0;
};

double TextWidth(cairo_t* cr, const std::string& text) {
  if (text.empty()) return 0;
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  return ext.x_advance;
}

// The byte just past the UTF-8 character that starts at `at`.
std::size_t NextCharacter(const std::string& text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Splits at line breaks and, with a width limit above 0, wraps words greedily; a word
// wider than the limit is broken after the last character that fits (one at least), as
// GDI+ breaks it, and the rest of it starts the next line.
std::vector<TextLine> LayOut(cairo_t* cr, const std::string& text, double limit) {
  std::vector<TextLine> lines;
  auto break_long = [&](std::string& line) {
    while (TextWidth(cr, line) > limit) {
      std::size_t cut = NextCharacter(line, 0);
      for (std::size_t next = NextCharacter(line, cut); next < line.size();
           next = NextCharacter(line, next)) {
        if (TextWidth(cr, line.substr(0, next)) > limit) break;
        cut = next;
      }
      if (cut >= line.size()) return;
      lines.push_back({line.substr(0, cut), TextWidth(cr, line.substr(0, cut))});
      line.erase(0, cut);
    }
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    if (limit <= 0) {
      lines.push_back({paragraph, TextWidth(cr, paragraph)});
    } else {
      std::string line;
      std::size_t pos = 0;
      do {
        std::size_t space = paragraph.find(' ', pos);
        if (space == std::string::npos) space = paragraph.size();
        const std::string word = paragraph.substr(pos, space - pos);
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && TextWidth(cr, candidate) > limit) {
          lines.push_back({line, TextWidth(cr, line)});
          line = word;
        } else {
          line = candidate;
        }
        break_long(line);
        pos = space + 1;
      } while (pos <= paragraph.size());
      lines.push_back({line, TextWidth(cr, line)});
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace

// ---- start-up ----

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 2) return UnsupportedGdiplusVersion;
  if (output) *output = GdiplusStartupOutput{};
  std::lock_guard<std::mutex> hold(TheState().lock);
  ++TheState().startups;
  *token = TheState().next_token++;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR) {
  std::lock_guard<std::mutex> hold(TheState().lock);
  if (TheState().startups > 0) --TheState().startups;
}

namespace DllExports {

#define GDIP_REQUIRE_STARTED \
  if (!Started()) return GdiplusNotInitialized

// ---- graphics ----

namespace {
GpStatus NewGraphics(cairo_surface_t* surface, const cairo_matrix_t* base, GpGraphics** out) {
  auto g = std::make_unique<Graphics>();
  g->surface = cairo_surface_reference(surface);
  g->cr = cairo_create(surface);
  if (cairo_status(g->cr) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
  if (base)
    g->base = *base;
  else
    cairo_matrix_init_identity(&g->base);
  cairo_matrix_init_identity(&g->world);
  *out = Handle<GpGraphics>(Register(std::move(g)));
  return Ok;
}
}  // namespace

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  GDIP_REQUIRE_STARTED;
  if (!graphics) return InvalidParameter;
  cairo_t* dc = platform::CairoOf(hdc);
  if (!dc) return OutOfMemory;  // what GDI+ answers for a null device context
  cairo_matrix_t base;
  cairo_get_matrix(dc, &base);
  return NewGraphics(cairo_get_target(dc), &base, graphics);
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) { return Delete(graphics, Kind::Graphics); }

// ---- matrices, world transform and clip ----

namespace {
// `op` after what the matrix does (append) or before it (prepend).
GpStatus Combine(GpMatrix* matrix, const cairo_matrix_t& op, GpMatrixOrder order) {
  GDIP_REQUIRE_STARTED;
  Matrix* mx = Find<Matrix>(matrix, Kind::Matrix);
  if (!mx) return InvalidParameter;
  const cairo_matrix_t before = mx->m;
  if (order == MatrixOrderAppend)
    cairo_matrix_multiply(&mx->m, &before, &op);
  else if (order == MatrixOrderPrepend)
    cairo_matrix_multiply(&mx->m, &op, &before);
  else
    return InvalidParameter;
  return Ok;
}
}  // namespace

GpStatus GdipCreateMatrix(GpMatrix** matrix) {
  GDIP_REQUIRE_STARTED;
  if (!matrix) return InvalidParameter;
  *matrix = Handle<GpMatrix>(Register(std::make_unique<Matrix>()));
  return Ok;
}

GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL offset_x, REAL offset_y, GpMatrixOrder order) {
  cairo_matrix_t op;
  cairo_matrix_init_translate(&op, offset_x, offset_y);
  return Combine(matrix, op, order);
}

GpStatus GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order) {
  // With y pointing down, Cairo's positive rotation already turns clockwise on screen.
  cairo_matrix_t op;
  cairo_matrix_init_rotate(&op, static_cast<double>(angle) * M_PI / 180.0);
  return Combine(matrix, op, order);
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) { return Delete(matrix, Kind::Matrix); }

GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  Matrix* mx = Find<Matrix>(matrix, Kind::Matrix);
  if (!mx) return InvalidParameter;
  cairo_matrix_t check = mx->m;
  if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return InvalidParameter;
  g->world = mx->m;
  return Ok;
}

GpStatus GdipSetClipPath(GpGraphics* graphics, GpPath* path, GpCombineMode mode) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  Path* p = Find<Path>(path, Kind::Path);
  if (!p) return InvalidParameter;
  if (mode != CombineModeReplace && mode != CombineModeIntersect) return NotImplemented;
  // Cairo keeps a clip in device space, so later transforms leave it where it is.
  ApplyMatrix(g);
  if (mode == CombineModeReplace) cairo_reset_clip(g->cr);
  TracePath(g->cr, p->data);
  cairo_set_fill_rule(g->cr, p->data.fill_mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                  : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(g->cr);
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8) return InvalidParameter;
  g->smoothing = mode;
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) return InvalidParameter;
  g->pixel_offset = mode;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
    return InvalidParameter;
  g->interpolation = mode;
  return Ok;
}

GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint mode) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  if (mode < TextRenderingHintSystemDefault || mode > TextRenderingHintClearTypeGridFit)
    return InvalidParameter;
  g->text_hint = mode;
  return Ok;
}

// ---- brushes ----

namespace {
template <class H>
GpStatus NewBrush(const BrushData& data, H** out) {
  auto b = std::make_unique<Brush>();
  b->data = data;
  *out = Handle<H>(Register(std::move(b)));
  return Ok;
}
BrushData* PathGradientOf(GpPathGradient* handle) {
  Brush* b = Find<Brush>(handle, Kind::Brush);
  return b && b->data.type == BrushData::PathGradient ? &b->data : nullptr;
}
}  // namespace

GpStatus GdipCreateSolidFill(ARGB colour, GpSolidFill** brush) {
  GDIP_REQUIRE_STARTED;
  if (!brush) return InvalidParameter;
  BrushData d;
  d.type = BrushData::Solid;
  d.colour = colour;
  return NewBrush(d, brush);
}

GpStatus GdipCreateLineBrushI(const GpPoint* point1, const GpPoint* point2, ARGB colour1,
                              ARGB colour2, GpWrapMode wrap, GpLineGradient** brush) {
  GDIP_REQUIRE_STARTED;
  if (!point1 || !point2 || !brush || wrap < WrapModeTile || wrap > WrapModeClamp)
    return InvalidParameter;
  // GDI+ cannot orient a gradient between two equal points and says so this way.
  if (point1->X == point2->X && point1->Y == point2->Y) return OutOfMemory;
  BrushData d;
  d.type = BrushData::Line;
  d.p1 = PointF(static_cast<REAL>(point1->X), static_cast<REAL>(point1->Y));
  d.p2 = PointF(static_cast<REAL>(point2->X), static_cast<REAL>(point2->Y));
  d.colour = colour1;
  d.colour2 = colour2;
  d.wrap = wrap;
  return NewBrush(d, brush);
}

GpStatus GdipCreatePathGradientFromPath(const GpPath* path, GpPathGradient** brush) {
  GDIP_REQUIRE_STARTED;
  Path* p = Find<Path>(path, Kind::Path);
  if (!p || !brush) return InvalidParameter;
  if (p->data.elements.empty()) return OutOfMemory;  // GDI+ needs points to shade
  BrushData d;
  d.type = BrushData::PathGradient;
  d.path = p->data;
  // The centre starts at the mean of the path's flattened points.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  TracePath(cr, d.path);
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  double sx = 0, sy = 0;
  int n = 0;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const auto type = flat->data[i].header.type;
    if (type == CAIRO_PATH_MOVE_TO || type == CAIRO_PATH_LINE_TO) {
      sx += flat->data[i + 1].point.x;
      sy += flat->data[i + 1].point.y;
      ++n;
    }
  }
  cairo_path_destroy(flat);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  if (n > 0) d.centre = PointF(static_cast<REAL>(sx / n), static_cast<REAL>(sy / n));
  return NewBrush(d, brush);
}

GpStatus GdipSetPathGradientCenterColor(GpPathGradient* brush, ARGB colour) {
  GDIP_REQUIRE_STARTED;
  BrushData* d = PathGradientOf(brush);
  if (!d) return InvalidParameter;
  d->centre_colour = colour;
  return Ok;
}

GpStatus GdipSetPathGradientSurroundColorsWithCount(GpPathGradient* brush, const ARGB* colours,
                                                    INT* count) {
  GDIP_REQUIRE_STARTED;
  BrushData* d = PathGradientOf(brush);
  if (!d || !colours || !count || *count < 1) return InvalidParameter;
  d->surround.assign(colours, colours + *count);
  return Ok;
}

GpStatus GdipSetPathGradientCenterPointI(GpPathGradient* brush, const GpPoint* point) {
  GDIP_REQUIRE_STARTED;
  BrushData* d = PathGradientOf(brush);
  if (!d || !point) return InvalidParameter;
  d->centre = PointF(static_cast<REAL>(point->X), static_cast<REAL>(point->Y));
  return Ok;
}

GpStatus GdipSetPathGradientBlend(GpPathGradient* brush, const REAL* factors,
                                  const REAL* positions, INT count) {
  GDIP_REQUIRE_STARTED;
  BrushData* d = PathGradientOf(brush);
  // A blend runs from the rim (position 0) to the centre (position 1), in order.
  if (!d || !factors || !positions || count < 2 || positions[0] != 0.0f ||
      positions[count - 1] != 1.0f)
    return InvalidParameter;
  for (INT i = 1; i < count; ++i)
    if (!(positions[i] >= positions[i - 1])) return InvalidParameter;
  d->blend_factors.assign(factors, factors + count);
  d->blend_positions.assign(positions, positions + count);
  return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) { return Delete(brush, Kind::Brush); }

// ---- pens ----

namespace {
GpStatus NewPen(const BrushData& brush, REAL width, GpUnit unit, GpPen** out) {
  if (!out || unit < UnitWorld || unit > UnitMillimeter || unit == UnitDisplay || !(width >= 0))
    return InvalidParameter;
  auto p = std::make_unique<Pen>();
  p->brush = brush;
  p->width = static_cast<REAL>(width * PixelsPerUnit(unit));
  *out = Handle<GpPen>(Register(std::move(p)));
  return Ok;
}
}  // namespace

GpStatus GdipCreatePen1(ARGB colour, REAL width, GpUnit unit, GpPen** pen) {
  GDIP_REQUIRE_STARTED;
  BrushData d;
  d.colour = colour;
  return NewPen(d, width, unit, pen);
}

GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen) {
  GDIP_REQUIRE_STARTED;
  Brush* b = Find<Brush>(brush, Kind::Brush);
  if (!b) return InvalidParameter;
  return NewPen(b->data, width, unit, pen);  // the pen keeps its own copy of the brush
}

GpStatus GdipDeletePen(GpPen* pen) { return Delete(pen, Kind::Pen); }

// ---- paths ----

GpStatus GdipCreatePath(GpFillMode fill_mode, GpPath** path) {
  GDIP_REQUIRE_STARTED;
  if (!path || (fill_mode != FillModeAlternate && fill_mode != FillModeWinding))
    return InvalidParameter;
  auto p = std::make_unique<Path>();
  p->data.fill_mode = fill_mode;
  *path = Handle<GpPath>(Register(std::move(p)));
  return Ok;
}

namespace {
GpStatus AddElement(GpPath* path, PathElement::Type type, std::initializer_list<REAL> args) {
  GDIP_REQUIRE_STARTED;
  Path* p = Find<Path>(path, Kind::Path);
  if (!p) return InvalidParameter;
  PathElement e{type, {}};
  std::copy(args.begin(), args.end(), e.a);
  p->data.elements.push_back(e);
  return Ok;
}
}  // namespace

GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  return AddElement(path, PathElement::Line, {x1, y1, x2, y2});
}

GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL start_angle,
                        REAL sweep_angle) {
  return AddElement(path, PathElement::Arc, {x, y, width, height, start_angle, sweep_angle});
}

GpStatus GdipAddPathEllipse(GpPath* path, REAL x, REAL y, REAL width, REAL height) {
  return AddElement(path, PathElement::Ellipse, {x, y, width, height});
}

GpStatus GdipAddPathEllipseI(GpPath* path, INT x, INT y, INT width, INT height) {
  return GdipAddPathEllipse(path, static_cast<REAL>(x), static_cast<REAL>(y),
                            static_cast<REAL>(width), static_cast<REAL>(height));
}

GpStatus GdipDeletePath(GpPath* path) { return Delete(path, Kind::Path); }

// ---- drawing ----

namespace {
// The frame of every stroke and fill: the live graphics and pen or brush, the drawing's
// user space, a fresh path traced by `trace`, then the stroke or fill of it.
template <class Trace>
GpStatus Stroke(GpGraphics* graphics, GpPen* pen, Trace trace) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  Pen* p = Find<Pen>(pen, Kind::Pen);
  if (!p) return InvalidParameter;
  ApplyMatrix(g);
  cairo_new_path(g->cr);
  trace(g->cr);
  return StrokeCurrentPath(g, p);
}

template <class Trace>
GpStatus Fill(GpGraphics* graphics, GpBrush* brush, FillMode mode, Trace trace) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  Brush* b = Find<Brush>(brush, Kind::Brush);
  if (!b) return InvalidParameter;
  ApplyMatrix(g);
  cairo_new_path(g->cr);
  trace(g->cr);
  return FillCurrentPath(g, b->data, mode);
}

void TracePolygon(cairo_t* cr, const GpPoint* points, INT count) {
  cairo_move_to(cr, points[0].X, points[0].Y);
  for (INT i = 1; i < count; ++i) cairo_line_to(cr, points[i].X, points[i].Y);
  cairo_close_path(cr);
}
}  // namespace

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  return Stroke(graphics, pen, [&](cairo_t* cr) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
  });
}

GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  return Stroke(graphics, pen, [&](cairo_t* cr) {
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
  });
}

GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width,
                           REAL height) {
  return Stroke(graphics, pen, [&](cairo_t* cr) { cairo_rectangle(cr, x, y, width, height); });
}

GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width,
                            INT height) {
  return GdipDrawRectangle(graphics, pen, static_cast<REAL>(x), static_cast<REAL>(y),
                           static_cast<REAL>(width), static_cast<REAL>(height));
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                           REAL height) {
  return Fill(graphics, brush, FillModeAlternate,
              [&](cairo_t* cr) { cairo_rectangle(cr, x, y, width, height); });
}

GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                            INT height) {
  return GdipFillRectangle(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y),
                           static_cast<REAL>(width), static_cast<REAL>(height));
}

GpStatus GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                          INT height) {
  return Fill(graphics, brush, FillModeAlternate,
              [&](cairo_t* cr) { TraceEllipse(cr, x, y, width, height); });
}

GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count,
                          GpFillMode fill_mode) {
  if (!points || count <= 0) return InvalidParameter;
  return Fill(graphics, brush, fill_mode,
              [&](cairo_t* cr) { TracePolygon(cr, points, count); });
}

GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
  if (!points || count <= 0) return InvalidParameter;
  return Stroke(graphics, pen, [&](cairo_t* cr) { TracePolygon(cr, points, count); });
}

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  Path* p = Find<Path>(path, Kind::Path);
  if (!p) return Started() ? InvalidParameter : GdiplusNotInitialized;
  return Fill(graphics, brush, p->data.fill_mode, [&](cairo_t* cr) { TracePath(cr, p->data); });
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  Path* p = Find<Path>(path, Kind::Path);
  if (!p) return Started() ? InvalidParameter : GdiplusNotInitialized;
  return Stroke(graphics, pen, [&](cairo_t* cr) { TracePath(cr, p->data); });
}

// ---- images ----

// The largest bitmap a 32-bit process can count on getting in one piece.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 30;
// Cairo's own limit on an image surface's sides.
constexpr int kMaxBitmapSide = 32767;

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap) {
  GDIP_REQUIRE_STARTED;
  if (!bitmap || width <= 0 || height <= 0) return InvalidParameter;
  if (format != PixelFormat32bppARGB || scan0) return NotImplemented;
  if (width > kMaxBitmapSide || height > kMaxBitmapSide ||
      std::int64_t{width} * height * 4 > kMaxBitmapBytes)
    return OutOfMemory;
  auto b = std::make_unique<Bitmap>();
  b->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
  b->width = width;
  b->height = height;
  *bitmap = Handle<GpBitmap>(Register(std::move(b)));
  return Ok;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  GDIP_REQUIRE_STARTED;
  Bitmap* b = Find<Bitmap>(image, Kind::Bitmap);
  if (!b || !graphics) return InvalidParameter;
  return NewGraphics(b->surface, nullptr, graphics);
}

GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width,
                           REAL height) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  Bitmap* b = Find<Bitmap>(image, Kind::Bitmap);
  if (!b) return InvalidParameter;
  if (width == 0 || height == 0 || !std::isfinite(x) || !std::isfinite(y) ||
      !std::isfinite(width) || !std::isfinite(height))
    return Ok;
  ApplyMatrix(g, false);
  cairo_t* cr = g->cr;
  cairo_translate(cr, x, y);
  cairo_scale(cr, width / b->width, height / b->height);
  cairo_set_source_surface(cr, b->surface, 0, 0);
  cairo_pattern_t* source = cairo_get_source(cr);
  cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
  switch (g->interpolation) {
    case InterpolationModeNearestNeighbor:
      cairo_pattern_set_filter(source, CAIRO_FILTER_NEAREST);
      break;
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeHighQuality:
    case InterpolationModeBicubic:
      cairo_pattern_set_filter(source, CAIRO_FILTER_BEST);
      break;
    default:
      cairo_pattern_set_filter(source, CAIRO_FILTER_GOOD);
  }
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, b->width, b->height);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_fill(cr);
  Finish(g);
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) { return Delete(image, Kind::Bitmap); }

// ---- text ----

GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection,
                                      GpFontFamily** family) {
  GDIP_REQUIRE_STARTED;
  if (!name || !family) return InvalidParameter;
  auto f = std::make_unique<FontFamily>();
  f->face = ResolveFace(name);
  *family = Handle<GpFontFamily>(Register(std::move(f)));
  return Ok;
}

GpStatus GdipDeleteFontFamily(GpFontFamily* family) {
  return Delete(family, Kind::FontFamily);
}

GpStatus GdipCreateFont(const GpFontFamily* family, REAL em_size, INT style, Unit unit,
                        GpFont** font) {
  GDIP_REQUIRE_STARTED;
  FontFamily* f = Find<FontFamily>(family, Kind::FontFamily);
  if (!f || !font || !(em_size > 0) || unit == UnitDisplay || unit < UnitWorld ||
      unit > UnitMillimeter)
    return InvalidParameter;
  auto out = std::make_unique<Font>();
  out->face = cairo_toy_font_face_create(
      f->face.c_str(), (style & FontStyleItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
      (style & FontStyleBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  out->size = em_size * PixelsPerUnit(unit);
  out->style = style;
  *font = Handle<GpFont>(Register(std::move(out)));
  return Ok;
}

GpStatus GdipDeleteFont(GpFont* font) { return Delete(font, Kind::Font); }

GpStatus GdipCreateStringFormat(INT flags, LANGID, GpStringFormat** format) {
  GDIP_REQUIRE_STARTED;
  if (!format) return InvalidParameter;
  auto f = std::make_unique<StringFormat>();
  f->flags = flags;
  *format = Handle<GpStringFormat>(Register(std::move(f)));
  return Ok;
}

namespace {
GpStatus SetAlignment(GpStringFormat* format, StringAlignment align, bool line) {
  GDIP_REQUIRE_STARTED;
  StringFormat* f = Find<StringFormat>(format, Kind::StringFormat);
  if (!f || align < StringAlignmentNear || align > StringAlignmentFar) return InvalidParameter;
  (line ? f->line_align : f->align) = align;
  return Ok;
}
}  // namespace

GpStatus GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align) {
  return SetAlignment(format, align, false);
}

GpStatus GdipSetStringFormatLineAlign(GpStringFormat* format, StringAlignment align) {
  return SetAlignment(format, align, true);
}

GpStatus GdipDeleteStringFormat(GpStringFormat* format) {
  return Delete(format, Kind::StringFormat);
}

GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const RectF* layout, const GpStringFormat* format, const GpBrush* brush) {
  GpStatus status;
  Graphics* g = DrawingGraphics(graphics, &status);
  if (!g) return status;
  Font* f = Find<Font>(font, Kind::Font);
  Brush* b = Find<Brush>(brush, Kind::Brush);
  StringFormat* sf = format ? Find<StringFormat>(format, Kind::StringFormat) : nullptr;
  if (!text || !f || !b || !layout || (format && !sf)) return InvalidParameter;
  const std::size_t count = length < 0 ? std::wcslen(text) : static_cast<std::size_t>(length);
  if (count == 0) return Ok;

  cairo_t* cr = g->cr;
  ApplyMatrix(g);
  cairo_set_font_face(cr, f->face);
  cairo_set_font_size(cr, f->size);
  cairo_font_options_t* options = cairo_font_options_create();
  const bool bilevel = g->text_hint == TextRenderingHintSingleBitPerPixel ||
                       g->text_hint == TextRenderingHintSingleBitPerPixelGridFit;
  cairo_font_options_set_antialias(options, bilevel ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  // The generic default format keeps a sixth of an em free on either side of a line.
  const double pad = f->size / 6.0;
  const RectF r = *layout;
  const std::vector<TextLine> lines = LayOut(cr, Utf8(text, count), r.Width > 0 ? r.Width - 2 * pad : 0);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double block = fe.height * lines.size();
  const StringAlignment align = sf ? sf->align : StringAlignmentNear;
  const StringAlignment line_align = sf ? sf->line_align : StringAlignmentNear;
  double top = r.Y;
  if (line_align == StringAlignmentCenter) top = r.Y + (r.Height - block) / 2;
  if (line_align == StringAlignmentFar) top = r.Y + r.Height - block;

  cairo_save(cr);
  constexpr INT kNoClip = 0x4000;
  if (r.Width > 0 && r.Height > 0 && !(sf && (sf->flags & kNoClip))) {
    cairo_new_path(cr);
    cairo_rectangle(cr, r.X, r.Y, r.Width, r.Height);
    cairo_clip(cr);
  }
  if (SetSource(cr, b->data)) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const TextLine& line = lines[i];
      double x = r.X + pad;
      if (align == StringAlignmentCenter) x = r.X + (r.Width - line.width) / 2;
      if (align == StringAlignmentFar) x = r.X + r.Width - pad - line.width;
      const double baseline = top + fe.height * i + fe.ascent;
      cairo_new_path(cr);
      cairo_move_to(cr, x, baseline);
      cairo_show_text(cr, line.text.c_str());
      const double thickness = std::max(1.0, f->size / 14.0);
      if (f->style & FontStyleUnderline)
        cairo_rectangle(cr, x, baseline + f->size * 0.1, line.width, thickness);
      if (f->style & FontStyleStrikeout)
        cairo_rectangle(cr, x, baseline - f->size * 0.28, line.width, thickness);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
  Finish(g);
  return Ok;
}

#undef GDIP_REQUIRE_STARTED

}  // namespace DllExports
}  // namespace Gdiplus

namespace platform {

int LiveGdiplusObjects() {
  std::lock_guard<std::mutex> hold(Gdiplus::TheState().lock);
  return static_cast<int>(Gdiplus::TheState().objects.size());
}

int GdiplusStartupCount() {
  std::lock_guard<std::mutex> hold(Gdiplus::TheState().lock);
  return Gdiplus::TheState().startups;
}

std::string FontFaceFor(const wchar_t* name) { return Gdiplus::ResolveFace(name); }

}  // namespace platform

// GDI stand-ins over Cairo image surfaces: device contexts, solid brushes and FillRect.
// FillRect writes the surface's pixels itself, so it is exact to the pixel and cheap; it
// flushes Cairo first and marks the rectangle dirty after, so drawing through the same
// surface's Cairo context stays in step.
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/linux_dc.h"
#include "platform/test_surface.h"

namespace platform {

struct GdiObject {
  COLORREF colour = 0;
};

namespace {
// Every live device context and GDI object, so a stale or foreign handle draws nothing.
struct Registry {
  std::mutex lock;
  std::unordered_set<const DeviceContext*> dcs;
  std::unordered_set<const GdiObject*> objects;
};
Registry& TheRegistry() {
  static auto* registry = new Registry();
  return *registry;
}

// The caller holds the registry lock.
bool IsLiveDc(HDC dc) { return dc && TheRegistry().dcs.count(dc) != 0; }
}  // namespace

HDC CreateDeviceContext(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* dc = new DeviceContext{surface, cairo_create(surface), width, height};
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  TheRegistry().dcs.insert(dc);
  return dc;
}

void DestroyDeviceContext(HDC dc) {
  {
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    if (!TheRegistry().dcs.erase(dc)) return;
  }
  cairo_destroy(dc->cairo);
  cairo_surface_destroy(dc->surface);
  delete dc;
}

cairo_t* CairoOf(HDC dc) {
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  return IsLiveDc(dc) ? dc->cairo : nullptr;
}

cairo_surface_t* SurfaceOf(HDC dc) {
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  return IsLiveDc(dc) ? dc->surface : nullptr;
}

int LiveGdiObjects() {
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  return static_cast<int>(TheRegistry().objects.size());
}

}  // namespace platform

using platform::GdiObject;
using platform::TheRegistry;

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* brush = new GdiObject{colour};
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  TheRegistry().objects.insert(brush);
  return brush;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* gdi = static_cast<GdiObject*>(object);
  {
    std::lock_guard<std::mutex> hold(TheRegistry().lock);
    if (!gdi || !TheRegistry().objects.erase(gdi)) return 0;
  }
  delete gdi;
  return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  if (!platform::IsLiveDc(dc) || !brush || !TheRegistry().objects.count(brush)) return 0;
  // Each span as the pixels [first, last): the left (top) end included and the right
  // (bottom) end excluded in either order, as GDI fills a rectangle of negative extent.
  // Widened so that no pair of 32-bit ends overflows.
  auto span = [](int64_t from, int64_t to, int64_t size, int64_t* first, int64_t* last) {
    if (from > to) {
      const int64_t start = to + 1;
      to = from + 1;
      from = start;
    }
    *first = std::clamp<int64_t>(from, 0, size);
    *last = std::clamp<int64_t>(to, 0, size);
  };
  int64_t left, right, top, bottom;
  span(rect->left, rect->right, dc->width, &left, &right);
  span(rect->top, rect->bottom, dc->height, &top, &bottom);
  if (left >= right || top >= bottom) return 1;

  const COLORREF c = brush->colour;
  const uint32_t pixel = 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
  cairo_surface_flush(dc->surface);
  unsigned char* data = cairo_image_surface_get_data(dc->surface);
  const int stride = cairo_image_surface_get_stride(dc->surface);
  for (int64_t y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    std::fill(row + left, row + right, pixel);
  }
  cairo_surface_mark_dirty_rectangle(dc->surface, static_cast<int>(left), static_cast<int>(top),
                                     static_cast<int>(right - left),
                                     static_cast<int>(bottom - top));
  return 1;
}

namespace platform {

Surface::Surface(int width, int height)
    : dc_(CreateDeviceContext(width, height)),
      width_(dc_ ? dc_->width : 0),
      height_(dc_ ? dc_->height : 0) {}

Surface::~Surface() { DestroyDeviceContext(dc_); }

std::uint32_t Surface::Pixel(int x, int y) const {
  if (!dc_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  cairo_surface_flush(dc_->surface);
  const unsigned char* data = cairo_image_surface_get_data(dc_->surface);
  const int stride = cairo_image_surface_get_stride(dc_->surface);
  const uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
  const uint32_t a = p >> 24;
  if (a == 0) return 0;
  auto unpremultiply = [a](uint32_t c) { return (c * 255 + a / 2) / a; };
  return (a << 24) | (unpremultiply((p >> 16) & 0xFF) << 16) |
         (unpremultiply((p >> 8) & 0xFF) << 8) | unpremultiply(p & 0xFF);
}

bool Surface::WritePng(const std::string& path) const {
  if (!dc_ || width_ == 0 || height_ == 0) return false;
  cairo_surface_flush(dc_->surface);
  return cairo_surface_write_to_png(dc_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace platform

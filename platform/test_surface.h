// Test control of the drawing stand-ins (Linux only): a surface to paint into and the
// count of GDI objects left alive. Used by the stand-in host and the tests, never by
// module code.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win_gdi.h"

namespace platform {

// A transparent width x height ARGB32 surface with a device context over it.
class Surface {
 public:
  Surface(int width, int height);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel at (x, y) as unpremultiplied 0xAARRGGBB; 0 outside the surface.
  std::uint32_t Pixel(int x, int y) const;
  // Writes the surface as an RGBA PNG file; false when it cannot.
  bool WritePng(const std::string& path) const;

 private:
  HDC dc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// GDI objects created and not yet deleted, in the whole process.
int LiveGdiObjects();

}  // namespace platform

// A surface to paint a control into, for the stand-in host and the tests, never for module
// code. On Linux it stands over the drawing stand-ins and also counts the GDI objects left
// alive; on Windows it is a real device context over a DIB section.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win_gdi.h"

namespace platform {

// On Linux a transparent width x height ARGB32 surface with a device context over it.
//
// On Windows a width x height 32-bit top-down DIB section selected into a memory device
// context, every pixel set to `background` (0xAARRGGBB) to start with. Real GDI writes no
// alpha (FillRect leaves the top byte 0) and GDI+ blends into a device context as into
// opaque RGB, so one paint cannot tell an untouched pixel from one painted black. A picture
// with transparency is therefore painted twice, over opaque black and over opaque white,
// and the two are matted into one (WriteMattedPng).
class Surface {
 public:
#ifdef _WIN32
  Surface(int width, int height, std::uint32_t background = 0);
#else
  Surface(int width, int height);
#endif
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Linux: the pixel at (x, y) as unpremultiplied 0xAARRGGBB. Windows: the DIB's word as
  // GDI left it (0x00RRGGBB after GDI drawing). 0 outside the surface.
  std::uint32_t Pixel(int x, int y) const;
#ifdef _WIN32
  // The DIB's words, row after row from the top (null when it could not be made).
  const std::uint32_t* bits() const { return bits_; }
#else
  // Writes the surface as an RGBA PNG file; false when it cannot.
  bool WritePng(const std::string& path) const;
#endif

 private:
  HDC dc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
#ifdef _WIN32
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  std::uint32_t* bits_ = nullptr;
#endif
};

// GDI objects created and not yet deleted, in the whole process.
int LiveGdiObjects();

#ifdef _WIN32
// Writes the picture that two paints of the same drawing make, over opaque black and over
// opaque white, as an RGBA PNG file (MatteRgba); false when it cannot or the sizes differ.
bool WriteMattedPng(const Surface& over_black, const Surface& over_white, const std::string& path);
// The same into a file open for writing (null: false), which it closes.
bool WriteMattedPng(const Surface& over_black, const Surface& over_white, std::FILE* file);
#endif

// One picture from two paints of the same drawing, `count` pixels each (0x..RRGGBB words,
// the top byte ignored), over opaque black and over opaque white: as 8-bit red, green,
// blue, alpha, unpremultiplied. Coverage comes from how far the two differ, colour from the
// one over black; exact for opaque ink, within a unit or two for blended ink.
std::string MatteRgba(const std::uint32_t* over_black, const std::uint32_t* over_white,
                      std::size_t count);
// Writes width x height pixels of 8-bit red, green, blue, alpha (row after row, four bytes
// each) as a PNG file of colour type 6; false when it cannot. Stored (uncompressed) deflate
// blocks: no compression library, and a control's picture is small.
bool WriteRgbaPng(const std::string& path, int width, int height, const std::string& rgba);
// The same into a file open for writing (null: false), which it closes.
bool WriteRgbaPng(std::FILE* file, int width, int height, const std::string& rgba);

}  // namespace platform

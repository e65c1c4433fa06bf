// The GDI calls that module code draws with: CreateSolidBrush, FillRect, DeleteObject.
// On Windows the real ones (gdi32 and user32); on Linux stand-ins in linux_gdi.cpp that
// draw into our own device context over a Cairo image surface (platform/linux_dc.h).
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#else
#include <cstdint>

namespace platform {
struct DeviceContext;
struct GdiObject;
}  // namespace platform

typedef int BOOL;
typedef std::uint32_t COLORREF;  // 0x00BBGGRR
typedef platform::DeviceContext* HDC;
typedef void* HGDIOBJ;
typedef platform::GdiObject* HBRUSH;

struct RECT {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// Red + green * 256 + blue * 65536, each from its low eight bits.
constexpr COLORREF RGB(int red, int green, int blue) {
  return static_cast<COLORREF>(red & 0xFF) | (static_cast<COLORREF>(green & 0xFF) << 8) |
         (static_cast<COLORREF>(blue & 0xFF) << 16);
}

// A brush of one opaque colour; delete it with DeleteObject.
HBRUSH CreateSolidBrush(COLORREF colour);
// Fills the rectangle with the brush: left and top edges included, right and bottom
// excluded, clipped to the surface. A span given from the higher coordinate to the lower
// still includes its left (top) end and excludes its right (bottom) end: {5, 0, 2, 1}
// covers x 3 to 5.
// Returns nonzero on success; a null or unknown device context or brush draws nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Deletes a GDI object; zero for a null or unknown one.
BOOL DeleteObject(HGDIOBJ object);
#endif

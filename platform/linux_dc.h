// Our device context on Linux: what an HDC points to. Internal to the platform layer and
// the stand-in host; module code never sees inside it (platform/win_gdi.h).
#pragma once

#include <cairo.h>

#include "platform/win_gdi.h"

namespace platform {

// A device context over one CAIRO_FORMAT_ARGB32 image surface. The GDI stand-ins write
// its pixels directly; whoever draws through `cairo` shares the same surface.
struct DeviceContext {
  cairo_surface_t* surface = nullptr;
  cairo_t* cairo = nullptr;
  int width = 0;
  int height = 0;
};

// A new device context over a fresh transparent width x height surface (negative sizes
// count as 0); free it with DestroyDeviceContext.
HDC CreateDeviceContext(int width, int height);
void DestroyDeviceContext(HDC dc);
// The Cairo context of a live device context; null for a null or unknown one.
cairo_t* CairoOf(HDC dc);
// The surface of a live device context; null for a null or unknown one.
cairo_surface_t* SurfaceOf(HDC dc);

}  // namespace platform

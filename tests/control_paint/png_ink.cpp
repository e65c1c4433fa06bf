// png_ink FILE.png [MIN_PIXELS]: exits 0 when the PNG has at least MIN_PIXELS (default 1)
// pixels with any alpha, 1 otherwise; prints its size and the count.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_ink FILE.png [MIN_PIXELS]\n");
    return 2;
  }
  const long wanted = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: not a readable PNG\n", argv[1]);
    cairo_surface_destroy(s);
    return 1;
  }
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  long inked = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] >> 24) ++inked;
  cairo_surface_destroy(s);
  std::printf("%s: %d x %d, %ld inked pixels\n", argv[1], w, h, inked);
  return inked >= wanted ? 0 : 1;
}

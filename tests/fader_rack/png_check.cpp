// Reads a PNG file back and checks its size and some of its pixels:
//   fader_rack_png_check FILE WIDTH HEIGHT [X,Y=AARRGGBB]...
// Pixels are unpremultiplied; exits non-zero with a message on the first difference.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [X,Y=AARRGGBB]...\n", argv[0]);
    return 2;
  }
  cairo_surface_t* s = cairo_image_surface_create_from_png(argv[1]);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w != std::atoi(argv[2]) || h != std::atoi(argv[3])) {
    std::fprintf(stderr, "size %dx%d, expected %sx%s\n", w, h, argv[2], argv[3]);
    return 1;
  }
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int status = 0;
  for (int i = 4; i < argc; ++i) {
    int x = 0, y = 0;
    unsigned want = 0;
    if (std::sscanf(argv[i], "%d,%d=%x", &x, &y, &want) != 3 || x < 0 || y < 0 || x >= w || y >= h) {
      std::fprintf(stderr, "bad pixel check '%s'\n", argv[i]);
      return 2;
    }
    const unsigned p = reinterpret_cast<const unsigned*>(data + y * stride)[x];
    const unsigned a = p >> 24;
    auto un = [a](unsigned c) { return a ? (c * 255 + a / 2) / a : 0; };
    const unsigned got = a ? (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) |
                                 un(p & 0xFF)
                           : 0;
    if (got != want) {
      std::fprintf(stderr, "pixel %d,%d is %08X, expected %08X\n", x, y, got, want);
      status = 1;
    }
  }
  cairo_surface_destroy(s);
  return status;
}

// The Windows surface: a real memory device context over a 32-bit top-down DIB section.
#include <algorithm>

#include "platform/test_surface.h"

namespace platform {

Surface::Surface(int width, int height, std::uint32_t background) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == 0 || height == 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: row 0 is the top row
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  dc_ = CreateCompatibleDC(nullptr);
  if (!bitmap_ || !dc_ || !bits) {
    if (dc_) DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    return;
  }
  bits_ = static_cast<std::uint32_t*>(bits);
  std::fill(bits_, bits_ + static_cast<std::size_t>(width) * height, background);
  old_bitmap_ = SelectObject(dc_, bitmap_);
  width_ = width;
  height_ = height;
}

Surface::~Surface() {
  if (!dc_) return;
  SelectObject(dc_, old_bitmap_);
  DeleteDC(dc_);
  DeleteObject(bitmap_);
}

std::uint32_t Surface::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  GdiFlush();  // GDI may batch drawing until asked
  return bits_[static_cast<std::size_t>(y) * width_ + x];
}

bool WriteMattedPng(const Surface& over_black, const Surface& over_white, const std::string& path) {
  return WriteMattedPng(over_black, over_white, std::fopen(path.c_str(), "wb"));
}

bool WriteMattedPng(const Surface& over_black, const Surface& over_white, std::FILE* file) {
  if (!file) return false;
  if (!over_black.bits() || !over_white.bits() || over_black.width() != over_white.width() ||
      over_black.height() != over_white.height()) {
    std::fclose(file);
    return false;
  }
  GdiFlush();
  const std::size_t count = static_cast<std::size_t>(over_black.width()) * over_black.height();
  return WriteRgbaPng(file, over_black.width(), over_black.height(),
                      MatteRgba(over_black.bits(), over_white.bits(), count));
}

int LiveGdiObjects() {
  return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
}

}  // namespace platform

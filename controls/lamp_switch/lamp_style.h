// The button and light's style table, apart from the host so tests can reach it directly.
#pragma once
#include <cstdint>

namespace lamp_switch {

// What one "Button Mode" sets. Indicator modes (80 to 83) and modes below 0 set only part
// of it and leave the rest as the mode before left it.
struct LampStyle {
  int mode = 0;
  int16_t width = 0, height = 0, radius = 0;
  int16_t momentary = 0;  // 1: the light falls back to off when the pointer is released
  uint32_t colour_a = 0xFF000000;  // outline (buttons), surround or line (indicators)
  uint32_t colour_b = 0xFF000000;  // text (buttons), LED centre
  uint32_t off_surround = 0xFF000000, off_centre = 0xFF000000;
  uint32_t on_surround = 0xFF000000, on_centre = 0xFF000000;
  const char* label = "";
  int font_size = 0, font_style = 0, font_index = 0;
  bool smooth_text = false;
  int16_t h_align = 0;
  int16_t inset = 0;  // LED inset (80, 81), bar thickness (82)
};

enum class Drawing { Button, Led, Bar, Block };
Drawing DrawingOf(int mode);

// Fills the style record for a mode from the table.
void LoadStyle(int mode, LampStyle* style);

}  // namespace lamp_switch

#include "controls/lamp_switch/lamp_style.h"

namespace lamp_switch {
namespace {

constexpr const char* kNumbers[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
constexpr const char* kLetters[] = {"R", "D", "R", "L", "P", "S", "F", ""};
constexpr uint32_t kLetterOffSurround[] = {0xFFE87B7B, 0xFF749D26, 0xFF4F62E6, 0xFFE87B7B,
                                           0xFFA43ABE, 0xFFE87B7B, 0xFF967510, 0xFF967510};
constexpr const char* kNames[] = {
    "DRIVE", "REVERB", "DELAY",  "FLANGER", "FILTER", "TO REVERB", "TO DELAY", "PITCH",
    "RELEASE", "LOFI", "DRY ON", "CUTOFF",  "REVERSE", "VOLUME",   "GATED",    "COMPRESS",
    "DOTTED", "PAN",   "FX",     "SMOOTH",  "GAPPER", "FX FILTER", "RECORD"};
constexpr int kFirstNamed = 48;
constexpr int kLastNamed = 70;

constexpr uint32_t kPlainOffSurround = 0xFFBABBA8;
constexpr uint32_t kLightOnSurround = 0xFFBEAC2C;
constexpr uint32_t kNamedOnSurround = 0xFFBBA92B;

// The fields every button style sets.
void ButtonCommon(LampStyle* s) {
  s->colour_a = 0xFF595959;
  s->colour_b = 0xFF2B2217;
  s->off_centre = 0xFFFCFCFC;
  s->on_centre = 0xFFFFFFFF;
  s->font_index = 3;
  s->font_style = 1;
  s->smooth_text = true;
  s->h_align = 1;
}

void Shape(LampStyle* s, int16_t size_w, int16_t size_h, int16_t radius, uint32_t on_surround,
           int font_size) {
  s->width = size_w;
  s->height = size_h;
  s->radius = radius;
  s->on_surround = on_surround;
  s->font_size = font_size;
}

void Numbered(LampStyle* s, int mode, int first, int16_t size, int16_t radius, bool momentary) {
  Shape(s, size, size, radius, kLightOnSurround, 10);
  s->off_surround = kPlainOffSurround;
  s->label = kNumbers[mode - first];
  s->momentary = momentary ? 1 : 0;
}

void Indicator(LampStyle* s, int16_t w, int16_t h, uint32_t a, const uint32_t* b, int16_t inset) {
  s->width = w;
  s->height = h;
  s->colour_a = a;
  if (b) s->colour_b = *b;
  s->inset = inset;
}

}  // namespace

Drawing DrawingOf(int mode) {
  switch (mode) {
    case 80:
    case 81:
      return Drawing::Led;
    case 82:
      return Drawing::Bar;
    case 83:
      return Drawing::Block;
    default:
      return Drawing::Button;
  }
}

void LoadStyle(int mode, LampStyle* s) {
  s->mode = mode;
  constexpr uint32_t kLedCentre = 0x4BFF0000;
  switch (DrawingOf(mode)) {
    case Drawing::Led:
      Indicator(s, mode == 80 ? 8 : 15, mode == 80 ? 8 : 15, 0x7D595959, &kLedCentre,
                mode == 80 ? 2 : 4);
      return;
    case Drawing::Bar:
      Indicator(s, 13, 15, 0xFF000000, nullptr, 2);
      return;
    case Drawing::Block:
      Indicator(s, 15, 13, 0xFF000000, nullptr, 2);
      return;
    case Drawing::Button:
      break;
  }
  ButtonCommon(s);
  if (mode < 0) {  // the letter lights' shared fields; label, colour and momentary stay
    Shape(s, 14, 14, 6, kLightOnSurround, 10);
  } else if (mode <= 7) {
    Shape(s, 14, 14, 6, kLightOnSurround, 10);
    s->off_surround = kLetterOffSurround[mode];
    s->label = kLetters[mode];
    s->momentary = mode <= 5 ? 1 : 0;
  } else if (mode <= 17) {
    Numbered(s, mode, 8, 18, 7, true);
  } else if (mode <= 27) {
    Numbered(s, mode, 18, 18, 7, false);
  } else if (mode <= 37) {
    Numbered(s, mode, 28, 20, 7, false);
  } else if (mode <= 47) {
    Numbered(s, mode, 38, 20, 0, false);
  } else {
    Shape(s, 60, 14, 5, kNamedOnSurround, 9);
    s->off_surround = kPlainOffSurround;
    s->label = mode <= kLastNamed ? kNames[mode - kFirstNamed] : "";
    s->momentary = mode == kLastNamed ? 1 : 0;
  }
}

}  // namespace lamp_switch

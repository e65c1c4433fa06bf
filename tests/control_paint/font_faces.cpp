// Prints, for each font family name given, the face the drawing stand-ins draw it with:
//   font_faces NAME...   ->   one line "NAME=FACE" per name
// scripts/compare_paint.sh maps the Windows font names to these faces in the wine prefix, so
// that both sides draw the same glyphs.
#include <cstdio>
#include <string>

#include "platform/test_gdiplus.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The names are ASCII, like every family name of the controls.
    const std::string name = argv[i];
    const std::wstring wide(name.begin(), name.end());
    std::printf("%s=%s\n", name.c_str(), platform::FontFaceFor(wide.c_str()).c_str());
  }
  return 0;
}

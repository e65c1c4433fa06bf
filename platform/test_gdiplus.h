// Test control of the GDI+ stand-in (Linux only): how many of its objects are alive, how
// often it is started and which face it draws a family with. Used by the stand-in host, the
// tests and their tools, never by module code.
#pragma once
#include <string>

namespace platform {

// GDI+ objects (graphics, brushes, pens, paths, matrices, images, font families, fonts, string
// formats) created and not yet deleted, in the whole process.
int LiveGdiplusObjects();
// GdiplusStartup calls not yet matched by a GdiplusShutdown.
int GdiplusStartupCount();
// The fontconfig family the stand-in draws a requested family name with (as
// GdipCreateFontFamilyFromName resolves it): a face that covers A-Z, a-z and 0-9.
std::string FontFaceFor(const wchar_t* name);

}  // namespace platform

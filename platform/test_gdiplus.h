// Test control of the GDI+ stand-in (Linux only): how many of its objects are alive and
// how often it is started. Used by the stand-in host and the tests, never by module code.
#pragma once

namespace platform {

// GDI+ objects (graphics, brushes, pens, paths, matrices, images, font families, fonts, string
// formats) created and not yet deleted, in the whole process.
int LiveGdiplusObjects();
// GdiplusStartup calls not yet matched by a GdiplusShutdown.
int GdiplusStartupCount();

}  // namespace platform

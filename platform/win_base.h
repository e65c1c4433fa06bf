// The one way the platform headers bring in <windows.h> on Windows: without the min/max
// macros (they break std::min/std::max in module code) and without the rarely used parts.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

// The C runtime's random generator as module code uses it: crt::rand() and crt::srand().
// On Windows the runtime's own; on Linux a stand-in in linux_crt.cpp that gives the same
// sequence (the runtime's linear congruential generator, 15-bit results 0 to 32767, seed
// 1 until srand), with one state for the whole process as the platform layer is one
// shared library. A namespace keeps it apart from the Linux C library's rand().
#pragma once

#ifdef _WIN32
#include <cstdlib>
namespace crt {
inline int rand() { return std::rand(); }
inline void srand(unsigned seed) { std::srand(seed); }
}  // namespace crt
#else
namespace crt {
int rand();
void srand(unsigned seed);
}  // namespace crt
#endif

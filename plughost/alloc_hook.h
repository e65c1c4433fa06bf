// The stand-in host's allocation hook: poisons new module storage and counts heap
// allocations made inside module calls. Replaces operator new in the executable that
// links the stand-in host; off under the sanitizers, which bring their own, and on Windows,
// where each module DLL allocates through its own C++ runtime.
#pragma once
#include <cstdint>

namespace plughost {

bool AllocationHookActive();

// Storage allocated while a PoisonScope lives is filled with kPoisonByte.
struct PoisonScope {
  PoisonScope();
  ~PoisonScope();
  bool previous;
};

// Counts allocations on this thread while a CountScope lives; the host's own
// bookkeeping runs inside a PauseCount.
struct CountScope {
  CountScope();
  ~CountScope();
  bool previous;
};
struct PauseCount {
  PauseCount();
  ~PauseCount();
  bool previous;
};
uint64_t CountedAllocations();
void ResetCountedAllocations();

}  // namespace plughost

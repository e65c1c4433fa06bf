// The names of open file handles, so that a failed write or close can say which file it
// was: the Linux file-call stand-ins keep them for their observer, the Windows host's
// wrappers of the real calls for its report. A fixed table, claimed and freed without a
// lock, since a module may write its files from the audio thread. A handle beyond the
// table's room is not named (its failures say "a file").
#pragma once
#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/win_files.h"

namespace platform {

class HandleNames {
 public:
  static constexpr int kSlots = 64;
  using Name = char[kAnsiPathChars + 1];

  // `file` now stands for `path` (cut to kAnsiPathChars); a name it had before goes, as a
  // handle closed other than through the table may have been given out again.
  void Remember(HFILE file, const char* path) {
    Forget(file, nullptr);
    for (Slot& s : slots_) {
      HFILE free = kFree;
      if (!s.file.compare_exchange_strong(free, kFilling, std::memory_order_acquire)) continue;
      std::size_t n = 0;
      if (path)
        for (; n < kAnsiPathChars && path[n] != '\0'; ++n) s.path[n] = path[n];
      s.path[n] = '\0';
      named_.fetch_add(1, std::memory_order_release);
      s.file.store(file, std::memory_order_release);
      return;
    }
  }

  // Lets `file`'s name go, copied first into `name` when that is given ("" when unknown).
  // Costs nothing while no handle is named.
  void Forget(HFILE file, Name* name) {
    if (name) (*name)[0] = '\0';
    if (named_.load(std::memory_order_acquire) == 0) return;
    for (Slot& s : slots_) {
      if (s.file.load(std::memory_order_acquire) != file) continue;
      if (name) std::memcpy(*name, s.path, sizeof s.path);
      HFILE named = file;
      if (s.file.compare_exchange_strong(named, kFree, std::memory_order_acq_rel))
        named_.fetch_sub(1, std::memory_order_release);
      return;
    }
  }

  // The name `file` stands for; "" when unknown.
  const char* NameOf(HFILE file) const {
    for (const Slot& s : slots_)
      if (s.file.load(std::memory_order_acquire) == file) return s.path;
    return "";
  }

 private:
  static constexpr HFILE kFree = -1;  // HFILE_ERROR: never a handle
  static constexpr HFILE kFilling = -2;
  struct Slot {
    std::atomic<HFILE> file{kFree};
    Name path = {};
  };
  Slot slots_[kSlots];
  std::atomic<int> named_{0};  // slots in use
};

}  // namespace platform

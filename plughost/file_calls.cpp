// The modules' file calls that failed: noted lock-free as they happen (the audio thread may
// be the one that fails), tied to modules and tallied when asked for. Policy in
// host_services.h.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/win_files.h"
#include "plughost/host_services.h"

#ifdef _WIN32
#include "platform/handle_names.h"
#include "platform/win_base.h"
#else
#include "platform/test_control.h"
#endif

namespace plughost {
namespace {

// Stored paths are cut to this many chars; create failures with longer paths are dropped, and
// other calls keep only the cut prefix.
constexpr std::size_t kPathChars = platform::kAnsiPathChars;
// A fixed table: once all 64 slots hold different failures, further new ones only raise
// `unrecorded`.
constexpr int kSlots = 64;
// A slot goes free, then filling (claimed by one thread), then ready. Only ready slots are matched
// or read, so a half-written slot is never seen.
constexpr int kFree = 0, kFilling = 1, kReady = 2;

struct Slot {
  std::atomic<int> state{kFree};
  int32_t op = 0;
  int error = 0;
  char path[kPathChars + 1] = {};
  // Atomic because any thread noting a matching failure adds to it without claiming the slot.
  std::atomic<std::size_t> count{0};
};

struct Failures {
  std::atomic<bool> watching{false};
  Slot slots[kSlots];
  std::atomic<std::size_t> unrecorded{0};  // the table was full
  Mutex lock;                              // guards `handed`
  std::vector<std::pair<std::string, std::string>> handed;  // module, path
};

// Made once and never destroyed, so notes arriving late in shutdown still find it.
Failures& Watched() {
  static auto* failures = new Failures();
  return *failures;
}

// The length check stops a longer path, stored cut to its first kPathChars chars, from matching
// another path with the same prefix. Such paths take a new slot on each failure.
bool SameName(const char (&kept)[kPathChars + 1], const char* path) {
  return std::strncmp(kept, path, kPathChars) == 0 && (std::strlen(path) <= kPathChars);
}

#ifndef _WIN32
// Maps the test observer's call kinds to the host's op codes, with any kind other than create or
// write becoming a close.
void Observe(const platform::test::FileCallFailure& f) {
  using platform::test::FileCall;
  const int32_t op = f.call == FileCall::kCreate ? kFileCreate : f.call == FileCall::kWrite ? kFileWrite : kFileClose;
  NoteFileCallFailure(op, f.error == platform::test::kNotRegularFile ? kNotRegularFile : f.error, f.path);
}
#endif

// An error of 0 carries no errno: a write that returned short with no system code, or any other
// call that gave none.
std::string Reason(int32_t op, int error) {
  if (error == kNotRegularFile) return "not a regular file";
  if (error == 0) return op == kFileWrite ? "the write stopped short" : "failed";
  return std::strerror(error);
}

}  // namespace

// Until this runs, every note call returns at once and nothing is kept.
void WatchFileCalls() {
  Watched().watching.store(true, std::memory_order_release);
#ifndef _WIN32
  platform::test::SetFileCallObserver(&Observe);
#endif
}

bool WatchingFileCalls() { return Watched().watching.load(std::memory_order_acquire); }

// Remembers each (module, path) pair once, so failures on that path can later be tied to the
// module.
void NoteModuleFile(const std::string& module, const std::string& path) {
  Failures& w = Watched();
  if (!w.watching.load(std::memory_order_acquire) || path.empty()) return;
  std::lock_guard<Mutex> hold(w.lock);
  for (const auto& [m, p] : w.handed)
    if (m == module && p == path) return;
  w.handed.emplace_back(module, path);
}

void NoteFileCallFailure(int32_t op, int error, const char* path) {
  Failures& w = Watched();
  if (!w.watching.load(std::memory_order_acquire)) return;
  if (!path) path = "";
  // Create failures with no usable name are not counted anywhere, not even in `unrecorded`.
  if (op == kFileCreate && (path[0] == '\0' || std::strlen(path) > kPathChars)) return;
  for (Slot& s : w.slots) {
    int state = s.state.load(std::memory_order_acquire);
    // On failure, compare_exchange_strong loads the slot's current state into `state`. A slot
    // another thread just claimed then reads as filling and is skipped by the match below.
    if (state == kFree && s.state.compare_exchange_strong(state, kFilling, std::memory_order_acquire)) {
      s.op = op;
      s.error = error;
      std::strncpy(s.path, path, kPathChars);
      s.path[kPathChars] = '\0';
      s.count.store(1, std::memory_order_relaxed);
      // Release publishes op, error and path to readers that see kReady with acquire.
      s.state.store(kReady, std::memory_order_release);
      return;
    }
    // A slot another thread is filling may come to hold the same failure: a second entry,
    // which the tally joins again.
    if (state == kReady && s.op == op && s.error == error && SameName(s.path, path)) {
      s.count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  w.unrecorded.fetch_add(1, std::memory_order_relaxed);
}

// Copies the pairs under the lock, then reads slots without it. Each ready slot is listed under
// every module given its path, or under "" if none was. `tally` joins entries with the same
// module, op and path, and keeps the first one's error. For example, two slots for a write to
// 'a.wav' with counts 2 and 1 give one entry with count 3.
std::vector<FailedFileCall> FailedFileCalls() {
  Failures& w = Watched();
  std::vector<std::pair<std::string, std::string>> handed;
  {
    std::lock_guard<Mutex> hold(w.lock);
    handed = w.handed;
  }
  std::vector<FailedFileCall> list;
  auto tally = [&list](FailedFileCall entry) {
    for (FailedFileCall& k : list)
      if (k.module == entry.module && k.op == entry.op && k.path == entry.path) {
        k.count += entry.count;
        return;
      }
    list.push_back(std::move(entry));
  };
  for (const Slot& s : w.slots) {
    if (s.state.load(std::memory_order_acquire) != kReady) continue;
    const std::string path = s.path;
    const std::size_t count = s.count.load(std::memory_order_relaxed);
    bool tied = false;
    for (const auto& [module, given] : handed)
      if (!path.empty() && given == path) {
        tally({module, s.op, path, s.error, count});
        tied = true;
      }
    if (!tied) tally({"", s.op, path, s.error, count});
  }
  // The overflow entry has an empty module and path and a zero op and error, the form Text reports
  // as the rest of the failures.
  if (const std::size_t more = w.unrecorded.load(std::memory_order_relaxed)) list.push_back({"", 0, "", 0, more});
  return list;
}

void ClearFailedFileCalls() {
  Failures& w = Watched();
  for (Slot& s : w.slots) s.state.store(kFree, std::memory_order_release);
  w.unrecorded.store(0, std::memory_order_relaxed);
  std::lock_guard<Mutex> hold(w.lock);
  w.handed.clear();
}

// Gives, for example, "m: cannot write 'a.wav': the write stopped short (3 times)".
std::string FailedFileCall::Text() const {
  const std::string who = module.empty() ? "a module" : module;
  if (module.empty() && path.empty() && op == 0 && error == 0)
    return "and " + std::to_string(count) + " more failed file calls of the modules, not told apart";
  // Any op other than create or write reads as "close".
  const char* verb = op == kFileCreate ? "create" : op == kFileWrite ? "write" : "close";
  const std::string file = path.empty() ? std::string("a file") : "'" + path + "'";
  std::string text = who + ": cannot " + verb + " " + file + ": " + Reason(op, error);
  if (count > 1) text += " (" + std::to_string(count) + " times)";
  return text;
}

#ifdef _WIN32
namespace {

// The system's codes as the errno values the Linux build reports, so both say the same.
int ErrnoOf(DWORD code) {
  // Codes not listed here map to EIO.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_SUCCESS: return 0;
    default: return EIO;
  }
}

// The names of the handles the wrapper made, as the Linux stand-ins keep them.
platform::HandleNames g_names;

// On success the name is kept so that later write and close failures on the handle can quote it.
// The last error is set again after noting, so the module still reads the call's own code.
HFILE WINAPI WatchedCreate(LPCSTR path, int attribute) {
  const HFILE file = _lcreat(path, attribute);
  if (file == HFILE_ERROR) {
    const DWORD code = GetLastError();
    NoteFileCallFailure(kFileCreate, ErrnoOf(code), path);
    SetLastError(code);
  } else {
    g_names.Remember(file, path);
  }
  return file;
}

UINT WINAPI WatchedWrite(HFILE file, LPCCH buffer, UINT count) {
  // Cleared so that a short write that sets no code reads as 0 below.
  SetLastError(ERROR_SUCCESS);
  const UINT done = _lwrite(file, buffer, count);
  if (done != count) {
    const DWORD code = GetLastError();
    // A short count with no code is the disk that filled up.
    const int error = done == static_cast<UINT>(HFILE_ERROR) ? ErrnoOf(code) : code ? ErrnoOf(code) : ENOSPC;
    NoteFileCallFailure(kFileWrite, error, g_names.NameOf(file));
    SetLastError(code);
  }
  return done;
}

HFILE WINAPI WatchedClose(HFILE file) {
  platform::HandleNames::Name path;
  // The name is taken out before the close, so a failed close can still quote it.
  g_names.Forget(file, &path);
  const HFILE result = _lclose(file);
  if (result == HFILE_ERROR) {
    const DWORD code = GetLastError();
    NoteFileCallFailure(kFileClose, ErrnoOf(code), path);
    SetLastError(code);
  }
  return result;
}

}  // namespace

// Any op other than create or write gets the close wrapper.
void* WatchedFileCall(int32_t op) {
  switch (op) {
    case kFileCreate: return reinterpret_cast<void*>(&WatchedCreate);
    case kFileWrite: return reinterpret_cast<void*>(&WatchedWrite);
    default: return reinterpret_cast<void*>(&WatchedClose);
  }
}
#endif

}  // namespace plughost

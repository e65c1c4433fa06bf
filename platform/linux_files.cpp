// The Windows file calls of win_files.h over POSIX descriptors.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/handle_names.h"
#include "platform/test_control.h"
#include "platform/win_files.h"

namespace {
constexpr std::uint32_t kCountError = 0xFFFFFFFFu;

// A name the ANSI file calls fail on Windows before looking at the file.
bool LongerThanWindowsTakes(const char* path) {
  return std::strlen(path) > platform::kAnsiPathChars;
}

int OpenFlags(int mode) {
  switch (mode & 0x3) {
    case OF_WRITE: return O_WRONLY;
    case OF_READWRITE: return O_RDWR;
    default: return O_RDONLY;
  }
}

using platform::test::FileCall;

std::atomic<platform::test::FileCallObserver> g_observer{nullptr};

// The names of the handles _lcreat made while an observer was set, for the reports of a
// failed write or close.
platform::HandleNames g_names;

void Report(FileCall call, int error, const char* path) {
  const platform::test::FileCallObserver observer = g_observer.load(std::memory_order_acquire);
  if (!observer) return;
  platform::test::FileCallFailure failure;
  failure.call = call;
  failure.error = error;
  std::strncpy(failure.path, path ? path : "", platform::kAnsiPathChars);
  observer(failure);
}

void ReportHandle(FileCall call, int error, HFILE file) {
  if (g_observer.load(std::memory_order_acquire)) Report(call, error, g_names.NameOf(file));
}

#ifdef PLATFORM_MEMORY_FILE
// Handles onto the memory file lie far above any descriptor the process can be given, so
// the two kinds never meet.
constexpr HFILE kMemoryHandleBase = 0x40000000;
constexpr int kMemoryHandles = 16;

struct MemoryFile {
  bool set = false;
  std::string path;  // as MapPath gives it
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool open[kMemoryHandles] = {};
  std::int64_t position[kMemoryHandles] = {};
};

MemoryFile& Memory() {
  static auto* file = new MemoryFile();
  return *file;
}

bool IsMemoryPath(const std::string& native) { return Memory().set && native == Memory().path; }

// The slot of an open memory handle; -1 for a descriptor, -2 for a memory handle not open.
int MemorySlot(HFILE file) {
  if (file < kMemoryHandleBase || file >= kMemoryHandleBase + kMemoryHandles) return -1;
  const int slot = file - kMemoryHandleBase;
  return Memory().open[slot] ? slot : -2;
}

HFILE OpenMemory(int mode) {
  if ((mode & 0x3) != OF_READ) return HFILE_ERROR;
  MemoryFile& m = Memory();
  for (int slot = 0; slot < kMemoryHandles; ++slot) {
    if (m.open[slot]) continue;
    m.open[slot] = true;
    m.position[slot] = 0;
    return kMemoryHandleBase + slot;
  }
  return HFILE_ERROR;  // as when the process runs out of descriptors
}

std::uint32_t ReadMemory(int slot, void* buffer, std::uint32_t count) {
  MemoryFile& m = Memory();
  const auto at = static_cast<std::uint64_t>(m.position[slot]);
  if (at >= m.size) return 0;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m.size - at));
  std::memcpy(buffer, m.data + at, n);
  m.position[slot] += n;
  return n;
}

// As lseek moves a descriptor, the range check of _llseek included.
std::int32_t SeekMemory(int slot, std::int32_t offset, int origin) {
  MemoryFile& m = Memory();
  std::int64_t base;
  switch (origin) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = m.position[slot]; break;
    case FILE_END: base = static_cast<std::int64_t>(m.size); break;
    default: return HFILE_ERROR;
  }
  const std::int64_t at = base + offset;
  if (at < 0) return HFILE_ERROR;
  m.position[slot] = at;
  if (at > INT32_MAX) return HFILE_ERROR;
  return static_cast<std::int32_t>(at);
}
#endif
}  // namespace

namespace platform::test {
void SetFileCallObserver(FileCallObserver observer) { g_observer.store(observer, std::memory_order_release); }
}  // namespace platform::test

#ifdef PLATFORM_MEMORY_FILE
namespace platform::test {

void SetMemoryFile(const char* path, const void* data, std::size_t size) {
  MemoryFile& m = Memory();
  m.set = true;
  m.path = MapPath(path);
  m.data = static_cast<const unsigned char*>(data);
  m.size = size;
}

void ClearMemoryFile() {
  MemoryFile& m = Memory();
  m.set = false;
  m.data = nullptr;
  m.size = 0;
}

int OpenMemoryFiles() {
  int n = 0;
  for (bool open : Memory().open) n += open;
  return n;
}

}  // namespace platform::test
#endif

HFILE _lopen(const char* path, int mode) {
  if (!path || LongerThanWindowsTakes(path)) return HFILE_ERROR;
  const std::string native = platform::test::MapPath(path);
#ifdef PLATFORM_MEMORY_FILE
  if (IsMemoryPath(native)) return OpenMemory(mode);
#endif
  // Non-blocking open so a FIFO without a writer cannot hang us before the check below.
  int fd;
  do {
    fd = open(native.c_str(), OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return HFILE_ERROR;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return HFILE_ERROR;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  g_names.Forget(fd, nullptr);
  return fd;
}

HFILE _lcreat(const char* path, int attribute) {
  // A name longer than the calls take, or none, is the host's to report: it handed it over.
  if (!path || LongerThanWindowsTakes(path)) {
    Report(FileCall::kCreate, ENAMETOOLONG, "");
    return HFILE_ERROR;
  }
  const std::string native = platform::test::MapPath(path);
#ifdef PLATFORM_MEMORY_FILE
  if (IsMemoryPath(native)) {
    Report(FileCall::kCreate, EACCES, path);
    return HFILE_ERROR;
  }
#endif
  // Only a regular file is created or truncated: a FIFO would block the first write for
  // ever, a device would take the data. Looked at before the open, so that nothing else
  // is opened at all; the open does not block and is checked again, in case the name
  // changed in between, before anything is truncated.
  struct stat st;
  if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Report(FileCall::kCreate, S_ISDIR(st.st_mode) ? EISDIR : platform::test::kNotRegularFile, path);
    return HFILE_ERROR;
  }
  const mode_t permissions = (attribute & 1) ? 0444 : 0666;
  int fd;
  do {
    fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Report(FileCall::kCreate, errno, path);
    return HFILE_ERROR;
  }
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : platform::test::kNotRegularFile;
  } else {
    int truncated;
    do {
      truncated = ftruncate(fd, 0);
    } while (truncated != 0 && errno == EINTR);
    if (truncated != 0) error = errno;
  }
  if (error != 0) {
    close(fd);
    Report(FileCall::kCreate, error, path);
    return HFILE_ERROR;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A descriptor closed other than by _lclose may still be named: the new handle's name wins.
  if (g_observer.load(std::memory_order_acquire)) g_names.Remember(fd, path);
  else g_names.Forget(fd, nullptr);
  return fd;
}

std::uint32_t _lread(HFILE file, void* buffer, std::uint32_t count) {
#ifdef PLATFORM_MEMORY_FILE
  if (const int slot = MemorySlot(file); slot != -1)
    return slot >= 0 ? ReadMemory(slot, buffer, count) : kCountError;
#endif
  auto* at = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = read(file, at + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : kCountError;
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

std::uint32_t _lwrite(HFILE file, const char* buffer, std::uint32_t count) {
#ifdef PLATFORM_MEMORY_FILE
  if (MemorySlot(file) != -1) {  // open for reading only
    Report(FileCall::kWrite, EBADF, "");
    return kCountError;
  }
#endif
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(file, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ReportHandle(FileCall::kWrite, errno, file);
      return kCountError;
    }
    if (n == 0) {
      ReportHandle(FileCall::kWrite, 0, file);
      return kCountError;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

std::int32_t _llseek(HFILE file, std::int32_t offset, int origin) {
#ifdef PLATFORM_MEMORY_FILE
  if (const int slot = MemorySlot(file); slot != -1)
    return slot >= 0 ? SeekMemory(slot, offset, origin) : HFILE_ERROR;
#endif
  int whence;
  switch (origin) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return HFILE_ERROR;
  }
  const off_t at = lseek(file, static_cast<off_t>(offset), whence);
  if (at < 0 || at > INT32_MAX) return HFILE_ERROR;
  return static_cast<std::int32_t>(at);
}

HFILE _lclose(HFILE file) {
#ifdef PLATFORM_MEMORY_FILE
  if (const int slot = MemorySlot(file); slot != -1) {
    if (slot < 0) return HFILE_ERROR;
    Memory().open[slot] = false;
    return 0;
  }
#endif
  // POSIX leaves the descriptor closed even when close reports EINTR; never retry. The
  // name goes first: once closed, the number may be handed out again on another thread.
  platform::HandleNames::Name path;
  g_names.Forget(file, &path);
  if (close(file) == 0) return 0;
  Report(FileCall::kClose, errno, path);
  return HFILE_ERROR;
}

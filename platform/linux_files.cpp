// The Windows file calls of win_files.h over POSIX descriptors.
#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/test_control.h"
#include "platform/win_files.h"

namespace {
constexpr std::uint32_t kCountError = 0xFFFFFFFFu;

int OpenFlags(int mode) {
  switch (mode & 0x3) {
    case OF_WRITE: return O_WRONLY;
    case OF_READWRITE: return O_RDWR;
    default: return O_RDONLY;
  }
}
}  // namespace

HFILE _lopen(const char* path, int mode) {
  if (!path) return HFILE_ERROR;
  const std::string native = platform::test::MapPath(path);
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
  return fd;
}

HFILE _lcreat(const char* path, int attribute) {
  if (!path) return HFILE_ERROR;
  const std::string native = platform::test::MapPath(path);
  const mode_t permissions = (attribute & 1) ? 0444 : 0666;
  int fd;
  do {
    fd = open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? HFILE_ERROR : fd;
}

std::uint32_t _lread(HFILE file, void* buffer, std::uint32_t count) {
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
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(file, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kCountError;
    }
    if (n == 0) return kCountError;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

std::int32_t _llseek(HFILE file, std::int32_t offset, int origin) {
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
  // POSIX leaves the descriptor closed even when close reports EINTR; never retry.
  return close(file) == 0 ? 0 : HFILE_ERROR;
}

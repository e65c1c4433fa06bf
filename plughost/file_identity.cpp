/*
 * Tells which file a name stands for by asking the system for a volume and index (on Windows the
 * handle's information, elsewhere stat's device and inode), and builds on that to compare places a
 * writer may write to. Identify and IdentifyDescriptor produce a FileKey. PlaceOf first follows
 * links with LinkTarget, then falls back to the parent folder's key plus a folded name, and
 * finally to a lexically absolute name; SamePlace compares two such places kind by kind.
 * MakeFileBeside, MoveOver and RemoveFile create a file in the target's folder, move it over the
 * target, or delete it, through the wide long names on Windows.
 */
#include "plughost/file_identity.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <io.h>

#include "platform/win_base.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plughost {
namespace {

// The folder part of a name, with its last separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  // Walks back to just past the last separator. On Windows a drive prefix also ends the folder, so
  // "C:x" gives "C:". Everywhere "/a/b.txt" gives "/a/".
  std::size_t slash = path.size();
  while (slash > 0 && path[slash - 1] != '/'
#ifdef _WIN32
         && path[slash - 1] != '\\' && !(slash == 2 && path[1] == ':')
#endif
  )
    --slash;
  return path.substr(0, slash);
}

#ifdef _WIN32
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

FileKey FromHandle(HANDLE file) {
  FileKey key;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  // A failed information query still counts as found but leaves the key not comparable; info stays
  // zeroed, so volume and index are then 0.
  key.comparable = GetFileInformationByHandle(file, &info) != 0;
  key.state = FileKey::kFound;
  // Only a disk file that is not a directory counts as regular, so pipes and consoles do not.
  key.regular = disk && key.comparable && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  key.volume = info.dwVolumeSerialNumber;
  // The file index comes in two 32-bit halves, with the high half shifted into the top.
  key.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return key;
}

// Names differ only in case on Windows' file systems.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Backslashes become '/' as well, so "C:\A" and "c:/a" fold to the same text.
    if (c == '\\') c = '/';
  }
  return text;
}

std::string WorkingFolder() {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  // GetCurrentDirectoryA returns the size it needs when the buffer is too small and 0 on failure;
  // both fall back to ".".
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".");
}

bool IsAbsolute(const std::string& p) {
  // A leading separator or a drive letter counts as absolute, so a drive-relative "C:x" is taken
  // as it is.
  return (!p.empty() && IsSeparator(p[0])) || (p.size() >= 2 && p[1] == ':');
}
#else
bool IsSeparator(char c) { return c == '/'; }

FileKey FromStat(const struct stat& st) {
  FileKey key;
  key.state = FileKey::kFound;
  key.regular = S_ISREG(st.st_mode);
  // stat always yields a device and an inode, so every stat result is comparable.
  key.comparable = true;
  key.volume = static_cast<uint64_t>(st.st_dev);
  key.index = static_cast<uint64_t>(st.st_ino);
  return key;
}

// POSIX names keep their case, so nothing is folded.
std::string Folded(std::string text) { return text; }

std::string WorkingFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE (buffer too short) is retried, doubling from 4096 until the buffer is past 1
    // MiB; any other failure gives ".".
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool IsAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }
#endif

// The name made absolute, "." and ".." taken away lexically, separators as '/'.
std::string AbsoluteName(const std::string& path) {
  // A relative name is appended to the working folder, and the whole is then split at separators.
  const std::string whole = IsAbsolute(path) ? path : WorkingFolder() + "/" + path;
  std::vector<std::string> parts;
  std::string part, head;
  std::size_t i = 0;
  if (whole.size() >= 2 && whole[1] == ':') {  // a drive letter stays in front
    head = whole.substr(0, 2);
    i = 2;
  }
  // Runs one past the end so the last part is flushed like any other. ".." drops the previous part
  // but never climbs above the root, and empty or "." parts vanish: "/a/./b/../c" gives "/a/c" and
  // "/.." gives "/".
  for (; i <= whole.size(); ++i) {
    if (i == whole.size() || IsSeparator(whole[i])) {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part.push_back(whole[i]);
    }
  }
  std::string out = head;
  for (const std::string& p : parts) out += "/" + p;
  // With no parts left the root is kept, as "/" or on Windows as "C:/".
  return out.empty() || out == head ? out + "/" : out;
}

}  // namespace

#ifdef _WIN32
FileKey Identify(const std::string& path) {
  FileKey key;
  // No access asked for: enough to read the file's information, even of a file that
  // another program holds open.
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILE_FLAG_BACKUP_SEMANTICS lets this call open folders too, which PlaceOf identifies. Only
  // not-found errors mean absent; any other error, such as access denied, leaves the state unknown
  // and keeps the code.
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    key.state = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKey::kAbsent
                                                                                : FileKey::kUnknown;
    key.error = static_cast<int>(error);
    return key;
  }
  key = FromHandle(file);
  CloseHandle(file);
  return key;
}

FileKey IdentifyDescriptor(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  // _get_osfhandle gives -1 for a bad descriptor and -2 for a standard stream with no handle, and
  // either gives an unknown key.
  if (handle == -1 || handle == -2) return FileKey{FileKey::kUnknown};
  return FromHandle(reinterpret_cast<HANDLE>(handle));
}

std::string LinkTarget(const std::string& path) {
  // Only a reparse point (a symbolic link or junction) is asked for its final name: any
  // other name already names its file, written as the user wrote it.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return path;
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::string name(32768, '\0');
  const DWORD n = GetFinalPathNameByHandleA(file, name.data(), static_cast<DWORD>(name.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(file);
  // 0 means failure, and a result not smaller than the buffer is the size needed; both leave the
  // name as it was given.
  if (n == 0 || n >= name.size()) return path;
  name.resize(n);
  // The long-name prefix is taken off: "\\?\UNC\srv\s" becomes "\\srv\s", and "\\?\C:\x" becomes
  // "C:\x".
  if (name.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + name.substr(8);
  if (name.rfind("\\\\?\\", 0) == 0) return name.substr(4);
  return name;
}
#else
FileKey Identify(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    FileKey key;
    // ENOTDIR (a part of the name is a file, not a folder) counts as absent like ENOENT; any other
    // error is kept as unknown.
    key.state = errno == ENOENT || errno == ENOTDIR ? FileKey::kAbsent : FileKey::kUnknown;
    key.error = errno;
    return key;
  }
  return FromStat(st);
}

FileKey IdentifyDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FileKey{FileKey::kUnknown};
  return FromStat(st);
}

std::string LinkTarget(const std::string& path) {
  std::string p = path;
  // As many links as the system follows in one name (40 on Linux); a chain that is longer
  // or never ends (a loop) names no file: the name stays as it was given, and opening it
  // fails with ELOOP.
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st {};
    // Stops as soon as p is no link or cannot be looked at, so a dangling chain yields its last,
    // nonexistent name.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    // A link's st_size is the length of its text, and 4096 stands in when that is 0. The extra
    // byte lets a text that fills the buffer be seen as possibly cut, and that case gives up.
    std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
    const ssize_t n = readlink(p.c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return p;
    std::string to(text.data(), static_cast<std::size_t>(n));
    const std::size_t slash = p.rfind('/');
    // A relative text is read against the link's own folder: "/x/l" holding "y" continues at
    // "/x/y".
    if (to[0] != '/' && slash != std::string::npos) to = p.substr(0, slash + 1) + to;
    p = to;
  }
  // After 41 links the chain is treated as a loop, and the name is returned as it was given.
  return path;
}

std::string UnusableName(const std::string& path) {
  const FileKey key = Identify(path);
  // Only an unknown state is unusable: absent names are free, and found ones can be looked at.
  return key.state == FileKey::kUnknown ? std::strerror(key.error) : "";
}
#endif

#ifdef _WIN32
std::wstring LongName(const std::string& path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  // n counts the terminator; a failed conversion leaves an empty one-character string.
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
  // Trims the terminator the conversion wrote.
  wide.resize(wcslen(wide.c_str()));
  std::wstring full(32768, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On failure the plain wide name is returned without the prefix.
  if (length == 0 || length >= full.size()) return wide;
  full.resize(length);
  // Names already in "\\?\" or device "\\.\" form stay as they are. A UNC name "\\srv\s" becomes
  // "\\?\UNC\srv\s", and any other name gets "\\?\" in front.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::size_t FullNameLength(const std::string& path) {
  const std::wstring name = LongName(path);
  // Takes off what LongName added: "\\?\UNC\" is eight characters but replaced "\\", so six are
  // extra, while "\\?\" adds four.
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return name.size() - 6;
  return name.rfind(L"\\\\?\\", 0) == 0 ? name.size() - 4 : name.size();
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(LongName(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string UnusableName(const std::string& path) {
  const FileKey key = Identify(path);
  // The Windows code is given as a number, not as text.
  return key.state == FileKey::kUnknown ? "error " + std::to_string(key.error) : "";
}

// The file beside is the target's name with six random characters, created only where no
// file has that name (CREATE_NEW), through the wide calls: a target whose full name the
// ANSI calls just take gets a longer name beside it.
std::string MakeFileBeside(const std::string& target, std::string* error) {
  const std::string folder = FolderOf(target);
  std::string name = target.substr(folder.size());
  // Only the first 64 characters of the name are kept before the random part.
  if (name.size() > 64) name.resize(64);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The seed mixes the process id, the tick count, a stack address and the performance counter, so
  // that separate processes and calls start apart.
  uint64_t state = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount() ^
                   reinterpret_cast<uintptr_t>(&name);
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  state ^= static_cast<uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull;
  DWORD last = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string beside = folder + name + ".";
    for (int i = 0; i < 6; ++i) {
      // One linear congruential step per character; the bits from 33 up pick one of the 36 letters
      // and digits.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      beside += kLetters[(state >> 33) % 36];
    }
    const HANDLE file = CreateFileW(LongName(beside).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return beside;
    }
    last = GetLastError();
    // Only a name clash is retried with a new random part, up to 100 times; any other error ends
    // the loop at once and is reported.
    if (last != ERROR_FILE_EXISTS && last != ERROR_ALREADY_EXISTS) break;
  }
  *error = "cannot make a file beside it (error " + std::to_string(last) + ")";
  return "";
}

bool MoveOver(const std::string& file, const std::string& target, std::string* error) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite target, and both names go through LongName
  // so their length is no limit.
  if (MoveFileExW(LongName(file).c_str(), LongName(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *error = "cannot put the new file in its place (error " + std::to_string(GetLastError()) + ")";
  return false;
}

void RemoveFile(const std::string& file) { DeleteFileW(LongName(file).c_str()); }
#else
std::string MakeFileBeside(const std::string& target, std::string* error) {
  const std::string folder = FolderOf(target);
  std::string name = target.substr(folder.size());
  if (name.size() > 64) name.resize(64);  // the file name stays well inside NAME_MAX
  // The leading dot hides the file in listings, and mkstemp replaces the six X's and creates the
  // file exclusively: "/d/out.wav" gives "/d/.out.wav.XXXXXX".
  std::string pattern = folder + "." + name + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *error = std::string("cannot make a file beside it: ") + std::strerror(errno);
    return "";
  }
  // mkstemp makes the file private; the output keeps the permissions it had, or gets
  // those of a new file. Never the set-ID or sticky bits: a file written by root would
  // otherwise become a set-user-ID program of root's.
  struct stat st {};
  mode_t mode;
  if (stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 0777;
  } else {
    // umask can only be read by setting it, so it is set to 0 and put straight back; with umask
    // 022 the file gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);
  return pattern;
}

bool MoveOver(const std::string& file, const std::string& target, std::string* error) {
  // The file sits in target's folder, so rename replaces target in one step.
  if (std::rename(file.c_str(), target.c_str()) == 0) return true;
  *error = std::string("cannot put the new file in its place: ") + std::strerror(errno);
  return false;
}

void RemoveFile(const std::string& file) { unlink(file.c_str()); }
#endif

bool SameFile(const FileKey& a, const FileKey& b) {
  // Both keys must be found and comparable, so two absent or unreadable keys never count as one
  // file.
  return a.state == FileKey::kFound && b.state == FileKey::kFound && a.comparable && b.comparable &&
         a.volume == b.volume && a.index == b.index;
}

FilePlace PlaceOf(const std::string& path) {
  FilePlace place;
  if (path.empty()) return place;
  // Links are followed first, so a link and its target give the same place.
  const std::string target = LinkTarget(path);
  place.file = Identify(target);
  if (place.file.state == FileKey::kFound) {
    // A found file whose index could not be read becomes kNone, which SamePlace matches with
    // nothing.
    place.kind = place.file.comparable ? FilePlace::kFile : FilePlace::kNone;
    return place;
  }
  // An unknown state also stays kNone.
  if (place.file.state == FileKey::kUnknown) return place;
  // Not there yet: its folder, and its name in it.
  std::size_t slash = target.size();
  while (slash > 0 && !IsSeparator(target[slash - 1])) --slash;
  // For "/d/new.wav" the name is "new.wav" and the folder "/d"; a bare "new.wav" gets the folder
  // ".".
  const std::string name = target.substr(slash);
  std::string folder = slash == 0 ? std::string(".") : target.substr(0, slash);
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  // A name that ends in a separator, or is "." or "..", names no new file in a folder, and goes to
  // the lexical form.
  if (!name.empty() && name != "." && name != "..") {
    place.file = Identify(folder);
    if (place.file.state == FileKey::kFound && place.file.comparable) {
      place.kind = FilePlace::kNew;
      place.name = Folded(name);
      return place;
    }
  }
  // The folder is missing too or cannot be compared, so the key is cleared and only the folded
  // absolute name counts.
  place.file = FileKey{};
  place.kind = FilePlace::kName;
  place.name = Folded(AbsoluteName(target));
  return place;
}

bool SamePlace(const FilePlace& a, const FilePlace& b) {
  // Places of different kinds never match, so an existing file and a new file's name never compare
  // equal.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case FilePlace::kFile: return SameFile(a.file, b.file);
    case FilePlace::kNew: return SameFile(a.file, b.file) && a.name == b.name;
    case FilePlace::kName: return a.name == b.name;
    // kNone never matches, not even another kNone.
    default: return false;
  }
}

}  // namespace plughost

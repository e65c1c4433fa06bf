// Which file a name stands for, as the command line and the host compare names: two names
// of one file (through symbolic or hard links) give the same volume and index; on Windows
// the volume serial number and file index, elsewhere the device and inode.
#pragma once
#include <cstdint>
#include <string>

namespace plughost {

struct FileKey {
  enum State { kAbsent, kUnknown, kFound } state = kAbsent;
  bool regular = false;
  bool comparable = false;  // volume and index are known
  uint64_t volume = 0, index = 0;
  int error = 0;  // kUnknown: why (errno; on Windows GetLastError)
};
// Links followed.
FileKey Identify(const std::string& path);
// The file an open descriptor of this process writes to (1: the standard output).
FileKey IdentifyDescriptor(int fd);
bool SameFile(const FileKey& a, const FileKey& b);

// The place a name stands for, whether or not a file is there yet: an existing file by its
// identity; a file not there yet by its folder's identity and its own name (so that two
// names of a file one writer is about to create compare equal); a name whose folder does
// not exist either by the name made absolute, lexically.
struct FilePlace {
  enum Kind { kNone, kFile, kNew, kName } kind = kNone;
  FileKey file;         // kFile: the file; kNew: its folder
  std::string name;     // kNew: the name in the folder; kName: the absolute name
};
FilePlace PlaceOf(const std::string& path);
bool SamePlace(const FilePlace& a, const FilePlace& b);

// The name a symbolic link finally names (a chain followed to its end, even where the end
// does not exist yet); the path itself when it is no link, or when the chain does not end
// within as many links as the system follows in one name (a loop: a writer refuses it).
// Writing "the file the name names" means writing there.
std::string LinkTarget(const std::string& path);
// Why a name cannot be written or read as a file, in words ("" when it can be looked at or
// is free): a loop of links, a folder that cannot be searched.
std::string UnusableName(const std::string& path);

// A new empty file in `target`'s folder, for a writer whose result takes `target`'s place
// only once it is whole: a failed or refused run leaves `target` as it was. It gets the
// permission bits `target` has (never set-user-ID, set-group-ID or sticky), or those a new
// file would get. Its name is `target`'s with a random part: on Linux ".NAME.XXXXXX", on
// Windows "NAME.XXXXXX" (there it may be longer than the ANSI file calls take). Empty,
// with `error` set, when none can be made.
std::string MakeFileBeside(const std::string& target, std::string* error);
// Puts `file` in `target`'s place in one step: `target` then names the new file, and the
// file it named before is gone (never half written).
bool MoveOver(const std::string& file, const std::string& target, std::string* error);
// Removes a file made by MakeFileBeside, whatever the length of its name.
void RemoveFile(const std::string& file);

#ifdef _WIN32
// A name for the wide file calls that take any length: the full name, "\\?\" in front.
std::wstring LongName(const std::string& path);
// The length of the full name the file calls make of `path`.
std::size_t FullNameLength(const std::string& path);
// True when the file has the read-only attribute (Windows refuses to replace it).
bool IsReadOnly(const std::string& path);
#endif

}  // namespace plughost

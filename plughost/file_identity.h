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
// does not exist yet); the path itself when it is no link. Writing "the file the name
// names" means writing there.
std::string LinkTarget(const std::string& path);

// A new empty file in `target`'s folder, for a writer whose result takes `target`'s place
// only once it is whole: a failed or refused run leaves `target` as it was. It gets the
// permissions `target` has, or those a new file would get. Empty, with `error` set, when
// none can be made.
std::string MakeFileBeside(const std::string& target, std::string* error);
// Puts `file` in `target`'s place in one step: `target` then names the new file, and the
// file it named before is gone (never half written).
bool MoveOver(const std::string& file, const std::string& target, std::string* error);

}  // namespace plughost

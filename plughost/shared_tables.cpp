// The host's named shared tables, the folder file pins are resolved against, and the
// record of full paths refused for a module's buffer or too long for its file calls, and
// the files the host keeps from its modules.
#include <atomic>
#include <cstring>
#include <map>
#include <utility>

#include "host/records.h"
#include "platform/low32.h"
#include "platform/test_control.h"
#include "platform/test_dialogs.h"
#include "platform/win_files.h"
#include "plughost/file_identity.h"
#include "plughost/host_services.h"

namespace plughost {
namespace {

struct Table {
  void* address;
  std::size_t bytes;
};

struct Registry {
  Mutex lock;
  std::map<std::string, Table> tables;
  std::vector<std::string> order;
};

Registry& Tables() {
  static auto* registry = new Registry();
  return *registry;
}

struct Folder {
  Mutex lock;
  std::string path;
};

Folder& Files() {
  static auto* folder = new Folder();
  return *folder;
}

struct Refusals {
  Mutex lock;
  std::vector<PathRefusal> kept;
  std::vector<LongFilePath> long_paths;
};

Refusals& Refused() {
  static auto* refusals = new Refusals();
  return *refusals;
}

struct KeptFile {
  std::string role, path;
  FilePlace place;
};

struct KeptFiles {
  Mutex lock;
  std::vector<KeptFile> files;
  std::vector<FileClash> clashes;
  std::atomic<bool> clashed{false};
};

KeptFiles& Kept() {
  static auto* kept = new KeptFiles();
  return *kept;
}

// What the module shows a file call: on Linux the stand-in file calls map Windows names
// (drive letters, backslashes) before they reach the system.
std::string NativeName(const std::string& path) { return platform::test::MapPath(path.c_str()); }

// The dialog stand-ins' check: their answer to the module that asked.
bool MayTakeDialogAnswer(const platform::test::DialogRequest& request, const std::string& answer) {
  const int32_t op = request.kind == platform::test::DialogKind::kSave ? kSaveDialogCall : kOpenDialogCall;
  return MayUseFile(ModuleNameOfLibrary(request.caller), op, answer);
}

bool IsAbsolute(const std::string& text) {
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\') return true;
  return text.size() >= 2 && text[1] == ':';
}

}  // namespace

void* SharedTable(const char* name, int64_t size_words, bool* created) {
  if (created) *created = false;
  if (!name || size_words < 1 || size_words > kMaxSharedTableWords) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(size_words) * 4;
  Registry& r = Tables();
  std::lock_guard<Mutex> hold(r.lock);
  auto it = r.tables.find(name);
  if (it != r.tables.end()) return it->second.bytes >= bytes ? it->second.address : nullptr;
  void* block = platform::Low32Alloc(bytes);  // zero-filled
  if (!block) return nullptr;
  r.tables.emplace(name, Table{block, bytes});
  r.order.emplace_back(name);
  if (created) *created = true;
  return block;
}

bool FindSharedTable(const std::string& name, SharedTableInfo* info) {
  Registry& r = Tables();
  std::lock_guard<Mutex> hold(r.lock);
  auto it = r.tables.find(name);
  if (it == r.tables.end()) return false;
  if (info) {
    info->address = it->second.address;
    info->bytes = it->second.bytes;
  }
  return true;
}

std::vector<std::string> SharedTableNames() {
  Registry& r = Tables();
  std::lock_guard<Mutex> hold(r.lock);
  return r.order;
}

void DropSharedTables() {
  Registry& r = Tables();
  std::lock_guard<Mutex> hold(r.lock);
  for (auto& [name, table] : r.tables) platform::Low32Free(table.address);
  r.tables.clear();
  r.order.clear();
}

void SetFileFolder(const std::string& folder) {
  Folder& f = Files();
  std::lock_guard<Mutex> hold(f.lock);
  f.path = folder;
}

std::string FileFolder() {
  Folder& f = Files();
  std::lock_guard<Mutex> hold(f.lock);
  return f.path;
}

std::string ResolveFileText(const std::string& text) {
  if (IsAbsolute(text)) return text;
  const std::string folder = FileFolder();
  std::string path = folder.empty() ? std::string(".") : folder;
  if (path.back() != '/') path.push_back('/');
  return path + text;
}

// One entry for each module and call: a later one only adds to the count of the first.
template <class Entry>
void Tally(std::vector<Entry>& list, Entry entry) {
  Refusals& r = Refused();
  std::lock_guard<Mutex> hold(r.lock);
  for (Entry& k : list)
    if (k.module == entry.module && k.op == entry.op) {
      ++k.count;
      return;
    }
  list.push_back(std::move(entry));
}

void RecordPathRefusal(const std::string& module, int32_t op, const std::string& path,
                       std::size_t buffer) {
  Tally(Refused().kept, PathRefusal{module, op, 1, path, buffer});
}

std::vector<PathRefusal> PathRefusals() {
  Refusals& r = Refused();
  std::lock_guard<Mutex> hold(r.lock);
  return r.kept;
}

void ClearPathRefusals() {
  Refusals& r = Refused();
  std::lock_guard<Mutex> hold(r.lock);
  r.kept.clear();
}

void KeepFromModules(const std::string& role, const std::string& path) {
  platform::test::SetDialogAnswerCheck(&MayTakeDialogAnswer);
  KeptFiles& k = Kept();
  std::lock_guard<Mutex> hold(k.lock);
  k.files.push_back({role, path, PlaceOf(path)});
}

std::string ModuleNameOfLibrary(const std::string& file) {
  // A caller the dialogs could not name is still a module.
  if (file.empty()) return "a module";
  std::string name = file.substr(file.find_last_of("/\\") + 1);
  for (const char* suffix : {".so", ".dll", ".DLL"}) {
    const std::size_t n = std::strlen(suffix);
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
      name.resize(name.size() - n);
      break;
    }
  }
  return name;
}

void ClearKeptFiles() {
  KeptFiles& k = Kept();
  std::lock_guard<Mutex> hold(k.lock);
  k.files.clear();
  k.clashes.clear();
  k.clashed = false;
}

bool MayUseFile(const std::string& module, int32_t op, const std::string& path) {
  KeptFiles& k = Kept();
  std::lock_guard<Mutex> hold(k.lock);
  if (k.files.empty() || path.empty()) return true;
  const FilePlace place = PlaceOf(NativeName(path));
  for (const KeptFile& f : k.files) {
    if (!SamePlace(place, f.place)) continue;
    k.clashes.push_back({module, op, path, f.role, f.path});
    k.clashed = true;
    return false;
  }
  return true;
}

bool AnyFileClash() { return Kept().clashed; }

std::vector<FileClash> FileClashes() {
  KeptFiles& k = Kept();
  std::lock_guard<Mutex> hold(k.lock);
  return k.clashes;
}

std::string FileClash::Text() const {
  const std::string same = "', the same file as the " + role + " '" + kept + "': refused, the module was given ";
  if (op == kOpenDialogCall || op == kSaveDialogCall)
    return module + "'s " + (op == kSaveDialogCall ? "save" : "open") + " dialog answered '" + path + same +
           "a cancel and nothing was written";
  const char* kind = op == AUDIO_HOST_RESOLVE_FILE ? "named file" : "file pin";
  return module + "'s " + kind + " names '" + path + same + "no file and nothing was written";
}

void NoteLongFilePath(const std::string& module, int32_t op, const std::string& path) {
  if (path.size() <= platform::kAnsiPathChars) return;
  Tally(Refused().long_paths, LongFilePath{module, op, 1, path});
}

std::vector<LongFilePath> LongFilePaths() {
  Refusals& r = Refused();
  std::lock_guard<Mutex> hold(r.lock);
  return r.long_paths;
}

void ClearLongFilePaths() {
  Refusals& r = Refused();
  std::lock_guard<Mutex> hold(r.lock);
  r.long_paths.clear();
}

namespace {

// The end of the path names the file; printable characters only, and few of them, so
// that any text stays one short line.
std::string ShownEnd(const std::string& path) {
  constexpr std::size_t kShown = 40;
  std::string shown = path.size() > kShown ? "..." : "";
  for (std::size_t i = path.size() > kShown ? path.size() - kShown : 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return shown;
}

const char* PathKind(int32_t op) { return op == AUDIO_HOST_RESOLVE_FILE ? "a named file's" : "a file pin's"; }

}  // namespace

std::string LongFilePath::Text() const {
  std::string text = module + ": " + PathKind(op) + " full path of " + std::to_string(path.size()) +
                     " characters (\"" + ShownEnd(path) + "\") is longer than the file calls take (" +
                     std::to_string(platform::kAnsiPathChars) +
                     " characters on Windows): the module can neither open nor create it";
  if (count > 1) text += " (" + std::to_string(count) + " such paths, the first shown)";
  return text;
}

std::string PathRefusal::Text() const {
  const std::string shown = ShownEnd(path);
  const char* kind = PathKind(op);
  std::string text = module + ": refused " + kind + " full path of " + std::to_string(path.size()) +
                     " characters (\"" + shown + "\"): with its terminator it does not fit the module's " +
                     std::to_string(buffer) + "-character buffer, and the module got an empty path instead";
  if (count > 1) text += " (" + std::to_string(count) + " refusals, the first shown)";
  return text;
}

}  // namespace plughost

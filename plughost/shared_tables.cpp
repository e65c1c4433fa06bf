// The host's named shared tables and the folder file pins are resolved against.
#include <cstring>
#include <map>

#include "platform/low32.h"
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

}  // namespace plughost

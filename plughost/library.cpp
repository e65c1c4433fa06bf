#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plughost/plughost.h"

#ifndef PLUGHOST_DEFAULT_MODULE_DIR
#define PLUGHOST_DEFAULT_MODULE_DIR "modules"
#endif

namespace plughost {

std::string ModuleDir() {
  const char* env = std::getenv("PLUGHOST_MODULE_DIR");
  if (env && *env) return env;
  return PLUGHOST_DEFAULT_MODULE_DIR;
}

std::vector<std::string> ListModules() {
  std::vector<std::string> names;
  DIR* dir = opendir(ModuleDir().c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
      names.push_back(file.substr(0, file.size() - 3));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Library> Library::Load(const std::string& name_or_path, std::string* error) {
  std::string path = name_or_path;
  std::string name = name_or_path;
  const bool is_path = name_or_path.find('/') != std::string::npos ||
                       (name_or_path.size() > 3 &&
                        name_or_path.compare(name_or_path.size() - 3, 3, ".so") == 0);
  if (is_path) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
      name = name.substr(0, name.size() - 3);
  } else {
    path = ModuleDir() + "/" + name_or_path + ".so";
  }
  // RTLD_LOCAL: every deliverable defines classes named Module and GuiModule.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = "cannot load module '" + name_or_path + "': " + dlerror();
    return nullptr;
  }
  std::shared_ptr<Library> lib(new Library());
  lib->handle_ = handle;
  lib->path_ = path;
  lib->name_ = name;
  lib->get_properties_ =
      reinterpret_cast<int32_t (*)(int32_t, ModuleInfo*)>(dlsym(handle, "getModuleProperties"));
  lib->make_module_ = reinterpret_cast<void* (*)(int32_t, int32_t, HostCallback, intptr_t)>(
      dlsym(handle, "makeModule"));
  if (!lib->get_properties_ || !lib->make_module_) {
    if (error) *error = "module '" + name_or_path + "' lacks getModuleProperties or makeModule";
    return nullptr;
  }
  return lib;
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

int32_t Library::GetModuleProperties(int32_t index, ModuleInfo* info) const {
  return get_properties_(index, info);
}

void* Library::MakeModule(int32_t index, int32_t kind, HostCallback host, intptr_t cookie) const {
  return make_module_(index, kind, host, cookie);
}

Identity ReadIdentity(const Library& lib, int32_t index) {
  ModuleInfo info;
  std::memset(&info, 0x5A, sizeof info);
  const ModuleInfo sentinel = info;
  Identity id;
  id.result = lib.GetModuleProperties(index, &info);
  id.wrote_name = info.module_name != sentinel.module_name;
  id.wrote_id = info.module_id != sentinel.module_id;
  id.wrote_about = info.about_text != sentinel.about_text;
  if (id.wrote_name && info.module_name) id.name = info.module_name;
  if (id.wrote_id && info.module_id) id.id = info.module_id;
  if (id.wrote_about && info.about_text) id.about = info.about_text;
  id.wrote_module_flags = info.module_flags != kSentinelWord;
  id.wrote_extra_flags = info.extra_flags != kSentinelWord;
  id.wrote_kit_version = info.kit_version != kSentinelWord;
  id.module_flags = info.module_flags;
  id.extra_flags = info.extra_flags;
  id.kit_version = info.kit_version;
  return id;
}

}  // namespace plughost

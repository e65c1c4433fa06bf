// The two exports every deliverable defines, through DEFINE_MODULE_EXPORTS:
//   int32_t getModuleProperties(int32_t index, ModuleInfo* info)
//   void*   makeModule(int32_t index, int32_t kind, HostCallback host, intptr_t hostCookie)
// makeModule returns the address of the new part's host record (AudioHostRecord for
// kind 1, GuiHostRecord for kind 2) or null. No C++ exception crosses this boundary.
#pragma once
#include <new>
#include <type_traits>

#include "host/kit.h"

#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kit {

// A host-defined flag word that a module writes only where its identity gives one.
struct FlagWord {
  bool written = false;
  int32_t value = 0;
  constexpr FlagWord() = default;
  constexpr FlagWord(int32_t v) : written(true), value(v) {}
};

// Written with designated initialisers:
//   {.name = "range_mapper", .id = "range_mapper", .about = "...", .module_tag = 0x524E474D}
struct ModuleIdentity {
  const char* name = nullptr;
  const char* id = nullptr;
  const char* about = nullptr;
  int32_t module_tag = 0;
  FlagWord module_flags = {};
  FlagWord extra_flags = {};
  // Most modules write kit_version whatever the index; a few only for index 0.
  bool kit_version_for_any_index = true;
};

inline int32_t FillModuleProperties(const ModuleIdentity& id, int32_t index, ModuleInfo* info) {
  if (!info) return 0;
  if (id.kit_version_for_any_index) info->kit_version = KIT_VERSION;
  if (index != 0) return 0;
  info->kit_version = KIT_VERSION;
  info->module_name = id.name;
  info->module_id = id.id;
  info->about_text = id.about;
  if (id.module_flags.written) info->module_flags = id.module_flags.value;
  if (id.extra_flags.written) info->extra_flags = id.extra_flags.value;
  return 1;
}

struct NoGuiPart {};

template <class Audio, class Gui>
void* MakePart(const ModuleIdentity& id, int32_t index, int32_t kind, HostCallback host,
               intptr_t hostCookie) {
  if (index != 0) return nullptr;
  try {
    if (kind == 1) {
      Audio* part = new (std::nothrow) Audio(host, hostCookie);
      if (!part) return nullptr;
      part->SetModuleTag(id.module_tag);
      return part->HostRecord();
    }
    if constexpr (!std::is_same_v<Gui, NoGuiPart>) {
      if (kind == 2) {
        Gui* part = new (std::nothrow) Gui(host, hostCookie);
        return part ? part->HostRecord() : nullptr;
      }
    }
  } catch (...) {
    // A constructor that could not get its storage: the host sees no part.
  }
  return nullptr;
}

}  // namespace kit

// IDENTITY: a kit::ModuleIdentity; AUDIO: the audio part class; GUI: the GUI part class
// or kit::NoGuiPart.
#define DEFINE_MODULE_EXPORTS(IDENTITY, AUDIO, GUI)                                                \
  MODULE_EXPORT int32_t getModuleProperties(int32_t index, ModuleInfo* info) {                   \
    return ::kit::FillModuleProperties(IDENTITY, index, info);                               \
  }                                                                                            \
  MODULE_EXPORT void* makeModule(int32_t index, int32_t kind, HostCallback host,                  \
                             intptr_t hostCookie) {                                            \
    return ::kit::MakePart<AUDIO, GUI>(IDENTITY, index, kind, host, hostCookie);             \
  }

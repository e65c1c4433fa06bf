// The Windows common file dialogs that module code uses: GetOpenFileNameA,
// GetSaveFileNameA and their OPENFILENAMEA record. On Windows these are the real ones
// (import library comdlg32); on Linux our own record, with the same fields in the same
// order in native types, and stand-ins in linux_dialogs.cpp that answer as a test has
// scripted them (platform/test_dialogs.h).
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#include <commdlg.h>

#ifndef _WIN64
// The form with pvReserved, dwReserved and FlagsEx, which the dialogs accept as 88 bytes.
static_assert(sizeof(OPENFILENAMEA) == 88, "OPENFILENAMEA with the extended fields");
#endif
#else
#include <cstdint>

struct OPENFILENAMEA {
  std::uint32_t lStructSize;
  void* hwndOwner;
  void* hInstance;
  const char* lpstrFilter;  // pairs of texts, each ended by '\0', the list by one more '\0'
  char* lpstrCustomFilter;
  std::uint32_t nMaxCustFilter;
  std::uint32_t nFilterIndex;
  char* lpstrFile;  // in: the initial name; out: the chosen path
  std::uint32_t nMaxFile;  // characters lpstrFile holds, its terminator included
  char* lpstrFileTitle;
  std::uint32_t nMaxFileTitle;
  const char* lpstrInitialDir;
  const char* lpstrTitle;
  std::uint32_t Flags;
  std::uint16_t nFileOffset;
  std::uint16_t nFileExtension;
  const char* lpstrDefExt;
  std::intptr_t lCustData;
  void* lpfnHook;
  const char* lpTemplateName;
  void* pvReserved;
  std::uint32_t dwReserved;
  std::uint32_t FlagsEx;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;

inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr std::uint32_t OFN_EXPLORER = 0x00080000;
inline constexpr std::uint32_t OFN_DONTADDTORECENT = 0x02000000;
inline constexpr std::uint32_t OFN_EX_NOPLACESBAR = 0x00000001;

// Nonzero when the user confirmed a file: its path is then in lpstrFile. Zero on cancel,
// or when the path does not fit nMaxFile characters (lpstrFile is then left as it was).
int GetOpenFileNameA(OPENFILENAMEA* record);
int GetSaveFileNameA(OPENFILENAMEA* record);
#endif

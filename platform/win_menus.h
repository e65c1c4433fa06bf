// The Windows popup-menu calls and system settings that module code uses: CreatePopupMenu,
// AppendMenuA, TrackPopupMenuEx, DestroyMenu and SystemParametersInfoA. On Windows the real
// ones (user32); on Linux stand-ins in linux_menus.cpp without a screen: each tracked menu
// is recorded and answered as a test has scripted it, and the settings live in a store
// that a test sets and reads (platform/test_menus.h).
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#else
#include <cstdint>

namespace platform {
struct Menu;
}  // namespace platform

typedef int BOOL;
typedef unsigned int UINT;
typedef std::uintptr_t UINT_PTR;
typedef void* HWND;
typedef platform::Menu* HMENU;
struct TPMPARAMS;
typedef TPMPARAMS* LPTPMPARAMS;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;  // a new column, with a dividing line
inline constexpr UINT MF_MENUBREAK = 0x0040;     // a new column, without one
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

inline constexpr UINT SPI_GETMENUANIMATION = 0x1002;
inline constexpr UINT SPI_SETMENUANIMATION = 0x1003;
inline constexpr UINT SPI_GETMENUFADE = 0x1012;
inline constexpr UINT SPI_SETMENUFADE = 0x1013;
inline constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
inline constexpr UINT SPIF_SENDCHANGE = 0x0002;

// A new empty popup menu; destroy it with DestroyMenu.
HMENU CreatePopupMenu();
// Appends an item with this identifier and text (copied); zero for a null or unknown menu.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, const char* text);
// Shows the menu at the screen point and waits for the user. With TPM_RETURNCMD the result
// is the chosen item's identifier, 0 when the menu is dismissed; zero for an unknown menu.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
// Frees the menu; zero for a null or unknown one.
BOOL DestroyMenu(HMENU menu);
// The menu animation and fade settings: the GET actions write a BOOL to `param`, the SET
// actions take the new value as the pointer itself. Zero for any other action.
BOOL SystemParametersInfoA(UINT action, UINT ui_param, void* param, UINT win_ini);
#endif

// The test controls of platform/test_*.h in the Windows build, where module code calls the
// real API: nothing there can be scripted or counted from outside, so these controls keep
// what they are told (callers save and restore it) and steer nothing; counts the system
// does not give read 0. Used by the stand-in host only, never linked into a module.
#include <string>
#include <vector>

#include "platform/test_control.h"
#include "platform/test_dialogs.h"
#include "platform/test_gdiplus.h"
#include "platform/test_menus.h"
#include "platform/test_time.h"

namespace platform {

int LiveGdiplusObjects() { return 0; }
int GdiplusStartupCount() { return 0; }

namespace test {

// Windows paths are real paths here: there is no root folder to map them onto.
void SetRootFolder(const std::string&) {}
const std::string& RootFolder() {
  static const std::string none;
  return none;
}
std::string MapPath(const char* windows_path) { return windows_path ? windows_path : ""; }

// The system's own clocks run on.
void SetFixedSystemTime(const FixedTime&) {}
void ClearFixedSystemTime() {}
void SetRuntimeClock(long) {}
void AdvanceRuntimeClock(long) {}
void ClearRuntimeClock() {}
long RuntimeClock() { return 0; }

// Real dialogs and popup menus answer for themselves (without a display they fail to
// open, which a module takes as a cancel).
void ScriptDialogAnswer(const std::string&) {}
void ScriptDialogCancel() {}
// The host compares the real dialogs' answers itself (plughost/library.cpp).
void SetDialogAnswerCheck(DialogAnswerCheck) {}
void ResetDialogs() {}
std::vector<DialogRequest> DialogRequests() { return {}; }
std::size_t PendingDialogAnswers() { return 0; }

void ScriptMenuPick(int) {}
void ScriptMenuDismiss() {}
void ResetMenus() {}
std::vector<TrackedMenu> TrackedMenus() { return {}; }
std::size_t PendingMenuAnswers() { return 0; }
int LiveMenus() { return 0; }
int MenusCreated() { return 0; }

}  // namespace test
}  // namespace platform

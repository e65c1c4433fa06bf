// comdlg32.dll for the check under wine: the two file dialogs answered without a screen.
// Under wine without a display the real dialogs cannot open and report a cancel; this
// DLL, put beside plughost.exe for one run only, answers them the way the Linux
// stand-ins do on the command line: with the path in PLUGHOST_DIALOG_ANSWER, as if the
// user confirmed it, or with a cancel when that is unset. What the module then does with
// the path (the file calls) is the real Windows API.
#include <windows.h>

namespace {

// Offsets Windows reports with a chosen path: the file name, and the extension after its
// last '.' (0 when there is none).
void SetNameOffsets(OPENFILENAMEA* record, const char* path, DWORD length) {
  DWORD name = 0, dot = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') name = i + 1;
    if (path[i] == '.') dot = i + 1;
  }
  record->nFileOffset = static_cast<WORD>(name);
  record->nFileExtension = static_cast<WORD>(dot > name ? dot : 0);
}

BOOL Answer(OPENFILENAMEA* record) {
  char path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableA("PLUGHOST_DIALOG_ANSWER", path, sizeof path);
  if (!record || !record->lpstrFile || length == 0 || length >= sizeof path || length >= record->nMaxFile)
    return FALSE;
  CopyMemory(record->lpstrFile, path, length + 1);
  SetNameOffsets(record, path, length);
  return TRUE;
}

}  // namespace

extern "C" {
__declspec(dllexport) BOOL WINAPI GetSaveFileNameA(OPENFILENAMEA* record) { return Answer(record); }
__declspec(dllexport) BOOL WINAPI GetOpenFileNameA(OPENFILENAMEA* record) { return Answer(record); }
__declspec(dllexport) DWORD WINAPI CommDlgExtendedError() { return 0; }
}

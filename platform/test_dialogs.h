// Test control of the file-dialog stand-ins (Linux only): a test scripts what the user
// will answer and reads back every dialog the module asked for. Never used by module code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_dialogs.h"

namespace platform::test {

enum class DialogKind { kOpen, kSave };

// One call of GetOpenFileNameA / GetSaveFileNameA, as the record stood on entry.
struct DialogRequest {
  DialogKind kind = DialogKind::kOpen;
  OPENFILENAMEA record{};  // a copy: its pointers point into the caller's storage
  // lpstrFilter's raw bytes up to and including the '\0' that ends the list.
  std::string filter;
  bool filter_terminated = false;  // the list ended within the scan limit
  bool file_present = false;       // lpstrFile was not null
  std::string file_on_entry;       // the text in lpstrFile (within nMaxFile)
  std::string title;               // lpstrTitle ("" when null)
  std::string default_extension;   // lpstrDefExt ("" when null)
  bool answered = false;           // the call returned nonzero
  // The file of the library whose code asked ("" when it cannot be told).
  std::string caller;
  // An answer the check set with SetDialogAnswerCheck turned down: the call returned 0.
  bool refused = false;
};

// The next dialog returns this path (copied into lpstrFile) as if the user confirmed it.
// A path that names neither a regular file nor a file not there yet (a FIFO, a folder, a
// device) is answered as a cancel, as the real dialog offers none of them.
void ScriptDialogAnswer(const std::string& path);
// The next dialog is cancelled.
void ScriptDialogCancel();
// A dialog with no scripted answer takes the path this environment variable holds, as if
// the user confirmed it, and is cancelled when it is unset or empty. It lets the command
// line (plughost paint) have a module write or read a file through its dialog; the
// Windows check under wine answers the real calls with the same variable.
inline constexpr char kDialogAnswerVariable[] = "PLUGHOST_DIALOG_ANSWER";
// Asked before an answer is handed over (a path that names a file, and fits): false turns
// the answer into a cancel, and the request is kept as refused. The host sets it to keep
// the files it reads and writes itself from a module's dialogs. It runs with the dialogs'
// own lock held, so it may not open a dialog. Null (the start): every answer is handed over.
using DialogAnswerCheck = bool (*)(const DialogRequest& request, const std::string& answer);
void SetDialogAnswerCheck(DialogAnswerCheck check);
// Forgets scripted answers and recorded requests (the check stays).
void ResetDialogs();
// Every dialog asked for since the last reset, in order.
std::vector<DialogRequest> DialogRequests();
// Scripted answers not used yet.
std::size_t PendingDialogAnswers();

}  // namespace platform::test

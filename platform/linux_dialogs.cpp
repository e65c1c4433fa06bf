// The common file dialogs of win_dialogs.h without a screen: each call is recorded and
// answered from the script a test set up through test_dialogs.h, or else from the
// standing answer in the environment.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/test_dialogs.h"
#include "platform/win_dialogs.h"

namespace {

// A filter list without its final '\0' would run on through memory; stop looking here.
constexpr std::size_t kFilterScanLimit = 1 << 16;

struct DialogState {
  std::mutex lock;
  std::deque<std::optional<std::string>> answers;  // nullopt: cancel
  std::vector<platform::test::DialogRequest> requests;
  platform::test::DialogAnswerCheck check = nullptr;
};

DialogState& State() {
  static auto* state = new DialogState();
  return *state;
}

void ReadFilter(const char* filter, platform::test::DialogRequest* request) {
  if (!filter) return;
  // Texts follow each other, each ended by '\0'; an empty text ends the list.
  std::size_t at = 0;
  while (at < kFilterScanLimit) {
    const std::size_t length = strnlen(filter + at, kFilterScanLimit - at);
    if (at + length >= kFilterScanLimit) break;
    at += length + 1;
    if (length == 0) {
      request->filter_terminated = true;
      break;
    }
  }
  request->filter.assign(filter, at);
}

// Offsets Windows reports with a chosen path: the file name, and the extension after
// its last '.' (0 when there is none).
void SetNameOffsets(OPENFILENAMEA* record, const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  record->nFileOffset = static_cast<std::uint16_t>(name);
  record->nFileExtension =
      static_cast<std::uint16_t>(dot == std::string::npos || dot < name ? 0 : dot + 1);
}

// A name the dialog may hand over: an existing regular file, or one not there yet in a
// folder that is. A FIFO would hang the module's fopen, a folder or device is no file; the
// real dialog offers neither. Links are followed as fopen follows them.
bool IsFileName(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

// The file of the library that holds the code at `address`: the module that called.
std::string LibraryAt(const void* address) {
  Dl_info info;
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return "";
  return info.dli_fname;
}

int RunDialog(platform::test::DialogKind kind, OPENFILENAMEA* record, const void* caller) {
  if (!record) return 0;
  DialogState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  platform::test::DialogRequest request;
  request.kind = kind;
  request.record = *record;
  ReadFilter(record->lpstrFilter, &request);
  request.file_present = record->lpstrFile != nullptr;
  if (record->lpstrFile)
    request.file_on_entry.assign(record->lpstrFile, strnlen(record->lpstrFile, record->nMaxFile));
  if (record->lpstrTitle) request.title = record->lpstrTitle;
  if (record->lpstrDefExt) request.default_extension = record->lpstrDefExt;
  request.caller = LibraryAt(caller);

  std::optional<std::string> answer;
  if (!state.answers.empty()) {
    answer = state.answers.front();
    state.answers.pop_front();
  } else if (const char* standing = std::getenv(platform::test::kDialogAnswerVariable);
             standing && *standing) {
    answer = standing;
  }
  int result = 0;
  // Like the real dialog, a path longer than the buffer is refused rather than cut.
  // Anything else is answered as a cancel, as is a file the host's check turns down.
  if (answer && record->lpstrFile && answer->size() < record->nMaxFile && IsFileName(*answer)) {
    request.refused = state.check && !state.check(request, *answer);
    if (!request.refused) {
      std::memcpy(record->lpstrFile, answer->c_str(), answer->size() + 1);
      SetNameOffsets(record, *answer);
      result = 1;
    }
  }
  request.answered = result != 0;
  state.requests.push_back(std::move(request));
  return result;
}

}  // namespace

// The return address lies in the module that called: the host's check names it.
int GetOpenFileNameA(OPENFILENAMEA* record) {
  return RunDialog(platform::test::DialogKind::kOpen, record, __builtin_return_address(0));
}

int GetSaveFileNameA(OPENFILENAMEA* record) {
  return RunDialog(platform::test::DialogKind::kSave, record, __builtin_return_address(0));
}

namespace platform::test {

void ScriptDialogAnswer(const std::string& path) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answers.emplace_back(path);
}

void ScriptDialogCancel() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answers.emplace_back(std::nullopt);
}

void SetDialogAnswerCheck(DialogAnswerCheck check) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().check = check;
}

void ResetDialogs() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answers.clear();
  State().requests.clear();
}

std::vector<DialogRequest> DialogRequests() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().requests;
}

std::size_t PendingDialogAnswers() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().answers.size();
}

}  // namespace platform::test

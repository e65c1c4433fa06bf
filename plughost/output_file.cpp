#include "plughost/output_file.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "plughost/cli_args.h"
#include "plughost/file_identity.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win_base.h"
#else
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace plughost {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// What an interruption needs, made before it can come: the handler only reads these, removes
// the file beside and writes the line. kArmed -> kInterrupted (the handler ends the process)
// or kArmed -> kCommitting -> kIdle (the output is in place, or the file beside is gone).
enum State : int { kIdle, kArmed, kCommitting, kInterrupted };
std::atomic<int> g_state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free state");
// "plughost: render interrupted by " SIGNAL ": 'out.wav' left as it was\n"
std::string g_head, g_tail;

#ifdef _WIN32
std::wstring g_beside;
HANDLE g_handle = INVALID_HANDLE_VALUE;  // the file beside, open until the commit

// The console's handler runs on a thread of its own while the main thread may be writing
// into the file beside. The file is open for deletion by anyone: deleting it by name marks
// it, and it goes once the process has ended, which TerminateProcess does without running
// anything of the process's (a lock the main thread holds cannot stop it).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const char* what = event == CTRL_C_EVENT       ? "Ctrl-C"
                     : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                     : event == CTRL_CLOSE_EVENT ? "the console's closing"
                                                 : nullptr;
  if (!what) return FALSE;
  int armed = kArmed;
  if (!g_state.compare_exchange_strong(armed, kInterrupted)) {
    // The output is being put in place: once it is, the default handling ends the process.
    while (g_state.load() == kCommitting) Sleep(1);
    return FALSE;
  }
  DeleteFileW(g_beside.c_str());
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, g_head.data(), static_cast<DWORD>(g_head.size()), &written, nullptr);
  WriteFile(err, what, static_cast<DWORD>(std::strlen(what)), &written, nullptr);
  WriteFile(err, g_tail.data(), static_cast<DWORD>(g_tail.size()), &written, nullptr);
  const UINT code = event == CTRL_C_EVENT ? 130 : event == CTRL_BREAK_EVENT ? 149 : 129;
  TerminateProcess(GetCurrentProcess(), code);
  return TRUE;
}

void Arm(const std::string& beside) {
  g_beside = LongName(beside);
  g_handle = CreateFileW(g_beside.c_str(), GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  g_state.store(kArmed);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Ends the handling: true when the file beside may now be moved or removed; false when an
// interruption came first (its handler is ending the process).
bool Disarm() {
  int armed = kArmed;
  if (!g_state.compare_exchange_strong(armed, kCommitting)) return false;
  if (g_handle != INVALID_HANDLE_VALUE) CloseHandle(g_handle);
  g_handle = INVALID_HANDLE_VALUE;
  return true;
}

void Done() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  g_state.store(kIdle);
}
#else
const char* g_beside = nullptr;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void OnSignal(int signal) {
  int armed = kArmed;
  if (!g_state.compare_exchange_strong(armed, kInterrupted)) {
    // Another thread is putting the output in place (the signals are blocked in that one):
    // once it is, the signal does what it did before.
    const struct timespec pause{0, 1000000};
    while (g_state.load() == kCommitting) nanosleep(&pause, nullptr);
    raise(signal);
    return;
  }
  unlink(g_beside);
  const char* what = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  ssize_t ignored = write(2, g_head.data(), g_head.size());
  ignored = write(2, what, std::strlen(what));
  ignored = write(2, g_tail.data(), g_tail.size());
  (void)ignored;
  _exit(128 + signal);
}

sigset_t Blocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

void Arm(const std::string& beside) {
  g_beside = beside.c_str();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_mask = Blocked();
  g_state.store(kArmed);
  // A signal ignored when the run began (SIGHUP under nohup) stays ignored.
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &g_previous[i]);
    if (g_previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

// The signals stay blocked in this thread until Done: one that comes while the output is
// put in place (or the file beside removed) is handled after, as it was before the run.
sigset_t g_mask;
bool Disarm() {
  const sigset_t set = Blocked();
  pthread_sigmask(SIG_BLOCK, &set, &g_mask);
  int armed = kArmed;
  return g_state.compare_exchange_strong(armed, kCommitting);
}

void Done() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_state.store(kIdle);
  g_beside = nullptr;
  pthread_sigmask(SIG_SETMASK, &g_mask, nullptr);
}
#endif

// Waits for the end an interruption's handler is making.
[[noreturn]] void AwaitEnd() {
  for (;;) {
#ifdef _WIN32
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& command, const std::string& path, const std::string& input)
    : path_(path) {
#ifdef _WIN32
  const std::size_t length = FullNameLength(path);
  if (length > MAX_PATH - 1)
    Fail("output '" + path + "' has a full path of " + std::to_string(length) +
         " characters, longer than the file calls take (259)");
#endif
  const std::string unusable = UnusableName(path);
  if (!unusable.empty()) Fail("cannot write '" + path + "': " + unusable);
  CheckOutputFile(path, input);
  // The command's own messages go to its standard output and error: an output that is one
  // of those would have them written into the file.
  const FileKey key = Identify(path);
  if (SameFile(key, IdentifyDescriptor(1)))
    Fail("output '" + path + "' is the standard output, which takes the summary of the " + command);
  if (SameFile(key, IdentifyDescriptor(2)))
    Fail("output '" + path + "' is the standard error, which takes the messages of the " + command);
  // Where --out is a link, the file it names is replaced.
  target_ = LinkTarget(path);
  // A file the user may not write stays, though its folder would let a new one take its
  // place (Windows refuses that for a read-only file).
#ifdef _WIN32
  if (key.state == FileKey::kFound && IsReadOnly(target_)) Fail("output '" + path + "' is read-only");
#else
  if (key.state == FileKey::kFound && access(target_.c_str(), W_OK) != 0)
    Fail("output '" + path + "' is read-only");
#endif
  std::string error;
  beside_ = MakeFileBeside(target_, &error);
  if (beside_.empty()) Fail("cannot write '" + path + "': " + error);
  g_head = "plughost: " + command + " interrupted by ";
  g_tail = ": '" + OneLine(path) + "' " + (key.state == FileKey::kFound ? "left as it was\n" : "not written\n");
  Arm(beside_);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (!Disarm()) AwaitEnd();
  RemoveFile(beside_);
  Done();
}

#ifdef _WIN32
std::FILE* OutputFile::Stream() {
  const HANDLE file = CreateFileW(LongName(beside_).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
  return stream;
}
#endif

void OutputFile::Commit() {
  if (!Disarm()) AwaitEnd();
  std::string error;
  const bool moved = MoveOver(beside_, target_, &error);
  if (!moved) RemoveFile(beside_);
  committed_ = true;
  Done();
  if (!moved) Fail("cannot write '" + path_ + "': " + error);
}

}  // namespace plughost

// Host services of the stand-in host that outlive one instance: the named shared tables,
// the folder against which file pins are resolved, and a GUI thread that several
// instances can share. Instance (plughost.h) answers the modules' calls with them.
// The conventions a module relies on are in host/conventions.h; here is how this host
// keeps them, where they leave the choice to the host.
//
// Shared tables: every table lives as long as the host, whatever opt asks for
// (DropSharedTables ends that life in tests). A new block is zero-filled and comes from
// platform::Low32Alloc, which keeps its addresses within 32 bits.
//
// File pins and named files: the text is resolved against the folder set with
// SetFileFolder (none set: the current directory, "."). An absolute text ("/x", "\\x" or
// "C:...") is taken as it is, any other text is appended to the folder with '/'. An empty
// text resolves to the folder itself followed by '/', which names no file. A named file's
// characters above 0xFF are taken as '?'. A full path that does not fit the module's
// buffer with its terminator is never cut (a shorter path names another file, which the
// module would then read or overwrite): the module gets an empty text and the refusal is
// kept, one record per module and kind of call, for the tests and the command line. So
// does a full path that names a file the command keeps from the modules (KeepFromModules).
//
// Messages: each direction is a queue under a lock.
//   - To the GUI part: queued until Instance::PumpGui delivers them on the calling thread
//     (unit tests), or, for an instance attached to a GuiThread, delivered by that
//     thread. An instance without a GUI part, or whose GUI part was deleted, drops them.
//     Messages the audio part sent before it was deleted are still delivered.
//   - To the audio part: delivered on the audio thread at the start of every block,
//     after the block's inputs are filled and before its events, or by
//     Instance::PumpAudio; a sleeping part is woken (AUDIO_OP_WAKE) first. They are
//     dropped once the audio part is deleted.
//
// Deleting parts: with a GuiThread, every GUI operation of an attached instance (start,
// messages, close) runs on that thread; Instance::CloseGui waits there for the close, so
// the audio thread is between process calls while the GUI part goes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "plughost/threads.h"

namespace plughost {

// ---- Shared tables -------------------------------------------------------------------

// The host's answer to AUDIO_HOST_SHARED_TABLE (host/conventions.h). Far beyond any
// table a module asks for; keeps the byte count within reach.
constexpr int64_t kMaxSharedTableWords = int64_t{1} << 26;
void* SharedTable(const char* name, int64_t size_words, bool* created);

struct SharedTableInfo {
  void* address = nullptr;
  std::size_t bytes = 0;
};
// Looks a table up by name, for tests; false when the host has none of that name.
bool FindSharedTable(const std::string& name, SharedTableInfo* info = nullptr);
// Names of the tables in the order they were created.
std::vector<std::string> SharedTableNames();
// Frees every table (the host's life ends). Only while no module part uses one.
void DropSharedTables();

// ---- File pins -----------------------------------------------------------------------

void SetFileFolder(const std::string& folder);
std::string FileFolder();
// The full path a file pin's text stands for.
std::string ResolveFileText(const std::string& text);

// Full paths refused because they did not fit the module's buffer, by module and call.
struct PathRefusal {
  std::string module;      // the library's name
  int32_t op = 0;          // AUDIO_HOST_RESOLVE_PIN_FILE or AUDIO_HOST_RESOLVE_FILE
  std::size_t count = 0;   // refusals since ClearPathRefusals
  std::string path;        // the first path refused
  std::size_t buffer = 0;  // the length of the buffer it was refused for, in characters
  // One line that says what was refused and what the module got instead.
  std::string Text() const;
};
void RecordPathRefusal(const std::string& module, int32_t op, const std::string& path,
                       std::size_t buffer);
// In the order each module and call was first refused.
std::vector<PathRefusal> PathRefusals();
void ClearPathRefusals();

// ---- Files kept from the modules ------------------------------------------------------

// The files a command reads and writes itself (render's input and output): a module's file
// name that resolves to one of them (links followed, hard links too, a file not there yet
// by its folder and name) is refused as a path too long is: the module gets an empty text,
// which names no file, so it neither reads nor writes it, and the clash is kept. The
// command then fails the run before its output takes any file's place. `role` names the
// file in the clash's text ("input", "output").
void KeepFromModules(const std::string& role, const std::string& path);
void ClearKeptFiles();  // the clashes too

// A module's own file dialogs (GetOpenFileNameA, GetSaveFileNameA) hand it a file the user
// chose, not one the host resolved: their answer is held against the kept files all the
// same, and one that names a kept file reaches the module as a cancel (the call returns 0).
// On Linux the dialog stand-ins ask the host (KeepFromModules sets their check); on
// Windows the host stands between each module and comdlg32.dll (Library::Load). These
// two values stand for the dialogs where a clash names the call.
constexpr int32_t kOpenDialogCall = -1;
constexpr int32_t kSaveDialogCall = -2;
// The name a module goes by, from its library's file: the file name without ".so" or
// ".dll", as Library::Name has it.
std::string ModuleNameOfLibrary(const std::string& file);

struct FileClash {
  std::string module;  // the library's name
  // AUDIO_HOST_RESOLVE_PIN_FILE, AUDIO_HOST_RESOLVE_FILE, kOpenDialogCall or kSaveDialogCall
  int32_t op = 0;
  std::string path;    // the full path the module asked for, or its dialog answered
  std::string role;    // of the kept file it names
  std::string kept;    // the kept file's name as the command was given it
  // One line that says which file the module was refused and why.
  std::string Text() const;
};
// True when `path`, resolved for `module`, names no kept file; else false, and the clash
// is kept (the first one counts).
bool MayUseFile(const std::string& module, int32_t op, const std::string& path);
bool AnyFileClash();
std::vector<FileClash> FileClashes();

// ---- Paths longer than the file calls take ------------------------------------------

// Full paths the module got whole that are longer than the ANSI file calls take on Windows
// (platform::kAnsiPathChars): the module cannot open or create the file on either build.
struct LongFilePath {
  std::string module;     // the library's name
  int32_t op = 0;         // AUDIO_HOST_RESOLVE_PIN_FILE or AUDIO_HOST_RESOLVE_FILE
  std::size_t count = 0;  // such paths since ClearLongFilePaths
  std::string path;       // the first one
  // One line that says the module's file path is longer than the file calls take.
  std::string Text() const;
};
// Keeps `path` when it is longer than the file calls take; nothing otherwise.
void NoteLongFilePath(const std::string& module, int32_t op, const std::string& path);
// In the order each module and call first had one.
std::vector<LongFilePath> LongFilePaths();
void ClearLongFilePaths();

// ---- Failed file calls of the modules ------------------------------------------------

// The calls that make and write a module's files (_lcreat, _lwrite, _lclose) report nothing
// to the module but their result, and a module may go on without the file (a take never
// made, a config left empty). While watched, the host sees each failure: on Linux through
// the stand-ins' observer, on Windows through the wrappers a library's imports of the three
// calls are pointed at (Library::WatchFileCalls). A failure is noted without a lock or an
// allocation, as it may come on the audio thread, in a fixed table of distinct failures
// (call, reason, file) with their counts; it is tied to the module by the full path the
// host handed that module for the file. A create of an empty name or of one longer than
// the file calls take is left out: the host already reports those paths.
constexpr int32_t kFileCreate = 0;
constexpr int32_t kFileWrite = 1;
constexpr int32_t kFileClose = 2;
// A failure's reason when the name exists as something other than a regular file or folder.
constexpr int kNotRegularFile = -1;

// From now on, failures are noted and the paths handed to modules kept. On Linux this
// installs the stand-ins' observer.
void WatchFileCalls();
bool WatchingFileCalls();
// `path` was handed to `module` for a file (only while watching).
void NoteModuleFile(const std::string& module, const std::string& path);
// One failed call: `error` is errno (on Windows translated from the system's code),
// kNotRegularFile, or 0 for a write that stopped short without one. Lock-free; any thread.
void NoteFileCallFailure(int32_t op, int error, const char* path);

struct FailedFileCall {
  std::string module;     // the library given the path; empty when none was
  int32_t op = 0;         // kFileCreate, kFileWrite or kFileClose
  std::string path;       // as the module named it; empty when the handle's name is unknown
  int error = 0;          // the first failure's reason
  std::size_t count = 0;  // failures of this call on this file by this module
  // One line that names the module, the file and the reason.
  std::string Text() const;
};
// One entry for each module, call and file, in the order each first failed; a last one
// with an empty module and path counts failures the table had no room to tell apart.
std::vector<FailedFileCall> FailedFileCalls();
// Forgets the failures and the paths handed out; only while no file call runs.
void ClearFailedFileCalls();

#ifdef _WIN32
// The host's pass-through for one of the three calls: the real call, and its failure noted.
void* WatchedFileCall(int32_t op);
#endif

// ---- GUI thread ----------------------------------------------------------------------

// One thread on which the GUI parts of attached instances run. Destroy it only after
// the instances attached to it.
class GuiThread {
 public:
  GuiThread();
  ~GuiThread();
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  // Runs `task` on the thread, after every task posted before it.
  void Post(std::function<void()> task);
  // Posts `task` and waits until it has run.
  void Run(std::function<void()> task);
  bool OnThread() const { return IsCurrentThread(thread_); }

 private:
  void Loop();

  Mutex lock_;
  CondVar wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  Thread thread_;
};

}  // namespace plughost

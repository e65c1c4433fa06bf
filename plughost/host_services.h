// Host services of the stand-in host that outlive one instance: the named shared tables,
// the folder against which file pins are resolved, and a GUI thread that several
// instances can share. Instance (plughost.h) answers the modules' calls with them.
//
// Shared tables (AUDIO_HOST_SHARED_TABLE)
//   call:   index   = size asked for, in 4-byte units (at least 1)
//           value   = address of an int32_t that receives 1 when the host has just
//                     created the table and 0 when it already existed; 0: not asked
//           pointer = the table's name, a NUL-terminated text
//           opt     = -1.0 (asks for a table kept for the host's lifetime; the stand-in
//                     keeps every table that long, whatever opt says)
//   result: the table's address, or 0 when there is none (no name, size 0, no memory,
//           or an existing table of that name smaller than the size asked for).
//   The same name gives the same block to every instance of every module for as long
//   as the host lives (DropSharedTables ends that life in tests). A new block is zero-
//   filled and comes from platform::Low32Alloc, so its address and the address of any
//   element fit in 32 bits, as the records that carry them require.
//
// File pins (AUDIO_HOST_RESOLVE_PIN_FILE)
//   call:   index = audio pin index of a text pin, value = length of the buffer,
//           pointer = the buffer that receives the full path.
//   The pin's text is resolved against the folder set with SetFileFolder (none set: the
//   current directory, "."): an absolute
//   text ("/x", "\\x" or "C:...") is taken as it is, any other text is appended to the
//   folder with '/'. An empty text resolves to the folder itself followed by '/', which
//   names no file. The path is cut to fit and always NUL-terminated within the length;
//   a length below 1 or a null buffer writes nothing. Result 0.
//
// Named files (AUDIO_HOST_RESOLVE_FILE)
//   call:   value = length of the buffer in wide characters (wchar_t), pointer = the
//           buffer, which holds the file's name ("config.txt") on entry, ended by '\0'
//           within the length; index = the name's address where it fits (32-bit
//           builds), not read here.
//   The name is resolved as a file pin's text is (above), with characters above 0xFF
//   taken as '?', and the path is written back into the buffer as wide characters, cut
//   to fit and always ended by '\0' within the length; a length below 1 or a null buffer
//   writes nothing. Result 0.
//
// Messages between the two parts of an instance
//   AUDIO_HOST_SEND_TO_GUI (index, value, pointer) reaches the GUI part's OnAudioMessage
//   as (value, index, pointer), and GUI_HOST_SEND_TO_AUDIO reaches the audio part's
//   OnGuiMessage likewise; the pointer-sized `value` carries addresses unchanged. Each
//   direction is a first-in first-out queue under a lock, so everything the sender wrote
//   before a send is visible to the receiver when the message arrives.
//   - To the GUI part: queued until Instance::PumpGui delivers them on the calling thread
//     (unit tests), or, for an instance attached to a GuiThread, delivered by that
//     thread. An instance without a GUI part, or whose GUI part was deleted, drops them.
//     Messages the audio part sent before it was deleted are still delivered.
//   - To the audio part: delivered on the audio thread at the start of every block,
//     after the block's inputs are filled and before its events, or by
//     Instance::PumpAudio; a sleeping part is woken (AUDIO_OP_WAKE) first. They are
//     dropped once the audio part is deleted.
//
// Deleting parts: the host deletes a part only between process calls. With a GuiThread,
// every GUI operation of an attached instance (start, messages, close) runs on that
// thread; Instance::CloseGui waits there for the close, so the audio thread is between
// process calls while the GUI part goes.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plughost {

// ---- Shared tables -------------------------------------------------------------------

// The host's answer to AUDIO_HOST_SHARED_TABLE (see above).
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
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace plughost

// Messages between the two parts of an instance, and the GUI thread that delivers them
// to GUI parts outside unit tests. Policies in host_services.h.
#include <atomic>
#include <string>
#include <utility>

#include "plughost/alloc_hook.h"
#include "plughost/host_services.h"
#include "plughost/plughost.h"

namespace plughost {

// ---- GuiThread -----------------------------------------------------------------------

GuiThread::GuiThread() : thread_([this] { Loop(); }) {}

// stop_ is set under lock_ so that Loop's wait predicate sees it. Loop returns only once tasks_ is
// empty, so join also waits for every task queued before destruction.
GuiThread::~GuiThread() {
  {
    std::lock_guard<Mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Tasks run one at a time in the order they were posted. The notify comes after the lock is
// released.
void GuiThread::Post(std::function<void()> task) {
  PauseCount pause;
  {
    std::lock_guard<Mutex> hold(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

// Blocks until the task has run on the GUI thread. On that thread the task runs directly, because
// the loop could never reach a posted task while it is blocked waiting for it. The caller's locals
// captured by reference stay alive because the caller does not return before done is set.
void GuiThread::Run(std::function<void()> task) {
  if (OnThread()) {
    task();
    return;
  }
  Mutex done_lock;
  CondVar done_signal;
  bool done = false;
  Post([&] {
    task();
    std::lock_guard<Mutex> hold(done_lock);
    done = true;
    done_signal.notify_all();
  });
  std::unique_lock<Mutex> wait(done_lock);
  done_signal.wait(wait, [&] { return done; });
}

// Each task runs outside lock_, so a task can Post further tasks without blocking on the lock.
void GuiThread::Loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<Mutex> wait(lock_);
      wake_.wait(wait, [this] { return stop_ || !tasks_.empty(); });
      // Tasks still queued at the end run too: they only find their GUI parts gone.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// ---- The two queues of one instance -------------------------------------------------

struct MessageQueues {
  struct Message {
    int32_t index;
    intptr_t value;
    void* pointer;
  };
  Mutex lock;
  std::deque<Message> to_gui, to_audio;
  // to_audio.size() as last changed under the lock: lets the block loop skip the lock
  // when nothing waits.
  std::atomic<std::size_t> audio_waiting{0};
  GuiHostRecord* gui = nullptr;  // where messages to the GUI part go; null: dropped
  // Cleared by DropAudioMessages; after that, QueueToAudio keeps nothing.
  bool audio_alive = true;
  // Set by AttachGuiThread. While it is null, messages to the GUI part wait in to_gui until
  // PumpGui or an attach delivers them.
  GuiThread* thread = nullptr;
};

// Posted delivery tasks capture this shared_ptr by value, so the queues outlive any pending task.
std::shared_ptr<MessageQueues> NewMessageQueues() { return std::make_shared<MessageQueues>(); }

namespace {

// On the GUI thread: the oldest message to the GUI part, if the part still lives.
void DeliverOneToGui(const std::shared_ptr<MessageQueues>& q) {
  // Each queued message gets one posted task, and each task pops one message. The gui pointer is
  // copied under the lock and the dispatch happens outside it, so the GUI part can queue messages
  // back. After CloseGuiMessages has cleared gui, pending tasks return without delivering.
  MessageQueues::Message m;
  GuiHostRecord* gui;
  {
    std::lock_guard<Mutex> hold(q->lock);
    if (!q->gui || q->to_gui.empty()) return;
    m = q->to_gui.front();
    q->to_gui.pop_front();
    gui = q->gui;
  }
  gui->dispatch_entry(gui, GUI_OP_AUDIO_MESSAGE, m.index, m.value, m.pointer, 0.0f);
}

// The whole path and its terminator; or, where they do not fit the `length` characters of
// the buffer, only the terminator, and false: a path cut short names another file.
template <class Char>
bool WriteWholePath(const std::string& path, Char* out, intptr_t length) {
  // The terminator needs one more slot: "a.wav" (5 characters) is refused with length 5 and
  // written with length 6. Callers only pass a length of at least 1, so out[0] exists.
  if (path.size() >= static_cast<std::size_t>(length)) {
    out[0] = Char{};
    return false;
  }
  // Going through unsigned char maps bytes 0x80 to 0xFF to the same code points, instead of to
  // sign-extended negative values.
  for (std::size_t i = 0; i < path.size(); ++i) out[i] = static_cast<Char>(static_cast<unsigned char>(path[i]));
  out[path.size()] = Char{};
  return true;
}

}  // namespace

// Until this runs, queueing and delivery to the GUI part both drop their messages.
void Instance::BindMessageQueues() {
  std::lock_guard<Mutex> hold(messages_->lock);
  messages_->gui = gui_;
}

// Returns 0 in every case. The delivery task is posted after the lock is released. Without a
// thread, the message waits for PumpGui or AttachGuiThread.
intptr_t Instance::QueueToGui(int32_t index, intptr_t value, void* pointer) {
  PauseCount pause;
  const std::shared_ptr<MessageQueues> q = messages_;
  GuiThread* thread;
  {
    std::lock_guard<Mutex> hold(q->lock);
    if (!q->gui) return 0;
    q->to_gui.push_back({index, value, pointer});
    thread = q->thread;
  }
  if (thread) thread->Post([q] { DeliverOneToGui(q); });
  return 0;
}

intptr_t Instance::QueueToAudio(int32_t index, intptr_t value, void* pointer) {
  PauseCount pause;
  std::lock_guard<Mutex> hold(messages_->lock);
  if (messages_->audio_alive) messages_->to_audio.push_back({index, value, pointer});
  // The count is stored even when the message was dropped. The release store pairs with
  // PumpAudio's acquire load.
  messages_->audio_waiting.store(messages_->to_audio.size(), std::memory_order_release);
  return 0;
}

// Without a thread, delivers on the caller's thread in queue order until the queue empties or the
// GUI part is unbound, and returns how many were delivered.
int Instance::PumpGui() {
  if (gui_thread_) {
    // Everything queued so far has been handled when this returns.
    gui_thread_->Run([] {});
    return 0;
  }
  int delivered = 0;
  for (;;) {
    MessageQueues::Message m;
    {
      std::lock_guard<Mutex> hold(messages_->lock);
      if (!messages_->gui || messages_->to_gui.empty()) break;
      m = messages_->to_gui.front();
      messages_->to_gui.pop_front();
    }
    DispatchGui(GUI_OP_AUDIO_MESSAGE, m.index, m.value, m.pointer);
    ++delivered;
  }
  return delivered;
}

int Instance::PumpAudio() {
  int delivered = 0;
  // The atomic count lets a block skip the lock when nothing waits. Emptiness is checked again
  // under the lock, because DropAudioMessages may clear the queue in between.
  while (audio_ && messages_->audio_waiting.load(std::memory_order_acquire) > 0) {
    MessageQueues::Message m;
    {
      std::lock_guard<Mutex> hold(messages_->lock);
      if (messages_->to_audio.empty()) break;
      m = messages_->to_audio.front();
      messages_->to_audio.pop_front();
      messages_->audio_waiting.store(messages_->to_audio.size(), std::memory_order_release);
    }
    // A sleeping audio part gets WAKE once, before the first message it receives.
    if (asleep_) {
      asleep_ = false;
      DispatchAudio(AUDIO_OP_WAKE);
    }
    DispatchAudio(AUDIO_OP_GUI_MESSAGE, m.index, m.value, m.pointer);
    ++delivered;
  }
  return delivered;
}

std::size_t Instance::QueuedToGui() const {
  std::lock_guard<Mutex> hold(messages_->lock);
  return messages_->to_gui.size();
}

std::size_t Instance::QueuedToAudio() const {
  std::lock_guard<Mutex> hold(messages_->lock);
  return messages_->to_audio.size();
}

// A second attach, or a null thread, is ignored. The thread is stored and the waiting messages
// counted under one lock, so each waiting message gets exactly one task here and every later
// message posts its own.
void Instance::AttachGuiThread(GuiThread* thread) {
  if (gui_thread_ || !thread) return;
  gui_thread_ = thread;
  const std::shared_ptr<MessageQueues> q = messages_;
  std::size_t waiting;
  {
    std::lock_guard<Mutex> hold(q->lock);
    q->thread = thread;
    waiting = q->to_gui.size();
  }
  for (std::size_t i = 0; i < waiting; ++i) thread->Post([q] { DeliverOneToGui(q); });
}

void Instance::DropAudioMessages() {
  std::lock_guard<Mutex> hold(messages_->lock);
  messages_->audio_alive = false;
  messages_->to_audio.clear();
  messages_->audio_waiting.store(0, std::memory_order_release);
}

// Returns false without a thread so the caller can start the GUI part another way. Run returns
// only after GUI_OP_START has been handled.
bool Instance::StartGuiOnThread() {
  if (!gui_thread_) return false;
  GuiHostRecord* gui = gui_;
  if (gui) gui_thread_->Run([gui] { gui->dispatch_entry(gui, GUI_OP_START, 0, 0, nullptr, 0.0f); });
  return true;
}

// The GUI part is unbound and its queue cleared first, so delivery tasks still pending return
// without dispatching. Because tasks run in posting order, CLOSE comes after those tasks. gui_ is
// cleared only when a thread is attached.
bool Instance::CloseGuiMessages() {
  {
    std::lock_guard<Mutex> hold(messages_->lock);
    messages_->gui = nullptr;
    messages_->to_gui.clear();
  }
  if (!gui_thread_) return false;
  GuiHostRecord* gui = gui_;
  gui_ = nullptr;
  if (gui) gui_thread_->Run([gui] { gui->dispatch_entry(gui, GUI_OP_CLOSE, 0, 0, nullptr, 0.0f); });
  return true;
}

intptr_t Instance::OnGuiHostCallOnThread(int32_t op, int32_t index, intptr_t value, void* pointer,
                                         float) {
  // The audio thread owns the rest of the instance's bookkeeping: only messages here.
  if (op == GUI_HOST_SEND_TO_AUDIO) return QueueToAudio(index, value, pointer);
  // String literals have static storage, so the returned pointers remain valid after return.
  if (op == GUI_HOST_GET_PIN_TEXT) return reinterpret_cast<intptr_t>("");
  if (op == GUI_HOST_GET_PIN_ITEM_LIST) return reinterpret_cast<intptr_t>(L"");
  return 0;
}

bool Instance::ServeAudioCall(HostCall& call, int32_t op, int32_t index, intptr_t value,
                              void* pointer, float opt, intptr_t* result) {
  *result = 0;
  switch (op) {
    case AUDIO_HOST_SHARED_TABLE: {
      PauseCount pause;
      const char* name = static_cast<const char*>(pointer);
      if (name) call.text = name;
      bool created = false;
      void* table = SharedTable(name, index, &created);
      // A nonzero value is taken as the address of an int32_t that receives 1 when the table was
      // newly created, 0 otherwise.
      if (value != 0) *reinterpret_cast<int32_t*>(value) = created ? 1 : 0;
      *result = reinterpret_cast<intptr_t>(table);
      return true;
    }
    case AUDIO_HOST_RESOLVE_PIN_FILE: {
      if (!pointer || value < 1) return true;
      PauseCount pause;
      std::string text;
      // When several string rows match the index, the last one that has text wins; with none, the
      // text is empty.
      for (const PinRow& r : rows_)
        if (r.audio_index == index && r.data_type == DT_STRING) {
          auto it = texts_.find(r.row);
          if (it != texts_.end()) text = it->second;
        }
      std::string path = ResolveFileText(text);
      if (!MayUseFile(lib_->Name(), op, path)) path.clear();
      call.text = path;
      if (!WriteWholePath(path, static_cast<char*>(pointer), value)) {
        RecordPathRefusal(lib_->Name(), op, path, static_cast<std::size_t>(value));
      } else {
        NoteLongFilePath(lib_->Name(), op, path);
        NoteModuleFile(lib_->Name(), path);
      }
      return true;
    }
    case AUDIO_HOST_RESOLVE_FILE: {
      // Wide characters in and out: the name the buffer holds, then its full path.
      if (!pointer || value < 1) return true;
      PauseCount pause;
      wchar_t* buffer = static_cast<wchar_t*>(pointer);
      std::string name;
      // Reads up to value characters or up to the terminator. Characters up to 0xFF keep their
      // byte, and any above become '?', so 0x263A gives '?'.
      for (intptr_t i = 0; i < value && buffer[i] != L'\0'; ++i)
        name += static_cast<uint32_t>(buffer[i]) <= 0xFF ? static_cast<char>(buffer[i]) : '?';
      std::string path = ResolveFileText(name);
      if (!MayUseFile(lib_->Name(), op, path)) path.clear();
      call.text = path;
      if (!WriteWholePath(path, buffer, value)) {
        RecordPathRefusal(lib_->Name(), op, path, static_cast<std::size_t>(value));
      } else {
        NoteLongFilePath(lib_->Name(), op, path);
        NoteModuleFile(lib_->Name(), path);
      }
      return true;
    }
    case AUDIO_HOST_SEND_TO_GUI:
      *result = QueueToGui(index, value, pointer);
      return true;
    // false tells the caller this op is not served here.
    default:
      return false;
  }
}

}  // namespace plughost

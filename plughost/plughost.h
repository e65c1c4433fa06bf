// The stand-in host: loads a module library with dlopen and plays the host's part for
// any number of instances of it. Shared by the tests and the `plughost` command line.
//
// Host policy (where the contract in host/ leaves it open), all switchable per instance:
// - At open every input's starting value is delivered as an event at clock 0, in pin
//   order, with state PS_ONE_CHANGE (Options::initial_events).
// - After AUDIO_HOST_SLEEP the host stops calling the process function; before the
//   next event it sends AUDIO_OP_WAKE (Options::stop_after_sleep). A sleeping module's
//   outputs hold the last value they produced.
// - Events reach the module one at a time, exactly at their sample: the bound member
//   (or the static stream buffer from that sample on) is written first, the run of
//   samples before the event has been processed, and the clock stands at the event.
// - Stream inputs own one persistent buffer each, outputs another; input and output
//   share one only when a test asks (ShareBuffer).
// - GUI pins live in the host: a per-instance store of int, float and text values.
//   Every write is reported back to the GUI part's OnGuiPinChanged before the write
//   returns (Options::report_unchanged_gui_writes decides whether a write that leaves
//   the value as it was is reported too); initial values are reported at start only
//   when Options::report_gui_initial_values is on.
// - Shared tables, file pins resolved against a folder, the message queues between the
//   two parts, the GUI thread and when parts are deleted: host_services.h.
// - Text pins are never null: a text input without a value holds an empty text.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/records.h"
#include "plughost/host_services.h"

namespace plughost {

struct MessageQueues;
std::shared_ptr<MessageQueues> NewMessageQueues();

// The folder of the build's module libraries (PLUGHOST_MODULE_DIR overrides it).
std::string ModuleDir();
#ifdef _WIN32
// The folder of the running executable; without PLUGHOST_MODULE_DIR the modules are found
// in its sibling "modules" (build/bin/plughost.exe, build/modules).
std::string ExecutableFolder();
#endif
// Deliverable names found in ModuleDir(), sorted.
std::vector<std::string> ListModules();

class Library {
 public:
  // NAME (a deliverable in ModuleDir()) or a path to a library. Null with a message
  // in `error` when it cannot be loaded or lacks an export. On Windows the loaded image's
  // file dialog imports are pointed at the host, which holds their answers against the
  // files it keeps from the modules (host_services.h).
  static std::shared_ptr<Library> Load(const std::string& name_or_path, std::string* error);
  ~Library();

  int32_t GetModuleProperties(int32_t index, ModuleInfo* info) const;
  void* MakeModule(int32_t index, int32_t kind, HostCallback host, intptr_t cookie) const;
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }

  // For the validator, whose events press a module's shell buttons thousands of times:
  // the library's ShellExecuteA is answered by the host as the Linux stand-in answers it
  // (success, nothing run), instead of starting a program each time. On Windows the
  // loaded image's import slots for shell32.dll's ShellExecuteA are pointed at the
  // host's answer (the file on disk is untouched, and other libraries keep the real
  // shell); on Linux the stand-in already answers so, and nothing changes. False when a
  // slot could not be changed.
  bool AnswerShellInHost();
  // For render, which reports a module's file that could not be made or written: on
  // Windows the loaded image's imports of _lcreat, _lwrite and _lclose (kernel32.dll) are
  // pointed at the host's pass-through wrappers (WatchedFileCall), which call the real
  // function and note its failure. On Linux the stand-ins report to the host already, and
  // nothing changes. False when a slot could not be changed.
  bool WatchFileCalls();

 private:
  Library() = default;
  void* handle_ = nullptr;
  std::string path_, name_;
  int32_t (*get_properties_)(int32_t, ModuleInfo*) = nullptr;
  void* (*make_module_)(int32_t, int32_t, HostCallback, intptr_t) = nullptr;
};

// Module identity as getModuleProperties(0) wrote it into a sentinel-filled record.
struct Identity {
  int32_t result = 0;
  std::string name, id, about;
  bool wrote_name = false, wrote_id = false, wrote_about = false;
  bool wrote_module_flags = false, wrote_extra_flags = false, wrote_kit_version = false;
  int32_t module_flags = 0, extra_flags = 0, kit_version = 0;
};
// The sentinel every field of the record holds before the call.
constexpr int32_t kSentinelWord = 0x5A5A5A5A;
Identity ReadIdentity(const Library& lib, int32_t index = 0);

struct PinRow {
  int row = 0;
  int audio_index = -1;  // -1: a GUI row
  int32_t direction = DR_IN;
  int32_t data_type = 0;
  int32_t flags = 0;
  std::string name;
  bool has_default = false, has_detail = false;
  std::string default_text, detail;
  void* bound = nullptr;
  bool is_gui() const { return audio_index < 0; }
};

// One item of a choice list ("OFF=0,ON=1", bare names count from their position).
struct ChoiceItem {
  std::string name;
  int value;
};
std::vector<ChoiceItem> ParseChoiceList(const std::string& detail);
// "range: lo,hi" or "range lo,hi" -> true with the bounds.
bool ParseRange(const std::string& detail, int* lo, int* hi);
// A decimal number filling the whole text (spaces and tabs around it allowed); "nan",
// "inf" and numbers beyond the double range parse, as strtod reads them.
bool ParseNumberText(const std::string& text, double* out);
// The bounds of a stream's or float's detail text, high and low twice ("10,0,10,0"),
// lowest first. False when the text is no such list.
bool ParseNumberBounds(const std::string& detail, double* lo, double* hi);
// The stored value a default or user text gives for a row: streams take volts (÷ 10),
// floats the number, choices the value or an item's name. False when it does not parse.
bool ParsePinValue(const PinRow& row, const std::string& text, double* stored);

struct HostCall {
  bool gui = false;  // made by the GUI part
  int32_t op = 0;
  int32_t index = 0;
  intptr_t value = 0;
  intptr_t pointer = 0;
  float opt = 0.0f;
  int64_t clock = 0;        // the host's sample clock at the call
  double bound_value = 0;   // AUDIO_HOST_SET_PIN_STATE: the pin's value at that moment
  std::string text;         // texts a call carries (pin texts)
};

// One report of a GUI pin change to the GUI part (GUI_OP_PIN_CHANGED), as made by a
// write (the patch's or the GUI part's own) or at start.
struct GuiReport {
  int row = 0;
  bool changed = false;           // the write changed the stored value
  std::size_t calls_before = 0;   // Calls().size() when the report was made
  std::size_t calls_after = 0;    // Calls().size() when the GUI part returned from it
};

// What the host keeps of the stream pins' blocks for Captured.
enum class CaptureMode {
  kNone,     // nothing: a caller that takes each block with ReadBlock as it comes
  kOutputs,  // every output stream
  kAll,      // every output and input stream
};

struct Options {
  CaptureMode capture = CaptureMode::kOutputs;
  // Every host call the parts make is kept in Calls(); off, none is (a long run keeps
  // nothing per block).
  bool record_calls = true;
  bool initial_events = true;
  int32_t initial_event_state = PS_ONE_CHANGE;
  bool stop_after_sleep = true;
  bool poison_storage = true;  // fill new parts' storage with a pattern
  bool make_gui_part = true;   // when the module has one
  bool report_gui_initial_values = false;
  bool report_unchanged_gui_writes = true;
  int misalign_floats = 0;     // offset every buffer by this many floats (alignment tests)
  // Messages from the GUI part reach the audio part at the start of every block; off,
  // they wait for PumpAudio (a host whose delivery comes later than a block start).
  bool gui_messages_each_block = true;
  // Called just before (before = true) and just after every call into a module part, with
  // the kind of call (ModuleCall) and the dispatch operation (for event calls the audio pin
  // of the first event, for process calls 0). Validation sweeps hang their checks here; the
  // host's own work is never inside.
  std::function<void(bool before, int kind, int32_t op)> module_call_hook;
  // Called after every AUDIO_HOST_SET_PIN_STATE is recorded, with the table row of the pin
  // and the recorded call (wires between instances hang here: plughost/patch.h).
  std::function<void(int row, const HostCall& call)> pin_state_hook;
};

// The kinds of call module_call_hook reports.
enum ModuleCall { kCallAudioDispatch = 0, kCallProcess = 1, kCallEvents = 2, kCallGuiDispatch = 3 };

class Instance {
 public:
  explicit Instance(std::shared_ptr<Library> lib, Options options = {});
  ~Instance();  // closes the parts that are still alive
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return audio_ != nullptr; }
  bool has_gui() const { return gui_ != nullptr; }
  Library& library() { return *lib_; }
  Options& options() { return options_; }

  // Pin table as read through AUDIO_OP_DESCRIBE_PIN after the part was made.
  const std::vector<PinRow>& Rows() const { return rows_; }
  // Row of the pin with this name (and direction, when given); -1 when there is none.
  int FindRow(const std::string& name, int direction = -1) const;
  int AudioPinOfRow(int row) const { return rows_.at(row).audio_index; }

  // Set-up before Open.
  void SetSampleRate(float rate);
  void SetBlockSize(int32_t size);  // after Open too: sends AUDIO_OP_SET_BLOCK_SIZE
  float SampleRate() const { return sample_rate_; }
  int32_t BlockSize() const { return block_size_; }
  void ShareBuffer(int in_row, int out_row);  // before Open

  // Writes starting values, sends AUDIO_OP_OPEN and (policy) the initial events.
  void Open();
  // AUDIO_OP_CLOSE, then GUI_OP_CLOSE when a GUI part lives.
  void Close();
  void CloseAudio();
  void CloseGui();
  bool opened() const { return opened_; }

  // Input changes, delivered as events at sample clock `clock` (-1: the current clock).
  // Values are stored values: a stream's buffer value (1.0 is 10 V), a float, a choice.
  void Set(int row, double value, int64_t clock = -1, int32_t state = PS_ONE_CHANGE);
  void SetText(int row, const std::string& text, int64_t clock = -1);
  // A streaming input: the buffer takes source(clock) at every sample from `clock` on.
  void Stream(int row, std::function<float(int64_t)> source, int64_t clock = -1,
              int32_t state = PS_STREAMING);
  // The same fed a run at a time: fill(clock, out, count) writes the samples of clocks
  // clock … clock + count - 1 into out.
  using BlockSource = std::function<void(int64_t clock, float* out, int count)>;
  void StreamBlocks(int row, BlockSource fill, int64_t clock = -1, int32_t state = PS_STREAMING);
  // Sends an event with this state without changing the value.
  void SendPinState(int row, int32_t state, int64_t clock = -1);

  // Runs whole blocks (or the given number of samples, block by block).
  void RunBlocks(int blocks);
  void RunSamples(int64_t samples);
  int64_t Clock() const { return clock_; }
  int64_t BlockStart() const { return block_start_; }
  bool asleep() const { return asleep_; }

  // The live buffer of a stream row (the module's current pointer), and all samples an
  // output (or, with CaptureMode::kAll, input) row held over the runs so far.
  float* Buffer(int row);
  const std::vector<float>& Captured(int row);
  void ClearCaptures();
  // The last block of a stream row as the patch saw it (a sleeping output holds the last
  // value it produced) into out[0 … BlockSize() - 1].
  void ReadBlock(int row, float* out) const;

  // The bound member's current value (choice, float, flag), for checks.
  double BoundValue(int row) const;

  // Every host call made by the parts, in order.
  std::vector<HostCall>& Calls() { return calls_; }
  std::vector<HostCall> CallsOf(int32_t op, bool gui = false) const;
  int CountCalls(int32_t op, bool gui = false) const;
  void ClearCalls() {
    calls_.clear();
    gui_reports_.clear();
  }

  // Raw access to the parts.
  AudioHostRecord* audio_record() { return audio_; }
  GuiHostRecord* gui_record() { return gui_; }
  intptr_t DispatchAudio(int32_t op, int32_t index = 0, intptr_t value = 0,
                         void* pointer = nullptr, float opt = 0.0f);
  intptr_t DispatchGui(int32_t op, int32_t index = 0, intptr_t value = 0,
                       void* pointer = nullptr, float opt = 0.0f);
  // A chain of events delivered in one event-entry call at the current clock.
  void DeliverEvents(HostEvent* chain);

  // GUI side.
  void StartGui();  // GUI_OP_START (and the initial reports, by policy)
  int32_t GuiPinInt(int row) const;
  float GuiPinFloat(int row) const;
  std::string GuiPinText(int row) const;
  // Writes a GUI pin as the patch would, reporting it to the GUI part.
  void WriteGuiPinInt(int row, int32_t value);
  void WriteGuiPinFloat(int row, float value);
  void WriteGuiPinText(int row, const std::string& text);
  // Every report made to the GUI part, in order (cleared with the calls).
  const std::vector<GuiReport>& GuiReports() const { return gui_reports_; }

  // Driving the GUI part as the host's panel would (gui_driving.cpp). The panel is the
  // size the part asked for with GUI_HOST_SET_DEFAULT_SIZE until SetPanelSize; points are
  // in the control's own coordinates, flags GUI_KEY_SHIFT / GUI_KEY_CONTROL.
  void SetPanelSize(int width, int height);
  GuiPanelInfo Panel() const { return panel_; }
  // The size the part asked for (0 x 0 until it asks).
  bool HasDefaultSize() const { return has_default_size_; }
  GuiPoint DefaultSize() const { return default_size_; }
  void PointerDown(int x, int y, int32_t flags = 0);
  void PointerMove(int x, int y, int32_t flags = 0);
  void PointerUp(int x, int y, int32_t flags = 0);
  // GUI_OP_PAINT into the device context (null allowed) with the current panel.
  void Paint(void* deviceContext);
  // Whether the part has switched the host's idle calls on; what it answers captured.
  bool IdleCallsOn() const { return idle_calls_; }
  bool PointerCaptured() const { return pointer_captured_; }
  // One idle tick (GUI_OP_IDLE) when idle calls are on; false when they are off.
  bool IdleTick();
  // `ticks` idle ticks, the settable clock() moved on by `step_ms` before each one
  // (platform/test_time.h); the number delivered.
  int RunIdle(int ticks, long step_ms);
  // GUI_HOST_REDRAW requests since the part was made or the count was reset.
  int RedrawRequests() const { return redraw_requests_; }
  void ResetRedrawRequests() { redraw_requests_ = 0; }
  // What the host tells the GUI part about its pins' item lists and its windows
  // (gui_windows.cpp).
  // The item list GUI_HOST_GET_PIN_ITEM_LIST answers for a row: the one set here, else the
  // row's detail text; wide text, as the host hands it over. Setting one reports nothing.
  void SetGuiPinItemList(int row, const std::wstring& list);
  void ClearGuiPinItemList(int row);
  std::wstring GuiPinItemList(int row) const;
  // The window chain: GUI_HOST_GET_PARENT_HANDLE answers a handle's parent (0 when none is
  // set) and GUI_HOST_GET_NATIVE_WINDOW its native window (0, none, unless set).
  void SetParentHandle(intptr_t handle, intptr_t parent);
  void SetNativeWindow(intptr_t handle, intptr_t window);
  void ClearWindows();
  // GUI_HOST_POINT_TO_SCREEN adds this offset to the point, whatever the handle.
  void SetScreenOffset(int dx, int dy);

  // Host answers a later feature may give: the instance handle.
  intptr_t InstanceHandle() const { return instance_handle_; }
  void SetInstanceHandle(intptr_t handle) { instance_handle_ = handle; }

  // Messages between the parts (host_services.h). PumpGui delivers the messages queued
  // for the GUI part on this thread (with a GuiThread attached: waits until that thread
  // has handled everything queued so far); PumpAudio delivers those for the audio part
  // now instead of at the next block. Both return the number delivered.
  int PumpGui();
  int PumpAudio();
  std::size_t QueuedToGui() const;
  std::size_t QueuedToAudio() const;
  // From now on the GUI part runs on `thread` (start, messages, close). While attached,
  // the GUI part's host calls other than GUI_HOST_SEND_TO_AUDIO are answered with 0 and
  // not recorded, and the test touches no GUI pin.
  void AttachGuiThread(GuiThread* thread);

  // Internal: the host callbacks.
  intptr_t OnAudioHostCall(int32_t op, int32_t index, intptr_t value, void* pointer, float opt);
  intptr_t OnGuiHostCall(int32_t op, int32_t index, intptr_t value, void* pointer, float opt);

 private:
  struct HeldRun {
    int from, to;
    float value;
  };
  struct StreamPin {
    std::vector<float> storage;
    float* data = nullptr;
    bool streaming = false;
    bool output = false;
    bool refill = false;  // an input whose buffer an output shares: refilled every block
    int stale = 0;        // a static input's leading samples that do not hold `value` yet
    float value = 0.0f;
    BlockSource source;
    std::vector<float> captured;
    float held = 0.0f;  // an output's last produced value
    std::vector<HeldRun> held_runs;  // runs of the current block it slept through
  };
  struct PendingEvent {
    int64_t clock;
    uint64_t order;
    int row;
    enum Kind { kValue, kText, kStream, kState } kind;
    double value;
    std::string text;
    BlockSource source;
    int32_t state;
  };
  struct GuiPin {
    int32_t i = 0;
    float f = 0.0f;
    std::string text;
  };

  void ReadRows();
  void AllocateBuffers();
  void WriteStartValues();
  void FillStatic(StreamPin& s, int from, int to);
  void FillStream(StreamPin& s, int from, int to);
  void Deliver(const PendingEvent& e);
  void Enqueue(PendingEvent&& e);
  void AppendCapture(StreamPin& s);
  void ProcessRun(int from, int to);
  void ReportGuiPin(int row, bool changed);
  HostCall& Record(bool gui, int32_t op, int32_t index, intptr_t value, void* pointer, float opt);
  // Host services (messages.cpp).
  void BindMessageQueues();
  intptr_t QueueToGui(int32_t index, intptr_t value, void* pointer);
  intptr_t QueueToAudio(int32_t index, intptr_t value, void* pointer);
  void DropAudioMessages();
  bool StartGuiOnThread();
  bool CloseGuiMessages();
  intptr_t OnGuiHostCallOnThread(int32_t op, int32_t index, intptr_t value, void* pointer, float opt);
  bool ServeAudioCall(HostCall& call, int32_t op, int32_t index, intptr_t value, void* pointer,
                      float opt, intptr_t* result);

  std::shared_ptr<Library> lib_;
  Options options_;
  AudioHostRecord* audio_ = nullptr;
  GuiHostRecord* gui_ = nullptr;
  std::vector<PinRow> rows_;
  std::map<int, StreamPin> streams_;  // by row
  std::map<int, std::string> texts_;  // DT_STRING members' storage, by row
  std::map<int, GuiPin> gui_pins_;    // by row
  std::map<int, int> shared_;         // out row -> in row
  // Per-block walks, without the map: the stream pins by direction.
  std::vector<StreamPin*> inputs_, outputs_;
  // Events in delivery order (clock, then the order they were added); the ones before
  // `next_pending_` have been delivered.
  std::vector<PendingEvent> pending_;
  std::size_t next_pending_ = 0;
  uint64_t order_ = 0;
  std::vector<HostCall> calls_;
  HostCall unrecorded_call_;  // the call being served when calls are not recorded
  std::vector<GuiReport> gui_reports_;
  float sample_rate_ = 44100.0f;
  int32_t block_size_ = 1024;
  int capacity_ = 0;
  int64_t clock_ = 0;
  int64_t block_start_ = 0;
  bool opened_ = false;
  bool asleep_ = false;
  bool sleep_requested_ = false;
  bool in_process_ = false;
  intptr_t instance_handle_ = 0;
  // GUI driving state (gui_driving.cpp).
  GuiPanelInfo panel_{0, 0, nullptr};
  bool panel_set_ = false;
  bool has_default_size_ = false;
  GuiPoint default_size_{0, 0};
  bool idle_calls_ = false;
  bool pointer_captured_ = false;
  int redraw_requests_ = 0;
  bool ServeGuiDriving(int32_t op, int32_t index, intptr_t value, intptr_t* result);
  void DispatchPointer(int32_t op, int x, int y, int32_t flags);
  // Item lists and windows (gui_windows.cpp).
  bool ServeGuiWindows(int32_t op, int32_t index, intptr_t value, void* pointer,
                       intptr_t* result);
  std::map<int, std::wstring> item_lists_;     // set by a test, by row
  std::map<int, std::wstring> detail_lists_;  // widened detail texts, by row
  std::map<intptr_t, intptr_t> parents_, native_windows_;
  GuiPoint screen_offset_{0, 0};
  std::shared_ptr<MessageQueues> messages_ = NewMessageQueues();
  GuiThread* gui_thread_ = nullptr;
};

// The poisoning pattern new module storage is filled with (when the option is on).
constexpr unsigned char kPoisonByte = 0xA5;

}  // namespace plughost

/*
 * Hosts one module as an audio part and an optional GUI part, both made through the library's
 * factory with this Instance's address as the cookie, so the static callbacks route the module's
 * host calls back to member handlers. The constructor learns the pin rows by asking the audio part
 * to describe rows until it refuses. Open then allocates sample buffers, writes start values into
 * the module's bound variables and opens it. RunBlocks advances a sample clock block by block: it
 * fills the input buffers, splits each block at the clocks of queued events, calls the module's
 * process entry for each run and delivers the events between runs. Host calls are answered from
 * the rows, buffers and GUI pin values, and are kept in calls_ when record_calls is set.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"

namespace plughost {
namespace {

// The cookie is the Instance address given to MakeModule in the constructor; this turns it back
// into the Instance.
Instance* FromCookie(intptr_t cookie) { return reinterpret_cast<Instance*>(cookie); }

intptr_t AudioHostCallback(void* record, int32_t op, int32_t index, intptr_t value, void* pointer,
                           float opt) {
  // A null record returns 0 without touching any instance.
  if (!record) return 0;
  auto* r = static_cast<AudioHostRecord*>(record);
  return FromCookie(r->hostCookie)->OnAudioHostCall(op, index, value, pointer, opt);
}

intptr_t GuiHostCallback(void* record, int32_t op, int32_t index, intptr_t value, void* pointer,
                         float opt) {
  if (!record) return 0;
  auto* r = static_cast<GuiHostRecord*>(record);
  return FromCookie(r->hostCookie)->OnGuiHostCall(op, index, value, pointer, opt);
}

// Each constructor takes the current value and advances it by 0x10, so instances in one process
// get distinct handles; the atomic keeps concurrent constructions from sharing one.
std::atomic<intptr_t> g_next_handle{0x1000};

// Only DT_FSAMPLE rows get sample buffers and take part in block filling.
bool IsStream(const PinRow& r) { return r.data_type == DT_FSAMPLE; }

}  // namespace

Instance::Instance(std::shared_ptr<Library> lib, Options options)
    : lib_(std::move(lib)), options_(options) {
  instance_handle_ = g_next_handle.fetch_add(0x10);
  const intptr_t cookie = reinterpret_cast<intptr_t>(this);
  // Both parts are made the same way; under poison_storage the factory call runs inside a
  // PoisonScope.
  auto make = [&](int32_t kind, HostCallback cb) -> void* {
    if (options_.poison_storage) {
      PoisonScope scope;
      return lib_->MakeModule(0, kind, cb, cookie);
    }
    return lib_->MakeModule(0, kind, cb, cookie);
  };
  // Kind 1 is the audio part and kind 2 the GUI part, both at module index 0.
  audio_ = static_cast<AudioHostRecord*>(make(1, &AudioHostCallback));
  if (options_.make_gui_part) gui_ = static_cast<GuiHostRecord*>(make(2, &GuiHostCallback));
  BindMessageQueues();
  // Without an audio part rows_ stays empty, so no GUI pins are seeded either.
  if (audio_) ReadRows();
  for (const PinRow& r : rows_) {
    if (!r.is_gui()) continue;
    GuiPin g;
    double v = 0;
    if (r.has_default) {
      if (r.data_type == DT_STRING) g.text = r.default_text;
      else if (ParsePinValue(r, r.default_text, &v)) {
        g.i = static_cast<int32_t>(v);
        g.f = static_cast<float>(r.data_type == DT_FSAMPLE ? v : v);
      }
    }
    // Every GUI row gets an entry, even without a default, so the at() lookups in GuiPinInt and
    // the others succeed for GUI rows.
    gui_pins_[r.row] = g;
  }
}

Instance::~Instance() { Close(); }

void Instance::ReadRows() {
  rows_.clear();
  int audio_index = 0;
  for (int row = 0; row < 4096; ++row) {
    PinProperties props;
    // Before each call the whole struct is filled with a fixed byte pattern, so a field the module
    // leaves unwritten holds that pattern and not the previous row's answer.
    std::memset(&props, 0x5A, sizeof props);
    // The first row the module answers with 0 ends the table; at most 4096 rows are read.
    if (!DispatchAudio(AUDIO_OP_DESCRIBE_PIN, row, 0, &props)) break;
    PinRow r;
    r.row = row;
    r.direction = props.direction;
    r.data_type = props.data_type;
    r.flags = props.flags;
    r.name = props.pin_name ? props.pin_name : "";
    r.has_default = props.default_text != nullptr;
    r.has_detail = props.type_detail != nullptr;
    if (r.has_default) r.default_text = props.default_text;
    if (r.has_detail) r.detail = props.type_detail;
    r.bound = props.bound_variable;
    // Only rows without IO_UI_COMMUNICATION are numbered. Rows normal, UI, normal get 0, -1, 1.
    // The module names pins by this number in events and host calls.
    r.audio_index = (props.flags & IO_UI_COMMUNICATION) ? -1 : audio_index++;
    rows_.push_back(r);
  }
}

int Instance::FindRow(const std::string& name, int direction) const {
  for (const PinRow& r : rows_)
    if (r.name == name && (direction < 0 || r.direction == direction)) return r.row;
  return -1;
}

intptr_t Instance::DispatchAudio(int32_t op, int32_t index, intptr_t value, void* pointer,
                                 float opt) {
  if (!audio_) return 0;
  AudioHostRecord* r = audio_;
  // audio_ is cleared before the close call is made. Dispatches, event deliveries and process runs
  // reached from inside the close, or after it, then find no audio part and do nothing.
  if (op == AUDIO_OP_CLOSE) audio_ = nullptr;
  if (options_.module_call_hook) options_.module_call_hook(true, kCallAudioDispatch, op);
  const intptr_t result = r->dispatch_entry(r, op, index, value, pointer, opt);
  if (options_.module_call_hook) options_.module_call_hook(false, kCallAudioDispatch, op);
  return result;
}

intptr_t Instance::DispatchGui(int32_t op, int32_t index, intptr_t value, void* pointer,
                               float opt) {
  if (!gui_) return 0;
  GuiHostRecord* r = gui_;
  // As on the audio side, GUI dispatches made during or after the close do nothing.
  if (op == GUI_OP_CLOSE) gui_ = nullptr;
  if (options_.module_call_hook) options_.module_call_hook(true, kCallGuiDispatch, op);
  const intptr_t result = r->dispatch_entry(r, op, index, value, pointer, opt);
  if (options_.module_call_hook) options_.module_call_hook(false, kCallGuiDispatch, op);
  return result;
}

void Instance::SetSampleRate(float rate) {
  sample_rate_ = rate;
  // The rate travels in the float argument; it is sent whether or not the instance is open.
  DispatchAudio(AUDIO_OP_SET_SAMPLE_RATE, 0, 0, nullptr, rate);
}

void Instance::SetBlockSize(int32_t size) {
  block_size_ = size;
  if (opened_) {
    AllocateBuffers();
    // The new length holds what earlier blocks left beyond the old one.
    for (StreamPin* s : inputs_) s->stale = capacity_;
  }
  // The size travels in the value argument and is sent even before Open, when only block_size_ is
  // kept for the later allocation.
  DispatchAudio(AUDIO_OP_SET_BLOCK_SIZE, 0, size);
}

// This only takes effect when AllocateBuffers next allocates, which is at Open or when a larger
// block size grows the buffers. It must be set before then.
void Instance::ShareBuffer(int in_row, int out_row) { shared_[out_row] = in_row; }

void Instance::AllocateBuffers() {
  // The buffers are at least one sample long even for a block size of 0.
  const int needed = std::max(block_size_, 1);
  // Buffers only grow. With capacity 256 and block size 128 nothing is reallocated.
  if (needed <= capacity_ && !streams_.empty()) return;
  capacity_ = std::max(needed, capacity_);
  const int pad = options_.misalign_floats;
  for (const PinRow& r : rows_) {
    if (r.is_gui() || !IsStream(r)) continue;
    StreamPin& s = streams_[r.row];
    if (shared_.count(r.row)) continue;
    // With capacity 512 and misalign_floats 1 the storage holds 517 zeroed floats, and data starts
    // at index 1.
    std::vector<float> grown(static_cast<std::size_t>(capacity_ + pad + 4), 0.0f);
    // Earlier samples are kept across a grow, up to the new capacity.
    if (s.data) std::copy(s.data, s.data + std::min<std::size_t>(s.storage.size() - pad, capacity_), grown.begin() + pad);
    s.storage.swap(grown);
    s.data = s.storage.data() + pad;
  }
  // The output reads and writes its input's buffer. The input is marked refill so that each block
  // rewrites its whole static value over what the output left there.
  for (auto [out_row, in_row] : shared_) {
    streams_[out_row].data = streams_[in_row].data;
    streams_[in_row].refill = true;
  }
  inputs_.clear();
  outputs_.clear();
  for (const PinRow& r : rows_) {
    if (r.is_gui() || !IsStream(r)) continue;
    StreamPin& s = streams_[r.row];
    s.output = r.direction == DR_OUT;
    // A stream pin's bound variable is a float pointer. It is re-pointed after every allocation,
    // so the module follows the storage when it grows.
    if (r.bound) *static_cast<float**>(r.bound) = s.data;
    if (s.output) outputs_.push_back(&s);
    else if (!shared_.count(r.row)) inputs_.push_back(&s);
  }
}

// Every bound non-GUI row gets its default, or zero, written in its own type; GUI rows keep their
// values in gui_pins_.
void Instance::WriteStartValues() {
  for (const PinRow& r : rows_) {
    if (r.is_gui() || !r.bound) continue;
    double v = 0;
    // has_value is false both without a default and when the default does not parse; zero is
    // written then.
    const bool has_value = r.has_default && ParsePinValue(r, r.default_text, &v);
    switch (r.data_type) {
      case DT_FSAMPLE: {
        StreamPin& s = streams_[r.row];
        if (r.direction == DR_IN) {
          s.value = has_value ? static_cast<float>(v) : 0.0f;
          s.streaming = false;
          // A stream input starts static and is filled over the whole capacity, so nothing is
          // stale yet.
          FillStatic(s, 0, capacity_);
          s.stale = 0;
        }
        break;
      }
      case DT_FLOAT32:
        *static_cast<float*>(r.bound) = has_value ? static_cast<float>(v) : 0.0f;
        break;
      case DT_CHOICE:
        *static_cast<int16_t*>(r.bound) = static_cast<int16_t>(has_value ? v : 0);
        break;
      case DT_FLAG:
        *static_cast<bool*>(r.bound) = has_value && v != 0;
        break;
      case DT_STRING:
        // The text lives in texts_, so the pointer handed to the module stays valid until that
        // row's text is replaced.
        texts_[r.row] = r.has_default ? r.default_text : "";
        *static_cast<const char**>(r.bound) = texts_[r.row].c_str();
        break;
      default:
        break;
    }
  }
}

void Instance::Open() {
  // Open does nothing without an audio part or when already open.
  if (!audio_ || opened_) return;
  // Buffers are allocated before the start values are written, because stream inputs are written
  // into them.
  AllocateBuffers();
  WriteStartValues();
  clock_ = 0;
  block_start_ = 0;
  opened_ = true;
  DispatchAudio(AUDIO_OP_OPEN);
  if (options_.initial_events) {
    for (const PinRow& r : rows_) {
      if (r.is_gui() || r.direction != DR_IN) continue;
      // These events carry clock 0 and are delivered at once instead of being queued.
      PendingEvent e{0, order_++, r.row, PendingEvent::kState, 0, {}, {}, options_.initial_event_state};
      Deliver(e);
    }
  }
}

void Instance::CloseAudio() {
  // After this, RunBlocks calls Open, which returns at once because audio_ is null, and then runs
  // no blocks.
  DropAudioMessages();
  if (audio_) DispatchAudio(AUDIO_OP_CLOSE);
  opened_ = false;
}

void Instance::CloseGui() {
  // When CloseGuiMessages returns true, no close is dispatched to the GUI part here.
  if (CloseGuiMessages()) return;
  if (gui_) DispatchGui(GUI_OP_CLOSE);
}

void Instance::Close() {
  CloseAudio();
  CloseGui();
}

// Kept in delivery order as they come: after every event of an earlier or the same clock.
void Instance::Enqueue(PendingEvent&& e) {
  // Once every queued event has been delivered, the delivered prefix is dropped so the vector does
  // not keep growing.
  if (next_pending_ == pending_.size()) {
    pending_.clear();
    next_pending_ = 0;
  }
  // The search starts at the first undelivered event. With queued clocks 10, 20, 20, 30, a new
  // event at 20 goes before the 30.
  auto at = std::upper_bound(pending_.begin() + static_cast<std::ptrdiff_t>(next_pending_), pending_.end(),
                             e.clock, [](int64_t clock, const PendingEvent& p) { return clock < p.clock; });
  pending_.insert(at, std::move(e));
}

void Instance::Set(int row, double value, int64_t clock, int32_t state) {
  // at() throws out_of_range for a row that was never read.
  const PinRow& r = rows_.at(row);
  if (r.is_gui()) throw std::invalid_argument("Set on a GUI row: use WriteGuiPin*");
  // A negative clock means the current clock_.
  Enqueue({clock < 0 ? clock_ : clock, order_++, row, PendingEvent::kValue, value, {}, {}, state});
}

void Instance::SetText(int row, const std::string& text, int64_t clock) {
  // The row is not checked against GUI rows here, and the state is always PS_ONE_CHANGE.
  Enqueue({clock < 0 ? clock_ : clock, order_++, row, PendingEvent::kText, 0, text, {}, PS_ONE_CHANGE});
}

void Instance::Stream(int row, std::function<float(int64_t)> source, int64_t clock, int32_t state) {
  BlockSource fill;
  if (source)
    fill = [source = std::move(source)](int64_t at, float* out, int count) {
      for (int k = 0; k < count; ++k) out[k] = source(at + k);
    };
  StreamBlocks(row, std::move(fill), clock, state);
}

void Instance::StreamBlocks(int row, BlockSource fill, int64_t clock, int32_t state) {
  Enqueue({clock < 0 ? clock_ : clock, order_++, row, PendingEvent::kStream, 0, {}, std::move(fill), state});
}

void Instance::SendPinState(int row, int32_t state, int64_t clock) {
  Enqueue({clock < 0 ? clock_ : clock, order_++, row, PendingEvent::kState, 0, {}, {}, state});
}

void Instance::FillStatic(StreamPin& s, int from, int to) {
  // Taking the max makes a reversed range empty instead of invalid.
  std::fill(s.data + from, s.data + std::max(from, to), s.value);
}

void Instance::FillStream(StreamPin& s, int from, int to) {
  // The source is given the absolute clock of the first sample to fill.
  if (to > from) s.source(block_start_ + from, s.data + from, to - from);
}

void Instance::Deliver(const PendingEvent& e) {
  const PinRow& r = rows_.at(e.row);
  // With block_start_ 1024 and clock_ 1030 the offset is 6. A value then fills samples 6 to the
  // end of the block, and stale becomes at least 6, so the next block rewrites samples 0 to 5,
  // which still hold the old value.
  const int offset = static_cast<int>(clock_ - block_start_);
  int32_t state = e.state;
  switch (e.kind) {
    case PendingEvent::kValue:
      switch (r.data_type) {
        case DT_FSAMPLE: {
          StreamPin& s = streams_[r.row];
          // A value event ends any stream running on that pin.
          s.streaming = false;
          s.source = nullptr;
          s.value = static_cast<float>(e.value);
          FillStatic(s, offset, block_size_);
          s.stale = std::max(s.stale, offset);
          break;
        }
        case DT_FLOAT32: *static_cast<float*>(r.bound) = static_cast<float>(e.value); break;
        case DT_CHOICE: *static_cast<int16_t*>(r.bound) = static_cast<int16_t>(e.value); break;
        case DT_FLAG: *static_cast<bool*>(r.bound) = e.value != 0; break;
        default: break;
      }
      break;
    case PendingEvent::kText:
      texts_[r.row] = e.text;
      if (r.bound) *static_cast<const char**>(r.bound) = texts_[r.row].c_str();
      break;
    case PendingEvent::kStream: {
      StreamPin& s = streams_[r.row];
      s.streaming = true;
      s.source = e.source;
      s.stale = capacity_;  // whatever the stream leaves, a later static value rewrites
      FillStream(s, offset, block_size_);
      break;
    }
    case PendingEvent::kState:
      break;
  }
  // With the audio part closed, only the host-side state changes.
  if (!audio_) return;
  // Any delivery wakes a sleeping module before the module gets the event.
  if (asleep_) {
    asleep_ = false;
    DispatchAudio(AUDIO_OP_WAKE);
  }
  HostEvent event;
  std::memset(&event, 0, sizeof event);
  // The time stamp is the low 32 bits of the clock.
  event.time_stamp = static_cast<uint32_t>(clock_);
  event.event_kind = EV_PIN_STATE;
  event.param_a = state;
  // The module identifies the pin by its audio index, which is -1 for UI-communication rows.
  event.param_c = r.audio_index;
  event.next_link = nullptr;
  DeliverEvents(&event);
}

void Instance::DeliverEvents(HostEvent* chain) {
  if (!audio_) return;
  // The hook is given the first event's pin index.
  const int32_t first_pin = chain ? chain->param_c : 0;
  if (options_.module_call_hook) options_.module_call_hook(true, kCallEvents, first_pin);
  audio_->event_entry(audio_, chain);
  if (options_.module_call_hook) options_.module_call_hook(false, kCallEvents, first_pin);
}

void Instance::ProcessRun(int from, int to) {
  if (to <= from) return;
  // clock_ is set to the start of the run during the call, so the module's sample-clock queries
  // see it.
  clock_ = block_start_ + from;
  if (!asleep_ && audio_) {
    // A sleep request counts only when it is made during this run; with stop_after_sleep the
    // module then sleeps from the next run on.
    sleep_requested_ = false;
    in_process_ = true;
    if (options_.module_call_hook) options_.module_call_hook(true, kCallProcess, 0);
    audio_->process_entry(audio_, from, to - from);
    if (options_.module_call_hook) options_.module_call_hook(false, kCallProcess, 0);
    in_process_ = false;
    // Each output holds its last sample; after a run over 0 to 64 that is data[63].
    for (StreamPin* s : outputs_) s->held = s->data[to - 1];
    if (sleep_requested_ && options_.stop_after_sleep) asleep_ = true;
  } else {
    // What the output held when the module went to sleep, not what a later run leaves.
    for (StreamPin* s : outputs_) s->held_runs.push_back({from, to, s->held});
  }
  clock_ = block_start_ + to;
}

void Instance::RunBlocks(int blocks) {
  // A closed instance is opened lazily, and the loop stops early once the audio part closes.
  if (!opened_) Open();
  for (int b = 0; b < blocks && audio_; ++b) {
    // Each block starts where the previous one ended.
    block_start_ = clock_;
    // Fill the block's inputs: streaming sources run on; a static value is written only
    // where an earlier block left something else.
    for (StreamPin* s : inputs_) {
      if (s->streaming && s->source) {
        FillStream(*s, 0, block_size_);
      } else if (s->refill || s->stale > 0) {
        // With stale 6 and block size 128, samples 0 to 5 are rewritten; a refill input is
        // rewritten over the whole block.
        FillStatic(*s, 0, s->refill ? block_size_ : std::min(s->stale, block_size_));
        s->stale = 0;
      }
    }
    // Held runs describe one block only and are cleared before it runs.
    for (StreamPin* s : outputs_) s->held_runs.clear();
    if (options_.gui_messages_each_block) PumpAudio();
    int position = 0;
    while (next_pending_ < pending_.size() && pending_[next_pending_].clock < block_start_ + block_size_) {
      // An event whose clock lies before the current position is delivered at the position. With
      // the block starting at 128, an event queued for clock 5 is delivered at offset 0.
      const int64_t when = std::max(pending_[next_pending_].clock, block_start_ + position);
      const int at = static_cast<int>(when - block_start_);
      ProcessRun(position, at);
      position = at;
      // Needed because an empty run returns without moving the clock, and Deliver computes its
      // offset from clock_.
      clock_ = when;
      // Taken out first: the delivery may add events.
      const PendingEvent e = std::move(pending_[next_pending_++]);
      Deliver(e);
    }
    // The rest of the block is processed after the last event.
    ProcessRun(position, block_size_);
    clock_ = block_start_ + block_size_;
    switch (options_.capture) {
      case CaptureMode::kNone: break;
      case CaptureMode::kOutputs:
        for (StreamPin* s : outputs_) AppendCapture(*s);
        break;
      case CaptureMode::kAll:
        for (auto& [row, s] : streams_) AppendCapture(s);
        break;
    }
  }
}

// A sleeping output holds the last value it produced.
void Instance::AppendCapture(StreamPin& s) {
  const std::size_t base = s.captured.size();
  // The held runs are written over the copied block. An output asleep over samples 40 to 128 is
  // captured with its held value there, not with the buffer's content.
  s.captured.insert(s.captured.end(), s.data, s.data + block_size_);
  for (const HeldRun& h : s.held_runs)
    std::fill(s.captured.begin() + base + h.from, s.captured.begin() + base + h.to, h.value);
}

void Instance::ReadBlock(int row, float* out) const {
  auto it = streams_.find(row);
  // Rows without a buffer read as zeros.
  if (it == streams_.end() || !it->second.data) {
    std::fill(out, out + block_size_, 0.0f);
    return;
  }
  const StreamPin& s = it->second;
  std::copy(s.data, s.data + block_size_, out);
  // Held runs are overlaid the same way as in a capture.
  for (const HeldRun& h : s.held_runs) std::fill(out + h.from, out + h.to, h.value);
}

void Instance::RunSamples(int64_t samples) {
  // Rounds up to whole blocks: 300 samples at block size 128 run 3 blocks, which is 384 samples.
  const int64_t blocks = (samples + block_size_ - 1) / std::max(block_size_, 1);
  RunBlocks(static_cast<int>(blocks));
}

float* Instance::Buffer(int row) {
  auto it = streams_.find(row);
  return it == streams_.end() ? nullptr : it->second.data;
}

const std::vector<float>& Instance::Captured(int row) {
  // An unknown row gets a reference to a static empty vector, which stays valid.
  static const std::vector<float> none;
  auto it = streams_.find(row);
  return it == streams_.end() ? none : it->second.captured;
}

void Instance::ClearCaptures() {
  for (auto& [row, s] : streams_) s.captured.clear();
}

double Instance::BoundValue(int row) const {
  const PinRow& r = rows_.at(row);
  // Unbound, string and stream rows read as 0.
  if (!r.bound) return 0;
  switch (r.data_type) {
    case DT_FLOAT32: return *static_cast<const float*>(r.bound);
    case DT_CHOICE: return *static_cast<const int16_t*>(r.bound);
    case DT_FLAG: return *static_cast<const bool*>(r.bound) ? 1 : 0;
    default: return 0;
  }
}

// Matches on both op and side: a GUI call and an audio call with the same op are kept apart.
std::vector<HostCall> Instance::CallsOf(int32_t op, bool gui) const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls_)
    if (c.op == op && c.gui == gui) out.push_back(c);
  return out;
}

int Instance::CountCalls(int32_t op, bool gui) const {
  int n = 0;
  for (const HostCall& c : calls_)
    if (c.op == op && c.gui == gui) ++n;
  return n;
}

HostCall& Instance::Record(bool gui, int32_t op, int32_t index, intptr_t value, void* pointer,
                           float opt) {
  // The host's bookkeeping is not counted as the module's work.
  PauseCount pause;
  HostCall c;
  c.gui = gui;
  c.op = op;
  c.index = index;
  c.value = value;
  c.pointer = reinterpret_cast<intptr_t>(pointer);
  c.opt = opt;
  c.clock = clock_;
  if (!options_.record_calls) {
    // When calls are not recorded, every call returns the same member. Callers can fill it, but
    // the next call overwrites it.
    unrecorded_call_ = std::move(c);
    return unrecorded_call_;
  }
  calls_.push_back(std::move(c));
  return calls_.back();
}

intptr_t Instance::OnAudioHostCall(int32_t op, int32_t index, intptr_t value, void* pointer,
                                   float opt) {
  PauseCount pause;  // the host's own work is never counted as the module's
  switch (op) {
    // Clock queries are answered before recording, so they never appear in calls_; the clocks are
    // truncated to 32 bits.
    case AUDIO_HOST_SAMPLE_CLOCK: return static_cast<intptr_t>(static_cast<int32_t>(clock_));
    case AUDIO_HOST_BLOCK_START_CLOCK: return static_cast<intptr_t>(static_cast<int32_t>(block_start_));
    default: break;
  }
  HostCall& call = Record(false, op, index, value, pointer, opt);
  // ServeAudioCall answers first; this switch runs only when it declines.
  if (intptr_t served; ServeAudioCall(call, op, index, value, pointer, opt, &served)) return served;
  switch (op) {
    case AUDIO_HOST_SET_PIN_STATE: {
      // The pointer argument carries a sample time. With block_start_ 256 and block size 128, time
      // 300 reads data[44]. A time outside the block falls back to the current clock's offset and
      // is clamped into the buffer.
      const int64_t at = static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
      // Every row with this audio index is handled, and the pin state hook runs once for each.
      for (const PinRow& r : rows_) {
        if (r.audio_index != index) continue;
        if (r.data_type == DT_FSAMPLE) {
          const float* data = Buffer(r.row);
          int64_t offset = at - block_start_;
          if (offset < 0 || offset >= block_size_) offset = clock_ - block_start_;
          offset = std::clamp<int64_t>(offset, 0, std::max(block_size_ - 1, 0));
          call.bound_value = data ? data[offset] : 0.0;
        } else {
          call.bound_value = BoundValue(r.row);
        }
        if (r.data_type == DT_STRING && r.bound) {
          const char* t = *static_cast<const char* const*>(r.bound);
          call.text = t ? t : "";
        }
        if (options_.pin_state_hook) options_.pin_state_hook(r.row, call);
      }
      return 0;
    }
    case AUDIO_HOST_PIN_BUFFER:
      for (const PinRow& r : rows_)
        if (r.audio_index == index && r.data_type == DT_FSAMPLE)
          return reinterpret_cast<intptr_t>(Buffer(r.row));
      return 0;
    case AUDIO_HOST_SLEEP:
      sleep_requested_ = true;
      return 0;
    case AUDIO_HOST_PIN_COUNT:
      // The count covers all rows, GUI and UI-communication rows included.
      return static_cast<intptr_t>(rows_.size());
    case AUDIO_HOST_INSTANCE_HANDLE:
      return instance_handle_;
    case AUDIO_HOST_SET_PIN_TEXT:
      if (pointer) call.text = static_cast<const char*>(pointer);
      for (const PinRow& r : rows_)
        if (r.audio_index == index && r.data_type == DT_STRING) texts_[r.row] = call.text;
      return 0;
    case AUDIO_HOST_RESOLVE_PIN_FILE:
    case AUDIO_HOST_RESOLVE_FILE:
      // Both are served in messages.cpp; this answer is never reached.
      if (pointer && value > 0) static_cast<char*>(pointer)[0] = '\0';
      return 0;
    default:
      return 0;
  }
}

// ---- GUI side --------------------------------------------------------------------------

void Instance::StartGui() {
  // When StartGuiOnThread returns true, the start is not dispatched here.
  if (StartGuiOnThread()) return;
  if (!gui_) return;
  DispatchGui(GUI_OP_START);
  // Initial values are reported as changed, so report_unchanged_gui_writes does not filter them
  // out.
  if (options_.report_gui_initial_values)
    for (const PinRow& r : rows_)
      if (r.is_gui()) ReportGuiPin(r.row, true);
}

// at() throws for rows that have no GUI pin.
int32_t Instance::GuiPinInt(int row) const { return gui_pins_.at(row).i; }
float Instance::GuiPinFloat(int row) const { return gui_pins_.at(row).f; }
std::string Instance::GuiPinText(int row) const { return gui_pins_.at(row).text; }

void Instance::ReportGuiPin(int row, bool changed) {
  // An unchanged write is reported only when report_unchanged_gui_writes is set.
  if (!changed && !options_.report_unchanged_gui_writes) return;
  if (!gui_) return;
  const std::size_t report = gui_reports_.size();
  {
    PauseCount pause;
    // The entry notes the size of calls_ before the dispatch; afterwards calls_after marks which
    // calls the GUI part made while handling this change.
    gui_reports_.push_back({row, changed, calls_.size(), calls_.size()});
  }
  DispatchGui(GUI_OP_PIN_CHANGED, row);
  // The entry is updated only if it still exists after the dispatch.
  if (report < gui_reports_.size()) gui_reports_[report].calls_after = calls_.size();
}

void Instance::WriteGuiPinInt(int row, int32_t value) {
  // operator[] creates a pin entry for any row written here.
  GuiPin& g = gui_pins_[row];
  const bool changed = g.i != value;
  g.i = value;
  ReportGuiPin(row, changed);
}

void Instance::WriteGuiPinFloat(int row, float value) {
  GuiPin& g = gui_pins_[row];
  // Bit patterns are compared, so writing the same NaN is not a change, while 0.0 over -0.0 is.
  const bool changed = std::memcmp(&g.f, &value, sizeof value) != 0;
  g.f = value;
  ReportGuiPin(row, changed);
}

void Instance::WriteGuiPinText(int row, const std::string& text) {
  GuiPin& g = gui_pins_[row];
  const bool changed = g.text != text;
  g.text = text;
  ReportGuiPin(row, changed);
}

intptr_t Instance::OnGuiHostCall(int32_t op, int32_t index, intptr_t value, void* pointer,
                                 float opt) {
  // On a GUI thread the whole call goes to the thread handler and is not recorded here.
  if (gui_thread_) return OnGuiHostCallOnThread(op, index, value, pointer, opt);
  HostCall& call = Record(true, op, index, value, pointer, opt);
  if (op == GUI_HOST_SEND_TO_AUDIO) return QueueToAudio(index, value, pointer);
  if (intptr_t result = 0; ServeGuiDriving(op, index, value, &result)) return result;
  if (intptr_t result = 0; ServeGuiWindows(op, index, value, pointer, &result)) return result;
  auto pin = gui_pins_.find(index);
  const bool known = pin != gui_pins_.end();
  switch (op) {
    case GUI_HOST_GET_PIN_VALUE:
      if (!known || !pointer) return 0;
      // Float and sample rows hand back f, all others i; four bytes are copied either way.
      if (rows_[index].data_type == DT_FLOAT32 || rows_[index].data_type == DT_FSAMPLE)
        std::memcpy(pointer, &pin->second.f, 4);
      else
        std::memcpy(pointer, &pin->second.i, 4);
      return 0;
    case GUI_HOST_SET_PIN_VALUE: {
      if (!known) return 0;
      const PinRow& r = rows_[index];
      if (r.data_type == DT_FLOAT32 || r.data_type == DT_FSAMPLE) {
        // Float values come in the float argument and integer values in value.
        call.bound_value = opt;
        WriteGuiPinFloat(index, opt);
      } else {
        call.bound_value = static_cast<double>(static_cast<int32_t>(value));
        WriteGuiPinInt(index, static_cast<int32_t>(value));
      }
      return 0;
    }
    case GUI_HOST_GET_PIN_TEXT:
      // An unknown pin gets a pointer to an empty literal. A known pin gets a pointer into its
      // stored text, which is valid until that text is next written.
      if (!known) return reinterpret_cast<intptr_t>("");
      return reinterpret_cast<intptr_t>(pin->second.text.c_str());
    case GUI_HOST_SET_PIN_TEXT:
      if (!known) return 0;
      call.text = pointer ? static_cast<const char*>(pointer) : "";
      WriteGuiPinText(index, call.text);
      return 0;
    default:
      return 0;
  }
}

}  // namespace plughost

/*
 * Implements the audio part's side: the constructor fills the host record with three static
 * entries, which recover the part from object_pointer and pass operations, process calls and event
 * chains to the virtual hooks. The pin building run from OnOpen asks the host for a row count and
 * walks DescribePin twice, first counting audio rows and then binding one Pin per audio row. Until
 * it has run, PinAt answers a placeholder, and the first dropped pin event or announcement is
 * reported once to the host. The process function is held as a raw pointer plus a typed
 * trampoline.
 */
#include "host/kit.h"

#include <cstring>
#include <new>

namespace {

// The one process-info record of this library, rewritten on each request.
ProcessInfo g_process_info;

// What PinAt answers, once the pins are built, for an index without a pin (or when pin
// storage could not be had): reads give 0, announcements go nowhere.
Pin g_no_pin;

}  // namespace

// ---- Pin -----------------------------------------------------------------------------

void Pin::SendState(int32_t clock, int32_t new_state) {
  // A pin with no module, such as the inert one, announces nowhere.
  if (!m_module) return;
  // The placeholder stores nothing; its announcement only triggers the one-time unbuilt report,
  // with pin -1.
  if (this == &m_module->unbuilt_pin) {
    m_module->ReportUnbuiltPins(-1, clock, new_state);
    return;
  }
  // The state is stored before the host call, so State() reads back what was last announced.
  state = new_state;
  m_module->CallAudioHost(AUDIO_HOST_SET_PIN_STATE, index, new_state,
                          reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
}

float Pin::ValueNow() const {
  if (!bound_variable || !m_module) return 0.0f;
  switch (m_datatype) {
    case DT_FSAMPLE: {
      // A stream pin's bound member holds a buffer pointer, so the sample is read through one more
      // indirection.
      const float* buffer = *static_cast<float* const*>(bound_variable);
      if (!buffer) return 0.0f;
      // A clock outside the current block (a host out of step) reads the nearest end.
      const int32_t position = m_module->SampleClock() - m_module->BlockStartClock();
      const int32_t last = m_module->CurrentBlockSize() - 1;
      // For a block starting at clock 1000 with 256 samples, clock 1010 reads buffer[10], clock
      // 990 reads buffer[0] and clock 1300 reads buffer[255]; a block of one sample or fewer
      // always reads buffer[0].
      if (position <= 0 || last <= 0) return buffer[0];
      return buffer[position < last ? position : last];
    }
    case DT_FLOAT32:
      return *static_cast<const float*>(bound_variable);
    case DT_CHOICE:
      return static_cast<float>(*static_cast<const int16_t*>(bound_variable));
    case DT_FLAG:
      return *static_cast<const bool*>(bound_variable) ? 1.0f : 0.0f;
    default:
      return 0.0f;
  }
}

// ---- ModuleBase ---------------------------------------------------------------------

ModuleBase::ModuleBase(HostCallback host_callback, intptr_t hostCookie)
    : host(host_callback) {
  std::memset(&record, 0, sizeof record);
  record.record_version = RECORD_VERSION;
  record.hostCookie = hostCookie;
  record.object_pointer = this;
  record.dispatch_entry = &ModuleBase::DispatchEntry;
  record.process_entry = &ModuleBase::ProcessEntry;
  record.event_entry = &ModuleBase::EventEntry;
  // The empty process function until OnOpen chooses one; no host call from a constructor.
  process.raw = reinterpret_cast<ProcessFunction::Raw>(&ModuleBase::EmptyProcess);
  // The ModuleBase trampoline matches EmptyProcess's own signature, so the call goes through its
  // real type.
  process.invoke = &InvokeAs<ModuleBase>;
  // Only the placeholder gets its module here, and SendState recognises it by its address.
  unbuilt_pin.m_module = this;
}

ModuleBase::~ModuleBase() { delete[] pins; }

void ModuleBase::OnPinStateChange(Pin*) {}

void ModuleBase::OnEvent(HostEvent* event) {
  if (event->event_kind != EV_PIN_STATE) {
    OnDataEvent(event);
    return;
  }
  // The pin index comes in param_c and the new state in param_a. Before the pins are built, the
  // event is reported once and then dropped by the range check, since pin_count is still 0.
  const int32_t index = event->param_c;
  if (!pins_built) ReportUnbuiltPins(index, static_cast<int32_t>(event->time_stamp), event->param_a);
  if (index < 0 || index >= pin_count) return;
  // The state is stored before the hook, so OnPinStateChange already sees the new value.
  pins[index].state = event->param_a;
  OnPinStateChange(&pins[index]);
}

intptr_t ModuleBase::DispatchAudioOp(int32_t op, int32_t index, intptr_t value, void* pointer,
                                        float opt) {
  switch (op) {
    case AUDIO_OP_OPEN:
      OnOpen();
      return 0;
    case AUDIO_OP_CLOSE:
      OnClose();
      delete this;
      return 0;
    case AUDIO_OP_SET_SAMPLE_RATE:
      ApplySampleRate(opt);
      return 0;
    case AUDIO_OP_SET_BLOCK_SIZE:
      ApplyBlockSize(static_cast<int32_t>(value));
      return 0;
    case AUDIO_OP_DESCRIBE_PIN: {
      // A null record answers 0; otherwise the record is cleared so that fields DescribePin leaves
      // alone read as zero.
      if (!pointer) return 0;
      auto* props = static_cast<PinProperties*>(pointer);
      std::memset(props, 0, sizeof *props);
      return DescribePin(index, props) ? 1 : 0;
    }
    case AUDIO_OP_WAKE:
      OnWake();
      if (index > 0) OnWakeValue(index);
      return 0;
    case AUDIO_OP_GUI_MESSAGE:
      OnGuiMessage(value, index, pointer);
      return 0;
    case AUDIO_OP_PROCESS_INFO:
      // The one shared record is refilled on each request and its own address is returned;
      // compiler_code is 2 under clang and 1 otherwise.
      g_process_info.info_version = 1;
      g_process_info.pointer_size = static_cast<int32_t>(sizeof(void*));
      g_process_info.pointer_address = &g_process_info;
#if defined(__clang__)
      g_process_info.compiler_code = 2;
#else
      g_process_info.compiler_code = 1;
#endif
      return reinterpret_cast<intptr_t>(&g_process_info);
    default:
      return 0;
  }
}

void ModuleBase::OnOpen() { BuildPins(); }
void ModuleBase::OnClose() {}
void ModuleBase::ReservedHook() {}
void ModuleBase::ApplySampleRate(float rate) { sample_rate = rate; }
void ModuleBase::ApplyBlockSize(int32_t size) { block_size = size; }
float ModuleBase::CurrentSampleRate() { return sample_rate; }
int32_t ModuleBase::CurrentBlockSize() { return block_size; }
bool ModuleBase::DescribePin(int32_t, PinProperties*) { return false; }
intptr_t ModuleBase::ReservedQueryA(int32_t, intptr_t) { return 0; }
intptr_t ModuleBase::ReservedQueryB(int32_t, intptr_t) { return 0; }
void ModuleBase::OnWake() {}
void ModuleBase::OnWakeValue(int32_t) {}
void ModuleBase::OnDataEvent(HostEvent*) {}
void ModuleBase::OnGuiMessage(intptr_t, int32_t, void*) {}

intptr_t ModuleBase::CallAudioHost(int32_t op, int32_t index, intptr_t value, void* pointer,
                                      float opt) {
  if (!host) return 0;
  return host(&record, op, index, value, pointer, opt);
}

int32_t ModuleBase::SampleClock() {
  return static_cast<int32_t>(CallAudioHost(AUDIO_HOST_SAMPLE_CLOCK));
}

int32_t ModuleBase::BlockStartClock() {
  return static_cast<int32_t>(CallAudioHost(AUDIO_HOST_BLOCK_START_CLOCK));
}

Pin* ModuleBase::PinAt(int32_t index) {
  // Any index out of range, negative ones included, gets the placeholder before building and the
  // inert pin after, so the result is never null.
  if (index < 0 || index >= pin_count) return pins_built ? &g_no_pin : &unbuilt_pin;
  return &pins[index];
}

void ModuleBase::ReportUnbuiltPins(int32_t pin, int32_t clock, int32_t state) {
  // Reported at most once per part, however many events or announcements are dropped.
  if (unbuilt_reported) return;
  unbuilt_reported = true;
  CallAudioHost(AUDIO_HOST_KIT_PINS_UNBUILT, pin, state, reinterpret_cast<void*>(static_cast<intptr_t>(clock)));
}

void ModuleBase::SelectProcessFunction(const ProcessFunction& fn) {
  // A null function, or the current one compared by raw pointer, changes nothing, so the host
  // hears AUDIO_HOST_PROCESS_CHANGED only on a real switch.
  if (!fn.raw) return;
  if (fn.raw == process.raw) return;
  process = fn;
  CallAudioHost(AUDIO_HOST_PROCESS_CHANGED);
}

void ModuleBase::BuildPins() {
  // Set first, so even when an early return below binds nothing, the part counts as built and
  // PinAt answers the inert pin.
  pins_built = true;
  // Rows of the table, GUI rows included; a host answer outside reason binds nothing.
  const intptr_t rows = CallAudioHost(AUDIO_HOST_PIN_COUNT);
  if (rows <= 0 || rows > 65536) return;
  int32_t audio_rows = 0;
  for (int32_t row = 0; row < rows; ++row) {
    PinProperties props;
    std::memset(&props, 0, sizeof props);
    // The first false ends the table, so no row after it is seen.
    if (!DescribePin(row, &props)) break;
    if (!(props.flags & IO_UI_COMMUNICATION)) ++audio_rows;
  }
  // Earlier pins are freed before the new array is allocated, so a failed allocation leaves zero
  // pins instead of stale ones.
  delete[] pins;
  pins = nullptr;
  pin_count = 0;
  if (audio_rows == 0) return;
  Pin* bound = new (std::nothrow) Pin[static_cast<std::size_t>(audio_rows)];
  if (!bound) return;  // absorbed: PinAt answers the inert pin
  int32_t next = 0;
  // Pin indices count audio rows only: with rows IN, GUI and OUT, the OUT pin gets index 1.
  for (int32_t row = 0; row < rows && next < audio_rows; ++row) {
    PinProperties props;
    std::memset(&props, 0, sizeof props);
    if (!DescribePin(row, &props)) break;
    if (props.flags & IO_UI_COMMUNICATION) continue;
    Pin& pin = bound[next];
    pin.bound_variable = props.bound_variable;
    pin.m_module = this;
    pin.index = next;
    pin.state = PS_STEADY;
    pin.m_datatype = props.data_type;
    pin.direction = props.direction;
    ++next;
  }
  pins = bound;
  pin_count = next;
}

intptr_t ModuleBase::DispatchEntry(AudioHostRecord* r, int32_t op, int32_t index,
                                      intptr_t value, void* pointer, float opt) {
  if (!r || !r->object_pointer) return 0;
  return FromRecord(r)->DispatchAudioOp(op, index, value, pointer, opt);
}

void ModuleBase::ProcessEntry(AudioHostRecord* r, int32_t start, int32_t count) {
  ModuleBase* m = FromRecord(r);
  // invoke casts raw back to the module's own function type, so the selected function receives its
  // derived module pointer.
  m->process.invoke(m->process.raw, m, start, count);
}

void ModuleBase::EventEntry(AudioHostRecord* r, HostEvent* events) {
  ModuleBase* m = FromRecord(r);
  // Events are handled in chain order along next_link, stopping at a null link.
  for (HostEvent* e = events; e; e = e->next_link) m->OnEvent(e);
}

void ModuleBase::EmptyProcess(ModuleBase*, int32_t, int32_t) {}

void SleepProcess(ModuleBase* module, int32_t, int32_t) {
  module->RequestSleep();
}

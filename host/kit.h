// The module kit: the base classes every deliverable's audio and GUI parts derive from.
// The kit initialises everything it owns; a module gives its own members their start
// values (the host's allocator does not clear a new part).
//
// Threads (host/records.h): everything on ModuleBase and Pin runs on the audio thread,
// everything on GuiBase on the GUI thread, except where a member says otherwise. The
// constructors run inside makeModule, on either thread; an audio part's constructor calls
// no host operation, a GUI part's may (GUI_HOST_SET_DEFAULT_SIZE and the like). A kit
// helper is called only on its part's thread, from inside a call the host made into that
// part. Library-wide state of the kit (the process-info record, the GUI pin handle) is
// touched only on one thread: the audio thread and the GUI thread respectively.
#pragma once
#include <cstdint>

#include "host/records.h"

class ModuleBase;
class GuiBase;

namespace kit {

// The common sleep idiom: once no input streams and the outputs are announced, the module
// loads the countdown with CurrentBlockSize(), keeps producing output, spends each call's
// sample count and asks to sleep once it is used up (ModuleBase::CountDownToSleep).
class SleepCountdown {
 public:
  void Start(int32_t samples) { remaining_ = samples; }
  // True once the countdown is used up; it stops at the bottom instead of wrapping.
  bool Spend(int32_t count) {
    const int64_t r = static_cast<int64_t>(remaining_) - count;
    remaining_ = r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
    return remaining_ <= 0;
  }
  int32_t Remaining() const { return remaining_; }

 private:
  int32_t remaining_ = 0;
};

}  // namespace kit

// One per audio pin row, bound by the kit's pin building in OnOpen. Audio thread.
class Pin {
 public:
  // Announces how the output behaves from `clock` on (PS_* state).
  void SendState(int32_t clock, int32_t state);
  // A stream input's value at the current sample clock; a float, choice or flag pin's
  // current member value as a float.
  float ValueNow() const;

  int32_t Index() const { return index; }
  int32_t State() const { return state; }
  int32_t DataType() const { return m_datatype; }
  int32_t Direction() const { return direction; }
  void* BoundVariable() const { return bound_variable; }

 private:
  friend class ModuleBase;
  void* bound_variable = nullptr;
  ModuleBase* m_module = nullptr;  // set on the pins the kit binds and on the placeholder
  int32_t index = 0;
  int32_t state = PS_STEADY;
  int32_t m_datatype = DT_FSAMPLE;
  int32_t direction = DR_IN;
};

// A process function of a module: fn(Module*, start, count) over buffer elements
// start .. start+count-1. Stored with a typed trampoline so it is always called
// through its own type.
struct ProcessFunction {
  using Raw = void (*)();
  using Invoke = void (*)(Raw, ModuleBase*, int32_t, int32_t);
  Raw raw = nullptr;
  Invoke invoke = nullptr;
};

class ModuleBase {
  friend class Pin;

 public:
  ModuleBase(HostCallback host, intptr_t hostCookie);
  ModuleBase(const ModuleBase&) = delete;
  ModuleBase& operator=(const ModuleBase&) = delete;

  // Virtual operations, in the kit's slot order; all on the audio thread. What reaches
  // each one, and the kit's default:
  // Deleted by AUDIO_OP_CLOSE after OnClose, between process calls; frees the pins.
  virtual ~ModuleBase();
  // An EV_PIN_STATE event at its sample, after the pin's state and bound member hold the
  // new values (OnEvent). Default: nothing.
  virtual void OnPinStateChange(Pin* pin);
  // Each event of the chain given to the event entry. Default: stores an EV_PIN_STATE
  // event's state in its pin and calls OnPinStateChange; other kinds go to OnDataEvent.
  virtual void OnEvent(HostEvent* event);
  // Every AUDIO_OP_* operation (dispatch entry); unpacks it as host/records.h gives.
  virtual intptr_t DispatchAudioOp(int32_t op, int32_t index, intptr_t value, void* pointer,
                                   float opt);
  // AUDIO_OP_OPEN, after the rate and block size are set. Default: the pin building
  // (asks AUDIO_HOST_PIN_COUNT, walks DescribePin, binds one Pin per audio row); every
  // module calls it exactly once from its own OnOpen. Until it has run, pin events reach
  // no handler and PinAt answers a placeholder pin whose reads give 0 and whose
  // announcements go nowhere; the first such event or announcement is reported to the
  // host with AUDIO_HOST_KIT_PINS_UNBUILT (host/records.h), so a missing call shows.
  virtual void OnOpen();
  // AUDIO_OP_CLOSE, just before the part is deleted. Default: nothing.
  virtual void OnClose();
  // No operation reaches it; kept for the slot order. Default: nothing.
  virtual void ReservedHook();
  // AUDIO_OP_SET_SAMPLE_RATE (opt). Default: stores it for CurrentSampleRate.
  virtual void ApplySampleRate(float rate);
  // AUDIO_OP_SET_BLOCK_SIZE (value). Default: stores it for CurrentBlockSize.
  virtual void ApplyBlockSize(int32_t size);
  // Asked by the module itself. Default: the stored rate, 44100.0 until the host sets one.
  virtual float CurrentSampleRate();
  // Asked by the module itself. Default: the stored size, 1024 until the host sets one.
  virtual int32_t CurrentBlockSize();
  // AUDIO_OP_DESCRIBE_PIN with a cleared record, and the kit's pin building; true after
  // filling row `index`, false past the last row. Answers from constants only, the same
  // at any time. Default: false (no rows).
  virtual bool DescribePin(int32_t index, PinProperties* props);
  // No operation reaches them; kept for the slot order. Default: 0.
  virtual intptr_t ReservedQueryA(int32_t index, intptr_t value);
  virtual intptr_t ReservedQueryB(int32_t index, intptr_t value);
  // AUDIO_OP_WAKE. Default: nothing.
  virtual void OnWake();
  // AUDIO_OP_WAKE with index > 0, after OnWake. Default: nothing.
  virtual void OnWakeValue(int32_t index);
  // An event of a kind other than EV_PIN_STATE. Default: nothing.
  virtual void OnDataEvent(HostEvent* event);
  // AUDIO_OP_GUI_MESSAGE: what the GUI part sent with GUI_HOST_SEND_TO_AUDIO (index,
  // value, pointer), between process calls. Default: nothing.
  virtual void OnGuiMessage(intptr_t value, int32_t index, void* pointer);

  // Kit helpers.
  // Asks the host to stop calling the process function until the next event.
  void RequestSleep() { CallAudioHost(AUDIO_HOST_SLEEP); }
  // Spends a call's samples from a sleep countdown; once it is used up, asks to sleep on
  // this call and on every later one.
  void CountDownToSleep(kit::SleepCountdown& countdown, int32_t count) {
    if (countdown.Spend(count)) RequestSleep();
  }
  intptr_t CallAudioHost(int32_t op, int32_t index = 0, intptr_t value = 0,
                         void* pointer = nullptr, float opt = 0.0f);
  int32_t SampleClock();
  int32_t BlockStartClock();
  Pin* PinAt(int32_t index);
  int32_t PinCount() const { return pin_count; }

  template <class M>
  void SelectProcess(void (*fn)(M*, int32_t, int32_t)) {
    ProcessFunction p;
    p.raw = reinterpret_cast<ProcessFunction::Raw>(fn);
    p.invoke = &InvokeAs<M>;
    SelectProcessFunction(p);
  }
  bool IsCurrentProcess(ProcessFunction::Raw fn) const { return process.raw == fn; }
  template <class M>
  bool IsCurrentProcess(void (*fn)(M*, int32_t, int32_t)) const {
    return process.raw == reinterpret_cast<ProcessFunction::Raw>(fn);
  }

  AudioHostRecord* HostRecord() { return &record; }
  static ModuleBase* FromRecord(AudioHostRecord* r) {
    return static_cast<ModuleBase*>(r->object_pointer);
  }

  // Entries of the host record.
  static intptr_t DispatchEntry(AudioHostRecord* r, int32_t op, int32_t index, intptr_t value,
                                void* pointer, float opt);
  static void ProcessEntry(AudioHostRecord* r, int32_t start, int32_t count);
  static void EventEntry(AudioHostRecord* r, HostEvent* events);

  // The kit's process functions.
  static void EmptyProcess(ModuleBase* module, int32_t start, int32_t count);

  void SetModuleTag(int32_t tag) { record.module_tag = tag; }

 private:
  template <class M>
  static void InvokeAs(ProcessFunction::Raw raw, ModuleBase* m, int32_t start, int32_t count) {
    reinterpret_cast<void (*)(M*, int32_t, int32_t)>(raw)(static_cast<M*>(m), start, count);
  }
  void SelectProcessFunction(const ProcessFunction& fn);
  void BuildPins();
  // A pin event (its audio pin) or an announcement (-1) that a part whose pins were never
  // built drops.
  void ReportUnbuiltPins(int32_t pin, int32_t clock, int32_t state);

  AudioHostRecord record;
  HostCallback host;
  ProcessFunction process;
  float sample_rate = 44100.0f;
  int32_t block_size = 1024;
  Pin* pins = nullptr;
  int32_t pin_count = 0;
  bool pins_built = false;        // BuildPins has run, whatever it bound
  bool unbuilt_reported = false;  // AUDIO_HOST_KIT_PINS_UNBUILT sent
  Pin unbuilt_pin;                // what PinAt answers until BuildPins has run
};

// The kit's process function that only asks the host to sleep.
void SleepProcess(ModuleBase* module, int32_t start, int32_t count);

// The pin index and GUI part that OnGuiPinChanged receives, and that GuiPinAt returns.
struct GuiPinHandle {
  int32_t index;
  GuiBase* gui;
};

class GuiBase {
 public:
  GuiBase(HostCallback host, intptr_t hostCookie);
  GuiBase(const GuiBase&) = delete;
  GuiBase& operator=(const GuiBase&) = delete;

  // Virtual operations, in the kit's slot order; all on the GUI thread. What reaches
  // each one (every default does nothing unless it says otherwise):
  // Deleted by GUI_OP_CLOSE after OnGuiClose.
  virtual ~GuiBase();
  // Every GUI_OP_* operation (dispatch entry); unpacks it as host/records.h gives.
  virtual intptr_t DispatchGuiOp(int32_t op, int32_t index, intptr_t value, void* pointer,
                                 float opt);
  virtual void OnGuiStart();  // GUI_OP_START
  virtual void OnGuiClose();  // GUI_OP_CLOSE, just before the part is deleted
  // GUI_OP_PAINT: the device context and the panel.
  virtual void PaintControl(intptr_t deviceContext, GuiPanelInfo* panel);
  // GUI_OP_POINTER_DOWN / _UP / _MOVE: the panel, the GUI_KEY_* flags and the point.
  virtual void OnPointerDown(GuiPanelInfo* panel, int32_t flags, GuiPoint point);
  virtual void OnPointerUp(GuiPanelInfo* panel, int32_t flags, GuiPoint point);
  virtual void OnPointerMove(GuiPanelInfo* panel, int32_t flags, GuiPoint point);
  virtual void OnPanelOpen(GuiPanelInfo* panel);   // GUI_OP_PANEL_OPEN
  virtual void OnPanelClose(GuiPanelInfo* panel);  // GUI_OP_PANEL_CLOSE
  // GUI_OP_IDLE, while idle calls are on; the result goes back to the host. Default: 0.
  virtual int32_t OnIdleTick();
  virtual void OnHostEvent11(int32_t index, intptr_t value, void* pointer);  // GUI_OP_EVENT_11
  virtual void OnHostEvent12(int32_t index, intptr_t value, void* pointer);  // GUI_OP_EVENT_12
  // GUI_OP_AUDIO_MESSAGE: what the audio part sent with AUDIO_HOST_SEND_TO_GUI (index,
  // value, pointer).
  virtual void OnAudioMessage(intptr_t value, int32_t index, void* pointer);
  // GUI_OP_PIN_CHANGED: a handle of the changed row, valid for this call only. Every
  // change is reported, the part's own writes included.
  virtual void OnGuiPinChanged(GuiPinHandle* handle);

  // Kit helpers.
  intptr_t CallGuiHost(int32_t op, int32_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                       float opt = 0.0f);
  // One library-wide handle, overwritten by the next call.
  GuiPinHandle* GuiPinAt(int32_t index);
  int32_t GetPinInt(GuiPinHandle* pin);
  float GetPinFloat(GuiPinHandle* pin);
  const char* GetPinText(GuiPinHandle* pin);
  // The pin's item list as wide text (walk it with it_enum_list, host/enum_list.h); valid
  // until the host changes it. Never null.
  const wchar_t* GetPinItemList(GuiPinHandle* pin);
  void SetPinInt(GuiPinHandle* pin, int32_t value);
  void SetPinFloat(GuiPinHandle* pin, float value);
  void SetPinText(GuiPinHandle* pin, const char* text);
  void CapturePointer();
  void ReleasePointer();
  bool IsPointerCaptured();

  GuiHostRecord* HostRecord() { return &record; }
  static GuiBase* FromRecord(GuiHostRecord* r) { return static_cast<GuiBase*>(r->gui_part); }
  static intptr_t DispatchEntry(GuiHostRecord* r, int32_t op, int32_t index, intptr_t value,
                                void* pointer, float opt);

 private:
  GuiHostRecord record;
  HostCallback host;
};

// The records, constants and operation numbers through which a module library and
// the host meet. Field order and values are the host's; on the 32-bit target the
// record sizes below are fixed, on 64-bit Linux pointer-sized fields grow.
//
// Calling convention: every entry and callback is a plain C (cdecl) function.
//
// The host callback, handed to makeModule for both parts:
//   intptr_t host(void* record, int32_t op, int32_t index, intptr_t value, void* pointer, float opt)
// `record` is the calling part's own record (AudioHostRecord* or GuiHostRecord*), from
// which the host finds the instance through `hostCookie`. `value` and the result are
// pointer-sized, so addresses travel in them unchanged on either target.
//
// Threads. The host has an audio thread and a GUI thread. It calls the audio part's
// entries (dispatch, process, event) on the audio thread only and the GUI part's dispatch
// entry on the GUI thread only, one call at a time per part; a part calls the host back
// (AUDIO_HOST_* from the audio part, GUI_HOST_* from the GUI part) only from inside a call
// the host made into it, on the thread of that call. The two exports, and the
// constructors makeModule runs, may be called on either thread. Each group of operations
// below names its thread, and each operation how its arguments are packed ("-" for an
// argument that is not read); an operation not listed returns 0. The conventions of shared tables, file names and messages between the parts
// are in host/conventions.h; the kit's view of the same contract is in host/kit.h.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct AudioHostRecord;
struct GuiHostRecord;
struct HostEvent;

typedef intptr_t (*HostCallback)(void* record, int32_t op, int32_t index, intptr_t value,
                                  void* pointer, float opt);

// Audio part entries, called on the audio thread.
//   dispatch: the AUDIO_OP_* operations below.
//   process:  runs the current process function over buffer elements start .. start+count-1.
//   event:    a chain of events (linked by next_link), all at the current sample clock.
typedef intptr_t (*AudioDispatchEntry)(AudioHostRecord* record, int32_t op, int32_t index,
                                       intptr_t value, void* pointer, float opt);
typedef void (*AudioProcessEntry)(AudioHostRecord* record, int32_t start, int32_t count);
typedef void (*AudioEventEntry)(AudioHostRecord* record, HostEvent* events);

// GUI part entry, called on the GUI thread: the GUI_OP_* operations below.
typedef intptr_t (*GuiDispatchEntry)(GuiHostRecord* record, int32_t op, int32_t index,
                                     intptr_t value, void* pointer, float opt);

struct ModuleInfo {
  const char* module_name;
  const char* module_id;
  const char* about_text;
  int32_t extra_flags;   // host-defined; fader_rack and lamp_switch set 0x200, the others leave it
  int32_t module_flags;  // host-defined; likewise
  int32_t kit_version;   // 2230
};

struct AudioHostRecord {
  int32_t module_tag;      // one value per module library
  int32_t record_version;  // 1
  intptr_t hostCookie;     // the host's own word, given to makeModule
  void* object_pointer;    // the audio part (ModuleBase*)
  int32_t zero_word;
  AudioDispatchEntry dispatch_entry;
  AudioProcessEntry process_entry;
  AudioEventEntry event_entry;
  uint8_t reserved[16];
};

constexpr int32_t GUI_RECORD_MAGIC = 0x5345504D;

struct GuiHostRecord {
  int32_t magic;           // GUI_RECORD_MAGIC
  int32_t record_version;  // 1
  GuiDispatchEntry dispatch_entry;
  intptr_t hostCookie;
  void* gui_part;          // back pointer (GuiBase*)
  int32_t zero_words[5];
};

struct PinProperties {
  void* bound_variable;
  int32_t direction;
  int32_t data_type;
  const char* pin_name;
  const char* default_text;
  const char* type_detail;
  int32_t flags;
  int32_t spare;
};

struct HostEvent {
  uint32_t time_stamp;  // sample clock of the event
  int32_t event_kind;   // EV_PIN_STATE
  int32_t param_a;      // new pin state
  int32_t param_b;
  int32_t param_c;      // audio pin index
  HostEvent* next_link;
};

struct ProcessInfo {
  int32_t info_version;  // 1
  int32_t pointer_size;
  void* pointer_address;
  int32_t compiler_code;
};

struct GuiPanelInfo {
  int32_t width;
  int32_t height;
  void* GuiHandle;  // the control's window handle
};

struct GuiPoint {
  int32_t x;
  int32_t y;
};

}  // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(AudioHostRecord) == 48, "audio host record layout");
static_assert(sizeof(GuiHostRecord) == 40, "GUI host record layout");
static_assert(sizeof(PinProperties) == 32, "pin properties layout");
static_assert(sizeof(HostEvent) == 24, "host event layout");
#endif

constexpr int32_t KIT_VERSION = 2230;
constexpr int32_t RECORD_VERSION = 1;

// Pin directions.
constexpr int32_t DR_IN = 0;
constexpr int32_t DR_OUT = 1;

// Pin datatypes and the bound member each one takes.
constexpr int32_t DT_CHOICE = 0;   // int16_t
constexpr int32_t DT_STRING = 1;   // const char* (host-owned text)
constexpr int32_t DT_FLAG = 4;     // bool (one byte)
constexpr int32_t DT_FSAMPLE = 5;  // float* (one float per sample; 1.0 is 10 V)
constexpr int32_t DT_FLOAT32 = 6;  // float

// Pin flags.
constexpr int32_t IO_FLAG_2 = 0x2;
constexpr int32_t IO_PATH_TEXT = 0x10;
constexpr int32_t IO_FLAG_200 = 0x200;
constexpr int32_t IO_UI_COMMUNICATION = 0x400;
constexpr int32_t IO_GUI_ROW = IO_UI_COMMUNICATION | IO_FLAG_2;

// Pin states.
constexpr int32_t PS_STEADY = 0;
constexpr int32_t PS_ONE_CHANGE = 1;
constexpr int32_t PS_STREAMING = 2;

// Event kinds.
constexpr int32_t EV_PIN_STATE = 0;

// Pointer flags.
constexpr int32_t GUI_KEY_SHIFT = 4;
constexpr int32_t GUI_KEY_CONTROL = 8;

// ---- Host operations into the audio part --------------------------------------------
// Through AudioHostRecord::dispatch_entry, on the audio thread: (op, index, value, pointer,
// opt) -> result. The kit's dispatcher (ModuleBase::DispatchAudioOp) answers them.
constexpr int32_t AUDIO_OP_OPEN = 0;             // -; result 0. -> OnOpen. After the rate and block size are set.
constexpr int32_t AUDIO_OP_CLOSE = 1;            // -; result 0. -> OnClose, then the part is deleted.
                                                 //   Only between process calls.
constexpr int32_t AUDIO_OP_SET_SAMPLE_RATE = 2;  // opt = rate in Hz; result 0. -> ApplySampleRate.
                                                 //   Before open, and again whenever the host changes it.
constexpr int32_t AUDIO_OP_SET_BLOCK_SIZE = 3;   // value = the largest count a process call gets; result 0.
                                                 //   -> ApplyBlockSize. Before open, and on a change.
constexpr int32_t AUDIO_OP_DESCRIBE_PIN = 6;     // index = table row, pointer = PinProperties* (cleared by
                                                 //   the kit); result 1 after filling the row, 0 past the last.
                                                 //   -> DescribePin. The host walks the table from row 0.
constexpr int32_t AUDIO_OP_WAKE = 8;             // index = 0 or a value for OnWakeValue; result 0. -> OnWake,
                                                 //   then OnWakeValue(index) when index > 0. When the host
                                                 //   resumes a part that asked to sleep.
constexpr int32_t AUDIO_OP_GUI_MESSAGE = 12;     // index, value, pointer as the GUI part sent them with
                                                 //   GUI_HOST_SEND_TO_AUDIO; result 0. -> OnGuiMessage(value,
                                                 //   index, pointer). Between process calls.
constexpr int32_t AUDIO_OP_PROCESS_INFO = 13;    // -; returns the library's ProcessInfo*, rewritten each time.

// The other two entries of the audio record, on the audio thread:
//   process_entry(record, start, count): the current process function over buffer elements
//     start .. start+count-1, count at most the block size; the clock stands at `start`.
//   event_entry(record, events): a chain of HostEvent (linked by next_link), all at the
//     current sample clock; an EV_PIN_STATE event reaches OnPinStateChange after the pin's
//     bound member (or stream buffer) holds its new value; any other kind reaches OnDataEvent.

// ---- Operations the audio part calls (host callback, record = its AudioHostRecord*) ----
// Only on the audio thread, from inside an entry call (dispatch, process or event).
constexpr int32_t AUDIO_HOST_SET_PIN_STATE = 0;       // index = audio pin, value = PS_* state, pointer = sample
                                                      //   clock as an integer; result 0. Announces how an output
                                                      //   behaves from that sample on (Pin::SendState).
constexpr int32_t AUDIO_HOST_SAMPLE_CLOCK = 3;        // -; returns the current sample clock.
constexpr int32_t AUDIO_HOST_PIN_BUFFER = 7;          // index = audio pin of a stream; returns its buffer.
constexpr int32_t AUDIO_HOST_BLOCK_START_CLOCK = 8;   // -; returns the clock of the block's element 0.
constexpr int32_t AUDIO_HOST_SLEEP = 10;              // -; result 0. Stop calling the process function until
                                                      //   something changes for the module (RequestSleep).
constexpr int32_t AUDIO_HOST_PIN_COUNT = 14;          // -; returns the number of rows of the pin table, GUI
                                                      //   rows included (the kit's pin building asks it).
constexpr int32_t AUDIO_HOST_RESOLVE_PIN_FILE = 16;   // index = audio pin of a text pin, value = buffer length
                                                      //   in chars, pointer = char buffer; result 0. The pin's
                                                      //   text as a full path (host/conventions.h).
constexpr int32_t AUDIO_HOST_SEND_TO_GUI = 17;        // index, value, pointer: the message; result 0. Arrives as
                                                      //   GUI_OP_AUDIO_MESSAGE on the GUI thread, later.
constexpr int32_t AUDIO_HOST_INSTANCE_HANDLE = 18;    // -; returns a handle stable for the instance's life.
constexpr int32_t AUDIO_HOST_SHARED_TABLE = 20;       // index = size in 4-byte units, value = int32_t* (created
                                                      //   flag) or 0, pointer = the table's name, opt = -1.0;
                                                      //   returns the table's address or 0 (host/conventions.h).
constexpr int32_t AUDIO_HOST_SET_PIN_TEXT = 21;       // index = audio pin of a text output, pointer = text (the
                                                      //   host copies it); result 0.
constexpr int32_t AUDIO_HOST_PROCESS_CHANGED = 22;    // -; result 0. The process function changed (SelectProcess
                                                      //   sends it only on a change).
constexpr int32_t AUDIO_HOST_RESOLVE_FILE = 23;       // index = the name's address where it fits in 32 bits (not
                                                      //   read), value = buffer length in wide chars, pointer =
                                                      //   wchar_t buffer: the name in, its full path out; result 0
                                                      //   (host/conventions.h).
// The kit's own report, not an operation of the host: a host that does not know it answers
// 0, as for any operation not listed, and nothing else changes for the module.
constexpr int32_t AUDIO_HOST_KIT_PINS_UNBUILT = 0x4B49;  // index = the audio pin of a pin event, or -1 for
                                                      //   a state the part announced; value = the PS_* state,
                                                      //   pointer = sample clock as an integer; result 0. The
                                                      //   part's pins were never built (its OnOpen skipped
                                                      //   ModuleBase::OnOpen), so the kit drops that event or
                                                      //   announcement. Sent once per part, at the first.

// ---- Host operations into the GUI part -----------------------------------------------
// Through GuiHostRecord::dispatch_entry, on the GUI thread: (op, index, value, pointer, opt)
// -> result. The kit's dispatcher (GuiBase::DispatchGuiOp) answers them; `opt` is never read.
constexpr int32_t GUI_OP_START = 0;          // -; result 0. -> OnGuiStart.
constexpr int32_t GUI_OP_CLOSE = 1;          // -; result 0. -> OnGuiClose, then the part is deleted.
constexpr int32_t GUI_OP_PAINT = 2;          // value = device context, pointer = GuiPanelInfo*; result 0.
                                             //   -> PaintControl(value, panel).
constexpr int32_t GUI_OP_POINTER_DOWN = 3;   // index = pointer flags (GUI_KEY_*), value = GuiPoint* (in the
                                             //   control's coordinates; 0 reads as 0,0), pointer = GuiPanelInfo*;
                                             //   result 0. -> OnPointerDown(panel, flags, point).
constexpr int32_t GUI_OP_POINTER_UP = 4;     //   likewise -> OnPointerUp.
constexpr int32_t GUI_OP_POINTER_MOVE = 5;   //   likewise -> OnPointerMove.
constexpr int32_t GUI_OP_AUDIO_MESSAGE = 6;  // index, value, pointer as the audio part sent them with
                                             //   AUDIO_HOST_SEND_TO_GUI; result 0. -> OnAudioMessage(value, index,
                                             //   pointer).
constexpr int32_t GUI_OP_PIN_CHANGED = 7;    // index = table row of a GUI pin; result 0. -> OnGuiPinChanged with
                                             //   a handle of that row. After every change of the pin, the
                                             //   part's own writes included.
constexpr int32_t GUI_OP_PANEL_OPEN = 8;     // pointer = GuiPanelInfo*; result 0. -> OnPanelOpen.
constexpr int32_t GUI_OP_PANEL_CLOSE = 9;    // pointer = GuiPanelInfo*; result 0. -> OnPanelClose.
constexpr int32_t GUI_OP_IDLE = 10;          // -; returns OnIdleTick(). Only while idle calls are on
                                             //   (GUI_HOST_SET_IDLE_CALLS).
constexpr int32_t GUI_OP_EVENT_11 = 11;      // index, value, pointer; result 0. -> OnHostEvent11.
constexpr int32_t GUI_OP_EVENT_12 = 12;      // index, value, pointer; result 0. -> OnHostEvent12.

// ---- Operations the GUI part calls (host callback, record = its GuiHostRecord*) ------
// From inside a GUI operation (GUI thread) or from the part's constructor (the thread
// makeModule runs on; a constructor calls only what its module documents). Pins are
// addressed by table row; a window handle travels in `value`, a GuiPoint* in `pointer`.
constexpr int32_t GUI_HOST_REDRAW = 0;              // -; result 0. Paint the control again soon.
constexpr int32_t GUI_HOST_SEND_TO_AUDIO = 2;       // index, value, pointer: the message; result 0. Arrives as
                                                    //   AUDIO_OP_GUI_MESSAGE on the audio thread, later.
constexpr int32_t GUI_HOST_SET_DEFAULT_SIZE = 3;    // index = width, value = height in pixels; result 0.
constexpr int32_t GUI_HOST_SET_PIN_TEXT = 6;        // index = pin, pointer = text (the host copies it); result 0.
constexpr int32_t GUI_HOST_GET_PIN_TEXT = 7;        // index = pin; returns the text, valid until the pin changes.
constexpr int32_t GUI_HOST_OP_11 = 11;              // index 0, value 0 (the drawn controls, on start and panel open); host-defined.
constexpr int32_t GUI_HOST_GET_NATIVE_WINDOW = 12;  // value = a window handle; returns the native window it
                                                    //   stands for, or 0.
constexpr int32_t GUI_HOST_OP_13 = 13;              // index 3, value 0 (the drawn controls, on start); host-defined.
constexpr int32_t GUI_HOST_GET_PIN_VALUE = 14;      // index = pin, pointer = four bytes that receive an int
                                                    //   (choice, flag) or a float (float pins); result 0.
constexpr int32_t GUI_HOST_SET_PIN_VALUE = 15;      // index = pin, value = int (choice, flag), opt = float (float
                                                    //   pins), the other one 0; result 0. Reported back through
                                                    //   GUI_OP_PIN_CHANGED before the call returns.
constexpr int32_t GUI_HOST_GET_PIN_ITEM_LIST = 17;  // index = pin; returns its item list as wide text (the
                                                    //   detail text unless the patch gives one), valid until
                                                    //   it is asked for again.
constexpr int32_t GUI_HOST_CAPTURE_POINTER = 18;    // -; result 0. Pointer operations come here until released.
constexpr int32_t GUI_HOST_RELEASE_POINTER = 19;    // -; result 0.
constexpr int32_t GUI_HOST_IS_POINTER_CAPTURED = 20;  // -; returns non-zero while this part holds the pointer.
constexpr int32_t GUI_HOST_SET_IDLE_CALLS = 22;     // index = 1 to receive GUI_OP_IDLE, 0 to stop; result 0.
constexpr int32_t GUI_HOST_OP_25 = 25;              // host-defined.
constexpr int32_t GUI_HOST_GET_PARENT_HANDLE = 27;  // value = a window handle; returns its parent's handle, or 0.
constexpr int32_t GUI_HOST_MAP_POINT = 28;          // value = a window handle, pointer = GuiPoint*, converted in
                                                    //   place; result 0.
constexpr int32_t GUI_HOST_POINT_TO_SCREEN = 29;    // value = the panel's window handle, pointer = GuiPoint*,
                                                    //   converted in place to screen coordinates; result 0.

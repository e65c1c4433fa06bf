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
  int32_t extra_flags;   // host-defined; modules only copy a value their Part gives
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

// Host operations into the audio part (dispatch entry), audio thread:
constexpr int32_t AUDIO_OP_OPEN = 0;             // -> OnOpen
constexpr int32_t AUDIO_OP_CLOSE = 1;            // -> OnClose, then the part is deleted
constexpr int32_t AUDIO_OP_SET_SAMPLE_RATE = 2;  // opt = rate
constexpr int32_t AUDIO_OP_SET_BLOCK_SIZE = 3;   // value = block size
constexpr int32_t AUDIO_OP_DESCRIBE_PIN = 6;     // index = row, pointer = PinProperties*; 1 or 0
constexpr int32_t AUDIO_OP_WAKE = 8;             // -> OnWake, then OnWakeValue(index) when index > 0
constexpr int32_t AUDIO_OP_GUI_MESSAGE = 12;     // (index, value, pointer) -> OnGuiMessage(value, index, pointer)
constexpr int32_t AUDIO_OP_PROCESS_INFO = 13;    // returns the library's ProcessInfo*

// Host operations the audio part calls (host callback):
constexpr int32_t AUDIO_HOST_SET_PIN_STATE = 0;       // index = pin, value = state, pointer = clock as an integer
constexpr int32_t AUDIO_HOST_SAMPLE_CLOCK = 3;        // returns the current sample clock
constexpr int32_t AUDIO_HOST_PIN_BUFFER = 7;          // index = pin; returns its buffer
constexpr int32_t AUDIO_HOST_BLOCK_START_CLOCK = 8;   // returns the clock of the block's element 0
constexpr int32_t AUDIO_HOST_SLEEP = 10;              // no arguments
constexpr int32_t AUDIO_HOST_PIN_COUNT = 14;          // returns the number of rows of the pin table, GUI rows included
constexpr int32_t AUDIO_HOST_RESOLVE_PIN_FILE = 16;   // index = pin, value = length, pointer = char buffer
constexpr int32_t AUDIO_HOST_SEND_TO_GUI = 17;        // (index, value, pointer) -> OnAudioMessage(value, index, pointer)
constexpr int32_t AUDIO_HOST_INSTANCE_HANDLE = 18;    // returns a handle stable for the instance
constexpr int32_t AUDIO_HOST_SHARED_TABLE = 20;       // see the stand-in host for the convention
constexpr int32_t AUDIO_HOST_SET_PIN_TEXT = 21;       // index = pin, pointer = text
constexpr int32_t AUDIO_HOST_PROCESS_CHANGED = 22;    // no arguments
constexpr int32_t AUDIO_HOST_RESOLVE_FILE = 23;       // value = length, pointer = wide-char buffer (name in, path out)

// Host operations into the GUI part (dispatch entry), GUI thread:
constexpr int32_t GUI_OP_START = 0;          // -> OnGuiStart
constexpr int32_t GUI_OP_CLOSE = 1;          // -> OnGuiClose, then the part is deleted
constexpr int32_t GUI_OP_PAINT = 2;          // value = device context, pointer = GuiPanelInfo*
constexpr int32_t GUI_OP_POINTER_DOWN = 3;   // index = pointer flags, value = GuiPoint*, pointer = GuiPanelInfo*
constexpr int32_t GUI_OP_POINTER_UP = 4;     //   likewise
constexpr int32_t GUI_OP_POINTER_MOVE = 5;   //   likewise
constexpr int32_t GUI_OP_AUDIO_MESSAGE = 6;  // (index, value, pointer) -> OnAudioMessage(value, index, pointer)
constexpr int32_t GUI_OP_PIN_CHANGED = 7;    // index = pin (table row)
constexpr int32_t GUI_OP_PANEL_OPEN = 8;     // pointer = GuiPanelInfo*
constexpr int32_t GUI_OP_PANEL_CLOSE = 9;    // pointer = GuiPanelInfo*
constexpr int32_t GUI_OP_IDLE = 10;          // returns OnIdleTick()
constexpr int32_t GUI_OP_EVENT_11 = 11;
constexpr int32_t GUI_OP_EVENT_12 = 12;

// Host operations the GUI part calls (host callback):
constexpr int32_t GUI_HOST_REDRAW = 0;
constexpr int32_t GUI_HOST_SEND_TO_AUDIO = 2;       // (index, value, pointer) -> OnGuiMessage(value, index, pointer)
constexpr int32_t GUI_HOST_SET_DEFAULT_SIZE = 3;    // index = width, value = height
constexpr int32_t GUI_HOST_SET_PIN_TEXT = 6;        // index = pin, pointer = text
constexpr int32_t GUI_HOST_GET_PIN_TEXT = 7;        // index = pin; returns the text (valid until the pin changes)
constexpr int32_t GUI_HOST_OP_11 = 11;
constexpr int32_t GUI_HOST_GET_NATIVE_WINDOW = 12;
constexpr int32_t GUI_HOST_OP_13 = 13;
constexpr int32_t GUI_HOST_GET_PIN_VALUE = 14;      // index = pin, pointer = four bytes: int (choice, flag) or float
constexpr int32_t GUI_HOST_SET_PIN_VALUE = 15;      // index = pin, value = int, opt = float (the other one 0)
constexpr int32_t GUI_HOST_GET_PIN_ITEM_LIST = 17;  // index = pin; returns the detail text
constexpr int32_t GUI_HOST_CAPTURE_POINTER = 18;
constexpr int32_t GUI_HOST_RELEASE_POINTER = 19;
constexpr int32_t GUI_HOST_IS_POINTER_CAPTURED = 20;
constexpr int32_t GUI_HOST_SET_IDLE_CALLS = 22;     // index = 1 to receive GUI_OP_IDLE, 0 to stop
constexpr int32_t GUI_HOST_OP_25 = 25;
constexpr int32_t GUI_HOST_GET_PARENT_HANDLE = 27;
constexpr int32_t GUI_HOST_MAP_POINT = 28;          // pointer = GuiPoint*
constexpr int32_t GUI_HOST_POINT_TO_SCREEN = 29;    // pointer = GuiPoint*

/*
 * Implements the GUI part's side of the host record: the constructor fills the record so that host
 * calls come back through the static DispatchEntry, which recovers the part from gui_part and
 * hands the operation to the virtual DispatchGuiOp. DispatchGuiOp unpacks each GUI_OP_* into one
 * hook, most of which default to nothing, and deletes the part on GUI_OP_CLOSE. The pin helpers
 * work the other way: each packs a request for CallGuiHost, which forwards it through the host
 * callback with this part's record.
 */
#include <cstring>

#include "host/kit.h"

namespace {
// The one handle GuiPinAt hands out in this library.
GuiPinHandle g_pin_handle;
}  // namespace

GuiBase::GuiBase(HostCallback host_callback, intptr_t hostCookie) : host(host_callback) {
  // The record is cleared first, so every field not set below starts at zero.
  std::memset(&record, 0, sizeof record);
  record.magic = GUI_RECORD_MAGIC;
  record.record_version = RECORD_VERSION;
  record.dispatch_entry = &GuiBase::DispatchEntry;
  record.hostCookie = hostCookie;
  // DispatchEntry checks gui_part and FromRecord casts it back, so this is how host calls reach
  // this object.
  record.gui_part = this;
}

GuiBase::~GuiBase() = default;

intptr_t GuiBase::DispatchGuiOp(int32_t op, int32_t index, intptr_t value, void* pointer,
                                   float) {
  auto* panel = static_cast<GuiPanelInfo*>(pointer);
  // Only pointer operations carry a point, passed as the address of a GuiPoint in value; a zero
  // value leaves the point at the origin.
  GuiPoint point{0, 0};
  if ((op == GUI_OP_POINTER_DOWN || op == GUI_OP_POINTER_UP || op == GUI_OP_POINTER_MOVE) &&
      value != 0)
    point = *reinterpret_cast<const GuiPoint*>(value);
  switch (op) {
    case GUI_OP_START:
      OnGuiStart();
      return 0;
    // OnGuiClose runs while the part still exists; after delete this only the return follows,
    // since members are gone.
    case GUI_OP_CLOSE:
      OnGuiClose();
      delete this;
      return 0;
    case GUI_OP_PAINT:
      PaintControl(value, panel);
      return 0;
    case GUI_OP_POINTER_DOWN:
      OnPointerDown(panel, index, point);
      return 0;
    case GUI_OP_POINTER_UP:
      OnPointerUp(panel, index, point);
      return 0;
    case GUI_OP_POINTER_MOVE:
      OnPointerMove(panel, index, point);
      return 0;
    case GUI_OP_AUDIO_MESSAGE:
      OnAudioMessage(value, index, pointer);
      return 0;
    case GUI_OP_PIN_CHANGED: {
      // The handle lives on this stack frame, so it is valid only during the OnGuiPinChanged call.
      GuiPinHandle handle{index, this};
      OnGuiPinChanged(&handle);
      return 0;
    }
    case GUI_OP_PANEL_OPEN:
      OnPanelOpen(panel);
      return 0;
    case GUI_OP_PANEL_CLOSE:
      OnPanelClose(panel);
      return 0;
    case GUI_OP_IDLE:
      // The idle hook's result is the only one that goes back to the host.
      return OnIdleTick();
    case GUI_OP_EVENT_11:
      OnHostEvent11(index, value, pointer);
      return 0;
    case GUI_OP_EVENT_12:
      OnHostEvent12(index, value, pointer);
      return 0;
    default:
      return 0;
  }
}

void GuiBase::OnGuiStart() {}
void GuiBase::OnGuiClose() {}
void GuiBase::PaintControl(intptr_t, GuiPanelInfo*) {}
void GuiBase::OnPointerDown(GuiPanelInfo*, int32_t, GuiPoint) {}
void GuiBase::OnPointerUp(GuiPanelInfo*, int32_t, GuiPoint) {}
void GuiBase::OnPointerMove(GuiPanelInfo*, int32_t, GuiPoint) {}
void GuiBase::OnPanelOpen(GuiPanelInfo*) {}
void GuiBase::OnPanelClose(GuiPanelInfo*) {}
int32_t GuiBase::OnIdleTick() { return 0; }
void GuiBase::OnHostEvent11(int32_t, intptr_t, void*) {}
void GuiBase::OnHostEvent12(int32_t, intptr_t, void*) {}
void GuiBase::OnAudioMessage(intptr_t, int32_t, void*) {}
void GuiBase::OnGuiPinChanged(GuiPinHandle*) {}

intptr_t GuiBase::CallGuiHost(int32_t op, int32_t index, intptr_t value, void* pointer,
                                 float opt) {
  // Without a host callback every request answers 0, so the getters return their zero
  // initialisers.
  if (!host) return 0;
  return host(&record, op, index, value, pointer, opt);
}

// Every call rewrites the same handle, so GuiPinAt(1) and then GuiPinAt(2) leave both returned
// pointers naming pin 2.
GuiPinHandle* GuiBase::GuiPinAt(int32_t index) {
  g_pin_handle.index = index;
  g_pin_handle.gui = this;
  return &g_pin_handle;
}

int32_t GuiBase::GetPinInt(GuiPinHandle* pin) {
  int32_t value = 0;
  CallGuiHost(GUI_HOST_GET_PIN_VALUE, pin->index, 0, &value);
  return value;
}

float GuiBase::GetPinFloat(GuiPinHandle* pin) {
  float value = 0.0f;
  CallGuiHost(GUI_HOST_GET_PIN_VALUE, pin->index, 0, &value);
  return value;
}

const char* GuiBase::GetPinText(GuiPinHandle* pin) {
  // The host answers an address as its result; a null answer becomes empty text, so callers need
  // no check.
  const char* text = reinterpret_cast<const char*>(CallGuiHost(GUI_HOST_GET_PIN_TEXT, pin->index));
  return text ? text : "";
}

const wchar_t* GuiBase::GetPinItemList(GuiPinHandle* pin) {
  const wchar_t* text =
      reinterpret_cast<const wchar_t*>(CallGuiHost(GUI_HOST_GET_PIN_ITEM_LIST, pin->index));
  return text ? text : L"";
}

void GuiBase::SetPinInt(GuiPinHandle* pin, int32_t value) {
  // Integers travel in value and floats in opt, with the other slot left at zero.
  CallGuiHost(GUI_HOST_SET_PIN_VALUE, pin->index, value, nullptr, 0.0f);
}

void GuiBase::SetPinFloat(GuiPinHandle* pin, float value) {
  CallGuiHost(GUI_HOST_SET_PIN_VALUE, pin->index, 0, nullptr, value);
}

void GuiBase::SetPinText(GuiPinHandle* pin, const char* text) {
  CallGuiHost(GUI_HOST_SET_PIN_TEXT, pin->index, 0, const_cast<char*>(text ? text : ""));
}

void GuiBase::CapturePointer() { CallGuiHost(GUI_HOST_CAPTURE_POINTER); }
void GuiBase::ReleasePointer() { CallGuiHost(GUI_HOST_RELEASE_POINTER); }
bool GuiBase::IsPointerCaptured() { return CallGuiHost(GUI_HOST_IS_POINTER_CAPTURED) != 0; }

intptr_t GuiBase::DispatchEntry(GuiHostRecord* r, int32_t op, int32_t index, intptr_t value,
                                   void* pointer, float opt) {
  // A null record, or one without a part, answers 0 instead of dispatching.
  if (!r || !r->gui_part) return 0;
  return FromRecord(r)->DispatchGuiOp(op, index, value, pointer, opt);
}

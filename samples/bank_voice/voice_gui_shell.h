// The GUI part of the sample modules that draw nothing: bank_voice, and likewise
// take_writer, octave_speed and transposer, which link this shell in (target
// voice_gui_shell). It only runs the kit's constructor and destructor.
#pragma once
#include <cstdint>

#include "host/kit.h"

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie);
  ~GuiModule() override;
};

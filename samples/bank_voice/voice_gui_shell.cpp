#include "samples/bank_voice/voice_gui_shell.h"

GuiModule::GuiModule(seaudioMaster host, intptr_t hostCookie) : SEGUI_base(host, hostCookie) {}

GuiModule::~GuiModule() = default;

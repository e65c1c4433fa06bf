/*
 * Builds the GUI module by passing the host callback and cookie to GuiBase; destruction does
 * nothing extra.
 */
#include "samples/bank_voice/voice_gui_shell.h"

GuiModule::GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {}

GuiModule::~GuiModule() = default;

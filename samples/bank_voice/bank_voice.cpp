// bank_voice: the sample voice's identity and exports.
#include "host/exports.h"
#include "samples/bank_voice/voice_gui_shell.h"
#include "samples/bank_voice/voice_module.h"

namespace {

// The export macro below takes this identity; name and id match, and about runs onto a second
// line.
const kit::ModuleIdentity kIdentity = {
    .name = "bank_voice",
    .id = "bank_voice",
    .about = "bank_voice (Using wave_bank)\nPlays one sample slot of a wave_bank as a voice.",
    .module_tag = 0x42564F43,  // "BVOC"
    .kit_version_for_any_index = false,
};

}  // namespace

// Exports Module with GuiModule as its GUI part.
DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)

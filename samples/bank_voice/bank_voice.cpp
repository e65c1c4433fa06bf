// bank_voice: the sample voice's identity and exports.
#include "host/exports.h"
#include "samples/bank_voice/voice_gui_shell.h"
#include "samples/bank_voice/voice_module.h"

namespace {

const kit::ModuleIdentity kIdentity = {
    "bank_voice", "bank_voice",
    "bank_voice (Using wave_bank)\nPlays one sample slot of a wave_bank as a voice.",
    /*module_tag=*/0x42564F43,  // "BVOC"
    /*writes_module_flags=*/false, 0,
    /*writes_extra_flags=*/false, 0,
    /*kit_version_for_any_index=*/false,
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)

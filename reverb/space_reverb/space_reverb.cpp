// space_reverb: the stereo reverb module.
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"

namespace {

// Audio pin indices (every row is an audio row, so the index is the row number).
enum Pin : int32_t {
  kOnOff = 0,
  kSlidersOnOff = 1,
  kMode = 2,
  kGate = 3,
  kFreeze = 4,
  kLeftIn = 5,
  kRightIn = 6,
  kLeftOut = 7,
  kRightOut = 8,
  kTime = 9,
  kDamp = 10,
  kWidth = 11,
  kMix = 12,
  kAllpassAmount = 13,
  kCombAmount = 14,
  kComb1 = 15,  // to kComb1 + 7
  kAllpass1 = 23,  // to kAllpass1 + 3
  kCombScale = 27,
  kCombMinVal = 28,
  kGateMode = 29,
  kWaitTime = 30,
  kEchoAmt = 31,
  kSizeLimit = 32,
  kCustomAp = 33,
  kMute = 34,
  kCombMode = 35,
  kPinRows = 36,
};

constexpr const char* kOffOn = "OFF=0,ON=1";
constexpr const char* kStreamRange = "10,0,10,0";
constexpr const char* kWaitTimes =
    "500=0,1000=1,1500=2,2000=3,2500=4,3000=5,3500=6,4000=7,8000=8,16000=9,32000=10,64000=11,"
    "128000=12";
constexpr const char* kEchoAmounts =
    "Combs 1=0,Combs 2=1,Combs 3=2,Combs 4=3,Combs 5=4,Plate 1=5,Plate 2=6,Spring 1=7,Spring 2=8,"
    "Spring 3=9,Room 1=10,Room 2=11,Hall 1=12,Hall 2=13,Canyon 1=14,Canyon 2=15,Echoes 1=16,"
    "Echoes 2=17,Echoes 3=18,Echoes 4=19,Echoes 5=20,Echoes 6=21,Echoes 7=22,Echoes 8=23,"
    "Echoes 9=24,Echoes 10=25,Echoes 11=26,Echoes 12=27,Echoes 13=28,Echoes 14=29,Echoes 15=30,"
    "Echoes 16=31,Echoes 17=32,Echoes 18=33,Medium 1=34,Medium 2=35,Medium 3=36,Medium 4=37,"
    "Medium 5=38,Medium 6=39,Medium 7=40,Medium 8=41,Medium 9=42,Medium 10=43,Large 1=44,"
    "Large 2=45,Large 3=46,Large 4=47,Large 5=48,Large 6=49,Large 7=50,Vast 1=51,Vast 2=52,"
    "Vast 3=53,Vast 4=54,Vast 5=55,Vast 6=56,Vast 7=57";
constexpr const char* kCombNames[8] = {"Comb 1", "Comb 2", "Comb 3", "Comb 4",
                                       "Comb 5", "Comb 6", "Comb 7", "Comb 8"};
constexpr const char* kAllpassNames[4] = {"AllPass 1", "AllPass 2", "AllPass 3", "AllPass 4"};

const sekit::ModuleIdentity kIdentity = {
    "space_reverb", "space_reverb", "Stereo reverb by the suite's developers",
    /*module_tag=*/0x53525642,
    /*writes_module_flags=*/true, 0x100,
    /*writes_extra_flags=*/false, 0,
    /*kit_version_for_any_index=*/true,
};

void Row(SEPinProperties* p, const char* name, int32_t direction, int32_t type, void* bound,
         const char* default_text = nullptr, const char* detail = nullptr) {
  p->pin_name = name;
  p->direction = direction;
  p->data_type = type;
  p->bound_variable = bound;
  p->default_text = default_text;
  p->type_detail = detail;
}

}  // namespace

class Module : public SEModule_base {
 public:
  Module(seaudioMaster host, intptr_t hostCookie) : SEModule_base(host, hostCookie) {}

  bool DescribePin(int32_t index, SEPinProperties* p) override {
    switch (index) {
      case kOnOff: Row(p, "OFF/ON", DR_IN, DT_CHOICE, &on_off, "0", kOffOn); break;
      case kSlidersOnOff: Row(p, "Sliders OFF/ON", DR_IN, DT_CHOICE, &sliders_on_off, "0", kOffOn); break;
      case kMode: Row(p, "Mode", DR_IN, DT_CHOICE, &mode, "0", "range: 0,299"); break;
      case kGate: Row(p, "Gate", DR_IN, DT_FSAMPLE, &gate_buffer); break;
      case kFreeze: Row(p, "Freeze", DR_IN, DT_FSAMPLE, &freeze_buffer); break;
      case kLeftIn: Row(p, "Left", DR_IN, DT_FSAMPLE, &left_in); break;
      case kRightIn: Row(p, "Right", DR_IN, DT_FSAMPLE, &right_in); break;
      case kLeftOut: Row(p, "Left", DR_OUT, DT_FSAMPLE, &left_out); break;
      case kRightOut: Row(p, "Right", DR_OUT, DT_FSAMPLE, &right_out); break;
      case kTime: Row(p, "Time", DR_IN, DT_FSAMPLE, &time_buffer, "5", kStreamRange); break;
      case kDamp: Row(p, "Damp", DR_IN, DT_FSAMPLE, &damp_buffer, "5", kStreamRange); break;
      case kWidth: Row(p, "Width", DR_IN, DT_FSAMPLE, &width_buffer, "10", kStreamRange); break;
      case kMix: Row(p, "Mix", DR_IN, DT_FSAMPLE, &mix_buffer, "10", kStreamRange); break;
      case kAllpassAmount: Row(p, "AllPass Amount", DR_IN, DT_CHOICE, &allpass_amount, "4", "range: 0,4"); break;
      case kCombAmount: Row(p, "Comb Amount", DR_IN, DT_CHOICE, &comb_amount, "8", "range: 1,8"); break;
      case kComb1 + 0: case kComb1 + 1: case kComb1 + 2: case kComb1 + 3:
      case kComb1 + 5: case kComb1 + 6: case kComb1 + 7:
        Row(p, kCombNames[index - kComb1], DR_IN, DT_FLOAT32, &comb_values[index - kComb1]);
        break;
      case kComb1 + 4: Row(p, kCombNames[4], DR_IN, DT_FLOAT32, &comb_values[4], "1422"); break;
      case kAllpass1 + 0: case kAllpass1 + 1: case kAllpass1 + 2: case kAllpass1 + 3:
        Row(p, kAllpassNames[index - kAllpass1], DR_IN, DT_FLOAT32, &allpass_values[index - kAllpass1]);
        break;
      case kCombScale: Row(p, "Comb Scale", DR_IN, DT_FSAMPLE, &comb_scale_buffer, "0"); break;
      case kCombMinVal: Row(p, "Comb Min Val", DR_IN, DT_FLOAT32, &comb_min_value, "8"); break;
      case kGateMode: Row(p, "Gate Mode", DR_IN, DT_CHOICE, &gate_mode, "0", kOffOn); break;
      case kWaitTime: Row(p, "Wait Time", DR_IN, DT_CHOICE, &wait_time, "0", kWaitTimes); break;
      case kEchoAmt: Row(p, "Echo Amt", DR_IN, DT_CHOICE, &echo_amount, "0", kEchoAmounts); break;
      case kSizeLimit: Row(p, "Size Limit", DR_IN, DT_FLOAT32, &size_limit, "10"); break;
      case kCustomAp: Row(p, "Custom AP", DR_IN, DT_CHOICE, &custom_ap, "0", kOffOn); break;
      case kMute: Row(p, "Mute", DR_IN, DT_FSAMPLE, &mute_buffer); break;
      case kCombMode: Row(p, "Comb_Mode", DR_IN, DT_CHOICE, &comb_mode, "0", kOffOn); break;
      default: return false;
    }
    return true;
  }

  void OnOpen() override {
    SEModule_base::OnOpen();
    outputs_streaming = false;
    saved_block_size = CurrentBlockSize();
    sleep_countdown = saved_block_size;
    SelectProcess(&PlainProcess);
  }

  void OnPinStateChange(SEPin*) override { ChooseProcess(); }

  // Picks the process function from the switch and the inputs' states.
  void ChooseProcess() {
    if (on_off < 1) {
      const int32_t a = PinAt(kLeftIn)->State();
      const int32_t b = PinAt(kRightIn)->State();
      PinAt(kLeftOut)->SendState(SampleClock(), a);
      PinAt(kRightOut)->SendState(SampleClock(), b);
      if (a != PS_STREAMING && b != PS_STREAMING) {
        sleep_countdown = saved_block_size;
        SelectProcess(&StaticInputProcess);
      } else {
        SelectProcess(&BypassProcess);
      }
      return;
    }
    if (!outputs_streaming) {
      outputs_streaming = true;
      PinAt(kLeftOut)->SendState(SampleClock(), PS_STREAMING);
      PinAt(kRightOut)->SendState(SampleClock(), PS_STREAMING);
    }
    SelectProcess(&PlainProcess);
  }

  static void PlainProcess(Module* m, int32_t start, int32_t count) {
    BypassProcess(m, start, count);
  }

  static void BypassProcess(Module* m, int32_t start, int32_t count) {
    for (int32_t k = start; k < start + count; ++k) {
      const float left = m->left_in[k];
      const float right = m->right_in[k];
      m->left_out[k] = left;
      m->right_out[k] = right;
    }
  }

  // Copies steady inputs until the countdown is used up, then sleeps on every call.
  static void StaticInputProcess(Module* m, int32_t start, int32_t count) {
    BypassProcess(m, start, count);
    m->sleep_countdown -= count;
    if (m->sleep_countdown <= 0) {
      m->outputs_streaming = false;
      m->PinAt(kLeftOut)->SendState(m->SampleClock(), PS_ONE_CHANGE);
      m->PinAt(kRightOut)->SendState(m->SampleClock(), PS_ONE_CHANGE);
      m->CallAudioHost(AUDIO_HOST_SLEEP, 0, 0, nullptr, 0.0f);
    }
  }

 private:
  // Bound pin members.
  int16_t on_off = 0;
  int16_t sliders_on_off = 0;
  int16_t mode = 0;
  float* gate_buffer = nullptr;
  float* freeze_buffer = nullptr;
  float* left_in = nullptr;
  float* right_in = nullptr;
  float* left_out = nullptr;
  float* right_out = nullptr;
  float* time_buffer = nullptr;
  float* damp_buffer = nullptr;
  float* width_buffer = nullptr;
  float* mix_buffer = nullptr;
  int16_t allpass_amount = 0;
  int16_t comb_amount = 0;
  float comb_values[8] = {};
  float allpass_values[4] = {};
  float* comb_scale_buffer = nullptr;
  float comb_min_value = 0.0f;
  int16_t gate_mode = 0;
  int16_t wait_time = 0;
  int16_t echo_amount = 0;
  float size_limit = 0.0f;
  int16_t custom_ap = 0;
  float* mute_buffer = nullptr;
  int16_t comb_mode = 0;

  // Output states and the sleep idiom.
  bool outputs_streaming = false;
  int32_t saved_block_size = 1024;
  int32_t sleep_countdown = 0;
};

SE_DEFINE_EXPORTS(kIdentity, Module, sekit::NoGuiPart)

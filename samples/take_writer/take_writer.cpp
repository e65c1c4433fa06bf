// take_writer: records its audio inputs into WAV files, one file per take.
//
// A take starts and ends by the "Record / Trigger" input in one of three record modes.
// Frames are converted straight into a 64 KiB buffer, which goes to the file whenever the
// next piece would not fit, and once more when the take ends; the 44-byte header is
// written with zero sizes at the start and again with the final sizes at the end.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "platform/win_files.h"
#include "samples/bank_voice/voice_gui_shell.h"

namespace {

using kit::Bind;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kLeftIn = 0,
  kRightIn = 1,
  kTriggerIn = 2,
  kChannelModeIn = 3,
  kFileNameIn = 4,
  kResolutionIn = 5,
  kRecordTimeIn = 6,
  kRecordModeIn = 7,
  kActiveIn = 8,
};

enum ChannelMode : int16_t { MONO_LEFT = 0, MONO_RIGHT = 1, MONO_SUM = 2, STEREO = 3 };
enum Resolution : int16_t { RES_16 = 0, RES_24 = 1, RES_32 = 2, RES_FLOAT = 3 };
enum RecordMode : int16_t { RECORD_DYNAMIC = 0, RECORD_MAX_TIME = 1, RECORD_TRIGGER = 2 };
enum TakeState : int32_t { TAKE_IDLE = 0, TAKE_RECORDING = 1, TAKE_DONE = 2 };

constexpr HFILE kNoFile = HFILE_ERROR;
constexpr uint32_t kBufferBytes = 65536;
constexpr int32_t kPieceFrames = 8192;
constexpr int32_t kPathLength = 512;
constexpr uint32_t kHeaderBytes = 44;
// The RIFF size (data + 36) must still fit its 32-bit field.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

float s_sample_rate = 44100.0f;
float s_frames_per_unit = 441000.0f;
uint8_t s_wav_header[kHeaderBytes] = {};

// ---- sample formats ------------------------------------------------------------------

void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

// Nearest integer, halves to the even neighbour (the default rounding mode, which the
// module never changes). Anything the integer cannot hold, NaN included, is the most
// negative value of the type, as the processor's conversion stores it.
template <class Wide>
int32_t NearestOr(Wide v, Wide lowest, Wide highest, int32_t indefinite) {
  const Wide r = std::nearbyint(v);
  if (!(r >= lowest && r <= highest)) return indefinite;
  return static_cast<int32_t>(r);
}

struct Pcm16 {
  using Wide = double;
  static constexpr Wide kScale = 32767.0;
  static constexpr int kBytes = 2;
  static void Put(uint8_t* at, Wide v) {
    Put16(at, static_cast<uint32_t>(NearestOr<Wide>(v, -32768.0, 32767.0, INT16_MIN)));
  }
};

// The low three bytes of the 32-bit conversion: beyond 24 bits the value wraps.
struct Pcm24 {
  using Wide = double;
  static constexpr Wide kScale = 8388607.0;
  static constexpr int kBytes = 3;
  static void Put(uint8_t* at, Wide v) {
    const uint32_t x = static_cast<uint32_t>(NearestOr<Wide>(v, -2147483648.0, 2147483647.0, INT32_MIN));
    at[0] = static_cast<uint8_t>(x);
    at[1] = static_cast<uint8_t>(x >> 8);
    at[2] = static_cast<uint8_t>(x >> 16);
  }
};

// A float times 2^31 - 1 has 55 significant bits: only the extended type holds it exactly.
struct Pcm32 {
  using Wide = long double;
  static constexpr Wide kScale = 2147483647.0L;
  static constexpr int kBytes = 4;
  static void Put(uint8_t* at, Wide v) {
    Put32(at, static_cast<uint32_t>(NearestOr<Wide>(v, -2147483648.0L, 2147483647.0L, INT32_MIN)));
  }
};

template <class F>
void FillInteger(uint8_t* out, const float* left, const float* right, const float* source, int16_t mode,
                 int32_t frames) {
  using Wide = typename F::Wide;
  if (mode == STEREO) {
    for (int32_t i = 0; i < frames; ++i, out += 2 * F::kBytes) {
      F::Put(out, static_cast<Wide>(left[i]) * F::kScale);
      F::Put(out + F::kBytes, static_cast<Wide>(right[i]) * F::kScale);
    }
  } else if (mode == MONO_SUM) {
    const Wide half_scale = F::kScale * static_cast<Wide>(0.5);
    for (int32_t i = 0; i < frames; ++i, out += F::kBytes)
      F::Put(out, (static_cast<Wide>(left[i]) + static_cast<Wide>(right[i])) * half_scale);
  } else {
    for (int32_t i = 0; i < frames; ++i, out += F::kBytes)
      F::Put(out, static_cast<Wide>(source[i]) * F::kScale);
  }
}

// Float samples are copied bit for bit; only the mean of the two inputs is computed.
void FillFloat(uint8_t* out, const float* left, const float* right, const float* source, int16_t mode,
               int32_t frames) {
  uint32_t bits;
  if (mode == STEREO) {
    for (int32_t i = 0; i < frames; ++i, out += 8) {
      std::memcpy(&bits, &left[i], 4);
      Put32(out, bits);
      std::memcpy(&bits, &right[i], 4);
      Put32(out + 4, bits);
    }
  } else if (mode == MONO_SUM) {
    for (int32_t i = 0; i < frames; ++i, out += 4) {
      const float mean = static_cast<float>((static_cast<double>(left[i]) + right[i]) * 0.5);
      std::memcpy(&bits, &mean, 4);
      Put32(out, bits);
    }
  } else {
    for (int32_t i = 0; i < frames; ++i, out += 4) {
      std::memcpy(&bits, &source[i], 4);
      Put32(out, bits);
    }
  }
}

// A sample counts as high when it is positive by its bits: sign clear and not zero
// (so a positive NaN is high, and -0.0 is low).
bool High(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return (bits & 0x80000000u) == 0 && bits != 0;
}

// Frames of the record time: compared in floating point before the conversion, so that
// NaN is no time and anything beyond the integer's range is held at its ends.
int32_t RecordFrames(float value) {
  const double frames = static_cast<double>(value) * s_frames_per_unit;
  if (std::isnan(frames)) return 0;
  if (frames >= 2147483648.0) return INT32_MAX;
  if (frames <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(frames);
}

uint32_t SampleRateField(float rate) {
  if (!(rate >= 0.0f)) return 0;
  if (rate >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(rate);
}

const char kAbout[] =
    "take_writer: Sample Recorder\n"
    "Creates '.wav' sample files\n"
    "\n"
    "Record Modes:\n"
    "   Dynamic: Keeps recording while the 'Record/Trigger' input is High\n"
    "   Max Time: Records up to the 'Record Time' setting while the 'Record/Trigger' is High\n"
    "   Trigger: Records a fixed length sample when Triggered";

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  ~Module() override {
    if (m_file != kNoFile) FinishTake();
    delete[] m_buffer;
  }

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    s_sample_rate = CurrentSampleRate();
    ModuleBase::OnOpen();
    s_frames_per_unit = s_sample_rate * 10.0f;
    // The buffer is taken here, never in a pin handler or on the audio path; without it
    // nothing is recorded.
    if (!m_buffer) m_buffer = new (std::nothrow) uint8_t[kBufferBytes];
    m_prev_trigger = -1.0f;
    m_state = TAKE_IDLE;
  }

  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kTriggerIn:
        m_gate = pin->ValueNow();
        if (pin->State() == PS_STREAMING) {
          if (m_active != 0) SelectProcess(&TriggerSplitter);
          m_trigger_streams = true;
        } else {
          SelectProcess(&RecordRun);
          m_trigger_streams = false;
          m_prev_trigger = m_gate;
        }
        break;
      case kChannelModeIn:
        m_source = m_channel_mode == MONO_RIGHT ? &m_right : &m_left;
        UpdateFormat();
        break;
      case kFileNameIn:
        CallAudioHost(AUDIO_HOST_RESOLVE_PIN_FILE, kFileNameIn, kPathLength, m_path);
        m_path[kPathLength - 1] = '\0';
        break;
      case kResolutionIn: UpdateFormat(); break;
      case kRecordTimeIn: m_max_frames = RecordFrames(pin->ValueNow()); break;
      case kActiveIn:
        if (m_file != kNoFile) FinishTake();
        m_state = TAKE_IDLE;
        break;
      default: break;
    }
  }

  static void RecordRun(Module* m, int32_t start, int32_t count) { m->Record(start, count); }

  static void TriggerSplitter(Module* m, int32_t start, int32_t count) {
    const float* trigger = m->m_trigger;
    float prev = m->m_prev_trigger;
    int32_t run = start;
    const int32_t end = start + count;
    for (int32_t j = start; j < end; ++j) {
      const bool high = High(trigger[j]);
      if (high != High(prev)) {
        if (j > run) m->Record(run, j - run);
        m->m_gate = high ? 1.0f : 0.0f;
        run = j;
      }
      prev = trigger[j];
    }
    m->m_prev_trigger = prev;
    m->Record(run, end - run);
  }

 private:
  void SetSamples(int32_t bits, int32_t bytes, bool is_float) {
    m_bits = bits;
    m_sample_bytes = bytes;
    m_float = is_float;
  }

  // Bits and bytes per sample follow the resolution (an unknown one keeps them); the
  // frame is one or two samples.
  void UpdateFormat() {
    m_channels = 1;
    switch (m_resolution) {
      case RES_16: SetSamples(16, 2, false); break;
      case RES_24: SetSamples(24, 3, false); break;
      case RES_32: SetSamples(32, 4, false); break;
      case RES_FLOAT: SetSamples(32, 4, true); break;
      default: break;
    }
    m_frame_bytes = m_sample_bytes;
    if (m_channel_mode == STEREO) {
      m_channels = 2;
      m_frame_bytes *= 2;
    }
  }

  void WriteHeader() {
    const uint32_t rate = SampleRateField(CurrentSampleRate());
    std::memcpy(s_wav_header, "RIFF", 4);
    Put32(s_wav_header + 4, m_data_bytes + 36);
    std::memcpy(s_wav_header + 8, "WAVEfmt ", 8);
    Put32(s_wav_header + 16, 16);
    Put16(s_wav_header + 20, m_float ? 3 : 1);
    Put16(s_wav_header + 22, static_cast<uint32_t>(m_channels));
    Put32(s_wav_header + 24, rate);
    Put32(s_wav_header + 28, rate * static_cast<uint32_t>(m_frame_bytes));
    Put16(s_wav_header + 32, static_cast<uint32_t>(m_frame_bytes));
    Put16(s_wav_header + 34, static_cast<uint32_t>(m_bits));
    std::memcpy(s_wav_header + 36, "data", 4);
    Put32(s_wav_header + 40, m_data_bytes);
    _lwrite(m_file, reinterpret_cast<const char*>(s_wav_header), kHeaderBytes);
  }

  void FinishTake() {
    if (m_buffered != 0) _lwrite(m_file, reinterpret_cast<const char*>(m_buffer), m_buffered);
    _llseek(m_file, 0, FILE_BEGIN);
    WriteHeader();
    _lclose(m_file);
    m_file = kNoFile;
  }

  // A run of samples under the gate m_gate, which is positive by the same bit test as a
  // streaming trigger's samples (so a positive NaN event value opens a take as well).
  void Record(int32_t start, int32_t count) {
    if (m_active == 0) {
      RequestSleep();
      return;
    }
    switch (m_state) {
      case TAKE_IDLE:
        if (!High(m_gate)) {
          if (!m_trigger_streams) RequestSleep();
          return;
        }
        if (!m_buffer) return;
        m_buffered = 0;
        m_data_bytes = 0;
        m_max_bytes = MaxBytes();
        m_file = _lcreat(m_path, 0);
        if (m_file == HFILE_ERROR) {
          m_file = kNoFile;
          return;  // the next call tries again
        }
        WriteHeader();
        m_state = TAKE_RECORDING;
        break;
      case TAKE_RECORDING:
        if (High(m_gate) || m_record_mode == RECORD_TRIGGER) break;
        m_state = TAKE_IDLE;
        EndTake();
        return;
      case TAKE_DONE:
      default:
        if (!High(m_gate)) m_state = TAKE_IDLE;
        return;
    }
    if (WriteFrames(start, count)) EndTake();
  }

  // Converts the run into the buffer piece by piece; true when the take reached its end.
  bool WriteFrames(int32_t start, int32_t count) {
    for (int32_t done = 0; done < count;) {
      int32_t frames = count - done < kPieceFrames ? count - done : kPieceFrames;
      uint32_t bytes = static_cast<uint32_t>(frames * m_frame_bytes);
      // The data size must fit the header: the take ends where the format ends.
      bool format_full = false;
      if (m_data_bytes + static_cast<uint64_t>(bytes) > kMaxDataBytes) {
        frames = static_cast<int32_t>((kMaxDataBytes - m_data_bytes) / static_cast<uint32_t>(m_frame_bytes));
        bytes = static_cast<uint32_t>(frames * m_frame_bytes);
        format_full = true;
      }
      if (m_buffered + bytes >= kBufferBytes) {
        _lwrite(m_file, reinterpret_cast<const char*>(m_buffer), m_buffered);
        m_buffered = 0;
      }
      Convert(m_buffer + m_buffered, start + done, frames);
      m_data_bytes += bytes;
      m_buffered += bytes;
      done += frames;
      if (format_full) {
        m_state = TAKE_DONE;
        return true;
      }
      if (m_record_mode == RECORD_DYNAMIC) continue;
      if (m_data_bytes < m_max_bytes) continue;
      // Only what is still in the buffer can be dropped; what already went to the file
      // stays there, past the data size the header gives.
      const uint32_t excess = m_data_bytes - m_max_bytes;
      m_buffered -= excess < m_buffered ? excess : m_buffered;
      m_data_bytes = m_max_bytes;
      m_state = TAKE_DONE;
      return true;
    }
    return false;
  }

  void EndTake() {
    FinishTake();
    if (!m_trigger_streams) RequestSleep();
  }

  // The record time in bytes; a negative time, or one beyond the 32-bit byte count,
  // never ends a take by its length.
  uint32_t MaxBytes() const {
    const int64_t bytes = static_cast<int64_t>(m_max_frames) * m_frame_bytes;
    if (bytes < 0 || bytes > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(bytes);
  }

  void Convert(uint8_t* out, int32_t at, int32_t frames) {
    const float* left = m_left + at;
    const float* right = m_right + at;
    const float* source = *m_source + at;
    const int16_t mode = m_channel_mode;
    switch (m_sample_bytes) {
      case 2: FillInteger<Pcm16>(out, left, right, source, mode, frames); break;
      case 3: FillInteger<Pcm24>(out, left, right, source, mode, frames); break;
      default:
        if (m_float) FillFloat(out, left, right, source, mode, frames);
        else FillInteger<Pcm32>(out, left, right, source, mode, frames);
        break;
    }
  }

  // Pin variables.
  float* m_left = nullptr;
  float* m_right = nullptr;
  float* m_trigger = nullptr;
  float* m_record_time = nullptr;
  int16_t m_channel_mode = MONO_LEFT;
  const char* m_file_name = nullptr;
  int16_t m_resolution = RES_16;
  int16_t m_record_mode = RECORD_DYNAMIC;
  int16_t m_active = 0;

  float* const* m_source = &m_left;
  int32_t m_channels = 1;
  int32_t m_bits = 16;
  int32_t m_sample_bytes = 2;
  int32_t m_frame_bytes = 2;
  bool m_float = false;
  char m_path[kPathLength] = {};
  HFILE m_file = kNoFile;
  uint8_t* m_buffer = nullptr;
  uint32_t m_buffered = 0;
  uint32_t m_data_bytes = 0;
  int32_t m_max_frames = 0;
  uint32_t m_max_bytes = 0;
  int32_t m_state = TAKE_IDLE;
  float m_gate = 0.0f;
  float m_prev_trigger = -1.0f;
  bool m_trigger_streams = false;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kLeftIn, "Audio Left", DR_IN, DT_FSAMPLE, Bind<&Module::m_left>},
      {kRightIn, "Audio Right", DR_IN, DT_FSAMPLE, Bind<&Module::m_right>},
      {kTriggerIn, "Record / Trigger", DR_IN, DT_FSAMPLE, Bind<&Module::m_trigger>, "0.000"},
      {kChannelModeIn, "Mono/Stereo Mode", DR_IN, DT_CHOICE, Bind<&Module::m_channel_mode>, nullptr,
       "Mono Left,Mono Right,Mono Sum L+R,Stereo"},
      {kFileNameIn, "Sample Filename", DR_IN, DT_STRING, Bind<&Module::m_file_name>, nullptr, "wav",
       IO_PATH_TEXT},
      {kResolutionIn, "Sample Resolution", DR_IN, DT_CHOICE, Bind<&Module::m_resolution>, nullptr,
       "16 bit,24 bit,32 bit,32 bit (float)"},
      {kRecordTimeIn, "Record Time(s)", DR_IN, DT_FSAMPLE, Bind<&Module::m_record_time>, "1.000"},
      {kRecordModeIn, "Record Mode", DR_IN, DT_CHOICE, Bind<&Module::m_record_mode>, nullptr,
       "Dynamic,Max Time,Trigger"},
      {kActiveIn, "Active", DR_IN, DT_CHOICE, Bind<&Module::m_active>, "0", "OFF,ON"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

const kit::ModuleIdentity kIdentity = {
    .name = "take_writer",
    .id = "take_writer",
    .about = kAbout,
    .module_tag = 0x54414B57,  // "TAKW"
    .extra_flags = 0x40,
    .kit_version_for_any_index = false,
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)

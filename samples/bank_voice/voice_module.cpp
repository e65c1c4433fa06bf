// bank_voice: pin table, open, the pin handler that follows the sample link, and the
// process choice.
#include "samples/bank_voice/voice_module.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/pin_rows.h"
#include "platform/low32.h"
#include "samples/bank_voice/voice_numeric.h"

namespace {

using kit::Bind;

// "a,b,c" of the decimal numbers first..last, built at compile time.
struct NumberList {
  char text[1400] = {};
};

constexpr NumberList MakeNumberList(int first, int last) {
  NumberList list;
  int at = 0;
  for (int n = first; n <= last; ++n) {
    if (n != first) list.text[at++] = ',';
    char digits[8] = {};
    int count = 0;
    int v = n;
    do {
      digits[count++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (count > 0) list.text[at++] = digits[--count];
  }
  list.text[at] = '\0';
  return list;
}

constexpr NumberList kSampleNumbers = MakeNumberList(1, 255);
constexpr NumberList kShiftIndices = MakeNumberList(0, 256);

constexpr const char* kOffOn = "OFF,ON";
constexpr const char* kStartRange = "99.9,0,99.9,0";
constexpr const char* kEndRange = "100,0.1,100,0.1";
constexpr const char* kPositionModes =
    "OFF,5Hz=5,10Hz=10,20Hz=20,30Hz=30,40Hz=40,50Hz=50,60Hz=60,70Hz=70,80Hz=80,90Hz=90,"
    "100Hz=100";
constexpr const char* kCountWraps = "1,2,4=3,8=7,16=15,32=31,64=63,128=127,256=255,512=511";

// Frames beyond this cannot be held in a 32-bit address space; the bound keeps 32.32
// positions (index, overshoot and projection) inside 64 bits.
constexpr int64_t kMaxFrames = int64_t{1} << 30;

// A frame address of the record as an element index from `data`.
int64_t ElementIndex(uint32_t address, uint32_t data, int64_t element_size) {
  return (static_cast<int64_t>(address) - static_cast<int64_t>(data)) / element_size;
}

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

// Anything can be wired into the link input, so its value is an address only once the
// platform confirms there is memory to read there: the record of the slot, and, once
// the record is valid, every element a voice may read of the buffer it describes.
const SampleLinkRecord* ReadableRecord(uint32_t table_address, int32_t slot) {
  constexpr uint64_t kRecordBytes = sizeof(SampleLinkRecord);
  const uint64_t at = table_address + static_cast<uint64_t>(slot) * kRecordBytes;
  if (at > 0xFFFFFFFFu - kRecordBytes || at % alignof(SampleLinkRecord) != 0) return nullptr;
  const auto* record = static_cast<const SampleLinkRecord*>(platform::Low32Pointer(static_cast<uint32_t>(at)));
  return platform::ReadableRange(record, sizeof *record) ? record : nullptr;
}

bool BufferReadable(const SampleLinkRecord& r) {
  const uint64_t element_size = SplitMode(r.mode).int16_data ? 2 : 4;
  if (r.data % element_size != 0) return false;
  const uint64_t frames = r.frames < kMaxFrames ? r.frames : kMaxFrames;
  // Each channel is read up to element F + 1: interpolation past the guard copy.
  const uint64_t bytes = (uint64_t{r.right_offset} + frames + 2) * element_size;
  if (bytes > std::numeric_limits<std::size_t>::max()) return false;
  return platform::ReadableRange(platform::Low32Pointer(r.data), static_cast<std::size_t>(bytes));
}

}  // namespace

Module::Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

struct Module::PinTable {
  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kLinkIn, ">ZN_Sample Link", DR_IN, DT_FSAMPLE, Bind<&Module::m_link_in>, ""},
      {kRateIn, "Playback Rate (ratio)", DR_IN, DT_FSAMPLE, Bind<&Module::m_rate_in>, "1.000"},
      {kGateIn, "Gate/Trigger", DR_IN, DT_FSAMPLE, Bind<&Module::m_gate_in>, "0.000"},
      {kSampleNo, "Sample #", DR_IN, DT_CHOICE, Bind<&Module::m_sample_no>, "0", kSampleNumbers.text},
      {kLeftOut, "Left", DR_OUT, DT_FSAMPLE, Bind<&Module::m_left_out>},
      {kRightOut, "Right", DR_OUT, DT_FSAMPLE, Bind<&Module::m_right_out>},
      {kRootIn, "Root Pitch Adjust (ratio)", DR_IN, DT_FSAMPLE, Bind<&Module::m_root_in>, "1.000"},
      {kAccuracy, "Playback Mod Accuracy", DR_IN, DT_CHOICE, Bind<&Module::m_accuracy>, "1", "Low,High"},
      {kQuality, "Wave Quality", DR_IN, DT_CHOICE, Bind<&Module::m_quality>, "1", "Normal=1"},
      {kActive, "Active", DR_IN, DT_CHOICE, Bind<&Module::m_active>, "0", kOffOn},
      {kPlayParams, "Play Paramaters", DR_IN, DT_CHOICE, Bind<&Module::m_play_params>, "0", "Sample,User"},
      {kUserLoopMode, "User Loop Mode", DR_IN, DT_CHOICE, Bind<&Module::m_user_loop_mode>, "0",
       "Forward,Alternate"},
      {kUserPlayMode, "User Play Mode", DR_IN, DT_CHOICE, Bind<&Module::m_user_play_mode>, "3",
       "End=3,Loop/Rel=4,Osc=5"},
      {kUserStart, "User Start %", DR_IN, DT_FSAMPLE, Bind<&Module::m_user_start_in>, "0", kStartRange},
      {kUserEnd, "User End %", DR_IN, DT_FSAMPLE, Bind<&Module::m_user_end_in>, "100", kEndRange},
      {kUserLoopStart, "User Loop Start %", DR_IN, DT_FSAMPLE, Bind<&Module::m_user_loop_start_in>, "0",
       kStartRange},
      {kUserLoopEnd, "User Loop End %", DR_IN, DT_FSAMPLE, Bind<&Module::m_user_loop_end_in>, "100",
       kEndRange},
      {kUserFraction, "User Loop Fraction", DR_IN, DT_FSAMPLE, Bind<&Module::m_user_fraction_in>, "0",
       "1.0,0,1.0,0"},
      {kUserZeroCross, "User Locate Zero Crossing?", DR_IN, DT_CHOICE, Bind<&Module::m_user_zero_cross>,
       "0", kOffOn},
      {kShiftIndex, "Loop Shift Index", DR_IN, DT_CHOICE, Bind<&Module::m_shift_index>, "0",
       kShiftIndices.text},
      {kStartShift, "Start Shift %", DR_IN, DT_FSAMPLE, Bind<&Module::m_start_shift_in>, "0",
       "99.0,0,99.0,0"},
      {kPositionMode, "Sample Position Mode", DR_IN, DT_CHOICE, Bind<&Module::m_position_mode>, "0",
       kPositionModes},
      {kPositionOut, "Sample Position % (*Indicator)", DR_OUT, DT_FSAMPLE, Bind<&Module::m_position_out>,
       "0"},
      {kStatusMode, "Status/Loop Output Mode", DR_IN, DT_CHOICE, Bind<&Module::m_status_mode>, "0",
       "OFF,Gate Retrigger,Pulse Trigger,Count"},
      {kCountWrap, "Count Mode Wrap", DR_IN, DT_CHOICE, Bind<&Module::m_count_wrap>, nullptr, kCountWraps},
      {kStatusOut, "Status/Loop Output", DR_OUT, DT_CHOICE, Bind<&Module::m_status_value>},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

bool Module::DescribePin(int32_t row, PinProperties* p) {
  return kit::DescribeRow(PinTable::kPinRows, this, row, p);
}

void Module::OnOpen() {
  ModuleBase::OnOpen();
  m_left_pin = PinAt(kLeftOut);
  m_right_pin = PinAt(kRightOut);
  m_block_size = CurrentBlockSize();

  m_data = nullptr;
  m_data_end = 0;
  m_state = VS_IDLE;
  m_last_gate = -1.0f;
  m_loaded_slot = -1;
  m_count = -1;
  m_note_clock = 0xFFFFFFFFu;
  m_table_address = 0xFFFFFFFFu;
  m_sample_no = 0;
  m_status_value = 0;
  m_record = nullptr;
  m_version = VERSION_INVALID;
  m_rate_ratio = 1.0f;
  m_position = 0;
  m_position_fraction = 0;
  m_copy_rate = 0.0f;
  m_int16 = 0;
  m_start_streams = m_end_streams = m_loop_start_streams = m_loop_end_streams = false;
  m_loop_length = 0;
  m_shift = 0;
  m_frames_scale = 0.0;
  m_u_start_cache = m_u_end_cache = m_u_loop_start_cache = m_u_loop_end_cache = kRecompute;
  m_s_points_cache = -1;
  m_s_loop_cache = 0;

  m_position_pin = PinAt(kPositionOut);
  m_status_pin = PinAt(kStatusOut);
  // The kit's empty process function runs until the first pin change chooses.
}

void Module::OnWake() {
  ModuleBase::OnWake();
  m_clock = static_cast<uint32_t>(SampleClock());
}

// The link carries the table address as the bit pattern of the buffer's float: read the
// bits themselves, never a float value (a conversion could change a NaN pattern).
uint32_t Module::LinkWordNow() const {
  if (!m_link_in) return 0;
  auto* self = const_cast<Module*>(this);
  int32_t at = self->SampleClock() - self->BlockStartClock();
  if (at < 0) at = 0;
  uint32_t bits = 0;
  std::memcpy(&bits, m_link_in + at, sizeof bits);
  return bits;
}

void Module::MarkAllPointsToRecompute() {
  m_u_start_cache = m_u_end_cache = m_u_loop_start_cache = m_u_loop_end_cache = kRecompute;
  m_s_points_cache = -1;
  m_s_loop_cache = -1;
}

void Module::PutParametersInEffect() {
  if (UserParams()) {
    m_fraction = m_user_fraction;
    m_play_mode = m_user_mode;
    m_direction_word = m_user_direction;
  } else {
    m_fraction = m_rec_fraction;
    m_play_mode = m_rec_play_mode;
    m_direction_word = m_rec_direction;
  }
}

void Module::CopyRecord(const SampleLinkRecord& r) {
  const ModeFields mode = SplitMode(r.mode);
  m_int16 = mode.int16_data;
  const int64_t element_size = m_int16 ? 2 : 4;
  const int64_t frames = r.frames < kMaxFrames ? static_cast<int64_t>(r.frames) : kMaxFrames;
  m_data = platform::Low32Pointer(r.data);
  m_data_end = frames;
  m_frames_scale = static_cast<double>(frames) * 0.1;
  m_right_offset = r.right_offset;
  m_rate_ratio = r.rate_ratio;
  // The link is outside input: every point is held inside the channel, and the ends
  // (from which a reverse note and a forward zero-crossing search read one element back)
  // at element 1 or later.
  const int64_t top = frames;
  m_rec_play_start = Clamp(ElementIndex(r.play_start, r.data, element_size), 0, top);
  m_rec_loop_start = Clamp(ElementIndex(r.loop_start, r.data, element_size), 0, top);
  m_rec_play_end = std::max<int64_t>(Clamp(ElementIndex(r.play_end, r.data, element_size), 0, top), 1);
  m_rec_loop_end = std::max<int64_t>(Clamp(ElementIndex(r.loop_end, r.data, element_size), 0, top), 1);
  m_rec_fraction = r.loop_fraction;
  m_rec_play_mode = mode.play_mode;
  m_rec_zero_cross = mode.zero_crossing;
  m_rec_direction = r.mode & kAlternateWord;
}

void Module::TakeRecord() {
  if (m_table_address == 0 || m_table_address == 0xFFFFFFFFu) {
    // No bank: forget the record so that nothing of it is looked at again.
    m_record = nullptr;
    m_version = VERSION_INVALID;
    Choose(false, false);
    return;
  }
  m_loaded_slot = m_sample_no;
  if (m_sample_no < 0 || m_sample_no >= TABLE_RECORDS) {
    m_record = nullptr;
    m_version = VERSION_INVALID;
    SendVoiceIdle();
    return;
  }
  const SampleLinkRecord* record = ReadableRecord(m_table_address, m_sample_no);
  if (!record) {
    RefuseLink();
    return;
  }
  m_state = VS_IDLE;
  m_record = record;
  // A copy counts only when the version is valid and the same before and after it: the
  // bank may be rewriting the slot on its GUI thread. A slot still loading (-1) is kept,
  // and taken again when the bank announces the finished load.
  m_version = VERSION_INVALID;
  const int32_t before = LoadVersion(*m_record);
  if (before != VERSION_INVALID) {
    const SampleLinkRecord copy = SnapshotRecord(*m_record);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (LoadVersion(*m_record) == before) {
      if (!BufferReadable(copy)) {
        RefuseLink();
        return;
      }
      CopyRecord(copy);
      m_version = before;
    }
  }
  MarkAllPointsToRecompute();
  PutParametersInEffect();
  m_loop_length = 0;
  m_shift = 0;
  Choose(true, false);
}

// A link value that names no readable bank is not kept, so the next link event looks
// again; until then the voice has no bank.
void Module::RefuseLink() {
  m_table_address = 0xFFFFFFFFu;
  m_record = nullptr;
  m_version = VERSION_INVALID;
  Choose(false, false);
}

void Module::SendVoiceIdle() {
  m_state = VS_IDLE;
  m_left_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
  m_right_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
  SelectProcess(&IdleProcess);
}

void Module::Choose(bool rate_changed, bool gate_opened) {
  m_zero_cross = UserParams() ? m_user_zero_cross : static_cast<int16_t>(m_rec_zero_cross);

  bool may_copy = false;
  if (rate_changed) {
    const double r = voice::ClampRate(static_cast<double>(m_rate_value) * m_root_value * m_rate_ratio);
    m_rate = r;
    m_abs_rate = std::fabs(r);
    m_increment = voice::PhaseIncrement(m_abs_rate);
    // Only a note that has not started yet, or starts at this very sample, may be copied.
    may_copy = m_state == VS_IDLE || m_note_clock == m_clock;
  } else if (gate_opened) {
    may_copy = m_state == VS_IDLE || m_state == VS_RELEASED || m_state == VS_OSC_RELEASED;
  } else {
    may_copy = false;
  }
  if (rate_changed || gate_opened) {
    if (may_copy) {
      m_copy_rate = static_cast<float>(m_abs_rate);
      const double c = m_copy_rate;
      if (c > 0.9999998 && c < 1.0000004) m_copy_rate = 1.0f;
    } else {
      m_copy_rate = 0.0f;
    }
  }
  // The unity copy steps whole elements and cannot carry a loop fraction.
  if (m_fraction != 0) m_copy_rate = 0.0f;

  m_may_sleep = m_gate_streams ? 0 : 1;
  sleep_countdown = m_block_size;

  if (m_version == VERSION_INVALID) {
    SelectProcess(&IdleProcess);
    return;
  }
  if (m_active == 0) return;

  const bool int16_data = m_int16 != 0;
  const bool stereo = m_right_offset != 0;
  LoopKind kind;
  if (m_rate_streams)
    kind = m_accuracy == 0 ? LoopKind::kBlock : LoopKind::kSweep;
  else
    kind = m_copy_rate == 1.0f ? LoopKind::kCopy : LoopKind::kBlock;
  const PlayFunction loop = PickPlayLoop(int16_data, stereo, kind);
  if (m_gate_streams) {
    m_stored_loop = loop;
    SelectProcess(&GateSplitter);
  } else {
    SelectProcess(loop);
  }
}

void Module::OnPinStateChange(Pin* pin) {
  const bool streams = pin->State() == PS_STREAMING;
  m_clock = static_cast<uint32_t>(SampleClock());
  bool rate_changed = false;
  bool gate_opened = false;

  switch (pin->Index()) {
    case kLinkIn: {
      const uint32_t bits = LinkWordNow();
      if (bits != m_table_address) {
        m_table_address = bits;
        TakeRecord();
        return;
      }
      if (!m_record || LoadVersion(*m_record) == m_version) return;
      TakeRecord();
      return;
    }
    case kRateIn:
      if (streams) {
        m_rate_state = 2;
        m_rate_streams = true;
      } else {
        m_rate_state = 0;
        m_rate_streams = false;
        m_rate_value = pin->ValueNow() * 10.0f;
      }
      rate_changed = true;
      break;
    case kGateIn:
      m_gate = pin->ValueNow();
      if (streams) {
        m_gate_streams = true;
        break;
      }
      m_gate_streams = false;
      m_last_gate = m_gate;
      if (m_gate > 0.0f) {
        m_note_clock = m_clock;
        gate_opened = true;
        break;
      }
      m_may_sleep = 1;
      return;
    case kSampleNo:
      if (m_sample_no == m_loaded_slot) return;
      TakeRecord();
      return;
    case kRootIn:
      m_root_value = pin->ValueNow() * 10.0f;
      rate_changed = true;
      break;
    case kActive:
      if (m_active == 0) {
        SendVoiceIdle();
        return;
      }
      break;
    case kPlayParams:
      PutParametersInEffect();
      m_state = VS_IDLE;
      MarkAllPointsToRecompute();
      m_loop_length = 0;
      break;
    case kUserLoopMode:
      m_user_direction = m_user_loop_mode == 1 ? kAlternateWord : 0;
      if (UserParams()) m_direction_word = m_user_direction;
      return;
    case kUserPlayMode:
      m_user_mode = static_cast<uint32_t>(m_user_play_mode);
      m_play_mode = UserParams() ? m_user_mode : m_rec_play_mode;
      MarkAllPointsToRecompute();
      return;
    case kUserStart:
      m_start_streams = streams;
      m_u_start_cache = kRecompute;
      return;
    case kUserEnd:
      m_end_streams = streams;
      m_u_end_cache = kRecompute;
      return;
    case kUserLoopStart:
      m_user_loop_start_value = pin->ValueNow();
      m_u_loop_start_cache = kRecompute;
      m_loop_start_streams = streams;
      if (!streams) m_loop_length = 0;
      return;
    case kUserLoopEnd:
      m_user_loop_end_value = pin->ValueNow();
      m_u_loop_end_cache = kRecompute;
      m_loop_end_streams = streams;
      if (!streams) m_loop_length = 0;
      return;
    case kUserFraction:
      m_fraction_streams = streams;
      m_user_fraction = voice::LoopFractionBits(pin->ValueNow());
      if (UserParams()) m_fraction = m_user_fraction;
      break;
    case kUserZeroCross:
      MarkAllPointsToRecompute();
      m_loop_length = 0;
      break;
    case kShiftIndex:
      if (m_shift_index < 0) m_shift_index = 0;
      if (m_loop_length == 0 || m_loop_length == kLoopLengthIndexZero) {
        // The next play-loop call measures the loop and applies the index.
        m_loop_length = 0;
        m_shift = 0;
        return;
      }
      m_shift = m_loop_length * std::min<int64_t>(m_shift_index, m_shift_limit);
      m_u_loop_start_cache = m_u_loop_end_cache = kRecompute;
      m_s_loop_cache = -1;
      return;
    case kStartShift:
      m_shift_streams = streams;
      m_u_start_cache = kRecompute;
      m_s_points_cache = -1;
      return;
    case kPositionMode:
      if (m_position_mode > 0) {
        m_position_due = m_clock;
        m_position_interval =
            voice::TruncateToInt32(static_cast<double>(CurrentSampleRate()) / m_position_mode);
      } else {
        const int32_t span = PositionSpan();
        for (int32_t k = 0; k < span; ++k) m_position_out[k] = 0.0f;
        m_position_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
      }
      return;
    case kStatusMode:
      m_status_value = 0;
      m_status_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
      return;
    default:
      break;
  }
  Choose(rate_changed, gate_opened);
}

int32_t Module::PositionSpan() {
  // The buffer has the host's current block size; it may have shrunk since open.
  const int32_t now = CurrentBlockSize();
  return m_block_size < now ? m_block_size : now;
}

void Module::IdleProcess(Module* m, int32_t start, int32_t count) {
  m->sleep_countdown -= count;
  if (m->sleep_countdown <= 0) m->RequestSleep();
  for (int32_t k = start; k < start + count; ++k) {
    m->m_left_out[k] = 0.0f;
    m->m_right_out[k] = 0.0f;
  }
}

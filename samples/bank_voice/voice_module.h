// bank_voice: one voice that plays a sample slot of a wave_bank through the sample link.
//
// The audio part keeps a copy of its slot's link record and reads the bank's buffer in
// place. Positions are element indices into that buffer (element i of the right channel
// is element i + m_right_offset); a play position is m_position with the 32-bit fraction
// m_position_fraction, read together as 32.32 fixed point.
#pragma once
#include <cstdint>

#include "host/kit.h"
#include "samples/sample_link/sample_link.h"

// Audio pin indices: every row is an audio row, so each is also the row number.
enum PinId : int32_t {
  kLinkIn = 0,
  kRateIn = 1,
  kGateIn = 2,
  kSampleNo = 3,
  kLeftOut = 4,
  kRightOut = 5,
  kRootIn = 6,
  kAccuracy = 7,
  kQuality = 8,
  kActive = 9,
  kPlayParams = 10,
  kUserLoopMode = 11,
  kUserPlayMode = 12,
  kUserStart = 13,
  kUserEnd = 14,
  kUserLoopStart = 15,
  kUserLoopEnd = 16,
  kUserFraction = 17,
  kUserZeroCross = 18,
  kShiftIndex = 19,
  kStartShift = 20,
  kPositionMode = 21,
  kPositionOut = 22,
  kStatusMode = 23,
  kCountWrap = 24,
  kStatusOut = 25,
};

// The voice state machine.
enum VoiceState : int32_t {
  VS_IDLE = 0,
  VS_PLAYING = 1,
  VS_RELEASED = 2,
  VS_END_REACHED = 3,
  VS_LOOP_BOUNDARY = 4,
  VS_OSC = 5,
  VS_OSC_RELEASED = 6,
};

// "Status/Loop Output Mode" values.
enum StatusMode : int16_t {
  STATUS_OFF = 0,
  STATUS_GATE_RETRIGGER = 1,
  STATUS_PULSE_TRIGGER = 2,
  STATUS_COUNT = 3,
};

// The three ways a play loop moves through the sample.
enum class LoopKind { kCopy, kBlock, kSweep };

constexpr int16_t PARAMS_SAMPLE = 0;
constexpr int16_t PARAMS_USER = 1;
constexpr uint32_t kAlternateWord = 0x80000000u;
// A cache or a point that is computed when next needed.
constexpr int64_t kRecompute = -1;
// m_loop_length once the loop shift was set up for index 0 (no length was measured).
constexpr int64_t kLoopLengthIndexZero = -1;

class Module : public ModuleBase {
 public:
  using PlayFunction = void (*)(Module*, int32_t, int32_t);

  Module(HostCallback host, intptr_t hostCookie);

  bool DescribePin(int32_t row, PinProperties* p) override;
  void OnOpen() override;
  void OnWake() override;
  void OnPinStateChange(Pin* pin) override;

  // Process functions.
  static void IdleProcess(Module* m, int32_t start, int32_t count);
  static void GateSplitter(Module* m, int32_t start, int32_t count);
  template <class Elem, bool kStereo, LoopKind kKind>
  static void PlayLoop(Module* m, int32_t start, int32_t count);

  // The play loop the process choice would take for these data, channels and kind.
  static PlayFunction PickPlayLoop(bool int16_data, bool stereo, LoopKind kind);

 private:
  // ---- pin handler and process choice (voice_module.cpp)
  uint32_t LinkWordNow() const;
  void TakeRecord();
  void RefuseLink();
  void CopyRecord(const SampleLinkRecord& r);
  void PutParametersInEffect();
  void SendVoiceIdle();
  void Choose(bool rate_changed, bool gate_opened);
  void MarkAllPointsToRecompute();
  bool UserParams() const { return m_play_params == PARAMS_USER; }
  int32_t ShiftIndex() const { return m_shift_index < 0 ? 0 : m_shift_index; }

  // ---- voice control (voice_control.cpp, voice_control.h)
  template <class Elem>
  const Elem* Elements() const { return static_cast<const Elem*>(m_data); }
  template <class Elem>
  bool Negative(int64_t element) const;
  template <class Elem>
  int64_t FindRiseBackward(int64_t p, int64_t low) const;
  template <class Elem>
  int64_t FindRiseForward(int64_t p, int64_t high) const;
  template <class Elem>
  void NoteStart(int32_t start, float rate);
  template <class Elem>
  void Release(int32_t start);
  template <class Elem>
  void SetUpLoopShift();
  template <class Elem>
  bool VoiceStep(int32_t start, float rate);
  template <class Elem, bool kFractionInput>
  void LoopPoints(int32_t element, int64_t* s, int64_t* e);
  template <class Elem, LoopKind kKind>
  void CrossBoundary(bool forward, int64_t index, uint32_t fraction, int32_t produced,
                     int32_t crossing_element);

  int64_t ClampStart(int64_t p) const;  // into [0, F - 1]
  int64_t ClampEnd(int64_t e) const;    // into [1, F]
  int64_t PercentToElements(float value) const;
  template <class Elem>
  int64_t UserPlayEndPoint(int32_t start);
  template <class Elem>
  int64_t UserPlayStartPoint(int32_t start, int64_t shift);
  template <class Elem>
  int64_t UserLoopStartPoint(int32_t start);
  template <class Elem>
  int64_t UserLoopEndPoint(int32_t start);
  int64_t StartShift(int32_t start) const;
  bool Forward() const;
  bool SlotGone() const;
  void LoopEvent();
  void StatusCheckA();
  void StatusCheckB();
  void StatusAtNoteStart();
  void AnnounceStatus(int16_t value, uint32_t clock);
  float PositionValue() const;
  void WritePosition();
  void PositionTick();
  void SilentPath(int32_t start, int32_t count);
  int32_t PositionSpan();

  // ---- play loops (play_loops.h)
  template <class Elem, bool kStereo>
  int32_t RenderCopy(int32_t start, int32_t n);
  template <class Elem, bool kStereo>
  int32_t RenderBlock(int32_t start, int32_t n, uint64_t increment);
  template <class Elem, bool kStereo>
  int32_t RenderSweep(int32_t start, int32_t n);
  uint64_t BlockCallIncrement(int32_t start);
  void SweepPassRate(int32_t start);

  // ---- pin members
  float* m_link_in = nullptr;
  float* m_rate_in = nullptr;
  float* m_gate_in = nullptr;
  int16_t m_sample_no = 0;
  float* m_left_out = nullptr;
  float* m_right_out = nullptr;
  float* m_root_in = nullptr;
  int16_t m_accuracy = 0;
  int16_t m_quality = 0;
  int16_t m_active = 0;
  int16_t m_play_params = 0;
  int16_t m_user_loop_mode = 0;
  int16_t m_user_play_mode = 0;
  float* m_user_start_in = nullptr;
  float* m_user_end_in = nullptr;
  float* m_user_loop_start_in = nullptr;
  float* m_user_loop_end_in = nullptr;
  float* m_user_fraction_in = nullptr;
  int16_t m_user_zero_cross = 0;
  int16_t m_shift_index = 0;
  float* m_start_shift_in = nullptr;
  int16_t m_position_mode = 0;
  float* m_position_out = nullptr;
  int16_t m_status_mode = 0;
  int16_t m_count_wrap = 0;
  int16_t m_status_value = 0;

 private:
  // ---- pins
  Pin* m_left_pin = nullptr;
  Pin* m_right_pin = nullptr;
  Pin* m_position_pin = nullptr;
  Pin* m_status_pin = nullptr;

  uint32_t m_clock = 0;

  // ---- link
  uint32_t m_table_address = 0xFFFFFFFFu;
  const SampleLinkRecord* m_record = nullptr;
  int32_t m_version = VERSION_INVALID;
  int16_t m_loaded_slot = -1;

  // ---- record copy
  const void* m_data = nullptr;
  int64_t m_data_end = 0;  // F
  double m_frames_scale = 0.0;
  uint32_t m_right_offset = 0;
  float m_rate_ratio = 1.0f;
  uint32_t m_int16 = 0;
  int64_t m_rec_play_start = 0;
  int64_t m_rec_play_end = 1;
  int64_t m_rec_loop_start = 0;
  int64_t m_rec_loop_end = 1;
  uint32_t m_rec_fraction = 0;
  uint32_t m_rec_play_mode = PLAY_MODE_END;
  uint32_t m_rec_zero_cross = 0;
  uint32_t m_rec_direction = 0;

  // ---- user copy
  uint32_t m_user_fraction = 0;
  uint32_t m_user_direction = 0;
  uint32_t m_user_mode = PLAY_MODE_END;
  float m_user_loop_start_value = 0.0f;
  float m_user_loop_end_value = 10.0f;
  bool m_start_streams = false;
  bool m_end_streams = false;
  bool m_loop_start_streams = false;
  bool m_loop_end_streams = false;
  bool m_fraction_streams = false;
  bool m_shift_streams = false;

  // ---- in effect
  uint32_t m_fraction = 0;
  uint32_t m_play_mode = PLAY_MODE_END;
  uint32_t m_direction_word = 0;
  int16_t m_zero_cross = 0;

  // ---- rate
  float m_rate_value = 1.0f;
  float m_root_value = 1.0f;
  bool m_rate_streams = false;
  int32_t m_rate_state = 0;
  double m_rate = 1.0;
  double m_abs_rate = 1.0;
  uint64_t m_increment = uint64_t{1} << 32;
  float m_copy_rate = 0.0f;

  // ---- gate
  float m_gate = 0.0f;
  float m_last_gate = -1.0f;
  bool m_gate_streams = false;
  uint32_t m_note_clock = 0xFFFFFFFFu;

  // ---- sleep
  int32_t m_block_size = 1024;
  int32_t sleep_countdown = 1024;
  int32_t m_may_sleep = 0;

  // ---- voice
  int32_t m_state = VS_IDLE;
  int64_t m_position = 0;
  uint32_t m_position_fraction = 0;
  int64_t m_segment_start = 0;
  int64_t m_segment_end = 0;
  float m_sense = 1.0f;
  int32_t m_turn_armed = -1;
  int16_t m_count = -1;
  int16_t m_count_sent = -2;

  // ---- points ("Sample" and "User") and their caches
  int64_t m_s_play_start = 0;
  int64_t m_s_play_end = 0;
  int64_t m_s_loop_start_base = 0;
  int64_t m_s_loop_end_base = 0;
  int64_t m_s_loop_start = 0;
  int64_t m_s_loop_end = 0;
  int32_t m_s_points_cache = -1;
  int32_t m_s_loop_cache = 0;
  int64_t m_u_play_start = 0;
  int64_t m_u_play_end = 0;
  int64_t m_u_loop_start = 0;
  int64_t m_u_loop_end = 0;
  int64_t m_u_start_cache = kRecompute;
  int64_t m_u_end_cache = kRecompute;
  int64_t m_u_loop_start_cache = kRecompute;
  int64_t m_u_loop_end_cache = kRecompute;

  // ---- loop shift
  int64_t m_loop_length = 0;
  int64_t m_shift_room = 0;
  int64_t m_shift_limit = 0;
  int64_t m_shift = 0;

  // ---- position output
  int32_t m_position_interval = 0;
  uint32_t m_position_due = 0;

  // ---- gate splitter
  PlayFunction m_stored_loop = nullptr;

  // Holds the pin table, kPinRows (voice_module.cpp).
  struct PinTable;
};

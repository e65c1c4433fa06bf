#pragma once
// Stereo reverb engine of space_reverb: up to eight parallel damped feedback combs fed with the
// sum of both inputs, a width delay that derives the right channel from the comb sum, and two
// chains of up to four allpass stages. Every delay length is a fraction of one buffer length
// fixed by Init, so a tuning reaches from a few samples to several seconds.

#include <cstdint>

// What a delay line can have written since its buffer was last cleared: it writes at `index`
// and moves forward one element a sample, back to 0 when it wraps. Before its first wrap it has
// written from `cleared_at` up to `index`; after one, from 0 up to the furthest wrap or `index`.
// Clearing only that keeps a clear as cheap as the sound the line has taken in.
struct DelayLineMarks {
  int cleared_at = 0;  // `index` when the buffer was last cleared
  int wrap_end = 0;    // furthest end of a lap that wrapped since then, 0 for none
};

// One comb as the tests and the module see it; the engine keeps its combs side by side in a
// CombBank and hands out copies of this view.
struct ReverbComb {
  float feedback = 0.0f;
  float filter_store = 0.0f;
  float damp1 = 0.0f;
  float damp2 = 1.0f;
  float* buffer = nullptr;
  int size = 0;
  int index = 0;
  DelayLineMarks marks;
};

// The eight combs, one array per field, so that four combs' values load into one SSE
// register and the comb filters run side by side.
struct CombBank {
  static constexpr int kCombs = 8;
  float feedback[kCombs] = {};
  float filter_store[kCombs] = {};
  float damp1[kCombs] = {};
  float damp2[kCombs] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  float* buffer[kCombs] = {};
  int size[kCombs] = {};
  int index[kCombs] = {};
  DelayLineMarks marks[kCombs];
};

struct ReverbAllpass {
  float feedback = 0.5f;
  float* buffer = nullptr;
  int size = 0;
  int index = 0;
  DelayLineMarks marks;
};

struct WidthDelay {
  static constexpr int kRingSize = 10000;
  float width_ring[kRingSize] = {};
  int width_length = 0;
  int width_write = 0;
  int width_read = 0;
  int used_end = 0;  // slots below this may hold sound since the ring was last cleared
};

class ReverbEngine {
 public:
  static constexpr int kCombs = CombBank::kCombs;
  static constexpr int kStages = 4;
  static constexpr int kBuffers = kCombs + 2 * kStages;
  static constexpr int kWidthLimit = 9900;

  ReverbEngine();
  ~ReverbEngine();
  ReverbEngine(const ReverbEngine&) = delete;
  ReverbEngine& operator=(const ReverbEngine&) = delete;

  // The only place that allocates. A rate that yields no length still gets one element per
  // buffer, and storage that cannot be had leaves the engine running on one element per buffer.
  void Init(float sampleRate, float seconds);

  void SetRoomSize(float x);
  void SetDamp(float x);
  void SetFreeze(bool on);
  void SetWidth(float x);
  void SetCombCount(int16_t n);
  void SetAllpassCount(int16_t n);
  void SetCombTunings(const float fractions[kCombs]);
  void SetAllpassTunings(const float fractions[kStages]);
  void Mute();

  void ProcessSample(float& left, float& right);
  // Four consecutive pairs; same result as four ProcessSample calls. Any alignment.
  void ProcessFour(float left[4], float right[4]);
  // Consecutive groups of four pairs (`count` a multiple of 4) from in_left and in_right into
  // left and right (the same buffers or apart); same result as ProcessFour on each group in
  // order, with the checks made once for every stretch in which no delay line wraps.
  void ProcessBlock(const float* in_left, const float* in_right, float* left, float* right,
                    int count);
  void ProcessBlock(float* left, float* right, int count) {
    ProcessBlock(left, right, left, right, count);
  }

  // Read access for the module and for tests.
  int buffer_length() const { return buffer_length_; }
  float fixed_gain() const { return fixed_gain_; }
  float count_gain() const { return count_gain_; }
  float room_size() const { return room_size_; }
  float room_feedback() const { return room_feedback_; }
  float damp() const { return damp_; }
  float damp_now() const { return damp_now_; }
  bool frozen() const { return frozen_; }
  int16_t comb_count() const { return comb_count_; }
  int16_t allpass_count() const { return allpass_count_; }
  ReverbComb comb(int i) const;
  const ReverbAllpass& left_allpass(int i) const { return left_allpasses_[i]; }
  const ReverbAllpass& right_allpass(int i) const { return right_allpasses_[i]; }
  const float* comb_tunings() const { return comb_tunings_; }
  const float* allpass_tunings() const { return allpass_tunings_; }
  const WidthDelay& width() const { return width_; }
  // True when Init could not get its storage and fell back to one element per buffer.
  bool storage_failed() const { return storage_failed_; }

 private:
  void Setup();
  void Update();
  void SetDefaultCombTunings();
  void SetDefaultAllpassTunings();
  void FreeBuffers();
  bool AllocateBuffers();
  int TunedSize(float fraction, int cut) const;
  float RunCombs(float c);
  float RunWidth(float s);
  void RenderFromCombInput(float c, float& left, float& right);
  int PlainGroups(int limit, bool& single) const;
  template <int N>
  void RunPlainGroups(const float* in_left, const float* in_right, float* left, float* right,
                      int groups, bool single);

  float fixed_gain_ = 0.015f;
  float count_gain_ = 0.0f;
  float room_size_ = 0.849f;
  float room_feedback_ = 0.849f;
  float damp_ = 0.2f;
  float damp_now_ = 0.2f;
  bool frozen_ = false;
  bool storage_failed_ = false;
  int buffer_length_ = 0;
  int16_t comb_count_ = 0;
  int16_t allpass_count_ = 0;
  CombBank combs_;
  ReverbAllpass left_allpasses_[kStages];
  ReverbAllpass right_allpasses_[kStages];
  float comb_tunings_[kCombs] = {};
  float allpass_tunings_[kStages] = {};
  WidthDelay width_;
  float* owned_[kBuffers] = {};
  float fallback_[kBuffers] = {};
};

#include "reverb/space_reverb/reverb_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define SPACE_REVERB_SSE 1
#endif

namespace {

constexpr float kFixedGain = 0.015f;
constexpr float kRoomScale = 0.298f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kWidthScale = 9000.0f;
constexpr int kTuningCut = 8;
constexpr int kDefaultRightSpread = 18;
constexpr float kLowestIntAsFloat = -2147483648.0f;
constexpr float kIntRangeEnd = 2147483648.0f;

constexpr float kDefaultCombTunings[ReverbEngine::kCombs] = {
    0.186f, 0.198f, 0.212833f, 0.226f, 0.237f, 0.2485f, 0.2595f, 0.2695f};
constexpr float kDefaultAllpassTunings[ReverbEngine::kStages] = {
    0.1853334f, 0.147f, 0.1136666f, 0.075f};

constexpr float kCountGains[ReverbEngine::kStages + 1] = {0.065f, 0.04f, 0.025f, 0.01f, 0.0f};

// Zero and denormal values have an all-zero exponent; reading them back as 0.0 keeps a decaying
// tail out of denormal arithmetic.
inline float Flush(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7F800000u) == 0 ? 0.0f : v;
}

// One step forward on a delay line; a wrap records how far the lap reached.
inline void Advance(int& index, int size, DelayLineMarks& marks) {
  if (++index >= size) {
    if (index > marks.wrap_end) marks.wrap_end = index;
    index = 0;
  }
}

// Zeroes what the line can have written since its last clear (DelayLineMarks); everything
// else in the buffer is still zero from that clear.
template <class Line>
void ClearWritten(Line& line) {
  const int from = line.marks.wrap_end > 0 ? 0 : line.marks.cleared_at;
  const int to = std::max(line.marks.wrap_end, line.index);
  if (line.buffer != nullptr && to > from)
    std::memset(line.buffer + from, 0, static_cast<size_t>(to - from) * sizeof(float));
  line.marks.cleared_at = line.index;
  line.marks.wrap_end = 0;
}

// Marks a whole buffer as possibly written, so that the next clear covers all of it.
template <class Line>
void MarkAllWritten(Line& line, int length) {
  line.marks.cleared_at = 0;
  line.marks.wrap_end = length;
}

// Slots of the width ring a delay of this length runs over (none when it is bypassed).
inline int RingExtent(int width_length) {
  return width_length > 3 ? std::min(width_length + 1, WidthDelay::kRingSize) : 0;
}

inline float RunAllpass(ReverbAllpass& stage, float x) {
  const float b = Flush(stage.buffer[stage.index]);
  stage.buffer[stage.index] = x + stage.feedback * b;
  Advance(stage.index, stage.size, stage.marks);
  return b - x;
}

inline int16_t Clamp16(int16_t n, int16_t hi) {
  if (n < 0) return 0;
  if (n > hi) return hi;
  return n;
}

}  // namespace

ReverbEngine::ReverbEngine() = default;

ReverbEngine::~ReverbEngine() { FreeBuffers(); }

void ReverbEngine::FreeBuffers() {
  for (float*& buffer : owned_) {
    std::free(buffer);
    buffer = nullptr;
  }
}

bool ReverbEngine::AllocateBuffers() {
  for (float*& buffer : owned_) {
    buffer = static_cast<float*>(std::calloc(static_cast<size_t>(buffer_length_), sizeof(float)));
    if (buffer == nullptr) {
      FreeBuffers();
      return false;
    }
  }
  return true;
}

void ReverbEngine::Init(float sampleRate, float seconds) {
  FreeBuffers();

  // Integer part of the rate, as float, times the seconds, integer part again; every value the
  // conversions could not represent is decided before converting.
  float whole_rate = 0.0f;
  if (sampleRate >= kIntRangeEnd) {
    whole_rate = kIntRangeEnd;
  } else if (sampleRate >= 1.0f) {
    whole_rate = static_cast<float>(static_cast<int>(sampleRate));
  }
  const float product = whole_rate * seconds;
  int length = 1;
  if (product >= kIntRangeEnd) {
    length = INT_MAX;
  } else if (product >= 1.0f) {
    length = static_cast<int>(product);
  }

  buffer_length_ = length;
  storage_failed_ = !AllocateBuffers();
  float* storage[kBuffers];
  if (storage_failed_) {
    buffer_length_ = 1;
    for (int i = 0; i < kBuffers; ++i) storage[i] = &fallback_[i];
  } else {
    for (int i = 0; i < kBuffers; ++i) storage[i] = owned_[i];
  }
  // The first clear (Setup's) covers every buffer whole: it also brings the fresh pages in
  // here rather than on the audio path.
  for (int i = 0; i < kCombs; ++i) {
    combs_[i].buffer = storage[i];
    combs_[i].index = 0;
    MarkAllWritten(combs_[i], buffer_length_);
  }
  for (int i = 0; i < kStages; ++i) {
    left_allpasses_[i].buffer = storage[kCombs + i];
    left_allpasses_[i].index = 0;
    MarkAllWritten(left_allpasses_[i], buffer_length_);
    right_allpasses_[i].buffer = storage[kCombs + kStages + i];
    right_allpasses_[i].index = 0;
    MarkAllWritten(right_allpasses_[i], buffer_length_);
  }
  width_.used_end = WidthDelay::kRingSize;
  Setup();
}

void ReverbEngine::Setup() {
  frozen_ = false;
  SetDefaultCombTunings();
  SetDefaultAllpassTunings();
  for (int i = 0; i < kStages; ++i) {
    left_allpasses_[i].feedback = kAllpassFeedback;
    right_allpasses_[i].feedback = kAllpassFeedback;
  }
  room_size_ = 0.849f;
  damp_ = 0.2f;
  Update();
  comb_count_ = kCombs;
  allpass_count_ = kStages;
  count_gain_ = 0.0f;
  SetWidth(0.5f);
  Mute();
}

void ReverbEngine::Update() {
  if (frozen_) {
    room_feedback_ = 1.0f;
    damp_now_ = 0.0f;
    fixed_gain_ = 0.0f;
  } else {
    room_feedback_ = room_size_;
    damp_now_ = damp_;
    fixed_gain_ = kFixedGain;
  }
  for (ReverbComb& comb : combs_) {
    comb.feedback = room_feedback_;
    comb.damp1 = damp_now_;
    comb.damp2 = 1.0f - damp_now_;
  }
}

// Integer part of buffer_length × fraction, or `cut` when that part exceeds the buffer. NaN and
// products below the int range give 0, a one-sample delay like any other size of 0 or less.
int ReverbEngine::TunedSize(float fraction, int cut) const {
  const float product = static_cast<float>(buffer_length_) * fraction;
  if (!(product >= kLowestIntAsFloat)) return 0;
  if (static_cast<double>(product) >= static_cast<double>(buffer_length_) + 1.0) return cut;
  return static_cast<int>(product);
}

void ReverbEngine::SetDefaultCombTunings() {
  for (int i = 0; i < kCombs; ++i) {
    comb_tunings_[i] = kDefaultCombTunings[i];
    combs_[i].size = TunedSize(kDefaultCombTunings[i], buffer_length_);
  }
}

void ReverbEngine::SetDefaultAllpassTunings() {
  for (int i = 0; i < kStages; ++i) {
    allpass_tunings_[i] = kDefaultAllpassTunings[i];
    const int left = TunedSize(kDefaultAllpassTunings[i], buffer_length_);
    int right = left + kDefaultRightSpread;
    if (right > buffer_length_) right = buffer_length_;
    left_allpasses_[i].size = left;
    right_allpasses_[i].size = right;
  }
}

void ReverbEngine::SetRoomSize(float x) {
  room_size_ = x * kRoomScale + kRoomOffset;
  Update();
}

void ReverbEngine::SetDamp(float x) {
  damp_ = x * kDampScale;
  Update();
}

void ReverbEngine::SetFreeze(bool on) {
  frozen_ = on;
  Update();
}

void ReverbEngine::SetWidth(float x) {
  const float product = x * kWidthScale;
  if (product != product) return;  // NaN: the width keeps its last value
  int d;
  if (product > static_cast<float>(kWidthLimit)) {
    d = kWidthLimit;
  } else if (product >= kLowestIntAsFloat) {
    d = static_cast<int>(product);
  } else {
    d = INT_MIN;  // far below any width: passes the comb sum through like every negative delay
  }
  d -= d % 4;
  width_.width_length = d + 4;
  width_.width_write = d;
  width_.width_read = 0;
  width_.used_end = std::max(width_.used_end, RingExtent(width_.width_length));
}

void ReverbEngine::SetCombCount(int16_t n) { comb_count_ = Clamp16(n, kCombs); }

void ReverbEngine::SetAllpassCount(int16_t n) {
  if (n >= 0 && n <= kStages) count_gain_ = kCountGains[n];
  allpass_count_ = Clamp16(n, kStages);
}

void ReverbEngine::SetCombTunings(const float fractions[kCombs]) {
  for (int i = 0; i < kCombs; ++i) {
    comb_tunings_[i] = fractions[i];
    combs_[i].size = TunedSize(fractions[i], buffer_length_ - kTuningCut);
  }
}

void ReverbEngine::SetAllpassTunings(const float fractions[kStages]) {
  for (int i = 0; i < kStages; ++i) {
    allpass_tunings_[i] = fractions[i];
    const int size = TunedSize(fractions[i], buffer_length_ - kTuningCut);
    left_allpasses_[i].size = size;
    right_allpasses_[i].size = size;
  }
}

// Every buffer ends all zero, as if cleared whole, at the cost of what was written into it.
void ReverbEngine::Mute() {
  for (ReverbComb& comb : combs_) {
    ClearWritten(comb);
    // One NaN or infinite input would otherwise stay in the low-pass for good.
    if (!std::isfinite(comb.filter_store)) comb.filter_store = 0.0f;
  }
  for (int i = 0; i < kStages; ++i) {
    ClearWritten(left_allpasses_[i]);
    ClearWritten(right_allpasses_[i]);
  }
  std::memset(width_.width_ring, 0, static_cast<size_t>(width_.used_end) * sizeof(float));
  width_.used_end = RingExtent(width_.width_length);
}

void ReverbEngine::RenderFromCombInput(float c, float& left, float& right) {
  float s = 0.0f;
  for (int i = 0; i < comb_count_; ++i) {
    ReverbComb& comb = combs_[i];
    const float out = Flush(comb.buffer[comb.index]);
    comb.filter_store = Flush(comb.damp1 * comb.filter_store + comb.damp2 * out);
    comb.buffer[comb.index] = c + comb.feedback * comb.filter_store;
    Advance(comb.index, comb.size, comb.marks);
    s = out + s;
  }

  float w = s;
  if (width_.width_length > 3) {
    float* ring = width_.width_ring;
    ring[width_.width_write] = s;
    w = ring[width_.width_read];
    ring[width_.width_read] = 0.0f;
    w = 0.5f * s + w;
    if (++width_.width_write > width_.width_length) width_.width_write = 0;
    if (++width_.width_read > width_.width_length) width_.width_read = 0;
  }

  float l = s;
  float r = w;
  for (int i = 0; i < allpass_count_; ++i) {
    l = RunAllpass(left_allpasses_[i], l);
    r = RunAllpass(right_allpasses_[i], r);
  }
  left = l;
  right = r;
}

void ReverbEngine::ProcessSample(float& left, float& right) {
  const float c = (fixed_gain_ + count_gain_) * (left + right);
  RenderFromCombInput(c, left, right);
}

void ReverbEngine::ProcessFour(float left[4], float right[4]) {
  alignas(16) float c[4];
#if defined(SPACE_REVERB_SSE)
  const __m128 gain = _mm_set1_ps(fixed_gain_ + count_gain_);
  _mm_store_ps(c, _mm_mul_ps(gain, _mm_add_ps(_mm_loadu_ps(left), _mm_loadu_ps(right))));
#else
  const float gain = fixed_gain_ + count_gain_;
  for (int k = 0; k < 4; ++k) c[k] = gain * (left[k] + right[k]);
#endif
  for (int k = 0; k < 4; ++k) RenderFromCombInput(c[k], left[k], right[k]);
}

#include "reverb/space_reverb/reverb_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SPACE_REVERB_SSE2 1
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

// Four steps forward on a line whose next four elements lie before its end (StraightFour):
// only the last step can wrap.
inline void AdvanceFour(int& index, int size, DelayLineMarks& marks) {
  index += 4;
  if (index >= size) {
    if (index > marks.wrap_end) marks.wrap_end = index;
    index = 0;
  }
}

// True when the line reads and writes four consecutive elements in its next four samples
// without wrapping; each of them is then read before it is written, so the four reads see
// only what earlier samples wrote.
inline bool StraightFour(int index, int size) { return size > 3 && index <= size - 4; }

// Zeroes what the line can have written since its last clear (DelayLineMarks); everything
// else in the buffer is still zero from that clear.
void ClearWritten(float* buffer, int index, DelayLineMarks& marks) {
  const int from = marks.wrap_end > 0 ? 0 : marks.cleared_at;
  const int to = std::max(marks.wrap_end, index);
  if (buffer != nullptr && to > from)
    std::memset(buffer + from, 0, static_cast<size_t>(to - from) * sizeof(float));
  marks.cleared_at = index;
  marks.wrap_end = 0;
}

// Marks a whole buffer as possibly written, so that the next clear covers all of it.
void MarkAllWritten(DelayLineMarks& marks, int length) {
  marks.cleared_at = 0;
  marks.wrap_end = length;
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

#if defined(SPACE_REVERB_SSE2)
// Flush on four values at once.
inline __m128 Flush4(__m128 v) {
  const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7F800000));
  const __m128 zero = _mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
  return _mm_andnot_ps(zero, v);
}

template <int T>
inline __m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(T, T, T, T));
}

// One allpass stage over four consecutive samples (RunAllpass on each, in order).
[[gnu::always_inline]] inline __m128 RunAllpassFour(ReverbAllpass& stage, __m128 x) {
  if (StraightFour(stage.index, stage.size)) {
    float* at = stage.buffer + stage.index;
    const __m128 b = Flush4(_mm_loadu_ps(at));
    _mm_storeu_ps(at, _mm_add_ps(x, _mm_mul_ps(_mm_set1_ps(stage.feedback), b)));
    AdvanceFour(stage.index, stage.size, stage.marks);
    return _mm_sub_ps(b, x);
  }
  alignas(16) float v[4];
  _mm_store_ps(v, x);
  for (float& sample : v) sample = RunAllpass(stage, sample);
  return _mm_load_ps(v);
}

// Both channels' allpass chains over four samples, stage after stage, into the outputs.
[[gnu::always_inline]] inline void RunChainsFour(ReverbAllpass* left_stages,
                                                 ReverbAllpass* right_stages, int stages,
                                                 __m128 l, __m128 r, float* left, float* right) {
  for (int i = 0; i < stages; ++i) {
    l = RunAllpassFour(left_stages[i], l);
    r = RunAllpassFour(right_stages[i], r);
  }
  _mm_storeu_ps(left, l);
  _mm_storeu_ps(right, r);
}
#endif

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
  // Fresh storage comes zeroed from calloc (and untouched pages from the system), so the
  // first clear (Setup's) has nothing to do there; only the one-element fallback may hold
  // sound from an earlier Init.
  const int written = storage_failed_ ? buffer_length_ : 0;
  for (int i = 0; i < kCombs; ++i) {
    combs_.buffer[i] = storage[i];
    combs_.index[i] = 0;
    MarkAllWritten(combs_.marks[i], written);
  }
  for (int i = 0; i < kStages; ++i) {
    left_allpasses_[i].buffer = storage[kCombs + i];
    left_allpasses_[i].index = 0;
    MarkAllWritten(left_allpasses_[i].marks, written);
    right_allpasses_[i].buffer = storage[kCombs + kStages + i];
    right_allpasses_[i].index = 0;
    MarkAllWritten(right_allpasses_[i].marks, written);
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
  for (int i = 0; i < kCombs; ++i) {
    combs_.feedback[i] = room_feedback_;
    combs_.damp1[i] = damp_now_;
    combs_.damp2[i] = 1.0f - damp_now_;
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
    combs_.size[i] = TunedSize(kDefaultCombTunings[i], buffer_length_);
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
    combs_.size[i] = TunedSize(fractions[i], buffer_length_ - kTuningCut);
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
  for (int i = 0; i < kCombs; ++i) {
    ClearWritten(combs_.buffer[i], combs_.index[i], combs_.marks[i]);
    // One NaN or infinite input would otherwise stay in the low-pass for good.
    if (!std::isfinite(combs_.filter_store[i])) combs_.filter_store[i] = 0.0f;
  }
  for (ReverbAllpass* stage : {left_allpasses_, right_allpasses_}) {
    for (int i = 0; i < kStages; ++i) ClearWritten(stage[i].buffer, stage[i].index, stage[i].marks);
  }
  std::memset(width_.width_ring, 0, static_cast<size_t>(width_.used_end) * sizeof(float));
  width_.used_end = RingExtent(width_.width_length);
}

ReverbComb ReverbEngine::comb(int i) const {
  ReverbComb view;
  view.feedback = combs_.feedback[i];
  view.filter_store = combs_.filter_store[i];
  view.damp1 = combs_.damp1[i];
  view.damp2 = combs_.damp2[i];
  view.buffer = combs_.buffer[i];
  view.size = combs_.size[i];
  view.index = combs_.index[i];
  view.marks = combs_.marks[i];
  return view;
}

// The first comb_count combs for one sample; returns their sum.
[[gnu::always_inline]] inline float ReverbEngine::RunCombs(float c) {
  float s = 0.0f;
  CombBank& b = combs_;
  for (int i = 0; i < comb_count_; ++i) {
    float* at = b.buffer[i] + b.index[i];
    const float out = Flush(*at);
    b.filter_store[i] = Flush(b.damp1[i] * b.filter_store[i] + b.damp2[i] * out);
    *at = c + b.feedback[i] * b.filter_store[i];
    Advance(b.index[i], b.size[i], b.marks[i]);
    s = out + s;
  }
  return s;
}

[[gnu::always_inline]] inline float ReverbEngine::RunWidth(float s) {
  if (width_.width_length <= 3) return s;
  float* ring = width_.width_ring;
  ring[width_.width_write] = s;
  float w = ring[width_.width_read];
  ring[width_.width_read] = 0.0f;
  w = 0.5f * s + w;
  if (++width_.width_write > width_.width_length) width_.width_write = 0;
  if (++width_.width_read > width_.width_length) width_.width_read = 0;
  return w;
}

void ReverbEngine::RenderFromCombInput(float c, float& left, float& right) {
  const float s = RunCombs(c);
  float l = s;
  float r = RunWidth(s);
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

#if defined(SPACE_REVERB_SSE2)

// Four samples at a time. Each stage of the network (the combs, the width ring, each allpass)
// runs over all four samples before the next stage starts; the stages share no state, so the
// operations within every comb, allpass and the width ring, and so every result, are those of
// four ProcessSample calls in order.
//
// The combs run side by side: comb i in lane i % 4 of one of two registers, the four samples
// one after the other, each with the operations of RunCombs in the same order; the sums are
// formed per sample in comb order, four samples at once. This needs every running comb to
// read and write four consecutive elements (StraightFour).

namespace {

// The combs' coefficients and low-pass states, combs 0 to 3 in `lo`, 4 to 7 in `hi`.
struct CombLanes {
  __m128 damp1_lo, damp1_hi, damp2_lo, damp2_hi, feedback_lo, feedback_hi, store_lo, store_hi;
};

// Loads the lanes of the first n combs; the lanes of combs that do not run start from 0.0 and
// are never stored back.
CombLanes LoadCombLanes(const CombBank& b, int n) {
  float stores[CombBank::kCombs] = {};
  for (int i = 0; i < n; ++i) stores[i] = b.filter_store[i];
  return {_mm_loadu_ps(b.damp1),    _mm_loadu_ps(b.damp1 + 4), _mm_loadu_ps(b.damp2),
          _mm_loadu_ps(b.damp2 + 4), _mm_loadu_ps(b.feedback), _mm_loadu_ps(b.feedback + 4),
          _mm_loadu_ps(stores),      _mm_loadu_ps(stores + 4)};
}

void StoreCombLanes(CombBank& b, int n, const CombLanes& lanes) {
  float stores[CombBank::kCombs];
  _mm_storeu_ps(stores, lanes.store_lo);
  _mm_storeu_ps(stores + 4, lanes.store_hi);
  for (int i = 0; i < n; ++i) b.filter_store[i] = stores[i];
}

// N combs over four samples whose elements start at at[i]; returns the four comb sums.
template <int N>
[[gnu::always_inline]] inline __m128 CombsFour(float* const* at, __m128 c, CombLanes& k) {
  __m128 outs[CombBank::kCombs];
#pragma GCC unroll 8
  for (int i = 0; i < CombBank::kCombs; ++i) {
    outs[i] = i < N ? Flush4(_mm_loadu_ps(at[i])) : _mm_setzero_ps();
  }
  __m128 s = _mm_setzero_ps();
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) s = _mm_add_ps(outs[i], s);

  // Per sample t: lo[t] holds combs 0 to 3, hi[t] combs 4 to 7.
  __m128 lo0 = outs[0], lo1 = outs[1], lo2 = outs[2], lo3 = outs[3];
  __m128 hi0 = outs[4], hi1 = outs[5], hi2 = outs[6], hi3 = outs[7];
  _MM_TRANSPOSE4_PS(lo0, lo1, lo2, lo3);
  if (N > 4) _MM_TRANSPOSE4_PS(hi0, hi1, hi2, hi3);
  auto step = [&](__m128& lo, __m128& hi, __m128 ct) {
    k.store_lo = Flush4(_mm_add_ps(_mm_mul_ps(k.damp1_lo, k.store_lo), _mm_mul_ps(k.damp2_lo, lo)));
    lo = _mm_add_ps(ct, _mm_mul_ps(k.feedback_lo, k.store_lo));
    if (N > 4) {
      k.store_hi = Flush4(_mm_add_ps(_mm_mul_ps(k.damp1_hi, k.store_hi), _mm_mul_ps(k.damp2_hi, hi)));
      hi = _mm_add_ps(ct, _mm_mul_ps(k.feedback_hi, k.store_hi));
    }
  };
  step(lo0, hi0, Lane<0>(c));
  step(lo1, hi1, Lane<1>(c));
  step(lo2, hi2, Lane<2>(c));
  step(lo3, hi3, Lane<3>(c));
  // Back to one register per comb: what its four samples write.
  _MM_TRANSPOSE4_PS(lo0, lo1, lo2, lo3);
  const __m128 low[4] = {lo0, lo1, lo2, lo3};
#pragma GCC unroll 4
  for (int i = 0; i < N && i < 4; ++i) _mm_storeu_ps(at[i], low[i]);
  if (N > 4) {
    _MM_TRANSPOSE4_PS(hi0, hi1, hi2, hi3);
    const __m128 high[4] = {hi0, hi1, hi2, hi3};
#pragma GCC unroll 4
    for (int i = 4; i < N; ++i) _mm_storeu_ps(at[i], high[i - 4]);
  }
  return s;
}

// The same for a comb count known only at run time.
inline __m128 CombsFourOf(int n, float* const* at, __m128 c, CombLanes& k) {
  switch (n) {
    case 1: return CombsFour<1>(at, c, k);
    case 2: return CombsFour<2>(at, c, k);
    case 3: return CombsFour<3>(at, c, k);
    case 4: return CombsFour<4>(at, c, k);
    case 5: return CombsFour<5>(at, c, k);
    case 6: return CombsFour<6>(at, c, k);
    case 7: return CombsFour<7>(at, c, k);
    case 8: return CombsFour<8>(at, c, k);
    default: return _mm_setzero_ps();
  }
}

// One-sample allpass stages (size 1 or less, at element 0): the first `stages` of both chains,
// their elements in the lanes of one register per chain. The chains are skewed: at step u,
// stage i takes sample u - i, the output stage i - 1 gave at the step before, so every stage
// advances in one operation, with the operations of RunAllpass in the same order on each
// sample. Step u writes the output of sample u - (stages - 1).
class SkewedStages {
 public:
  SkewedStages(int stages, int samples, const float* left_elements, const float* right_elements,
               const float* left_feedback, const float* right_feedback)
      : feedback_l_(_mm_loadu_ps(left_feedback)),
        feedback_r_(_mm_loadu_ps(right_feedback)),
        element_l_(_mm_loadu_ps(left_elements)),
        element_r_(_mm_loadu_ps(right_elements)),
        stage_limit_(_mm_set1_epi32(stages)),
        sample_limit_(_mm_set1_epi32(samples)),
        last_(stages - 1),
        samples_(samples) {}

  // Step u with sample u of both chains in lane 0 of in_l and in_r (any value once u is past
  // the samples); outputs go to left and right.
  [[gnu::always_inline]] void Step(int u, __m128 in_l, __m128 in_r, float* left, float* right) {
    x_l_ = _mm_move_ss(x_l_, in_l);
    x_r_ = _mm_move_ss(x_r_, in_r);
    const __m128 b_l = Flush4(element_l_), b_r = Flush4(element_r_);
    __m128 next_l = _mm_add_ps(x_l_, _mm_mul_ps(feedback_l_, b_l));
    __m128 next_r = _mm_add_ps(x_r_, _mm_mul_ps(feedback_r_, b_r));
    if (u < last_ || u >= samples_) {
      // Only the stages that have a sample at this step move on: lane i < stages with
      // 0 <= u - i < samples. Lanes at or past `stages` are never read back.
      const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
      const __m128i sample = _mm_sub_epi32(_mm_set1_epi32(u), lanes);
      const __m128i live = _mm_and_si128(
          _mm_and_si128(_mm_cmpgt_epi32(sample, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(sample_limit_, sample)),
          _mm_cmpgt_epi32(stage_limit_, lanes));
      const __m128 keep = _mm_castsi128_ps(live);
      next_l = _mm_or_ps(_mm_and_ps(keep, next_l), _mm_andnot_ps(keep, element_l_));
      next_r = _mm_or_ps(_mm_and_ps(keep, next_r), _mm_andnot_ps(keep, element_r_));
    }
    element_l_ = next_l;
    element_r_ = next_r;
    const __m128 y_l = _mm_sub_ps(b_l, x_l_), y_r = _mm_sub_ps(b_r, x_r_);
    const int out = u - last_;
    if (out >= 0) {
      alignas(16) float yl[4], yr[4];
      _mm_store_ps(yl, y_l);
      _mm_store_ps(yr, y_r);
      left[out] = yl[last_];
      right[out] = yr[last_];
    }
    x_l_ = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y_l), 4));
    x_r_ = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y_r), 4));
  }

  // The steps after the last sample, which drain the later stages; then the elements.
  void Finish(float* left, float* right, float* left_elements, float* right_elements) {
    for (int u = samples_; u < samples_ + last_; ++u) Step(u, x_l_, x_r_, left, right);
    alignas(16) float el[4], er[4];
    _mm_store_ps(el, element_l_);
    _mm_store_ps(er, element_r_);
    for (int i = 0; i <= last_; ++i) {
      left_elements[i] = el[i];
      right_elements[i] = er[i];
    }
  }

 private:
  const __m128 feedback_l_, feedback_r_;
  __m128 element_l_, element_r_;
  __m128 x_l_ = _mm_setzero_ps(), x_r_ = _mm_setzero_ps();
  const __m128i stage_limit_, sample_limit_;
  const int last_;
  const int samples_;
};

inline bool SingleElement(const ReverbAllpass& stage) { return stage.size <= 1 && stage.index == 0; }

}  // namespace

void ReverbEngine::ProcessFour(float left[4], float right[4]) {
  const __m128 gain = _mm_set1_ps(fixed_gain_ + count_gain_);
  const __m128 c = _mm_mul_ps(gain, _mm_add_ps(_mm_loadu_ps(left), _mm_loadu_ps(right)));

  CombBank& b = combs_;
  const int n = comb_count_;
  bool straight = true;
  for (int i = 0; i < n; ++i) straight = straight && StraightFour(b.index[i], b.size[i]);

  __m128 s = _mm_setzero_ps();
  if (straight) {
    float* at[kCombs];
    for (int i = 0; i < n; ++i) at[i] = b.buffer[i] + b.index[i];
    CombLanes lanes = LoadCombLanes(b, n);
    s = CombsFourOf(n, at, c, lanes);
    StoreCombLanes(b, n, lanes);
    for (int i = 0; i < n; ++i) AdvanceFour(b.index[i], b.size[i], b.marks[i]);
  } else {
    alignas(16) float cs[4], sums[4];
    _mm_store_ps(cs, c);
    for (int t = 0; t < 4; ++t) sums[t] = RunCombs(cs[t]);
    s = _mm_load_ps(sums);
  }

  // Width delay. With a delay of four or more (width_length 8 or more) and no wrap within the
  // four samples, the four reads are of slots none of the four writes touches.
  __m128 w = s;
  WidthDelay& wd = width_;
  if (wd.width_length > 3) {
    const int last = wd.width_length;
    if (last >= 8 && wd.width_write <= last - 3 && wd.width_read <= last - 3) {
      _mm_storeu_ps(wd.width_ring + wd.width_write, s);
      const __m128 delayed = _mm_loadu_ps(wd.width_ring + wd.width_read);
      _mm_storeu_ps(wd.width_ring + wd.width_read, _mm_setzero_ps());
      w = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5f), s), delayed);
      wd.width_write += 4;
      if (wd.width_write > last) wd.width_write = 0;
      wd.width_read += 4;
      if (wd.width_read > last) wd.width_read = 0;
    } else {
      alignas(16) float v[4];
      _mm_store_ps(v, s);
      for (float& sample : v) sample = RunWidth(sample);
      w = _mm_load_ps(v);
    }
  }

  RunChainsFour(left_allpasses_, right_allpasses_, allpass_count_, s, w, left, right);
}

// How many groups of four, up to `limit`, the combs and the width ring can run without a check
// (no wrap inside a group); 0 when the next group needs the checks of ProcessFour.
int ReverbEngine::PlainGroups(int limit, bool& single) const {
  int groups = limit;
  for (int i = 0; i < comb_count_; ++i) {
    const int size = combs_.size[i], index = combs_.index[i];
    if (!StraightFour(index, size)) return 0;
    groups = std::min(groups, (size - index) / 4);
  }
  const WidthDelay& wd = width_;
  if (wd.width_length > 3) {
    const int last = wd.width_length;
    if (last < 8 || wd.width_write > last - 3 || wd.width_read > last - 3) return 0;
    groups = std::min({groups, (last + 1 - wd.width_write) / 4, (last + 1 - wd.width_read) / 4});
  }
  // Allpass stages check their own positions group by group, unless all of them are
  // one-sample stages at element 0, which never move.
  single = allpass_count_ > 0;
  for (const ReverbAllpass* chain : {left_allpasses_, right_allpasses_}) {
    for (int i = 0; i < allpass_count_; ++i) single = single && SingleElement(chain[i]);
  }
  return groups;
}

template <int N>
void ReverbEngine::RunPlainGroups(const float* in_left, const float* in_right, float* left,
                                  float* right, int groups, bool single) {
  CombBank& b = combs_;
  float* at[kCombs] = {};
  for (int i = 0; i < N; ++i) at[i] = b.buffer[i] + b.index[i];
  CombLanes lanes = LoadCombLanes(b, N);
  const __m128 gain = _mm_set1_ps(fixed_gain_ + count_gain_);
  const __m128 half = _mm_set1_ps(0.5f);

  WidthDelay& wd = width_;
  const bool width_on = wd.width_length > 3;
  float* width_in = wd.width_ring + wd.width_write;
  float* width_out = wd.width_ring + wd.width_read;

  const int stages = allpass_count_;
  float left_feedback[kStages] = {}, right_feedback[kStages] = {};
  float left_element[kStages] = {}, right_element[kStages] = {};
  if (single) {
    for (int i = 0; i < stages; ++i) {
      left_feedback[i] = left_allpasses_[i].feedback;
      right_feedback[i] = right_allpasses_[i].feedback;
      left_element[i] = left_allpasses_[i].buffer[0];
      right_element[i] = right_allpasses_[i].buffer[0];
    }
  }

  float* const left_start = left;
  float* const right_start = right;
  SkewedStages skewed(single ? stages : 1, 4 * groups, left_element, right_element, left_feedback,
                      right_feedback);
  for (int g = 0; g < groups; ++g, in_left += 4, in_right += 4, left += 4, right += 4) {
    const __m128 c = _mm_mul_ps(gain, _mm_add_ps(_mm_loadu_ps(in_left), _mm_loadu_ps(in_right)));
    const __m128 s = CombsFour<N>(at, c, lanes);
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) at[i] += 4;

    __m128 w = s;
    if (width_on) {
      _mm_storeu_ps(width_in, s);
      const __m128 delayed = _mm_loadu_ps(width_out);
      _mm_storeu_ps(width_out, _mm_setzero_ps());
      w = _mm_add_ps(_mm_mul_ps(half, s), delayed);
      width_in += 4;
      width_out += 4;
    }

    if (single) {
      // The stages run within the same loop, so their chains overlap with the combs' work.
      const int u = 4 * g;
      skewed.Step(u, s, w, left_start, right_start);
      skewed.Step(u + 1, Lane<1>(s), Lane<1>(w), left_start, right_start);
      skewed.Step(u + 2, Lane<2>(s), Lane<2>(w), left_start, right_start);
      skewed.Step(u + 3, Lane<3>(s), Lane<3>(w), left_start, right_start);
    } else {
      RunChainsFour(left_allpasses_, right_allpasses_, stages, s, w, left, right);
    }
  }
  if (single) skewed.Finish(left_start, right_start, left_element, right_element);

  // Positions after the run; a line that reached its end wraps as four single steps would.
  StoreCombLanes(b, N, lanes);
  const int advance = 4 * groups;
  auto move = [advance](int& index, int size, DelayLineMarks& marks) {
    index += advance;
    if (index >= size) {
      if (index > marks.wrap_end) marks.wrap_end = index;
      index = 0;
    }
  };
  for (int i = 0; i < N; ++i) move(b.index[i], b.size[i], b.marks[i]);
  if (width_on) {
    wd.width_write += advance;
    if (wd.width_write > wd.width_length) wd.width_write = 0;
    wd.width_read += advance;
    if (wd.width_read > wd.width_length) wd.width_read = 0;
  }
  if (single) {
    auto keep = [](ReverbAllpass& stage, float element) {
      stage.buffer[0] = element;
      if (stage.marks.wrap_end < 1) stage.marks.wrap_end = 1;  // as a wrap at every sample
    };
    for (int i = 0; i < stages; ++i) {
      keep(left_allpasses_[i], left_element[i]);
      keep(right_allpasses_[i], right_element[i]);
    }
  }
}

void ReverbEngine::ProcessBlock(const float* in_left, const float* in_right, float* left,
                                float* right, int count) {
  int done = 0;
  while (count - done >= 4) {
    bool single = false;
    const int groups = PlainGroups((count - done) / 4, single);
    const float* const il = in_left + done;
    const float* const ir = in_right + done;
    float* const l = left + done;
    float* const r = right + done;
    if (groups == 0) {
      std::memmove(l, il, 4 * sizeof(float));
      std::memmove(r, ir, 4 * sizeof(float));
      ProcessFour(l, r);
      done += 4;
      continue;
    }
    switch (comb_count_) {
      case 0: RunPlainGroups<0>(il, ir, l, r, groups, single); break;
      case 1: RunPlainGroups<1>(il, ir, l, r, groups, single); break;
      case 2: RunPlainGroups<2>(il, ir, l, r, groups, single); break;
      case 3: RunPlainGroups<3>(il, ir, l, r, groups, single); break;
      case 4: RunPlainGroups<4>(il, ir, l, r, groups, single); break;
      case 5: RunPlainGroups<5>(il, ir, l, r, groups, single); break;
      case 6: RunPlainGroups<6>(il, ir, l, r, groups, single); break;
      case 7: RunPlainGroups<7>(il, ir, l, r, groups, single); break;
      default: RunPlainGroups<8>(il, ir, l, r, groups, single); break;
    }
    done += 4 * groups;
  }
}

#else

void ReverbEngine::ProcessFour(float left[4], float right[4]) {
  const float gain = fixed_gain_ + count_gain_;
  float c[4];
  for (int k = 0; k < 4; ++k) c[k] = gain * (left[k] + right[k]);
  for (int k = 0; k < 4; ++k) RenderFromCombInput(c[k], left[k], right[k]);
}

void ReverbEngine::ProcessBlock(const float* in_left, const float* in_right, float* left,
                                float* right, int count) {
  for (int k = 0; k + 4 <= count; k += 4) {
    std::memmove(left + k, in_left + k, 4 * sizeof(float));
    std::memmove(right + k, in_right + k, 4 * sizeof(float));
    ProcessFour(left + k, right + k);
  }
}

#endif

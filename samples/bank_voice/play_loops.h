// The play loops of bank_voice: one family of twelve process functions,
// {16-bit, float data} x {mono, stereo} x {unity copy, block-rate interpolation,
// per-sample-rate sweep}. Each runs the play-loop frame around its render step.
#pragma once
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "samples/bank_voice/voice_control.h"

namespace voice {

// How an element becomes an output value, and the precision interpolation runs in.
template <class Elem>
struct ElementFormat;

template <>
struct ElementFormat<float> {
  using BlockReal = long double;
  static float Copy(float v) { return v; }
  template <class Real>
  static float Finish(Real v) { return static_cast<float>(v); }
};

template <>
struct ElementFormat<int16_t> {
  static constexpr double kScale = 3.0517578125e-05;  // 1 / 32768
  // Differences of 16-bit values times a 23-bit weight are exact in a double, so the
  // block loops' interpolation gives the extended-precision result bit for bit.
  using BlockReal = double;
  static float Copy(int16_t v) { return static_cast<float>(v * kScale); }
  template <class Real>
  static float Finish(Real v) { return static_cast<float>(v * static_cast<Real>(kScale)); }
};

// a + (b - a) * t over the element at p and the one after it.
template <class Elem, class Real>
inline float Interpolate(const Elem* p, Real t) {
  const Real a = static_cast<Real>(p[0]);
  const Real b = static_cast<Real>(p[1]);
  return ElementFormat<Elem>::Finish(a + (b - a) * t);
}

// The interpolation weight of a 32-bit fraction: its top 23 bits.
template <class Real>
inline Real FractionWeight(uint32_t fraction) {
  return static_cast<Real>(fraction >> 9) * static_cast<Real>(1.0 / 8388608.0);
}

// The sweep loops' rounding toward minus infinity, from construction to Restore (or the
// end of the scope); the mode in force before is put back. The code that uses it is
// compiled with -frounding-math, and Fence keeps a value's computation on its side of
// a switch.
class FloorRounding {
 public:
  FloorRounding() : saved_(std::fegetround()) { std::fesetround(FE_DOWNWARD); }
  ~FloorRounding() { Restore(); }
  FloorRounding(const FloorRounding&) = delete;
  FloorRounding& operator=(const FloorRounding&) = delete;
  void Restore() {
    if (active_) std::fesetround(saved_);
    active_ = false;
  }

 private:
  int saved_;
  bool active_ = true;
};

template <class T>
inline void Fence(T& value) {
  asm volatile("" : "+m"(value) : : "memory");
}

constexpr long double kTwoMinus31 = 1.0L / 2147483648.0L;
constexpr long double kTwo31 = 2147483648.0L;
// Projections beyond this many 2^-32 units reach past any boundary: the loop tests each
// sample instead of projecting.
constexpr double kProjectionLimit = 4611686018427387904.0;  // 2^62

}  // namespace voice

template <class Elem, bool kStereo>
int32_t Module::RenderCopy(int32_t start, int32_t n) {
  using Format = voice::ElementFormat<Elem>;
  const Elem* left = Elements<Elem>();
  const Elem* right = left + m_right_offset;
  float* out_l = m_left_out + start;
  float* out_r = m_right_out + start;
  int64_t pos = m_position;
  auto emit = [&](int32_t j, int64_t at) {
    const float l = Format::Copy(left[at]);
    out_l[j] = l;
    out_r[j] = kStereo ? Format::Copy(right[at]) : l;
  };
  if (Forward()) {
    if (pos + n < m_segment_end) {
      for (int32_t j = 0; j < n; ++j) emit(j, pos + j);
      m_position = pos + n;
      m_clock += static_cast<uint32_t>(n);
      return n;
    }
    for (int32_t j = 0; j < n; ++j) {
      emit(j, pos);
      ++pos;
      if (pos >= m_segment_end) {
        CrossBoundary<Elem, LoopKind::kCopy>(true, pos, 0, j + 1, start + j);
        return j + 1;
      }
    }
  } else {
    if (pos - n > m_segment_start) {
      for (int32_t j = 0; j < n; ++j) emit(j, pos - j);
      m_position = pos - n;
      m_clock += static_cast<uint32_t>(n);
      return n;
    }
    for (int32_t j = 0; j < n; ++j) {
      emit(j, pos);
      --pos;
      if (pos < m_segment_start) {
        CrossBoundary<Elem, LoopKind::kCopy>(false, pos, 0, j + 1, start + j);
        return j + 1;
      }
    }
  }
  m_position = pos;
  m_clock += static_cast<uint32_t>(n);
  return n;
}

template <class Elem, bool kStereo>
int32_t Module::RenderBlock(int32_t start, int32_t n, uint64_t increment) {
  using Real = typename voice::ElementFormat<Elem>::BlockReal;
  const Elem* left = Elements<Elem>();
  const Elem* right = left + m_right_offset;
  float* out_l = m_left_out + start;
  float* out_r = m_right_out + start;
  const int64_t step = static_cast<int64_t>(increment);
  int64_t P = m_position * (int64_t{1} << 32) + m_position_fraction;
  auto emit = [&](int32_t j, int64_t at) {
    const int64_t index = at >> 32;
    const Real t = voice::FractionWeight<Real>(static_cast<uint32_t>(at));
    const float l = voice::Interpolate<Elem, Real>(left + index, t);
    out_l[j] = l;
    out_r[j] = kStereo ? voice::Interpolate<Elem, Real>(right + index, t) : l;
  };
  // Where the run would end: when that is short of the boundary, no sample needs a test.
  const double motion = m_rate * static_cast<double>(m_sense) * n * voice::kTwo32;
  const bool projected = std::fabs(motion) < voice::kProjectionLimit;
  const int64_t target = projected ? P + voice::Nearest64(motion) : 0;

  if (Forward()) {
    if (projected && (target >> 32) < m_segment_end) {
      for (int32_t j = 0; j < n; ++j) {
        emit(j, P);
        P += step;
      }
    } else {
      for (int32_t j = 0; j < n; ++j) {
        emit(j, P);
        P += step;
        const int64_t index = P >> 32;
        if (index > m_segment_end ||
            (index == m_segment_end && static_cast<uint32_t>(P) >= m_fraction)) {
          CrossBoundary<Elem, LoopKind::kBlock>(true, index, static_cast<uint32_t>(P), j + 1,
                                                start + j);
          return j + 1;
        }
      }
    }
  } else {
    if (projected && (target >> 32) > m_segment_start) {
      for (int32_t j = 0; j < n; ++j) {
        emit(j, P);
        P -= step;
      }
    } else {
      for (int32_t j = 0; j < n; ++j) {
        emit(j, P);
        P -= step;
        const int64_t index = P >> 32;
        if (index < m_segment_start) {
          CrossBoundary<Elem, LoopKind::kBlock>(false, index, static_cast<uint32_t>(P), j + 1,
                                                start + j);
          return j + 1;
        }
      }
    }
  }
  m_position = P >> 32;
  m_position_fraction = static_cast<uint32_t>(P);
  m_clock += static_cast<uint32_t>(n);
  return n;
}

template <class Elem, bool kStereo>
int32_t Module::RenderSweep(int32_t start, int32_t n) {
  const Elem* left = Elements<Elem>();
  const Elem* right = left + m_right_offset;
  float* out_l = m_left_out + start;
  float* out_r = m_right_out + start;
  const float* rate_in = m_rate_in + start;
  const int64_t S = m_segment_start;
  const int64_t E = m_segment_end;
  // The rate factors and the start position in the mode in force. q is held exactly (two
  // floats, ten and the sense fit a double), so each step below is rounded once, into its
  // float.
  float q_prime = static_cast<float>(10.0 * m_root_value * m_rate_ratio);
  double q = static_cast<double>(m_root_value) * 10.0 * m_rate_ratio * m_sense;
  long double x = static_cast<long double>(m_position - S) +
                  static_cast<long double>(m_position_fraction >> 1) * voice::kTwoMinus31;
  voice::Fence(q_prime);
  voice::Fence(q);

  // From here to the end of the run or its boundary every operation rounds toward minus
  // infinity: the steps, the position, the interpolation and the whole elements taken
  // from the position.
  voice::FloorRounding floor_mode;
  voice::Fence(x);
  int64_t i = llrintl(x);
  long double t = x - static_cast<long double>(i);

  for (int32_t j = 0; j < n; ++j) {
    const float l = voice::Interpolate<Elem, long double>(left + S + i, t);
    out_l[j] = l;
    out_r[j] = kStereo ? voice::Interpolate<Elem, long double>(right + S + i, t) : l;
    const float rate = rate_in[j];
    const float step = voice::ClampStep(static_cast<float>(static_cast<double>(rate) * q));
    x += step;
    i = llrintl(x);
    t = x - static_cast<long double>(i);
    const bool forward = !std::signbit(step);
    if (forward ? S + i >= E : S + i < S) {
      double rate_now = static_cast<double>(rate) * q_prime;
      uint32_t f = static_cast<uint32_t>(2 * llrintl(t * voice::kTwo31));
      if (forward && S + i == E && f < m_fraction) continue;
      voice::Fence(rate_now);
      voice::Fence(f);
      floor_mode.Restore();
      m_rate = voice::ClampRate(rate_now);
      CrossBoundary<Elem, LoopKind::kSweep>(forward, S + i, f, j + 1, start + j);
      return j + 1;
    }
  }
  voice::Fence(t);
  floor_mode.Restore();
  voice::Fence(t);
  // The stored fraction in the mode in force, converted straight from extended precision
  // (through a double it could round twice); one that rounds up to a whole element
  // carries into the index.
  int64_t half_units = static_cast<int64_t>(llrintl(t * voice::kTwo31));
  if (half_units >= (int64_t{1} << 31)) {
    ++i;
    half_units = 0;
  }
  m_position = S + i;
  m_position_fraction = static_cast<uint32_t>(2 * half_units);
  m_clock += static_cast<uint32_t>(n);
  return n;
}

// The play-loop frame.
template <class Elem, bool kStereo, LoopKind kKind>
void Module::PlayLoop(Module* m, int32_t start, int32_t count) {
  m->PositionTick();
  if (m->SlotGone()) {
    if constexpr (!kStereo) m->m_may_sleep = count;
    m->SilentPath(start, count);
    return;
  }
  if (m->m_loop_length == 0) m->SetUpLoopShift<Elem>();
  uint64_t increment = 0;
  if constexpr (kKind == LoopKind::kBlock) increment = m->BlockCallIncrement(start);
  while (count > 0) {
    if constexpr (kKind == LoopKind::kSweep) m->SweepPassRate(start);
    if (!m->VoiceStep<Elem>(start, static_cast<float>(m->m_rate))) {
      m->SilentPath(start, count);
      return;
    }
    int32_t done;
    if constexpr (kKind == LoopKind::kCopy)
      done = m->RenderCopy<Elem, kStereo>(start, count);
    else if constexpr (kKind == LoopKind::kBlock)
      done = m->RenderBlock<Elem, kStereo>(start, count, increment);
    else
      done = m->RenderSweep<Elem, kStereo>(start, count);
    start += done;
    count -= done;
  }
}

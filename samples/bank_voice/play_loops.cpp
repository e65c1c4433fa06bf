// The twelve play loops of bank_voice and the rate each takes at the start of a call or
// pass.
#include "samples/bank_voice/play_loops.h"

namespace {

using LoopFn = Module::PlayFunction;

constexpr LoopFn PlayCopyMono16 = &Module::PlayLoop<int16_t, false, LoopKind::kCopy>;
constexpr LoopFn PlayCopyStereo16 = &Module::PlayLoop<int16_t, true, LoopKind::kCopy>;
constexpr LoopFn PlayBlockMono16 = &Module::PlayLoop<int16_t, false, LoopKind::kBlock>;
constexpr LoopFn PlayBlockStereo16 = &Module::PlayLoop<int16_t, true, LoopKind::kBlock>;
constexpr LoopFn PlaySweepMono16 = &Module::PlayLoop<int16_t, false, LoopKind::kSweep>;
constexpr LoopFn PlaySweepStereo16 = &Module::PlayLoop<int16_t, true, LoopKind::kSweep>;
constexpr LoopFn PlayCopyMonoFloat = &Module::PlayLoop<float, false, LoopKind::kCopy>;
constexpr LoopFn PlayCopyStereoFloat = &Module::PlayLoop<float, true, LoopKind::kCopy>;
constexpr LoopFn PlayBlockMonoFloat = &Module::PlayLoop<float, false, LoopKind::kBlock>;
constexpr LoopFn PlayBlockStereoFloat = &Module::PlayLoop<float, true, LoopKind::kBlock>;
constexpr LoopFn PlaySweepMonoFloat = &Module::PlayLoop<float, false, LoopKind::kSweep>;
constexpr LoopFn PlaySweepStereoFloat = &Module::PlayLoop<float, true, LoopKind::kSweep>;

// [16-bit][stereo][copy, block, sweep]
constexpr LoopFn kPlayLoops[2][2][3] = {
    {{PlayCopyMonoFloat, PlayBlockMonoFloat, PlaySweepMonoFloat},
     {PlayCopyStereoFloat, PlayBlockStereoFloat, PlaySweepStereoFloat}},
    {{PlayCopyMono16, PlayBlockMono16, PlaySweepMono16},
     {PlayCopyStereo16, PlayBlockStereo16, PlaySweepStereo16}},
};

}  // namespace

Module::PlayFunction Module::PickPlayLoop(bool int16_data, bool stereo, LoopKind kind) {
  return kPlayLoops[int16_data ? 1 : 0][stereo ? 1 : 0][static_cast<int>(kind)];
}

// The block loops read a streaming rate once per call, at the call's first element; a
// steady rate uses the increment the pin handler computed.
uint64_t Module::BlockCallIncrement(int32_t start) {
  if (m_rate_state == 0) return m_increment;
  const double r = voice::ClampRate(static_cast<double>(m_rate_in[start]) * 10.0 * m_root_value *
                                    m_rate_ratio);
  m_rate = r;
  m_abs_rate = std::fabs(r);
  return voice::PhaseIncrement(m_abs_rate);
}

// The sweep loops take the rate at the first element of every pass; the render step then
// follows the input sample by sample.
void Module::SweepPassRate(int32_t start) {
  const float q_prime = static_cast<float>(10.0 * m_root_value * m_rate_ratio);
  m_rate = voice::ClampRate(static_cast<double>(q_prime) * m_rate_in[start]);
}

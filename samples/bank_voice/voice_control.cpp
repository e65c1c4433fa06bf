// Voice control of bank_voice that does not depend on the element type: points and their
// bounds, the status and position outputs, the silent path and the gate splitter.
#include <cmath>
#include <cstring>

#include "samples/bank_voice/voice_control.h"

int64_t Module::ClampStart(int64_t p) const {
  if (p >= m_data_end) p = m_data_end - 1;
  return p < 0 ? 0 : p;
}

int64_t Module::ClampEnd(int64_t e) const {
  if (e >= m_data_end) e = m_data_end;
  return e < 1 ? 1 : e;
}

// A percent input (10.0 for 100 %) as elements of the channel.
int64_t Module::PercentToElements(float value) const {
  return voice::Nearest32(static_cast<double>(value) * m_frames_scale);
}

int64_t Module::StartShift(int32_t start) const {
  return PercentToElements(m_start_shift_in[start]);
}

// Forward while the signs of the rate and of the loop sense agree.
bool Module::Forward() const { return std::signbit(m_rate) == std::signbit(m_sense); }

// The slot was reloaded or emptied since the voice took its record: read nothing of it.
bool Module::SlotGone() const { return !m_record || LoadVersion(*m_record) != m_version; }

void Module::AnnounceStatus(int16_t value, uint32_t clock) {
  m_status_value = value;
  m_status_pin->SendState(static_cast<int32_t>(clock), PS_ONE_CHANGE);
}

void Module::LoopEvent() {
  switch (m_status_mode) {
    case STATUS_GATE_RETRIGGER:
      AnnounceStatus(0, m_clock);
      AnnounceStatus(1, m_clock + 1);
      break;
    case STATUS_PULSE_TRIGGER:
      AnnounceStatus(1, m_clock);
      AnnounceStatus(0, m_clock + 1);
      break;
    case STATUS_COUNT:
      AnnounceStatus(static_cast<int16_t>((m_count & m_count_wrap) + 1), m_clock);
      break;
    default:
      break;
  }
}

void Module::StatusCheckA() {
  if (m_status_mode != STATUS_OFF && m_count != m_count_sent) {
    m_count_sent = m_count;
    LoopEvent();
  }
}

void Module::StatusCheckB() {
  if (m_status_mode == STATUS_GATE_RETRIGGER && m_count != m_count_sent) {
    m_count_sent = m_count;
    AnnounceStatus(0, m_clock);
  }
}

void Module::StatusAtNoteStart() {
  if (m_status_mode == STATUS_OFF || m_count == m_count_sent) return;
  m_count_sent = m_count;
  switch (m_status_mode) {
    case STATUS_GATE_RETRIGGER:
      if (m_status_value == 1) {
        AnnounceStatus(0, m_clock);
        AnnounceStatus(1, m_clock + 1);
      } else {
        AnnounceStatus(1, m_clock);
      }
      break;
    case STATUS_PULSE_TRIGGER:
      AnnounceStatus(1, m_clock);
      AnnounceStatus(0, m_clock + 1);
      break;
    case STATUS_COUNT:
      // A note that starts at the loop is in it at once.
      if (m_status_value != 0) m_count = m_count_sent = 0;
      AnnounceStatus(m_status_value, m_clock);
      break;
    default:
      break;
  }
}

// The play position in percent of the channel (10.0 for 100 %); 0 when it makes no sense.
float Module::PositionValue() const {
  const float v = static_cast<float>(static_cast<double>(m_position) /
                                     static_cast<double>(m_data_end) * 10.0);
  return (v >= 0.0f && v <= 10.0f) ? v : 0.0f;
}

void Module::WritePosition() {
  const float v = PositionValue();
  const int32_t span = PositionSpan();
  for (int32_t k = 0; k < span; ++k) m_position_out[k] = v;
  m_position_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
}

void Module::PositionTick() {
  if (m_position_mode != 0 && m_clock >= m_position_due) {
    m_position_due = m_clock + static_cast<uint32_t>(m_position_interval);
    WritePosition();
  }
}

// The rest of the run is silence; a voice that may sleep counts it down and asks to sleep
// once a block's worth has passed.
void Module::SilentPath(int32_t start, int32_t count) {
  if (m_may_sleep != 0) {
    sleep_countdown -= count;
    if (sleep_countdown <= 0) {
      m_left_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
      m_right_pin->SendState(static_cast<int32_t>(m_clock), PS_ONE_CHANGE);
      if (m_position_mode != 0) WritePosition();
      RequestSleep();
      sleep_countdown = m_block_size;
    }
  }
  m_clock += static_cast<uint32_t>(count);
  for (int32_t k = start; k < start + count; ++k) {
    m_left_out[k] = 0.0f;
    m_right_out[k] = 0.0f;
  }
}

namespace {

// Above 0: sign bit clear and not +0.0 (bit-exact, so a NaN with a clear sign counts).
bool GateAbove(float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x80000000u) == 0 && bits != 0;
}

}  // namespace

// Cuts the run at every edge of the streaming gate, so that each piece plays with the
// gate value that held at its first sample.
void Module::GateSplitter(Module* m, int32_t start, int32_t count) {
  float prev = m->m_last_gate;
  int32_t a = 0;
  for (int32_t i = 1; i <= count; ++i) {
    const float cur = m->m_gate_in[start + i - 1];
    const bool was_above = GateAbove(prev);
    const bool is_above = GateAbove(cur);
    if (was_above != is_above) {
      if (i - a > 1) m->m_stored_loop(m, start + a, i - a - 1);
      m->m_gate = is_above ? 1.0f : 0.0f;
      a = i - 1;
    }
    prev = cur;
  }
  m->m_last_gate = prev;
  if (count - a >= 1) m->m_stored_loop(m, start + a, count - a);
}

// Voice control of bank_voice, the part of every play loop around the rendering: note
// start and release, play and loop points, zero-crossing searches, loop shift, the voice
// step and the crossing of a segment boundary. Templates over the element type (float or
// signed 16-bit data); included by the play loops.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "samples/bank_voice/voice_module.h"
#include "samples/bank_voice/voice_numeric.h"

// A sample counts as negative when its sign bit is set (a float -0.0 included).
template <class Elem>
inline bool Module::Negative(int64_t element) const {
  const Elem v = Elements<Elem>()[element];
  if constexpr (std::is_same_v<Elem, float>)
    return std::signbit(v);
  else
    return v < 0;
}

// The first sample of the run of non-negative samples at or before p, where the signal
// rises through zero; `low` when the search meets it.
template <class Elem>
int64_t Module::FindRiseBackward(int64_t p, int64_t low) const {
  // Points reach here clamped into the channel; the bounds keep the walk there anyway.
  if (p > m_data_end) p = m_data_end;
  if (p <= low) return low;
  while (p != low && Negative<Elem>(p)) --p;
  if (p == low) return low;
  do {
    --p;
    if (p == low) return low;
  } while (!Negative<Elem>(p));
  return p + 1;
}

// The first non-negative sample after a negative one, searching from the element before
// p; `high` when the search meets it.
template <class Elem>
int64_t Module::FindRiseForward(int64_t p, int64_t high) const {
  if (p < 1) p = 1;
  if (p > high + 1) p = high + 1;
  int64_t q = p - 1;
  while (q != high && !Negative<Elem>(q)) ++q;
  if (q == high) return high;
  do {
    ++q;
    if (q == high) return high;
  } while (Negative<Elem>(q));
  return q;
}

// "User Start %" as the play start of a note, shifted by "Start Shift %".
template <class Elem>
int64_t Module::UserPlayStartPoint(int32_t start, int64_t shift) {
  int64_t p = PercentToElements(std::fabs(m_user_start_in[start])) + shift;
  p = ClampStart(p);
  if (m_zero_cross) p = FindRiseBackward<Elem>(p, 0);
  return p;
}

// "User End %" as the last element to play.
template <class Elem>
int64_t Module::UserPlayEndPoint(int32_t start) {
  int64_t e = ClampEnd(PercentToElements(std::fabs(m_user_end_in[start])));
  if (m_zero_cross) e = FindRiseForward<Elem>(e, m_data_end);
  return e - 1;
}

template <class Elem>
int64_t Module::UserLoopStartPoint(int32_t start) {
  int64_t l = ClampStart(PercentToElements(std::fabs(m_user_loop_start_in[start])));
  if (m_zero_cross) l = FindRiseBackward<Elem>(l, 0);
  return l;
}

template <class Elem>
int64_t Module::UserLoopEndPoint(int32_t start) {
  int64_t e = ClampEnd(PercentToElements(std::fabs(m_user_loop_end_in[start])));
  if (m_zero_cross) e = FindRiseForward<Elem>(e, m_data_end);
  return e;
}

template <class Elem>
void Module::NoteStart(int32_t start, float rate) {
  const int64_t F = m_data_end;
  const bool reverse = rate < 0.0f;
  const bool end_mode = m_play_mode == PLAY_MODE_END;
  const bool alternating = m_direction_word != 0;
  const bool count_mode = m_status_mode == STATUS_COUNT;

  m_position_fraction = 0;
  m_sense = 1.0f;
  m_turn_armed = -1;
  m_count = -1;
  m_count_sent = -2;
  if (count_mode) m_status_value = 0;
  const int64_t shift = StartShift(start);

  if (!UserParams()) {
    if (m_s_points_cache == -1) {
      if (!m_shift_streams) m_s_points_cache = 0;
      int64_t p = m_rec_play_start + shift;
      if (p > F) p = F - 1;
      if (p < 0) p = 0;
      if (m_zero_cross) {
        m_s_play_start = FindRiseBackward<Elem>(p, 0);
        m_s_play_end = FindRiseForward<Elem>(m_rec_play_end, F) - 1;
        m_s_loop_start = m_s_loop_start_base = FindRiseBackward<Elem>(m_rec_loop_start, 0);
        m_s_loop_end = m_s_loop_end_base = FindRiseForward<Elem>(m_rec_loop_end, F);
      } else {
        m_s_play_start = p;
        m_s_play_end = m_rec_play_end - 1;
        m_s_loop_start = m_s_loop_start_base = m_rec_loop_start;
        m_s_loop_end = m_s_loop_end_base = m_rec_loop_end;
      }
    }
    if (!reverse) {
      m_segment_start = m_s_play_start;
      m_position = ClampStart(m_s_play_start);
      if (end_mode) {
        m_segment_end = m_s_play_end;
      } else if (m_s_loop_start_base != m_segment_start) {
        m_segment_end = m_s_loop_start_base;
        if (alternating) m_turn_armed = 0;
        m_s_loop_cache = -1;
      } else {
        if (count_mode) m_status_value = 1;
        m_segment_end = m_s_loop_end_base;
      }
    } else {
      m_segment_end = m_s_play_end;
      m_position = ClampStart(m_s_play_end - 1);
      if (end_mode) {
        m_segment_start = m_s_play_start;
      } else if (m_s_loop_end_base != m_segment_end) {
        m_segment_start = m_s_loop_end_base;
        if (alternating) m_turn_armed = 0;
        m_s_loop_cache = -1;
      } else {
        if (count_mode) m_status_value = 1;
        m_segment_start = m_s_loop_start_base;
      }
    }
  } else if (!reverse) {
    if (m_u_start_cache == kRecompute || m_shift_streams)
      m_u_play_start = UserPlayStartPoint<Elem>(start, shift);
    m_u_start_cache = m_start_streams ? kRecompute : m_u_play_start;
    m_segment_start = m_u_play_start;
    m_position = ClampStart(m_u_play_start);
    if (end_mode) {
      if (m_u_end_cache == kRecompute) m_u_play_end = m_u_end_cache = UserPlayEndPoint<Elem>(start);
      bool forced = false;
      if (m_u_play_end <= m_u_play_start) {
        m_u_play_end = m_u_end_cache = F - 1;
        forced = true;
      }
      m_segment_end = m_u_end_cache;
      if (m_end_streams || forced) m_u_end_cache = kRecompute;
    } else {
      const int64_t l = UserLoopStartPoint<Elem>(start);
      m_u_loop_start = l;
      m_u_loop_start_cache = kRecompute;
      if (l != m_segment_start) {
        m_segment_end = l;
        if (alternating) m_turn_armed = 0;
      } else {
        if (count_mode) m_status_value = 1;
        if (m_u_loop_end_cache == kRecompute) m_u_loop_end = UserLoopEndPoint<Elem>(start);
        bool forced = false;
        if (m_u_loop_end <= m_u_play_start) {
          m_u_loop_end = F;
          forced = true;
        }
        m_u_loop_end_cache = m_segment_end = m_u_loop_end;
        if (m_loop_end_streams || forced) m_u_loop_end_cache = kRecompute;
      }
    }
  } else {
    if (m_u_end_cache == kRecompute) m_u_play_end = m_u_end_cache = UserPlayEndPoint<Elem>(start);
    m_segment_end = m_u_end_cache;
    m_position = ClampStart(m_u_end_cache);
    if (m_end_streams) m_u_end_cache = kRecompute;
    if (end_mode) {
      if (m_u_start_cache == kRecompute || m_shift_streams)
        m_u_play_start = UserPlayStartPoint<Elem>(start, shift);
      bool forced = false;
      if (m_u_play_start > m_segment_end) {
        m_u_play_start = 0;
        forced = true;
      }
      m_u_start_cache = m_segment_start = m_u_play_start;
      if (m_start_streams || forced) m_u_start_cache = kRecompute;
    } else {
      const int64_t e = UserLoopEndPoint<Elem>(start);
      m_u_loop_end = e;
      m_u_loop_end_cache = kRecompute;
      if (e != m_segment_end) {
        m_segment_start = e;
        if (alternating) m_turn_armed = 0;
      } else {
        if (count_mode) m_status_value = 1;
        if (m_u_loop_start_cache == kRecompute) m_u_loop_start = UserLoopStartPoint<Elem>(start);
        bool forced = false;
        if (m_u_loop_start > m_segment_end) {
          m_u_loop_start = 0;
          forced = true;
        }
        m_u_loop_start_cache = m_segment_start = m_u_loop_start;
        if (m_loop_start_streams || forced) m_u_loop_start_cache = kRecompute;
      }
    }
  }
  StatusAtNoteStart();
}

// The gate went low while a Loop/Rel or End note plays: the segment now runs to the play
// end (forward) or the play start (reverse).
template <class Elem>
void Module::Release(int32_t start) {
  if (m_status_mode == STATUS_GATE_RETRIGGER && m_status_value != 0)
    AnnounceStatus(0, m_clock);
  const bool forward = !(m_rate < 0.0);
  if (!UserParams()) {
    if (forward)
      m_segment_end = m_s_play_end;
    else
      m_segment_start = m_s_play_start;
    return;
  }
  if (forward) {
    if (m_u_end_cache == kRecompute) m_u_end_cache = UserPlayEndPoint<Elem>(start);
    if (m_position > m_u_end_cache)
      m_segment_end = m_u_end_cache = m_data_end - 1;
    else
      m_segment_end = m_u_end_cache;
    if (m_end_streams) m_u_end_cache = kRecompute;
  } else {
    if (m_u_start_cache == kRecompute || m_shift_streams)
      m_u_start_cache = UserPlayStartPoint<Elem>(start, StartShift(start));
    if (m_position < m_u_start_cache)
      m_segment_start = m_u_start_cache = 0;
    else
      m_segment_start = m_u_start_cache;
    if (m_start_streams) m_u_start_cache = kRecompute;
  }
}

// Measures the loop and moves it by whole loop lengths toward the data end, by "Loop
// Shift Index" as far as room allows; the shifted points are taken at the next boundary.
template <class Elem>
void Module::SetUpLoopShift() {
  const int32_t index = ShiftIndex();
  if (index == 0) {
    m_shift = 0;
    m_loop_length = kLoopLengthIndexZero;
    return;
  }
  m_u_loop_start_cache = m_u_loop_end_cache = kRecompute;
  m_s_loop_cache = -1;
  const int64_t F = m_data_end;
  int64_t ls, le;
  if (!UserParams()) {
    ls = m_rec_loop_start;
    le = m_rec_loop_end;
    if (m_zero_cross) {
      ls = FindRiseBackward<Elem>(ls, 0);
      le = FindRiseForward<Elem>(le, F);
    }
  } else {
    ls = ClampStart(PercentToElements(m_user_loop_start_value));
    le = ClampEnd(PercentToElements(m_user_loop_end_value));
    if (m_zero_cross) {
      if (le == ls) le += 1;
      ls = FindRiseBackward<Elem>(ls, 0);
      le = FindRiseForward<Elem>(le, F);
    }
  }
  m_loop_length = le > ls ? le - ls : ls - le;
  m_shift_room = F - ls;
  if (m_loop_length == 0) {
    m_shift = 0;
    return;
  }
  // A loop longer than the room after its start cannot move at all.
  m_shift_limit = m_shift_room / m_loop_length - 1;
  if (m_shift_limit < 0) m_shift_limit = 0;
  m_shift = m_loop_length * std::min<int64_t>(index, m_shift_limit);
}

// The loop points for the segment after a boundary. `element` is the run element of the
// crossing sample, where streaming user inputs are read.
template <class Elem, bool kFractionInput>
void Module::LoopPoints(int32_t element, int64_t* s_out, int64_t* e_out) {
  const int64_t F = m_data_end;
  if (!UserParams()) {
    if (m_s_loop_cache == -1) {
      m_s_loop_cache = 0;
      int64_t s = ClampStart(m_s_loop_start_base + m_shift);
      if (m_zero_cross) s = FindRiseBackward<Elem>(s, 0);
      int64_t e = ClampEnd(m_s_loop_end_base + m_shift);
      if (m_zero_cross) e = FindRiseForward<Elem>(e == s ? e + 1 : e, F);
      m_s_loop_start = s;
      m_s_loop_end = e;
    }
    *s_out = m_s_loop_start;
    *e_out = m_s_loop_end;
    return;
  }
  if (kFractionInput && m_fraction_streams)
    m_user_fraction = m_fraction = voice::LoopFractionBits(m_user_fraction_in[element]);
  if (m_u_loop_start_cache == kRecompute) {
    int64_t l = ClampStart(PercentToElements(m_user_loop_start_in[element]) + m_shift);
    if (m_zero_cross) l = FindRiseBackward<Elem>(l, 0);
    m_u_loop_start = l;
    m_u_loop_start_cache = m_loop_start_streams ? kRecompute : l;
  }
  if (m_u_loop_end_cache == kRecompute) {
    int64_t e = ClampEnd(PercentToElements(m_user_loop_end_in[element]) + m_shift);
    if (m_zero_cross) e = FindRiseForward<Elem>(e == m_u_loop_start ? e + 1 : e, F);
    m_u_loop_end = e;
    m_u_loop_end_cache = m_loop_end_streams ? kRecompute : e;
  }
  *s_out = std::min(m_u_loop_start, m_u_loop_end);
  *e_out = std::max(m_u_loop_start, m_u_loop_end);
}

// What an alternating loop makes of the whole-element overshoot k when it turns.
template <class Elem, LoopKind kKind>
constexpr int64_t TurnedOvershoot(int64_t k) {
  if constexpr (kKind == LoopKind::kCopy)
    return -k;
  else if constexpr (kKind == LoopKind::kBlock)
    return -k - 1;
  else if constexpr (std::is_same_v<Elem, int16_t>)
    return -k;
  else
    return -k - 1;
}

// The render step has just produced the sample during which the position crossed the
// segment boundary. `index` and `fraction` are the position after that sample (the copy
// loops pass the index alone); `produced` counts the samples of this pass, the crossing
// one included.
template <class Elem, LoopKind kKind>
void Module::CrossBoundary(bool forward, int64_t index, uint32_t fraction, int32_t produced,
                           int32_t crossing_element) {
  int64_t k;
  if constexpr (kKind == LoopKind::kCopy) {
    k = index - (forward ? m_segment_end : m_segment_start);
  } else {
    int64_t p = index * (int64_t{1} << 32) + fraction;
    if (forward)
      p -= m_fraction;
    else
      p += m_fraction;
    k = (p >> 32) - (forward ? m_segment_end : m_segment_start);
    m_position_fraction = static_cast<uint32_t>(p);
  }
  m_clock += static_cast<uint32_t>(produced);
  m_count = static_cast<int16_t>(m_count + 1);
  m_state = static_cast<int32_t>(m_play_mode);
  // Play mode End stops here; the voice step then finds VS_END_REACHED.
  if (m_play_mode == PLAY_MODE_END) return;

  if ((m_direction_word & static_cast<uint32_t>(m_turn_armed)) != 0) {
    k = TurnedOvershoot<Elem, kKind>(k);
    m_position_fraction = 0u - m_position_fraction;
    m_sense = -m_sense;
  }
  m_turn_armed = -1;

  int64_t s, e;
  LoopPoints<Elem, kKind != LoopKind::kCopy>(crossing_element, &s, &e);
  m_segment_start = s;
  m_segment_end = e;
  int64_t i;
  if (Forward()) {
    i = s + k;
    if (i >= e) {
      i = s;
      m_position_fraction = 0;
    } else if (i < 0) {
      // A turn at the loop start whose overshoot the loop fraction carried back onto the
      // start itself is reflected to just before it (k = -1). For a loop that starts at
      // element 0 that is before the data: start at element 0.
      i = 0;
      m_position_fraction = 0;
    }
  } else {
    i = e + k;
    if (i < s) {
      i = e;
      m_position_fraction = 0;
    }
  }
  m_position = i;
}

// Decides, at the start of a pass, whether the voice renders the rest of the run (true)
// or falls silent (false).
template <class Elem>
bool Module::VoiceStep(int32_t start, float rate) {
  const bool high = m_gate > 0.0f;
  switch (m_state) {
    case VS_IDLE:
      if (!high) return false;
      NoteStart<Elem>(start, rate);
      m_state = m_play_mode == PLAY_MODE_OSC ? VS_OSC : VS_PLAYING;
      m_left_pin->SendState(static_cast<int32_t>(m_clock), PS_STREAMING);
      m_right_pin->SendState(static_cast<int32_t>(m_clock), PS_STREAMING);
      return true;
    case VS_PLAYING:
      if (!high) {
        Release<Elem>(start);
        m_state = VS_RELEASED;
      }
      return true;
    case VS_RELEASED:
      if (high) {
        NoteStart<Elem>(start, rate);
        m_state = VS_PLAYING;
      }
      return true;
    case VS_END_REACHED:
      if (!high) m_state = VS_IDLE;
      return false;
    case VS_LOOP_BOUNDARY:
      if (high) {
        m_state = VS_PLAYING;
        StatusCheckA();
        return true;
      }
      StatusCheckB();
      // An alternating loop now running in the note's direction plays on.
      if (m_direction_word != 0 && !std::signbit(m_sense)) {
        m_state = VS_PLAYING;
        return true;
      }
      m_state = VS_IDLE;
      return false;
    case VS_OSC:
      StatusCheckA();
      if (!high) m_state = VS_OSC_RELEASED;
      return true;
    case VS_OSC_RELEASED:
      StatusCheckA();
      if (high) {
        NoteStart<Elem>(start, rate);
        m_state = VS_OSC;
      }
      return true;
    default:
      // A state from a play mode the voice does not know: silence.
      return false;
  }
}

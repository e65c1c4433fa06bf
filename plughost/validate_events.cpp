// The values a trial feeds its inputs (audio signals, values over a pin's range, hostile
// values and texts) and the events that carry them, at random samples of each block.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plughost/validate_sweep.h"

namespace plughost::sweep {

std::function<float(int64_t)> Trial::AudioSource(std::string* d, bool hostile) {
  const uint64_t key = rng_.Next();
  const float amp = static_cast<float>(rng_.Pick(std::vector<double>{1.0, 0.5, 0.1, 1e-3, 1e-6}));
  if (hostile && rng_.Chance(0.6)) {
    static const std::vector<float> kBad = {std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity(),
                                            -std::numeric_limits<float>::infinity(),
                                            1e30f, -1e30f, 3.4e38f, -3.4e38f, 1e-41f, -0.0f};
    const int every = 1 + rng_.Below(64);
    *d = "hostile noise (every " + std::to_string(every) + ")";
    return [key, every](int64_t n) {
      if (n % every == 0) return kBad[Mix(key ^ static_cast<uint64_t>(n)) % kBad.size()];
      return Noise(key, n);
    };
  }
  switch (rng_.Below(7)) {
    case 0:
      *d = "silence";
      return [](int64_t) { return 0.0f; };
    case 1: {
      const float dc = amp * Noise(key, 0);
      *d = "DC " + Number(dc);
      return [dc](int64_t) { return dc; };
    }
    case 2:
      *d = "noise amp " + Number(amp);
      return [key, amp](int64_t n) { return amp * Noise(key, n); };
    case 3: {
      const double freq = 20.0 + rng_.Unit() * 0.5 * rate_;
      const double w = 6.283185307179586 * freq / rate_;
      *d = "sine " + Number(freq) + " Hz amp " + Number(amp);
      return [w, amp](int64_t n) { return amp * static_cast<float>(std::sin(w * static_cast<double>(n % 1000003))); };
    }
    case 4: {
      const int every = 1 + rng_.Below(4096);
      *d = "impulses every " + std::to_string(every);
      return [every, amp](int64_t n) { return n % every == 0 ? amp : 0.0f; };
    }
    case 5: {
      const int half = 1 + rng_.Below(500);
      *d = "square half period " + std::to_string(half);
      return [half, amp](int64_t n) { return (n / half) % 2 ? amp : -amp; };
    }
    default: {
      // A burst that falls silent: lets silence detection and sleep take over.
      const int64_t length = 1 + rng_.Below(2000);
      const int64_t from = inst_ ? inst_->Clock() : 0;
      *d = "burst of " + std::to_string(length) + " then silence";
      return [key, amp, from, length](int64_t n) { return n - from < length ? amp * Noise(key, n) : 0.0f; };
    }
  }
}

std::function<float(int64_t)> Trial::RangedSource(const PinPlan& p, std::string* d) {
  const uint64_t key = rng_.Next();
  if (p.role == Role::kList) {
    const std::vector<double> values = p.values;
    const int hold = 1 + rng_.Below(3000);
    *d = "steps through its table every " + std::to_string(hold);
    return [values, hold, key](int64_t n) {
      return static_cast<float>(values[Mix(key ^ static_cast<uint64_t>(n / hold)) % values.size()]);
    };
  }
  const double lo = p.lo, hi = p.hi;
  auto clamp = [lo, hi](double v) {
    const float f = static_cast<float>(std::clamp(v, lo, hi));
    return std::clamp(f, static_cast<float>(lo), static_cast<float>(hi));
  };
  if (rng_.Chance(0.5)) {
    const double w = 6.283185307179586 * (0.1 + rng_.Unit() * 2000.0) / rate_;
    *d = "sine over its range";
    return [w, lo, hi, clamp](int64_t n) {
      return clamp(lo + (hi - lo) * (0.5 + 0.5 * std::sin(w * static_cast<double>(n % 1000003))));
    };
  }
  const int hold = 1 + rng_.Below(2000);
  *d = "random steps over its range every " + std::to_string(hold);
  return [key, hold, lo, hi, clamp](int64_t n) {
    return clamp(lo + (hi - lo) * (0.5 + 0.5 * Noise(key, n / hold)));
  };
}

double Trial::StaticValue(const PinPlan& p, bool hostile, std::string* d) {
  if (hostile && rng_.Chance(0.6)) {
    if (p.row.data_type == DT_CHOICE) {
      std::vector<double> bad = {-32768, 32767, -1, 1000, -1000, 255, 256};
      if (p.integer) {
        bad.push_back(p.lo - 1);
        bad.push_back(p.hi + 1);
      }
      // The gaps of a list: values between its items.
      for (std::size_t i = 0; i + 1 < p.values.size(); ++i)
        if (p.values[i + 1] - p.values[i] > 1) bad.push_back(p.values[i] + 1);
      if (!p.values.empty()) bad.push_back(*std::max_element(p.values.begin(), p.values.end()) + 1);
      const double v = rng_.Pick(bad);
      *d = Number(v) + " (out of range)";
      return std::clamp(v, -32768.0, 32767.0);
    }
    if (p.row.data_type == DT_FLAG) {
      *d = "1";
      return 1;
    }
    static const std::vector<double> kBad = {std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             1e30, -1e30, 3.4e38, -3.4e38, 1e-41, -0.0, 1e10, -1e10};
    const double v = rng_.Pick(kBad);
    *d = Number(v) + " (hostile)";
    return v;
  }
  if (!p.unstable.empty() && unstable_allowed_ && rng_.Chance(0.3)) {
    const double v = rng_.Pick(p.unstable);
    unstable_used_ = true;
    *d = Number(v) + " (an unstable setting)";
    return v;
  }
  double v = p.start;
  switch (p.role) {
    case Role::kRanged:
      if (p.integer) v = p.lo + rng_.Below(static_cast<int>(p.hi - p.lo) + 1);
      else if (rng_.Chance(0.15)) v = p.lo;
      else if (rng_.Chance(0.15)) v = p.hi;
      else v = std::clamp(p.lo + (p.hi - p.lo) * rng_.Unit(), p.lo, p.hi);
      if (!p.integer) v = std::clamp(static_cast<double>(static_cast<float>(v)), p.lo, p.hi);
      break;
    case Role::kList: v = rng_.Pick(p.values); break;
    case Role::kFlag: v = rng_.Below(2); break;
    case Role::kAudio: {
      static const std::vector<double> kLevels = {0, 1, -1, 0.5, -0.25, 1e-6, 1e-20};
      v = rng_.Chance(0.5) ? rng_.Pick(kLevels) : 2 * rng_.Unit() - 1;
      break;
    }
    default: break;
  }
  *d = Number(v);
  return v;
}

std::string Trial::TextValue(const PinPlan& p, bool hostile) {
  const std::string& files = sw_.files;
  std::string slashed = files;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string> texts = {"", "a", std::string(600, 'a'),
                                    files + "\\" + std::string(600, 'd') + ".wav",
                                    files + "\\m\xC3\xBCsik \xE2\x99\xAA.wav", "\xE9t\xE9\xFF.wav",
                                    files + "\\missing.wav", "C:\\<empty>.wav", "\\validate\\mono16.wav",
                                    "validate\\mono16.wav", files + "\\sub\\..\\mono16.wav",
                                    files + "\\", files + "\\mono16.wav\\x", slashed + "/mono16.wav",
                                    sw_.temp + "/C/validate/mono16.wav"};
  if (p.row.has_default) texts.push_back(p.row.default_text);
  for (const std::string& w : sw_.wav_names) texts.push_back(w);
  for (const std::string& w : sw_.bad_wav_names) texts.push_back(w);
  if (hostile) {
    texts.push_back(std::string(70000, 'x'));
    texts.push_back("%s%s%n%x%p");
    texts.push_back(std::string("\x01\x02\x7F\x1B[2J", 7));
    texts.push_back("CON");
    texts.push_back("\\\\?\\" + files + "\\mono16.wav");
    texts.push_back(std::string(511, 'p'));
    texts.push_back(std::string(512, 'p'));
    texts.push_back(std::string(513, 'p'));
  }
  // File-name pins mostly get files that load.
  if (p.path && !sw_.wav_names.empty() && rng_.Chance(0.5)) return rng_.Pick(sw_.wav_names);
  return rng_.Pick(texts);
}

void Trial::ScheduleLink(int64_t clock, bool zero) {
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kLink) continue;
    if (zero || !feeder_live_) {
      inst_->Set(p.row.row, 0.0, clock);
      AddNote(clock, p.row.name, "\"" + p.row.name + "\" = 0 (no bank) at clock " + std::to_string(clock),
              p.row.audio_index);
    } else {
      const float bits = feeder_value_;
      ++sw_.report->live_links;
      inst_->Stream(p.row.row, [bits](int64_t) { return bits; }, clock, PS_ONE_CHANGE);
      AddNote(clock, p.row.name, "\"" + p.row.name + "\" = the live bank's link at clock " + std::to_string(clock),
              p.row.audio_index);
    }
  }
}

void Trial::ScheduleStrayLink(int64_t clock) {
  uint32_t bank = 0;
  std::memcpy(&bank, &feeder_value_, sizeof bank);
  // Small numbers, float values, all ones, a NaN, addresses just off a live table, and
  // any word at all.
  const std::vector<uint32_t> words = {1u,          5u,          0x3F000000u, 0x3F800000u, 0xFFFFFFFFu,
                                       0x7FC00000u, bank + 1u,   bank - 48u,  bank + 6192u,
                                       static_cast<uint32_t>(rng_.Next())};
  const uint32_t word = rng_.Pick(words);
  float bits = 0.0f;
  std::memcpy(&bits, &word, sizeof bits);
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kLink) continue;
    hostile_used_ = true;
    inst_->Stream(p.row.row, [bits](int64_t) { return bits; }, clock, PS_ONE_CHANGE);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
    AddNote(clock, p.row.name, "\"" + p.row.name + "\" = the stray word " + text + " at clock " + std::to_string(clock),
            p.row.audio_index);
  }
}

void Trial::ScheduleOne(int64_t clock, bool hostile) {
  if (active_.empty()) return;
  const PinPlan& p = sw_.pins[static_cast<std::size_t>(rng_.Pick(active_))];
  const int row = p.row.row;
  const std::string name = "\"" + p.row.name + "\" (row " + std::to_string(row) + ")";
  const std::string at = " at clock " + std::to_string(clock);
  ++sw_.report->events;
  if (p.role == Role::kLink) {
    if (hostile && rng_.Chance(0.4)) ScheduleStrayLink(clock);
    else ScheduleLink(clock, rng_.Chance(0.2));
    return;
  }
  if (hostile) hostile_used_ = true;
  if (p.role == Role::kText) {
    const std::string text = TextValue(p, hostile);
    inst_->SetText(row, text, clock);
    AddNote(clock, p.row.name, name + " = " + Abbreviate(text) + at, p.row.audio_index);
    return;
  }
  const double r = rng_.Unit();
  if (r < 0.08) {
    // A state change alone: the value stays.
    const int32_t state = hostile ? rng_.Below(4) : rng_.Below(3);
    if (p.row.data_type != DT_FSAMPLE && state == PS_STREAMING && !hostile) return;
    inst_->SendPinState(row, state, clock);
    AddNote(clock, p.row.name, name + " state " + StateName(state) + " (" + std::to_string(state) + ")" + at,
            p.row.audio_index);
    return;
  }
  if (p.row.data_type == DT_FSAMPLE && r < 0.4 && p.role != Role::kFixed) {
    std::string d;
    std::function<float(int64_t)> source =
        p.role == Role::kAudio || hostile ? AudioSource(&d, hostile) : RangedSource(p, &d);
    if (p.role != Role::kAudio && hostile && d.find("hostile") == std::string::npos) {
      // A ranged pin in the hostile pass: its own range, or anything at all.
      source = rng_.Chance(0.5) ? RangedSource(p, &d) : source;
    }
    inst_->Stream(row, source, clock, PS_STREAMING);
    AddNote(clock, p.row.name, name + " streams " + d + at, p.row.audio_index);
    return;
  }
  std::string d;
  const double v = StaticValue(p, hostile, &d);
  const int32_t state = rng_.Chance(0.9) ? PS_ONE_CHANGE : PS_STEADY;
  inst_->Set(row, v, clock, state);
  AddNote(clock, p.row.name, name + " = " + d + " (" + StateName(state) + ")" + at, p.row.audio_index);
}

void Trial::ScheduleEvents() {
  const int64_t start = inst_->Clock();
  const double expected = block_ * density_;
  int count = static_cast<int>(expected);
  if (rng_.Unit() < expected - count) ++count;
  count = std::min(count, 48);
  const bool hostile = pass_ == Pass::kHostile;
  std::vector<int64_t> clocks;
  for (int i = 0; i < count; ++i) clocks.push_back(start + rng_.Below(block_));
  std::sort(clocks.begin(), clocks.end());
  for (int64_t c : clocks) ScheduleOne(c, hostile && rng_.Chance(0.7));
}


}  // namespace plughost::sweep

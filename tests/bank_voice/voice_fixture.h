// Drives one bank_voice instance through the stand-in host.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plughost/plughost.h"
#include "tests/bank_voice/fake_bank.h"
#include "tests/common/module_test.h"

namespace voicetest {

// Rows of the voice's pin table (every row is an audio row: row = audio pin index).
enum Row : int {
  kLink = 0,
  kRate = 1,
  kGate = 2,
  kSampleNo = 3,
  kLeft = 4,
  kRight = 5,
  kRoot = 6,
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

inline std::shared_ptr<plughost::Library> VoiceLibrary() {
  return testkit::LoadModule("bank_voice");
}

// One announcement on an output pin.
struct Announcement {
  int64_t clock;
  int32_t state;
  double value;
};

class Voice {
 public:
  explicit Voice(int32_t block = 64, plughost::Options options = {})
      : inst(std::make_unique<plughost::Instance>(VoiceLibrary(), options)) {
    inst->SetSampleRate(44100.0f);
    inst->SetBlockSize(block);
    inst->Open();
  }

  plughost::Instance& operator*() { return *inst; }
  plughost::Instance* operator->() { return inst.get(); }

  // The link carries the table address as float bits, from `clock` on.
  void Link(uint32_t address, int64_t clock = 0, int32_t state = PS_ONE_CHANGE) {
    const float bits = FloatBits(address);
    inst->Stream(kLink, [bits](int64_t) { return bits; }, clock, state);
  }
  void Link(const FakeBank& bank, int64_t clock = 0) { Link(bank.Address(), clock); }

  // Link, "Active" ON and the gate high, all at `clock`.
  void Play(const FakeBank& bank, int64_t clock = 0) {
    Link(bank, clock);
    inst->Set(kActive, 1, clock);
    inst->Set(kGate, 1.0, clock);
  }

  void Set(int row, double value, int64_t clock = -1) { inst->Set(row, value, clock); }

  // A steady rate as the product seen by the voice (1.0 = unity).
  void Rate(double ratio, int64_t clock = -1) { inst->Set(kRate, ratio / 10.0, clock); }

  const std::vector<float>& Left() { return inst->Captured(kLeft); }
  const std::vector<float>& Right() { return inst->Captured(kRight); }

  std::vector<Announcement> Announced(int pin) const {
    std::vector<Announcement> out;
    for (const plughost::HostCall& c : inst->CallsOf(AUDIO_HOST_SET_PIN_STATE))
      if (c.index == pin) out.push_back({static_cast<int64_t>(c.pointer), static_cast<int32_t>(c.value), c.bound_value});
    return out;
  }

  std::unique_ptr<plughost::Instance> inst;
};

}  // namespace voicetest

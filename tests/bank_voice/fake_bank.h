// A fabricated bank for the voice tests: an INFO table of 129 records (all words 0xFFFFFFFF
// until a slot is filled) and tiny sample buffers, all from the 32-bit-address allocator.
//
// Each buffer is laid out as the bank lays it out (guard copy of the loop-start frame after
// each channel, spare elements after the last one), with sentinel elements before the
// first element and after the last element a voice may read (F + 1 of each channel): a
// voice that reads outside the slot's extent shows the sentinel in its output. A slot
// without sentinels in front starts its block as the bank's buffer does, so that a read
// before element 0 lands outside the block (AddressSanitizer reports it).
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "samples/sample_link/sample_link.h"

namespace voicetest {

constexpr double kSentinel = 12345.0;
constexpr int kElementsBefore = 8;

struct SlotSpec {
  uint32_t frames = 300;
  bool stereo = false;
  bool int16 = false;
  // Element values (for 16-bit data, the integer stored).
  std::function<double(int64_t)> left = [](int64_t i) { return static_cast<double>(i); };
  std::function<double(int64_t)> right = [](int64_t i) { return 1000.0 + static_cast<double>(i); };
  // Points as element indices; -1 stands for F.
  int64_t play_start = 0;
  int64_t play_end = -1;
  int64_t loop_start = 0;
  int64_t loop_end = -1;
  uint8_t play_mode = PLAY_MODE_END;
  bool zero_cross = false;
  bool alternating = false;
  uint32_t fraction = 0;
  float rate_ratio = 1.0f;
  int32_t version = 1;
  int elements_before = kElementsBefore;
};

class FakeBank {
 public:
  FakeBank();
  ~FakeBank();
  FakeBank(const FakeBank&) = delete;
  FakeBank& operator=(const FakeBank&) = delete;

  // Fills slot `slot` (a new buffer) and its record, version last.
  void Fill(int slot, const SlotSpec& spec);
  SampleLinkRecord& Record(int slot) { return info_[slot]; }
  // The INFO table's address, and the same as the float whose bits the link carries.
  uint32_t Address() const;
  float LinkValue() const;

 private:
  SampleLinkRecord* info_ = nullptr;
  std::vector<void*> blocks_;
};

// The float whose bit pattern is `bits`.
inline float FloatBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace voicetest

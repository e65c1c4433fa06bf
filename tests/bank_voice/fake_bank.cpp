/*
 * Builds a fabricated INFO table and sample buffers in memory with 32-bit addresses, which the
 * voice reads through the link. Each Fill call allocates a new buffer and lays out sentinels, each
 * channel's frames, a guard copy and a trailing zero. It then writes the slot's record with byte
 * addresses computed from that buffer, setting the version invalid before the fields and to the
 * spec's version after them. The destructor frees every buffer and then the table.
 */
#include "tests/bank_voice/fake_bank.h"

#include <cmath>
#include <stdexcept>

#include "platform/low32.h"

namespace voicetest {

FakeBank::FakeBank() {
  info_ = static_cast<SampleLinkRecord*>(
      platform::Low32Alloc(TABLE_RECORDS * sizeof(SampleLinkRecord)));
  if (!info_) throw std::runtime_error("no 32-bit memory for the INFO table");
  // 0xFF in every byte makes each word of each record 0xFFFFFFFF until Fill writes that record.
  std::memset(info_, 0xFF, TABLE_RECORDS * sizeof(SampleLinkRecord));
}

FakeBank::~FakeBank() {
  for (void* b : blocks_) platform::Low32Free(b);
  platform::Low32Free(info_);
}

uint32_t FakeBank::Address() const { return platform::Low32Word(info_); }
float FakeBank::LinkValue() const { return FloatBits(Address()); }

namespace {

template <class Elem>
void Put(Elem* at, double v) {
  // 16-bit elements are rounded with lrint, so integer values such as indices and 12345.0 are
  // stored exactly; float elements are converted directly.
  if constexpr (sizeof(Elem) == 2)
    *at = static_cast<Elem>(std::lrint(v));
  else
    *at = static_cast<Elem>(v);
}

template <class Elem>
void* Build(const SlotSpec& s, uint32_t* data_word) {
  const int64_t F = s.frames;
  const int64_t channel = F + 1;  // frames and the guard copy
  const int64_t used = s.stereo ? 2 * channel : channel;
  // With F 300 and 8 elements before: mono needs 8 + 301 + 4 = 313 elements, stereo needs 8 + 602
  // + 4 = 614.
  const int64_t total = s.elements_before + used + 4;  // room F+5 (mono) or 2F+5 (stereo)
  auto* block = static_cast<Elem*>(platform::Low32Alloc(static_cast<std::size_t>(total) * sizeof(Elem)));
  if (!block) throw std::runtime_error("no 32-bit memory for a sample buffer");
  for (int64_t k = 0; k < total; ++k) Put(block + k, kSentinel);
  Elem* data = block + s.elements_before;
  const int64_t loop_start = s.loop_start < 0 ? F : s.loop_start;
  // A loop start of -1 (meaning F) or of F itself falls back to element 0 for the guard copy; a
  // loop start of 100 makes the guard equal to element 100.
  const int64_t copy_at = loop_start < F ? loop_start : 0;
  for (int64_t i = 0; i < F; ++i) Put(data + i, s.left(i));
  Put(data + F, F > 0 ? s.left(copy_at) : 0.0);
  if (s.stereo) {
    for (int64_t i = 0; i < F; ++i) Put(data + channel + i, s.right(i));
    Put(data + channel + F, F > 0 ? s.right(copy_at) : 0.0);
  }
  // The element after the last guard copy is read by interpolation at the loop end: zero.
  Put(data + used, 0.0);
  *data_word = platform::Low32Word(data);
  return block;
}

}  // namespace

void FakeBank::Fill(int slot, const SlotSpec& s) {
  SampleLinkRecord& r = info_[slot];
  // The record reads as invalid while its fields are being rewritten.
  StoreVersion(r, VERSION_INVALID);
  uint32_t data = 0;
  blocks_.push_back(s.int16 ? Build<int16_t>(s, &data) : Build<float>(s, &data));
  const uint32_t size = s.int16 ? 2 : 4;
  const int64_t F = s.frames;
  auto address = [&](int64_t point) {
    // A point of -1 means F: a float slot with F 300 gets data + 300 * 4 = data + 1200 bytes.
    const int64_t element = point < 0 ? F : point;
    return static_cast<uint32_t>(data + element * size);
  };
  SampleLinkRecord f;
  std::memset(&f, 0, sizeof f);
  f.data = data;
  f.rate_ratio = s.rate_ratio;
  f.right_offset = s.stereo ? StereoRightOffset(s.frames) : 0;
  f.frames = s.frames;
  f.play_start = address(s.play_start);
  f.play_end = address(s.play_end);
  f.loop_start = address(s.loop_start);
  f.loop_end = address(s.loop_end);
  f.mode = JoinMode({s.play_mode, static_cast<uint8_t>(s.zero_cross ? 1 : 0),
                     static_cast<uint8_t>(s.int16 ? 1 : 0),
                     static_cast<uint8_t>(s.alternating ? 0x80 : 0)});
  f.loop_fraction = s.fraction;
  WriteRecordFields(r, f);
  StoreVersion(r, s.version);
}

}  // namespace voicetest

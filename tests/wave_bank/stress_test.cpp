// Two sample banks on the audio thread (this one) with their GUI parts on a real GUI
// thread: file changes, setting changes, loading-system switches, reload presses and
// closes while loads are under way. After every block a voice's reader on the audio
// thread reads every valid slot the way a sample voice does. Run under
// ThreadSanitizer and AddressSanitizer in CI: any race or stale access is a report.
#include <random>

#include "tests/wave_bank/bank_fixture.h"

using namespace plughost;
using namespace bank_test;

namespace {

constexpr int kBlock = 64;

// What a voice does with its slot each block: the version gates everything else.
double ReadLikeAVoice(const BankView& v, int slot) {
  const SampleLinkRecord& record = v.info[slot];
  if (LoadVersion(record) == VERSION_INVALID) return 0.0;
  const SampleLinkRecord r = SnapshotRecord(record);
  EXPECT_EQ(r.data, LoadWord(v.buff[slot]));
  EXPECT_GE(r.frames, 1u);
  const auto* data = static_cast<const float*>(platform::Low32Pointer(r.data));
  const uint32_t elements = r.right_offset ? 2 * r.frames + 2 : r.frames + 1;
  double sum = 0.0;
  for (uint32_t i = 0; i < elements; i += 7) sum += data[i];
  sum += data[elements - 1];
  const int64_t end = v.FrameOf(slot, r.play_end);
  EXPECT_GE(end, 1);
  EXPECT_LE(end, static_cast<int64_t>(r.frames));
  return sum;
}

struct BankUnderTest {
  std::unique_ptr<Instance> inst;
  std::unique_ptr<BankView> view;
};

TEST(WaveBankStress, TwoBanksWithAGuiThreadThroughReloadsChangesAndCloses) {
  WavFolder folder;
  const char* const names[] = {"a.wav", "b.wav", "c.wav", "d.wav", "missing.wav", ""};
  folder.Write("a.wav", Wav16(1, 44100, Frames(3000, 1)));
  folder.Write("b.wav", Wav16(2, 44100, Frames(2500, 2)));
  folder.Write("c.wav", Wav16(1, 22050, Frames(700, 1)));
  folder.Write("d.wav", Wav16(2, 48000, Frames(60000, 2)));  // long enough to be read while blocks run

  const std::size_t live_before = platform::test::Low32LiveBlocks();
  std::size_t handles = 0;
  GuiThread gui;  // outlives the banks
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

  auto open = [&](BankUnderTest& b) {
    b.inst = std::make_unique<Instance>(Bank(), Options{});
    b.inst->SetSampleRate(44100.0f);
    b.inst->SetBlockSize(kBlock);
    b.inst->AttachGuiThread(&gui);
    b.inst->StartGui();
    b.inst->Set(kLoadingSystem, pick(2));
    for (int s = 0; s < 3; ++s) b.inst->SetText(kSample1 + s, names[pick(4)]);
    b.inst->Open();
    b.view = std::make_unique<BankView>(b.inst->InstanceHandle());
    ++handles;
  };
  BankUnderTest banks[2];
  for (BankUnderTest& b : banks) open(b);

  double heard = 0.0;
  int closes = 0;
  for (int step = 0; step < 1500; ++step) {
    BankUnderTest& b = banks[pick(2)];
    Instance& inst = *b.inst;
    switch (pick(12)) {
      case 0: case 1: case 2: case 3:
        inst.SetText(kSample1 + pick(SLOT_COUNT), names[pick(6)]);
        break;
      case 4: inst.Set(kLoFi, 1 << pick(5)); break;
      case 5: inst.Set(kStereoMode, pick(2)); break;
      case 6: inst.Set(kNormalise, pick(6)); break;
      case 7:
        inst.Set(kReload, 1.0);
        inst.Set(kReload, 0.0, inst.Clock() + kBlock + 3);
        break;
      case 8: inst.Set(kLoadingSystem, pick(2)); break;
      case 9:
        if (pick(4) == 0) {
          // Deleted mid-load, in either order, and a new bank in its place.
          if (pick(2)) {
            inst.CloseAudio();
            banks[0].inst->RunBlocks(1);
            banks[1].inst->RunBlocks(1);
            inst.CloseGui();
          } else {
            inst.CloseGui();
            inst.RunBlocks(2);
            inst.CloseAudio();
          }
          ++closes;
          b.inst.reset();
          open(b);
        }
        break;
      default:
        break;
    }
    for (BankUnderTest& each : banks) {
      each.inst->RunBlocks(1);
      for (int s = 0; s < SLOT_COUNT; ++s) heard += ReadLikeAVoice(*each.view, s);
    }
  }
  // Both banks finish in Immediate mode.
  for (BankUnderTest& b : banks) {
    b.inst->Set(kLoadingSystem, kImmediate);
    b.inst->Set(kReload, 1.0);
  }
  for (int i = 0; i < 4; ++i)
    for (BankUnderTest& b : banks) b.inst->RunBlocks(1);
  for (BankUnderTest& b : banks)
    for (int s = 0; s < SLOT_COUNT; ++s) heard += ReadLikeAVoice(*b.view, s);
  EXPECT_NE(heard, 0.0);
  EXPECT_GT(closes, 0);

  for (BankUnderTest& b : banks) {
    b.inst->Close();
    b.inst.reset();
  }
  // Every sample buffer is gone; the host keeps each bank's seven tables.
  EXPECT_EQ(platform::test::Low32LiveBlocks(), live_before + handles * BANK_TABLE_COUNT);
}

}  // namespace

// Wires between instances of the stand-in host (plughost/patch.h), with voices at both
// ends: a stream output feeding a link input, and a choice output feeding a choice input.
#include <gtest/gtest.h>

#include <stdexcept>

#include "plughost/patch.h"
#include "tests/bank_voice/voice_fixture.h"

using namespace plughost;
using namespace voicetest;

namespace {

std::vector<Patch::Forward> ForwardsTo(const Patch& p, const Instance& to, int row) {
  std::vector<Patch::Forward> out;
  for (const Patch::Forward& f : p.Forwards())
    if (f.to == &to && f.row == row) out.push_back(f);
  return out;
}

std::vector<Announcement> Announced(Instance& inst, int pin) {
  std::vector<Announcement> out;
  for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SET_PIN_STATE))
    if (c.index == pin) out.push_back({static_cast<int64_t>(c.pointer), static_cast<int32_t>(c.value), c.bound_value});
  return out;
}

TEST(WireTest, UpstreamRunsFirstAndCyclesAreRefused) {
  Patch patch;
  Instance& b = patch.Add(VoiceLibrary());
  Instance& a = patch.Add(VoiceLibrary());
  Instance& c = patch.Add(VoiceLibrary());
  patch.Wire(a, kLeft, b, kLink);
  patch.Wire(b, kLeft, c, kGate);
  EXPECT_EQ(patch.RunOrder(), (std::vector<Instance*>{&a, &b, &c}));
  EXPECT_THROW(patch.Wire(c, kRight, a, kRate), std::logic_error);
  EXPECT_THROW(patch.Wire(a, kLeft, b, kSampleNo), std::invalid_argument);  // stream into choice
  EXPECT_THROW(patch.Wire(a, kLink, b, kLink), std::invalid_argument);      // an input as source
  EXPECT_EQ(patch.RunOrder(), (std::vector<Instance*>{&a, &b, &c}));
}

TEST(WireTest, StreamOutputCarriesItsSamplesAndStatesDownstream) {
  // Voice A plays a slot whose every element is the bits of bank B's table address; voice
  // B's link input is wired to A's left output. When A's note starts at clock 10 it
  // announces its outputs streaming; B receives that at clock 10, before its own run of
  // that clock, and finds the address in its input there.
  FakeBank bank_b;
  bank_b.Fill(0, {});
  FakeBank bank_a;
  SlotSpec bits;
  const float address = bank_b.LinkValue();
  bits.left = [address](int64_t) { return static_cast<double>(address); };
  bank_a.Fill(0, bits);

  Patch patch;
  Options keep_inputs;
  keep_inputs.capture = CaptureMode::kAll;  // B's link input is compared with A's output
  Instance& b = patch.Add(VoiceLibrary(), keep_inputs);
  Instance& a = patch.Add(VoiceLibrary());
  patch.Wire(a, kLeft, b, kLink);
  patch.SetBlockSize(64);
  a.Stream(kLink, [&](int64_t) { return bank_a.LinkValue(); }, 0, PS_ONE_CHANGE);
  a.Set(kActive, 1, 0);
  a.Set(kGate, 1.0, 10);
  b.Set(kActive, 1, 0);
  b.Set(kGate, 1.0, 0);
  patch.RunBlocks(2);

  const auto& a_out = a.Captured(kLeft);
  const auto& b_link = b.Captured(kLink);
  ASSERT_EQ(b_link.size(), a_out.size());
  for (std::size_t k = 0; k < a_out.size(); ++k) ASSERT_EQ(b_link[k], a_out[k]) << k;

  const auto& b_out = b.Captured(kLeft);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(b_out[k], 0.0f) << k;
  for (int k = 10; k < 128; ++k) ASSERT_EQ(b_out[k], static_cast<float>(k - 10)) << k;

  const auto forwards = ForwardsTo(patch, b, kLink);
  ASSERT_EQ(forwards.size(), 3u);  // the connection, A sent idle at open, A's note
  EXPECT_EQ(forwards[0].clock, 0);
  EXPECT_EQ(forwards[2].clock, 10);
  EXPECT_EQ(forwards[2].state, PS_STREAMING);
}

TEST(WireTest, ChoiceOutputAnnouncedTwiceInOneCallArrivesAsTwoValues) {
  // A's "Status/Loop Output" in Gate Retrigger mode drives B's "Active". A new note of A
  // while its status is 1 announces 0 at its clock and 1 at the next, in one call.
  FakeBank bank;
  SlotSpec s;
  s.frames = 1000;
  bank.Fill(0, s);
  bank.Fill(1, s);

  Patch patch;
  Instance& a = patch.Add(VoiceLibrary());
  Instance& b = patch.Add(VoiceLibrary());
  patch.Wire(a, kStatusOut, b, kActive);
  patch.SetBlockSize(64);
  const float link = bank.LinkValue();
  for (Instance* v : {&a, &b}) v->Stream(kLink, [link](int64_t) { return link; }, 0, PS_ONE_CHANGE);
  a.Set(kStatusMode, 1, 0);
  a.Set(kActive, 1, 0);
  a.Set(kGate, 1.0, 0);
  a.Set(kSampleNo, 1, 64);
  b.Set(kGate, 1.0, 0);
  patch.RunBlocks(2);

  // A recorded the bound value at each announcement.
  std::vector<std::pair<int64_t, double>> a_status;
  for (const Announcement& x : Announced(a, kStatusOut))
    if (x.clock >= 0) a_status.push_back({x.clock, x.value});
  // The status mode resets the output at open and again at its event; then the note.
  const std::vector<std::pair<int64_t, double>> want_a = {{0, 0}, {0, 0}, {0, 1}, {64, 0}, {65, 1}};
  EXPECT_EQ(a_status, want_a);

  // B received them as values at their clocks; the connection at 0 comes after what A
  // announced while it opened.
  const auto forwards = ForwardsTo(patch, b, kActive);
  std::vector<std::pair<int64_t, double>> b_active;
  for (const auto& f : forwards) b_active.push_back({f.clock, f.value});
  const std::vector<std::pair<int64_t, double>> want_b = {{0, 0}, {0, 0}, {0, 0}, {0, 1}, {64, 0}, {65, 1}};
  EXPECT_EQ(b_active, want_b);

  // B: playing from 0, sent idle at 64, a new note at 65.
  const auto& out = b.Captured(kLeft);
  EXPECT_EQ(out[63], 63.0f);
  EXPECT_EQ(out[64], 0.0f);
  EXPECT_EQ(out[65], 0.0f);
  EXPECT_EQ(out[66], 1.0f);
  const auto left = Announced(b, kLeft);
  ASSERT_GE(left.size(), 2u);
  EXPECT_EQ(left[left.size() - 2].clock, 64);
  EXPECT_EQ(left[left.size() - 2].state, PS_ONE_CHANGE);
  EXPECT_EQ(left.back().clock, 65);
  EXPECT_EQ(left.back().state, PS_STREAMING);
}

}  // namespace

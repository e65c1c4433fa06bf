// The stand-in host's block loop: event order, static inputs that are written only when they
// change, what it captures, and a loop that allocates nothing per block. A switched-off
// space_reverb copies both inputs to its outputs while one of them streams.
#include <gtest/gtest.h>

#include <vector>

#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

constexpr int kLeftIn = 5, kRightIn = 6, kLeftOut = 7, kRightOut = 8;

std::unique_ptr<Instance> Passthrough(int32_t block, Options options = {}) {
  auto inst = testkit::OpenInstance(testkit::LoadModule("space_reverb"), 44100.0f, block, options);
  inst->Stream(kLeftIn, [](int64_t clock) { return static_cast<float>(clock); }, 0);
  return inst;
}

TEST(BlockLoopTest, EventsArriveInTimeOrderAndInTheOrderAddedAtOneClock) {
  auto inst = Passthrough(8);
  inst->Set(kRightIn, 0.4, 20);
  inst->Set(kRightIn, 0.2, 5);
  inst->Set(kRightIn, 0.3, 5);   // same clock, added later: delivered after 0.2
  inst->Set(kRightIn, 0.5, 20);  // likewise after 0.4
  inst->Set(kRightIn, 0.1, 2);
  inst->RunBlocks(4);
  const auto& out = inst->Captured(kRightOut);
  ASSERT_EQ(out.size(), 32u);
  for (int k = 0; k < 32; ++k) {
    const float expected = k < 2 ? 0.0f : k < 5 ? 0.1f : k < 20 ? 0.3f : 0.5f;
    ASSERT_EQ(out[k], expected) << k;
  }
  // Events added while blocks run, in the past and in the future, keep the order too.
  inst->Set(kRightIn, 0.7, inst->Clock() + 3);
  inst->Set(kRightIn, 0.6, inst->Clock() - 100);  // late: delivered at the block's start
  inst->RunBlocks(1);
  for (int k = 32; k < 40; ++k) ASSERT_EQ(out[k], k < 35 ? 0.6f : 0.7f) << k;
}

TEST(BlockLoopTest, StaticInputHoldsItsValueInEveryLaterBlockAndAfterABlockSizeChange) {
  auto inst = Passthrough(8);
  inst->Set(kRightIn, 0.25, 13);
  inst->RunBlocks(4);
  inst->Stream(kRightIn, [](int64_t) { return -1.0f; }, inst->Clock() + 2);
  inst->Set(kRightIn, 0.75, inst->Clock() + 6);
  inst->RunBlocks(3);
  inst->SetBlockSize(16);
  inst->RunBlocks(2);
  const auto& out = inst->Captured(kRightOut);
  ASSERT_EQ(out.size(), 88u);
  for (int k = 0; k < 88; ++k) {
    const float expected = k < 13 ? 0.0f : k < 34 ? 0.25f : k < 38 ? -1.0f : 0.75f;
    ASSERT_EQ(out[k], expected) << k;
  }
}

TEST(BlockLoopTest, CapturesOutputsByDefaultInputsWhenAskedAndNothingWhenTold) {
  struct Case {
    CaptureMode mode;
    std::size_t outputs, inputs;
  };
  for (const Case& c : {Case{CaptureMode::kOutputs, 24, 0}, Case{CaptureMode::kAll, 24, 24},
                        Case{CaptureMode::kNone, 0, 0}}) {
    Options options;
    options.capture = c.mode;
    auto inst = Passthrough(8, options);
    inst->RunBlocks(3);
    EXPECT_EQ(inst->Captured(kLeftOut).size(), c.outputs);
    EXPECT_EQ(inst->Captured(kLeftIn).size(), c.inputs);
    std::vector<float> block(8);
    inst->ReadBlock(kLeftOut, block.data());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(block[k], 16.0f + k);
  }
}

TEST(BlockLoopTest, ReadBlockOfASleepingOutputHoldsItsLastValue) {
  Options options;
  options.capture = CaptureMode::kNone;
  auto inst = testkit::OpenInstance(testkit::LoadModule("space_reverb"), 44100.0f, 8, options);
  inst->Set(kLeftIn, 0.5, 0);
  inst->RunBlocks(1);
  ASSERT_TRUE(inst->asleep());
  inst->Set(kLeftIn, 0.9, inst->Clock() + 3);
  inst->RunBlocks(1);
  std::vector<float> block(8);
  inst->ReadBlock(kLeftOut, block.data());
  for (int k = 0; k < 8; ++k) EXPECT_EQ(block[k], k < 3 ? 0.5f : 0.9f) << k;
}

TEST(BlockLoopTest, RunningBlocksAllocatesNothing) {
  if (!AllocationHookActive()) GTEST_SKIP() << "no allocation hook in a sanitizer build";
  Options options;
  options.capture = CaptureMode::kNone;
  options.record_calls = false;
  auto inst = Passthrough(1, options);
  inst->Set(kRightIn, 0.5, 3);
  inst->RunBlocks(8);
  ResetCountedAllocations();
  {
    CountScope count;
    inst->RunBlocks(500);
  }
  EXPECT_EQ(CountedAllocations(), 0u);
}

}  // namespace

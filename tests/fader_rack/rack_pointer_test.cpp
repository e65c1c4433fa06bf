// fader_rack: presses, drags, end stepping and its repeat on idle ticks, double clicks,
// fine adjustment, snapping, randomise, reset and the master's information relay, driven
// through the stand-in host with the settable clock.
#include <cmath>
#include <filesystem>
#include <limits>

#include <unistd.h>

#include "controls/value_lists/value_lists.h"
#include "tests/fader_rack/rack_fixture.h"

namespace {

using namespace rack;
using plughost::Instance;
using platform::test::SetRuntimeClock;

constexpr int32_t kCtrl = GUI_KEY_CONTROL;
constexpr int32_t kShift = GUI_KEY_SHIFT;

class FaderRackPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRuntimeClock(now_);
    RackSetup m;
    m.master = true;
    master_ = OpenRack(m);
  }
  void TearDown() override { platform::test::ClearRuntimeClock(); }

  // Opens a rack, then moves the clock well past its start so the first press is no
  // double click.
  std::unique_ptr<Instance> Open(const RackSetup& s) {
    auto inst = OpenRack(s);
    Later(1000);
    return inst;
  }
  void Later(long ms) {
    now_ += ms;
    SetRuntimeClock(now_);
  }
  // The information text as the master instance relays it at its next idle tick.
  std::string Info() {
    EXPECT_TRUE(master_->IdleTick());
    return master_->GuiPinText(kInfoOut);
  }
  static float Out(Instance& inst, int slider) { return inst.GuiPinFloat(kOut1 + slider); }

  long now_ = 50000;
  std::unique_ptr<Instance> master_;
};

TEST_F(FaderRackPointer, PressOnTheTravelSetsTheValueAndTheInformationText) {
  RackSetup s;
  s.outputs = {0.0f, 0.0f, 0.0f};
  auto inst = Open(s);
  inst->PointerDown(25, 100);  // slider 2 (index 1), y = 100 of 13..187
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.5f);
  EXPECT_EQ(Out(*inst, 0), 0.0f);
  EXPECT_TRUE(inst->PointerCaptured());
  EXPECT_EQ(Info(), "2 - 50.000");
  EXPECT_EQ(inst->GuiPinText(kInfoOut), "");  // only the master relays
  inst->PointerUp(25, 100);
  EXPECT_FALSE(inst->PointerCaptured());

  // Positions beyond the travel's ends are held at the ends while dragging.
  Later(1000);
  inst->PointerDown(45, 60);
  EXPECT_FLOAT_EQ(Out(*inst, 2), 1.0f - 47.0f / 174.0f);
  inst->PointerMove(45, -40);
  EXPECT_EQ(Out(*inst, 2), 1.0f);
  inst->PointerMove(45, 400);
  EXPECT_EQ(Out(*inst, 2), 0.0f);
  inst->PointerUp(45, 400);
  inst->PointerMove(45, 100);  // no longer captured
  EXPECT_EQ(Out(*inst, 2), 0.0f);
}

TEST_F(FaderRackPointer, DivisionsSnapThePositionUpward) {
  RackSetup s;
  s.texts = {{kDivisions, "4,4,4"}};
  auto inst = Open(s);
  inst->PointerDown(25, 100);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.5f);
  Later(1000);
  inst->PointerDown(25, 120);  // f = 107/174 = 0.615 snaps up to 0.75
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.25f);
}

TEST_F(FaderRackPointer, EndsStepAndRepeatOnIdleTicksMoreThan142MsApart) {
  RackSetup s;
  s.outputs = {0.5f, 0.5f, 0.5f};
  auto inst = Open(s);
  inst->PointerDown(5, 13);  // the high end of slider 1
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.505f);
  EXPECT_FALSE(inst->PointerCaptured());
  EXPECT_TRUE(inst->IdleCallsOn());
  EXPECT_EQ(Info(), "1 - 50.500");

  Later(142);
  EXPECT_TRUE(inst->IdleTick());
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.505f);  // 142 ms: no step yet
  Later(1);
  EXPECT_TRUE(inst->IdleTick());
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.51f);  // 143 ms: one step
  EXPECT_TRUE(inst->IdleTick());
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.51f);  // counted from the last step
  EXPECT_EQ(inst->RunIdle(3, 143), 3);
  EXPECT_NEAR(Out(*inst, 0), 0.525f, 1e-6);

  inst->PointerUp(5, 13);
  EXPECT_FALSE(inst->IdleCallsOn());
  EXPECT_EQ(inst->RunIdle(3, 200), 0);

  // The low end steps down; a value at 0 stays there.
  Later(1000);
  inst->PointerDown(25, 187);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.495f);
  inst->PointerUp(25, 187);
  inst->WriteGuiPinFloat(kOut1 + 2, 0.002f);
  Later(1000);
  inst->PointerDown(45, 195);
  EXPECT_EQ(Out(*inst, 2), 0.0f);
}

TEST_F(FaderRackPointer, DoubleClickWithin238MsRestoresTheDefault) {
  RackSetup s;
  s.texts = {{kDefaultAmounts, "0.2,0.3,0.4"}};
  auto inst = Open(s);
  inst->PointerDown(25, 100);
  inst->PointerUp(25, 100);
  Later(237);
  inst->PointerDown(25, 150);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.3f);
  EXPECT_EQ(Info(), "2 - 30.000");
  inst->PointerUp(25, 150);
  Later(238);
  inst->PointerDown(25, 150);  // 238 ms: an ordinary press
  EXPECT_FLOAT_EQ(Out(*inst, 1), 1.0f - 137.0f / 174.0f);
  inst->PointerUp(25, 150);

  // A fast series of presses on an end steps only once.
  Later(1000);
  inst->WriteGuiPinFloat(kOut1, 0.5f);
  for (int i = 0; i < 4; ++i) {
    inst->PointerDown(5, 5);
    inst->PointerUp(5, 5);
    Later(200);
  }
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.505f);
}

TEST_F(FaderRackPointer, HorizontalEndsAndTravel) {
  RackSetup s;
  s.horizontal = true;
  s.outputs = {0.5f, 0.5f, 0.5f};
  auto inst = Open(s);
  inst->SetPanelSize(200, 100);
  inst->PointerDown(12, 5);
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.495f);
  inst->PointerUp(12, 5);
  Later(1000);
  inst->PointerDown(13, 5);
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.5f);
  inst->PointerUp(13, 5);
  Later(1000);
  inst->PointerDown(14, 5);
  EXPECT_FLOAT_EQ(Out(*inst, 0), 1.0f / 174.0f);
  inst->PointerUp(14, 5);
  Later(1000);
  inst->PointerDown(187, 25);  // at the far end: the high end
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.505f);
}

TEST_F(FaderRackPointer, CtrlDragOnAVerticalSliderStepsOncePerMove) {
  RackSetup s;
  s.outputs = {0.5f, 0.5f, 0.5f};
  s.texts = {{kDivisions, "0,3"}, {kIncrementMode, "0.01"}};
  auto inst = Open(s);
  inst->PointerDown(25, 100, kCtrl);  // slider 2 has divisions: no capture
  EXPECT_FALSE(inst->PointerCaptured());
  EXPECT_EQ(Out(*inst, 1), 0.5f);
  inst->PointerUp(25, 100, kCtrl);

  Later(1000);
  inst->PointerDown(5, 100, kCtrl);
  EXPECT_TRUE(inst->PointerCaptured());
  EXPECT_EQ(Out(*inst, 0), 0.5f);  // the press itself moves nothing
  inst->PointerMove(5, 110, kCtrl);  // down: up by one increment
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.51f);
  inst->PointerMove(5, 110, kCtrl);  // level: up
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.52f);
  inst->PointerMove(5, 90, kCtrl);  // up: down
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.51f);
  inst->PointerMove(-3, 50, kCtrl);  // outside the rack: nothing
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.51f);
}

TEST_F(FaderRackPointer, StepsOnADividedSliderAreOneDivision) {
  RackSetup s;
  s.outputs = {0.5f};
  s.total = 1;
  s.texts = {{kDivisions, "4"}};
  auto inst = Open(s);
  inst->PointerDown(5, 5);
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.75f);
}

TEST_F(FaderRackPointer, HorizontalFineAdjustmentByDistanceAboveThePressPoint) {
  RackSetup s;
  s.horizontal = true;
  s.size = 30;
  s.outputs = {0.5f, 0.5f, 0.5f};
  auto inst = Open(s);
  inst->SetPanelSize(200, 100);
  inst->PointerDown(100, 70, kCtrl);  // slider 3
  EXPECT_TRUE(inst->PointerCaptured());
  inst->PointerMove(101, 20, kCtrl);  // 50 pixels above: 0.01 / 20 * 50 / 10
  EXPECT_NEAR(Out(*inst, 2), 0.5025f, 1e-6);
  inst->PointerMove(101, 20, kCtrl);  // x unchanged: nothing
  EXPECT_NEAR(Out(*inst, 2), 0.5025f, 1e-6);
  inst->PointerMove(100, 70, kCtrl);  // level, leftward: 0.00005 down
  EXPECT_NEAR(Out(*inst, 2), 0.50245f, 1e-6);
  inst->PointerMove(101, 69, kCtrl);  // 1 pixel above counts as level
  EXPECT_NEAR(Out(*inst, 2), 0.5025f, 1e-6);
  EXPECT_EQ(Out(*inst, 0), 0.5f);
}

TEST_F(FaderRackPointer, HoldOrSweepAndShiftInvertsIt) {
  const struct {
    int style;
    int32_t flags;
    bool sweeps;
  } cases[] = {{0, 0, false}, {0, kShift, true}, {1, 0, true}, {1, kShift, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " flags " << c.flags);
    RackSetup s;
    s.style = c.style;
    s.outputs = {0.0f, 0.0f, 0.0f};
    auto inst = Open(s);
    inst->PointerDown(25, 100, c.flags);
    inst->PointerMove(45, 50, c.flags);
    EXPECT_FLOAT_EQ(Out(*inst, 1), c.sweeps ? 0.5f : 1.0f - 37.0f / 174.0f);
    EXPECT_FLOAT_EQ(Out(*inst, 2), c.sweeps ? 1.0f - 37.0f / 174.0f : 0.0f);
    inst->PointerUp(45, 50, c.flags);
  }
}

TEST_F(FaderRackPointer, SelectionsOutsideTheRack) {
  RackSetup s;
  s.outputs = {0.1f, 0.1f, 0.1f};
  auto inst = Open(s);
  // Beyond the last lane: the slider selected before.
  inst->PointerDown(25, 100);
  inst->PointerUp(25, 100);
  Later(1000);
  inst->PointerDown(90, 50);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 1.0f - 37.0f / 174.0f);
  inst->PointerUp(90, 50);
  // Left of the rack: slider -1, which every operation leaves alone; a Ctrl press there
  // reads no division count and captures nothing.
  Later(1000);
  inst->PointerDown(-5, 100, kCtrl);
  EXPECT_FALSE(inst->PointerCaptured());
  inst->PointerUp(-5, 100, kCtrl);
  Later(1000);
  inst->PointerDown(-5, 100);
  inst->PointerDown(-5, 5);
  inst->PointerUp(-5, 5);
  EXPECT_FLOAT_EQ(Out(*inst, 0), 0.1f);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 1.0f - 37.0f / 174.0f);
  EXPECT_FLOAT_EQ(Out(*inst, 2), 0.1f);
}

TEST_F(FaderRackPointer, ATravelOfNoLengthLeavesTheValue) {
  RackSetup s;
  s.style = 1;  // sweeps, so a drag takes the panel's travel again
  s.outputs = {0.3f, 0.3f, 0.3f};
  auto inst = Open(s);
  inst->PointerDown(25, 100);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.5f);
  for (int height : {26, 20, 0}) {
    inst->SetPanelSize(100, height);
    inst->PointerMove(25, 10);
    EXPECT_FLOAT_EQ(Out(*inst, 1), 0.5f) << height;
  }
  inst->PointerUp(25, 10);
}

TEST_F(FaderRackPointer, ResetWritesTheDefaultsOfTheShownSliders) {
  for (int row : {kResetIn, kResetOut}) {
    RackSetup s;
    s.total = 3;
    s.outputs = {0.9f, 0.9f, 0.9f, 0.9f};
    s.texts = {{kDefaultAmounts, "0.1,0.2,0.3,0.4"}};
    auto inst = Open(s);
    inst->WriteGuiPinFloat(row, 0.0001f);  // not above the threshold
    EXPECT_EQ(Out(*inst, 0), 0.9f);
    inst->WriteGuiPinFloat(row, 1.0f);
    EXPECT_FLOAT_EQ(Out(*inst, 0), 0.1f);
    EXPECT_FLOAT_EQ(Out(*inst, 1), 0.2f);
    EXPECT_FLOAT_EQ(Out(*inst, 2), 0.3f);
    EXPECT_FLOAT_EQ(Out(*inst, 3), 0.9f);
    EXPECT_EQ(Info(), "");  // the information text is not touched
  }
}

TEST_F(FaderRackPointer, ListsChangeOnlyTheElementsTheirTextsReach) {
  RackSetup s;
  s.outputs = {0.5f, 0.5f, 0.5f};
  auto inst = Open(s);
  inst->WriteGuiPinText(kLabels, "a,b");
  inst->PointerDown(25, 100);
  EXPECT_EQ(Info(), "b - 50.000");
  inst->PointerUp(25, 100);
  Later(1000);
  inst->PointerDown(45, 100);
  EXPECT_EQ(Info(), "3 - 50.000");
  inst->PointerUp(45, 100);
  inst->WriteGuiPinText(kIncrementMode, "0.1,0.1,0.1");
  Later(1000);
  inst->PointerDown(45, 5);
  EXPECT_FLOAT_EQ(Out(*inst, 2), 0.6f);
  EXPECT_FLOAT_EQ(Out(*inst, 1), 0.5f);  // a list change leaves the outputs
}

TEST_F(FaderRackPointer, MasterRelaysTheLastMovedSliderOfAnyInstance) {
  RackSetup s;
  s.texts = {{kLabels, "x,y,z"}};
  auto one = Open(s);
  auto two = Open(s);
  one->PointerDown(5, 100);
  one->PointerUp(5, 100);
  two->PointerDown(45, 56);
  two->PointerUp(45, 56);
  EXPECT_EQ(master_->GuiPinText(kInfoOut), "");  // not before its idle tick
  EXPECT_EQ(Info(), "z - 75.287");
  EXPECT_EQ(one->GuiPinText(kInfoOut), "");
  EXPECT_EQ(two->GuiPinText(kInfoOut), "");
  // A master's release keeps its idle calls; a second master start empties the text.
  master_->PointerDown(5, 100);
  master_->PointerUp(5, 100);
  EXPECT_TRUE(master_->IdleCallsOn());
  RackSetup m;
  m.master = true;
  auto second = OpenRack(m);
  EXPECT_TRUE(second->IdleTick());
  EXPECT_EQ(second->GuiPinText(kInfoOut), "");
  // "Master Enable" switches the relay and its idle calls at any time.
  one->WriteGuiPinInt(kMasterEnable, 1);
  EXPECT_TRUE(one->IdleCallsOn());
  one->WriteGuiPinInt(kMasterEnable, 0);
  EXPECT_FALSE(one->IdleCallsOn());
}

TEST_F(FaderRackPointer, BeforeTheStartNothingReadsAnEmptyList) {
  auto inst = testkit::OpenInstance(testkit::LoadModule("fader_rack"), 44100.0f, 64);
  inst->WriteGuiPinInt(kSliderTotal, 5);
  inst->WriteGuiPinFloat(kOut1, 0.25f);
  inst->WriteGuiPinFloat(kResetIn, 1.0f);
  inst->WriteGuiPinFloat(kRandomizeOut, 1.0f);
  inst->PointerDown(5, 100);
  inst->PointerDown(5, 5, kCtrl);
  inst->PointerMove(5, 50, kCtrl);
  inst->PointerUp(5, 50);
  inst->IdleTick();
  EXPECT_EQ(Out(*inst, 0), 0.25f);
}

// A library loaded while the system time is fixed seeds its generator from that time, so
// its first draws are known. Loaded from a copy, so this test's library is fresh whatever
// ran before it in this process.
TEST_F(FaderRackPointer, RandomizeDrawsFromTheLibrarysGenerator) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fader_rack_seed_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "fader_rack.so";
  fs::copy_file(fs::path(plughost::ModuleDir()) / "fader_rack.so", copy,
                fs::copy_options::overwrite_existing);
  platform::test::SetFixedSystemTime({2020, 2, 2, 12, 0, 0});
  std::string error;
  auto lib = plughost::Library::Load(copy.string(), &error);
  platform::test::ClearFixedSystemTime();
  ASSERT_TRUE(lib) << error;

  value_lists::MersenneTwister expect;
  expect.Seed(1580644800u);  // 2020-02-02 12:00:00 UTC
  for (int i = 0; i < 37; ++i) expect.NextInt();

  RackSetup s;
  s.total = 4;
  s.outputs = {0.9f, 0.9f, 0.9f, 0.9f};
  s.texts = {{kRandMax, "2,0,1,0.6"}, {kRandMin, "0,0,0,0.2"}};
  auto inst = OpenRack(s, lib);
  for (int row : {kRandomizeIn, kRandomizeOut}) {
    inst->WriteGuiPinFloat(row, 1.0f);
    // All ten positions draw: slider 1 on/off, slider 2 none, then real values.
    const float first = static_cast<float>(expect.RandomInt(0, 1));
    const float third = static_cast<float>(expect.NextReal());
    const float fourth = value_lists::Lerp(static_cast<float>(expect.NextReal()), 0.2f, 0.6f, 0, 1);
    for (int i = 4; i < 10; ++i) expect.NextInt();
    EXPECT_EQ(Out(*inst, 0), first);
    EXPECT_EQ(Out(*inst, 1), 0.9f);  // "Rand Max" 0: not written
    EXPECT_EQ(Out(*inst, 2), third);
    EXPECT_EQ(Out(*inst, 3), fourth);
    EXPECT_GE(fourth, 0.2f);
    EXPECT_LE(fourth, 0.6f);
  }
  inst.reset();
  fs::remove_all(dir);
}

}  // namespace

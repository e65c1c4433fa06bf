// reset_pulse and value_relay through the real libraries: two GUI-only helpers whose
// audio parts only sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// reset_pulse rows.
constexpr int kTrigger = 0, kDefaultOut = 1, kDefAmount = 2;
// value_relay rows.
constexpr int kFloatIn = 0, kFloatOut = 1, kBoolOut = 2, kMultiply = 3;

intptr_t NullHost(void*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

// Loads the module, checks that it built and has a GUI part, then opens the audio part before
// starting the GUI part, so each test begins with a started GUI and a call log that already holds
// whatever start made.
std::unique_ptr<Instance> Started(const char* module) {
  auto inst = std::make_unique<Instance>(testkit::LoadModule(module));
  EXPECT_TRUE(inst->ok());
  EXPECT_TRUE(inst->has_gui());
  inst->Open();
  inst->StartGui();
  return inst;
}

// Keeps only the host calls made by the GUI part, in the order they were made, dropping the audio
// part's sleeps and announcements.
std::vector<HostCall> GuiCalls(Instance& inst) {
  std::vector<HostCall> out;
  for (const HostCall& c : inst.Calls())
    if (c.gui) out.push_back(c);
  return out;
}

// One expected GUI host call: a read of a pin, or a write of an int or a float to it.
struct GuiCall {
  int32_t op;
  int32_t index;
  intptr_t value = 0;
  float opt = 0.0f;
};

// The call count must match exactly; ASSERT_EQ returns before the loop, so a short log never
// indexes past its end.
void ExpectGuiCalls(Instance& inst, const std::vector<GuiCall>& expected) {
  const auto calls = GuiCalls(inst);
  ASSERT_EQ(calls.size(), expected.size());
  for (std::size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(calls[k].op, expected[k].op);
    EXPECT_EQ(calls[k].index, expected[k].index);
    if (expected[k].op == GUI_HOST_SET_PIN_VALUE) {
      EXPECT_EQ(calls[k].value, expected[k].value);
      EXPECT_EQ(calls[k].opt, expected[k].opt);
    }
  }
}

// The write-backs of the part's own outputs come back as reports that make no call.
void ExpectSilentReports(Instance& inst, const std::vector<int>& rows) {
  const auto& reports = inst.GuiReports();
  ASSERT_EQ(reports.size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(reports[k].row, rows[k]);
    if (k > 0) {
      EXPECT_EQ(reports[k].calls_after, reports[k].calls_before);
    }
  }
}

// ---- identity, rows, audio part, construction -------------------------------------------

struct HelperFrame {
  const char* module;
  bool writes_module_flags;
  // Picks which of the two open orders AudioPartOnlySleeps expects: process change before pin
  // count, or after it.
  bool sleep_before_pins;  // SleepProcess chosen before the pin building
  struct Row {
    const char* name;
    int32_t direction, type;
  };
  std::vector<Row> rows;
};

// Each rows vector is indexed by row number, so GuiRowsOnly can look up the expected row as
// f.rows[r.row].
const HelperFrame kFrames[] = {
    {"reset_pulse", true, true,
     {{"Trigger", DR_IN, DT_FLOAT32},
      {"Default Out", DR_OUT, DT_FLOAT32},
      {"DEF Amount", DR_IN, DT_FLOAT32}}},
    {"value_relay", false, false,
     {{"Float In", DR_OUT, DT_FLOAT32},
      {"Float Out 1W", DR_OUT, DT_FLOAT32},
      {"Bool Out 1W", DR_OUT, DT_FLAG},
      {"F Multiply", DR_IN, DT_FLOAT32}}},
};

// Index 0 gives the full identity with result 1; index 1 gives result 0 and writes only the kit
// version, 2230. Kind 2 at index 0 builds a GUI record that keeps the cookie 91, and every other
// index and kind pair listed gives null.
TEST(ControlHelperFrameTest, Identity) {
  for (const HelperFrame& f : kFrames) {
    SCOPED_TRACE(f.module);
    auto lib = testkit::LoadModule(f.module);
    const Identity id = ReadIdentity(*lib, 0);
    EXPECT_EQ(id.result, 1);
    EXPECT_EQ(id.name, f.module);
    EXPECT_EQ(id.id, f.module);
    EXPECT_FALSE(id.about.empty());
    EXPECT_EQ(id.wrote_module_flags, f.writes_module_flags);
    if (f.writes_module_flags) {
      EXPECT_EQ(id.module_flags, 0x100);
    }
    EXPECT_FALSE(id.wrote_extra_flags);
    EXPECT_EQ(id.kit_version, 2230);

    const Identity other = ReadIdentity(*lib, 1);
    EXPECT_EQ(other.result, 0);
    EXPECT_FALSE(other.wrote_name || other.wrote_id || other.wrote_about ||
                 other.wrote_module_flags || other.wrote_extra_flags);
    EXPECT_TRUE(other.wrote_kit_version);
    EXPECT_EQ(other.kit_version, 2230);

    auto* gui = static_cast<GuiHostRecord*>(lib->MakeModule(0, 2, &NullHost, 91));
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->magic, GUI_RECORD_MAGIC);
    EXPECT_EQ(gui->hostCookie, 91);
    // The record is closed through its own dispatch entry, since nothing else owns it.
    gui->dispatch_entry(gui, GUI_OP_CLOSE, 0, 0, nullptr, 0.0f);
    for (auto [index, kind] : {std::pair{1, 1}, {1, 2}, {0, 3}, {0, 0}})
      EXPECT_EQ(lib->MakeModule(index, kind, &NullHost, 0), nullptr) << index << "/" << kind;
  }
}

TEST(ControlHelperFrameTest, GuiRowsOnly) {
  for (const HelperFrame& f : kFrames) {
    SCOPED_TRACE(f.module);
    Instance inst(testkit::LoadModule(f.module));
    const auto& rows = inst.Rows();
    ASSERT_EQ(rows.size(), f.rows.size());
    for (const PinRow& r : rows) {
      SCOPED_TRACE(r.row);
      EXPECT_EQ(r.name, f.rows[r.row].name);
      EXPECT_EQ(r.direction, f.rows[r.row].direction);
      EXPECT_EQ(r.data_type, f.rows[r.row].type);
      EXPECT_EQ(r.flags, IO_UI_COMMUNICATION | IO_FLAG_2);
      EXPECT_TRUE(r.is_gui());
      EXPECT_EQ(r.bound, nullptr);
      EXPECT_FALSE(r.has_default);
      EXPECT_FALSE(r.has_detail);
    }
    // Zeroed first so a null pin_name proves that describing the pin one past the last row wrote
    // no name.
    PinProperties props;
    std::memset(&props, 0, sizeof props);
    EXPECT_EQ(inst.DispatchAudio(AUDIO_OP_DESCRIBE_PIN, static_cast<int32_t>(f.rows.size()), 0,
                                 &props),
              0);
    EXPECT_EQ(props.pin_name, nullptr);
  }
}

TEST(ControlHelperFrameTest, AudioPartOnlySleeps) {
  for (const HelperFrame& f : kFrames) {
    SCOPED_TRACE(f.module);
    Options options;
    // Each of five blocks then asks to sleep again, so the log holds five sleep calls and nothing
    // else.
    options.stop_after_sleep = false;  // keep calling, to see every call ask again
    Instance inst(testkit::LoadModule(f.module), options);
    inst.SetBlockSize(64);
    inst.Open();
    std::vector<int32_t> open_ops;
    for (const HostCall& c : inst.Calls())
      if (!c.gui) open_ops.push_back(c.op);
    const std::vector<int32_t> expected =
        f.sleep_before_pins
            ? std::vector<int32_t>{AUDIO_HOST_PROCESS_CHANGED, AUDIO_HOST_PIN_COUNT}
            : std::vector<int32_t>{AUDIO_HOST_PIN_COUNT, AUDIO_HOST_PROCESS_CHANGED};
    EXPECT_EQ(open_ops, expected);
    inst.ClearCalls();
    inst.RunBlocks(5);
    EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 5);
    for (const HostCall& c : inst.Calls()) EXPECT_EQ(c.op, AUDIO_HOST_SLEEP);
  }
}

TEST(ControlHelperFrameTest, GuiConstructorsCallNoHost) {
  for (const HelperFrame& f : kFrames) {
    SCOPED_TRACE(f.module);
    Instance inst(testkit::LoadModule(f.module));
    ASSERT_TRUE(inst.has_gui());
    EXPECT_TRUE(GuiCalls(inst).empty());
  }
}

// ---- reset_pulse ----------------------------------------------------------------------

struct PinWrite {
  int row;
  float value;
};

// Every case starts with "Default Out" at 99, so an expected 99 means that no copy happened.
struct TriggerCase {
  const char* what;
  std::vector<PinWrite> writes;  // after "Default Out" was set to 99
  float default_out;
};

TEST(ResetPulseTest, TriggerCopiesTheDefaultAboveTheThreshold) {
  // Going by these cases, the threshold lies between 0.01f and 0.02f. Each trigger report above it
  // copies whatever "DEF Amount" holds at that moment, while a report at or below it, NaN or
  // negative, copies nothing.
  const TriggerCase cases[] = {
      {"0.01 as a float lies below the threshold", {{kDefAmount, 0.75f}, {kTrigger, 0.01f}}, 99.0f},
      {"0.02 copies", {{kDefAmount, 0.75f}, {kTrigger, 0.02f}}, 0.75f},
      {"a falling trigger copies nothing",
       {{kDefAmount, 0.75f}, {kTrigger, 1.0f}, {kDefAmount, 0.3f}, {kTrigger, 0.0f}},
       0.75f},
      {"negative values are copied unchanged", {{kDefAmount, -3.5f}, {kTrigger, 1.0f}}, -3.5f},
      {"every report above the threshold copies again",
       {{kDefAmount, 0.75f}, {kTrigger, 0.5f}, {kDefAmount, 0.3f}, {kTrigger, 0.7f}},
       0.3f},
      {"a change of the amount alone copies nothing",
       {{kDefAmount, 0.75f}, {kTrigger, 0.5f}, {kDefAmount, 0.3f}},
       0.75f},
      {"a NaN trigger copies nothing", {{kDefAmount, 0.75f}, {kTrigger, kNaN}}, 99.0f},
      {"a negative trigger copies nothing", {{kDefAmount, 0.75f}, {kTrigger, -1.0f}}, 99.0f},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = Started("reset_pulse");
    inst->WriteGuiPinFloat(kDefaultOut, 99.0f);
    for (const PinWrite& w : c.writes) inst->WriteGuiPinFloat(w.row, w.value);
    EXPECT_EQ(inst->GuiPinFloat(kDefaultOut), c.default_out);
  }
}

TEST(ResetPulseTest, OwnWriteOfTheOutputCopiesNothingFurther) {
  // Writing the amount alone must make no GUI call, so the log is empty right up to the trigger
  // write.
  auto inst = Started("reset_pulse");
  EXPECT_TRUE(GuiCalls(*inst).empty());  // nothing at start
  inst->WriteGuiPinFloat(kDefAmount, 0.6f);
  EXPECT_TRUE(GuiCalls(*inst).empty());
  inst->ClearCalls();

  inst->WriteGuiPinFloat(kTrigger, 1.0f);
  // A trigger above the threshold reads the trigger, then the amount, then writes the amount into
  // "Default Out": one read, one read, one write.
  ExpectGuiCalls(*inst, {{GUI_HOST_GET_PIN_VALUE, kTrigger},
                         {GUI_HOST_GET_PIN_VALUE, kDefAmount},
                         {GUI_HOST_SET_PIN_VALUE, kDefaultOut, 0, 0.6f}});
  // The trigger's report holds the write-back of "Default Out", which does nothing.
  ExpectSilentReports(*inst, {kTrigger, kDefaultOut});
  EXPECT_EQ(inst->GuiPinFloat(kDefaultOut), 0.6f);
}

// ---- value_relay ----------------------------------------------------------------------

struct RelayCase {
  // x goes to "Float In" and m to "F Multiply"; out and flag are the expected "Float Out" and
  // "Bool Out".
  const char* what;
  float x, m;
  float out;
  int32_t flag;
};

TEST(ValueRelayTest, RelaysScaledValueAndBool) {
  const float tenth = 0.1f;  // slightly above one tenth
  // By these cases the factor is applied only when above 1; otherwise x passes unchanged. The bool
  // follows x against a 0.1 threshold: 0.05 with factor 4 gives 0.2 but flag 0.
  const RelayCase cases[] = {
      {"a factor above 1 scales", 0.5f, 4.0f, 2.0f, 1},
      {"a factor of 1 passes x", 0.5f, 1.0f, 0.5f, 1},
      {"a factor below 1 passes x", 0.5f, 0.5f, 0.5f, 1},
      {"the bool follows x, not the scaled value", 0.05f, 4.0f, 0.2f, 0},
      {"negative values", -2.0f, 3.0f, -6.0f, 0},
      {"0.1 as a float counts as above 0.1", tenth, 1.0f, tenth, 1},
      {"just below 0.1", std::nextafter(tenth, 0.0f), 1.0f, std::nextafter(tenth, 0.0f), 0},
      {"a NaN factor passes x", 0.5f, kNaN, 0.5f, 1},
      {"a negative factor passes x", 0.5f, -2.0f, 0.5f, 1},
  };
  for (const RelayCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = Started("value_relay");
    inst->WriteGuiPinFloat(kMultiply, c.m);
    inst->WriteGuiPinInt(kBoolOut, 7);  // proves that the relay writes the bool
    inst->WriteGuiPinFloat(kFloatIn, c.x);
    EXPECT_EQ(inst->GuiPinFloat(kFloatOut), c.out);
    EXPECT_EQ(inst->GuiPinInt(kBoolOut), c.flag);
  }
}

// A new factor makes no GUI call and leaves the output alone until the next "Float In" report,
// which then gives 0.5 × 4 = 2.0.
TEST(ValueRelayTest, NewFactorWaitsForTheNextInput) {
  auto inst = Started("value_relay");
  inst->WriteGuiPinFloat(kMultiply, 1.0f);
  inst->WriteGuiPinFloat(kFloatIn, 0.5f);
  EXPECT_EQ(inst->GuiPinFloat(kFloatOut), 0.5f);
  inst->ClearCalls();

  inst->WriteGuiPinFloat(kMultiply, 4.0f);
  EXPECT_TRUE(GuiCalls(*inst).empty());
  EXPECT_EQ(inst->GuiPinFloat(kFloatOut), 0.5f);

  inst->WriteGuiPinFloat(kFloatIn, 0.5f);
  EXPECT_EQ(inst->GuiPinFloat(kFloatOut), 2.0f);
  EXPECT_EQ(inst->GuiPinInt(kBoolOut), 1);
}

TEST(ValueRelayTest, OwnWritesRelayNothingFurther) {
  // With factor 3, an input of 0.25 reads both inputs, writes 0.25 × 3 = 0.75 to "Float Out" and 1
  // to "Bool Out", since 0.25 is above 0.1.
  auto inst = Started("value_relay");
  inst->WriteGuiPinFloat(kMultiply, 3.0f);
  inst->ClearCalls();
  inst->WriteGuiPinFloat(kFloatIn, 0.25f);
  ExpectGuiCalls(*inst, {{GUI_HOST_GET_PIN_VALUE, kFloatIn},
                         {GUI_HOST_GET_PIN_VALUE, kMultiply},
                         {GUI_HOST_SET_PIN_VALUE, kFloatOut, 0, 0.75f},
                         {GUI_HOST_SET_PIN_VALUE, kBoolOut, 1, 0.0f}});
  // The write-backs of both outputs come back as reports that make no further call.
  ExpectSilentReports(*inst, {kFloatIn, kFloatOut, kBoolOut});
}

TEST(ValueRelayTest, RelaysOnceAtStart) {
  auto inst = std::make_unique<Instance>(testkit::LoadModule("value_relay"));
  inst->Open();
  // Reported before start: "Float In" relays with the factor it finds (0), the factor then
  // changes alone.
  inst->WriteGuiPinFloat(kFloatIn, 0.5f);
  inst->WriteGuiPinFloat(kMultiply, 4.0f);
  EXPECT_EQ(inst->GuiPinFloat(kFloatOut), 0.5f);
  inst->ClearCalls();

  // Starting the GUI part relays once with the stored values: 0.5 × 4 = 2.0 and bool 1, in exactly
  // two write calls.
  inst->StartGui();
  EXPECT_EQ(inst->GuiPinFloat(kFloatOut), 2.0f);
  EXPECT_EQ(inst->GuiPinInt(kBoolOut), 1);
  EXPECT_EQ(inst->CountCalls(GUI_HOST_SET_PIN_VALUE, true), 2);
}

}  // namespace

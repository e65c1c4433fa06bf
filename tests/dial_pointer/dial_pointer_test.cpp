// dial_pointer through the real library: the pointer it draws by style and value, drag
// steps, double clicks, Default and Random.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>
#include <memory>

#include "platform/test_gdiplus.h"
#include "platform/test_surface.h"
#include "platform/test_time.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;
namespace pt = platform::test;

namespace {

enum Row { kMode = 0, kRandom = 1, kDefault = 2, kRandMin = 3, kRandMax = 4, kDefValue = 5, kFloatOut = 6 };
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class DialPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    live_gdiplus_ = platform::LiveGdiplusObjects();
    live_gdi_ = platform::LiveGdiObjects();
    startups_ = platform::GdiplusStartupCount();
    pt::SetRuntimeClock(100000);
    inst_ = std::make_unique<Instance>(testkit::LoadModule("dial_pointer"));
    ASSERT_TRUE(inst_->ok());
    inst_->Open();
  }
  void TearDown() override {
    if (open_) inst_->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel_);
    inst_.reset();
    EXPECT_EQ(platform::LiveGdiplusObjects(), live_gdiplus_);
    EXPECT_EQ(platform::LiveGdiObjects(), live_gdi_);
    EXPECT_EQ(platform::GdiplusStartupCount(), startups_);
    pt::ClearRuntimeClock();
  }
  Instance& inst() { return *inst_; }
  void StartAndOpen() {
    inst().StartGui();
    inst().DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel_);
    open_ = true;
  }
  void Pointer(int32_t op, int y, int32_t flags = 0) {
    GuiPoint point{10, y};
    inst().DispatchGui(op, flags, reinterpret_cast<intptr_t>(&point), &panel_);
  }
  std::unique_ptr<platform::Surface> Paint() {
    auto surface = std::make_unique<platform::Surface>(50, 50);
    inst().DispatchGui(GUI_OP_PAINT, 0, reinterpret_cast<intptr_t>(surface->dc()), &panel_);
    return surface;
  }
  float Value() const { return inst_->GuiPinFloat(kFloatOut); }

  // The direction of the drawn pointer in degrees (clockwise from +x, y down) from the
  // coverage-weighted centre of its pixels, and how far out its ink reaches.
  struct Drawn {
    double angle = 0, reach = 0, alpha = 0;
    uint32_t rgb = 0;
  };
  Drawn Measure(const platform::Surface& s) {
    double sx = 0, sy = 0, total = 0;
    Drawn d;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 50; ++x) {
        const uint32_t p = s.Pixel(x, y);
        const double a = (p >> 24) / 255.0;
        if (a == 0) continue;
        sx += a * (x - 14);
        sy += a * (y - 14);
        total += a;
        d.reach = std::max(d.reach, std::hypot(x - 14.0, y - 14.0));
        if ((p >> 24) > d.alpha) {
          d.alpha = p >> 24;
          d.rgb = p & 0xFFFFFF;
        }
      }
    d.angle = std::fmod(std::atan2(sy, sx) * 180.0 / M_PI + 360.0, 360.0);
    return d;
  }

  GuiPanelInfo panel_{50, 50, nullptr};
  std::unique_ptr<Instance> inst_;
  bool open_ = false;
  int live_gdiplus_ = 0, live_gdi_ = 0, startups_ = 0;
};

TEST_F(DialPointer, PinTableIdentityAndHostCalls) {
  const Identity id = ReadIdentity(inst().library());
  EXPECT_EQ(id.name, "dial_pointer");
  EXPECT_EQ(id.module_flags, 0x180);
  EXPECT_FALSE(id.wrote_extra_flags);
  const auto& rows = inst().Rows();
  ASSERT_EQ(rows.size(), 7u);
  const char* names[] = {"Mode", "Random", "Default", "Rand Min", "Rand Max", "Def Value", "Float out"};
  const int32_t dirs[] = {DR_IN, DR_OUT, DR_OUT, DR_IN, DR_IN, DR_IN, DR_OUT};
  for (int r = 0; r < 7; ++r) {
    EXPECT_EQ(rows[r].name, names[r]);
    EXPECT_EQ(rows[r].direction, dirs[r]);
    EXPECT_EQ(rows[r].data_type, r == 0 ? DT_CHOICE : DT_FLOAT32);
    EXPECT_EQ(rows[r].flags, 0x402);
    EXPECT_EQ(rows[r].has_default, r == 6);
    EXPECT_EQ(rows[r].has_detail, r == 0);
  }
  EXPECT_EQ(rows[0].detail, "range: 0,360");
  EXPECT_EQ(rows[6].default_text, "0");
  const auto& calls = inst().Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, GUI_HOST_SET_DEFAULT_SIZE);
  EXPECT_EQ(calls[0].index, 50);
  EXPECT_EQ(calls[0].value, 50);
  EXPECT_EQ(calls[1].op, GUI_HOST_OP_11);
  EXPECT_EQ(calls[2].op, GUI_HOST_OP_13);
  EXPECT_EQ(calls[2].index, 3);
}

TEST_F(DialPointer, PointerByStyleAndValue) {
  StartAndOpen();
  EXPECT_EQ(platform::GdiplusStartupCount(), startups_ + 1);
  // At 0 the pointer runs from the centre toward P: (-23, 51) in modes 0 to 3 (135°), a
  // translucent 0xC8 pointer to the rim; (-27, 48) otherwise (140.3°), opaque, inset by 4.
  struct Case {
    int32_t mode;
    float value;
    double angle;
    double alpha;
    double reach_min, reach_max;
  } cases[] = {
      {0, 0.0f, 135.0, 0xC8, 12.5, 15.0},
      {2, 0.0f, 135.0, 0xC8, 12.5, 15.0},
      {0, 0.5f, 135.0 + 132.5, 0xC8, 12.5, 15.0},
      {3, 1.0f, 135.0 + 265.0 - 360.0, 0xC8, 12.5, 15.0},
      {7, 0.0f, 140.33, 0xFF, 8.5, 11.0},
      {7, 0.5f, 140.33 + 130.0, 0xFF, 8.5, 11.0},
      {-1, 1.0f, 140.33 + 260.0 - 360.0, 0xFF, 8.5, 11.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value);
    inst().WriteGuiPinInt(kMode, c.mode);
    inst().WriteGuiPinFloat(kFloatOut, c.value);
    const auto surface = Paint();
    const Drawn d = Measure(*surface);
    EXPECT_NEAR(d.angle, c.angle, 2.0);
    EXPECT_EQ(d.alpha, c.alpha);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((d.rgb >> shift) & 0xFF), 0x14, 1);
    EXPECT_GE(d.reach, c.reach_min);
    EXPECT_LE(d.reach, c.reach_max);
  }
  // Modes 0 and 2 draw the very same pointer.
  inst().WriteGuiPinInt(kMode, 0);
  inst().WriteGuiPinFloat(kFloatOut, 0.3f);
  const auto a = Paint();
  inst().WriteGuiPinInt(kMode, 2);
  const auto b = Paint();
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(a->Pixel(x, y), b->Pixel(x, y));
  // Nothing outside the knob's square, whatever the value.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x)
      if (x > 29 || y > 29) {
        ASSERT_EQ(a->Pixel(x, y), 0u);
      }
}

TEST_F(DialPointer, DragSteps) {
  StartAndOpen();
  // Drags need a host that keeps the pointer captured.
  inst().OnGuiHostCall(GUI_HOST_CAPTURE_POINTER, 0, 0, nullptr, 0);
  const bool captures = inst().OnGuiHostCall(GUI_HOST_IS_POINTER_CAPTURED, 0, 0, nullptr, 0) != 0;
  inst().OnGuiHostCall(GUI_HOST_RELEASE_POINTER, 0, 0, nullptr, 0);
  if (!captures) GTEST_SKIP() << "this stand-in host keeps no pointer capture yet";
  struct Case {
    int32_t flags;
    float step;
  } cases[] = {{0, 0.012f}, {GUI_KEY_CONTROL, 0.001f}, {GUI_KEY_SHIFT, 0.005f},
               {GUI_KEY_CONTROL | GUI_KEY_SHIFT, 0.032f}};
  long now = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    inst().WriteGuiPinFloat(kFloatOut, 0.5f);
    pt::SetRuntimeClock(now += 1000);
    Pointer(GUI_OP_POINTER_DOWN, 20, c.flags);
    for (int y : {19, 10, -30}) Pointer(GUI_OP_POINTER_MOVE, y, c.flags);  // one step each
    EXPECT_NEAR(Value(), 0.5f + 3 * c.step, 1e-5);
    Pointer(GUI_OP_POINTER_MOVE, -30, c.flags);  // the same y: nothing
    EXPECT_NEAR(Value(), 0.5f + 3 * c.step, 1e-5);
    Pointer(GUI_OP_POINTER_MOVE, 0, c.flags);  // down
    EXPECT_NEAR(Value(), 0.5f + 2 * c.step, 1e-5);
    Pointer(GUI_OP_POINTER_UP, 0, c.flags);
    Pointer(GUI_OP_POINTER_MOVE, -100, c.flags);  // released: no more steps
    EXPECT_NEAR(Value(), 0.5f + 2 * c.step, 1e-5);
  }
  // The ends hold: 0.995 up once is 1.0, 0.005 down once is 0.
  for (auto [from, y, to] : {std::tuple{0.995f, -1, 1.0f}, std::tuple{0.005f, 1, 0.0f}}) {
    inst().WriteGuiPinFloat(kFloatOut, from);
    pt::SetRuntimeClock(now += 1000);
    Pointer(GUI_OP_POINTER_DOWN, 0);
    Pointer(GUI_OP_POINTER_MOVE, y);
    EXPECT_EQ(Value(), to);
    Pointer(GUI_OP_POINTER_UP, 0);
  }
}

TEST_F(DialPointer, DoubleClickWithin238Ms) {
  inst().WriteGuiPinFloat(kDefValue, 0.25f);
  StartAndOpen();  // at 100000
  pt::SetRuntimeClock(100237);  // within 238 ms of the start: a double click
  Pointer(GUI_OP_POINTER_DOWN, 5);
  EXPECT_EQ(Value(), 0.25f);
  Pointer(GUI_OP_POINTER_UP, 5);
  struct Case {
    long gap;
    float def;
    float expected;
  } cases[] = {{200, 0.75f, 0.75f}, {237, 1.5f, 1.0f}, {237, kNaN, 0.0f}, {237, -2.0f, 0.0f},
               {238, 0.4f, 0.6f}, {300, 0.4f, 0.6f}};
  long now = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    inst().WriteGuiPinFloat(kFloatOut, 0.6f);
    inst().WriteGuiPinFloat(kDefValue, c.def);
    pt::SetRuntimeClock(now += 10000);
    Pointer(GUI_OP_POINTER_DOWN, 5);
    Pointer(GUI_OP_POINTER_UP, 5);
    pt::SetRuntimeClock(now + c.gap);
    Pointer(GUI_OP_POINTER_DOWN, 5);
    EXPECT_EQ(Value(), c.expected);
    Pointer(GUI_OP_POINTER_UP, 5);
  }
}

TEST_F(DialPointer, DefaultAndRandom) {
  inst().WriteGuiPinFloat(kRandMin, 1.5f);  // above 1 at start: 0
  inst().WriteGuiPinFloat(kRandMax, 1.5f);  // above 1 at start: 1
  StartAndOpen();
  inst().WriteGuiPinFloat(kRandom, 1.0f);
  EXPECT_GE(Value(), 0.0f);
  EXPECT_LT(Value(), 1.0f);

  inst().WriteGuiPinFloat(kDefValue, 1.5f);
  inst().WriteGuiPinFloat(kDefault, 1.0f);
  EXPECT_EQ(Value(), 1.0f);
  inst().WriteGuiPinFloat(kDefValue, 0.3f);
  inst().WriteGuiPinFloat(kDefault, 0.1f);  // no trigger
  EXPECT_EQ(Value(), 1.0f);

  inst().WriteGuiPinFloat(kRandMin, 0.2f);
  inst().WriteGuiPinFloat(kRandMax, 0.2f);
  inst().WriteGuiPinFloat(kRandom, 1.0f);
  EXPECT_EQ(Value(), 0.2f);

  inst().WriteGuiPinFloat(kRandMax, 0.7f);
  for (int i = 0; i < 200; ++i) {
    inst().WriteGuiPinFloat(kRandom, 1.0f);
    const double steps = (Value() - 0.2f) / 0.001;
    ASSERT_GE(Value(), 0.2f);
    ASSERT_LT(Value(), 0.7f);
    ASSERT_NEAR(steps, std::round(steps), 1e-2);
  }
  // A negative span draws from Rand Min upward.
  inst().WriteGuiPinFloat(kRandMin, 0.5f);
  inst().WriteGuiPinFloat(kRandMax, 0.4f);
  for (int i = 0; i < 50; ++i) {
    inst().WriteGuiPinFloat(kRandom, 1.0f);
    ASSERT_GE(Value(), 0.5f);
    ASSERT_LT(Value(), 0.6f);
  }
  // Spans whose thousandfold is no int, and NaN: always a value from 0 to 1.
  const float inf = std::numeric_limits<float>::infinity();
  for (auto [lo, hi] : {std::pair{-1e30f, 1e30f}, std::pair{1e30f, -1e30f}, std::pair{0.0f, inf},
                        std::pair{-inf, 0.0f}, std::pair{kNaN, 0.5f}, std::pair{0.0f, 2147483.648f},
                        std::pair{2147483.648f, 0.0f}}) {
    inst().WriteGuiPinFloat(kRandMin, lo);
    inst().WriteGuiPinFloat(kRandMax, hi);
    inst().WriteGuiPinFloat(kRandom, 1.0f);
    EXPECT_GE(Value(), 0.0f) << lo << " " << hi;
    EXPECT_LE(Value(), 1.0f) << lo << " " << hi;
  }
}

TEST_F(DialPointer, PaintsWithoutAPanelOrGdiplusDrawNothingAndLeakNothing) {
  inst().StartGui();
  EXPECT_EQ(Measure(*Paint()).alpha, 0);  // no GDI+ session running
  inst().DispatchGui(GUI_OP_PAINT, 0, 0, &panel_);  // no device context
  inst().WriteGuiPinFloat(kFloatOut, kNaN);  // the patch may write anything
  inst().DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel_);
  open_ = true;
  Paint();
}

}  // namespace

// SetScreen and SetDriver on real displays: which driver, which mode, and what drawing state they leave.
#include <gtest/gtest.h>

#include "bench/display.h"
#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/core.h"
#include "tests/support/display_fixture.h"

namespace {

using plat::Ref;
using plat::TDriver2D;

Ref<TDriver2D> Gl() { return plat::GetGLDriver2D(); }
Ref<TDriver2D> Sw() { return plat::GetD3D7Driver2D(); }

class DisplaySwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::RegisterEmbeddedAssets();
    plat::InitD3D7DriverModule();
    plat::InitFreeTypeFontModule();
    plat::CloseGraphicsMode();
  }
  void TearDown() override {
    plat::SetD3D7DriverAvailable(true);
    plat::CloseGraphicsMode();
  }

  // Leaves state a fresh display would not have, so the test sees what an opening resets.
  static void DirtyState() {
    static const Ref<plat::TImageFont> font = plat::LoadImageFontFromUrl(u"incbin::consolab.ttf", 15, 4);
    ASSERT_TRUE(font);
    plat::SetDrawFont(font);
    plat::SetBlendMode(plat::kBlendMask);
    plat::SetDrawColor(1, 2, 3);
    plat::SetDrawRotation(45.0f);
  }

  // One 800 x 600 display at 60 Hz open on `driver` at `depth`, with a default state but blend mode 3.
  static void ExpectOpen(const Ref<TDriver2D>& driver, int depth) {
    Ref<plat::TGraphics> g = plat::CurrentGraphics();
    ASSERT_TRUE(g) << "no display open";
    EXPECT_EQ(plat::CurrentGraphicsDriver(), driver);
    EXPECT_EQ(g->driver, driver);
    EXPECT_EQ(g->width, 800);
    EXPECT_EQ(g->height, 600);
    EXPECT_EQ(g->depth, depth);
    EXPECT_EQ(g->rate, 60);
    EXPECT_EQ(g->flags, 2) << "flags 0 plus the default flags 2";
    EXPECT_EQ(plat::CurrentDefaultGraphicsFlags(), 2);
    EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha);
    EXPECT_FALSE(plat::GetDrawFont()) << "a new display starts with the built-in font";
    int r, gr, b;
    plat::GetDrawColor(r, gr, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(plat::GetDrawRotation(), 0.0f);
  }
};

TEST_F(DisplaySwitch, StartUpCallOpensAWindowOnOpenGL) {
  // As at start-up: nothing open, another driver current.
  plat::SelectGraphicsDriver(Sw(), 0);
  EXPECT_EQ(SetDriver(0, 0), 0);
  ExpectOpen(Gl(), 0);
  // What the opening left is really usable.
  plat::SetClearColor(0, 0, 255);
  plat::ClearScreen();
  EXPECT_GT(testsupport::ReadBack().CountAll(testsupport::IsRgb(0, 0, 255)), 800 * 600 / 2);
}

struct Call {
  const char* name;
  bool startSw;      // the display open before: on the software driver, else on OpenGL
  int driver;        // -100: SetScreen(fullscreen) instead of SetDriver
  int fullscreen;
  bool toSoftware;   // the driver expected afterwards: the software one, else OpenGL
  int depth;         // expected depth
  bool reopened;     // a new display, rather than the one open before
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

// Every call starts from a window with a dirtied state.
const Call kCalls[] = {
    {"ScreenFull", false, -100, 1, false, 32, true},
    {"ScreenFullOnSw", true, -100, 1, true, 32, true},
    {"ScreenWindow", false, -100, 0, false, 0, true},
    {"ScreenTwoKeepsDisplay", false, -100, 2, false, 0, false},
    {"ScreenMinusOneKeepsDisplay", true, -100, -1, true, 0, false},
    {"DriverGlWindow", true, 0, 0, false, 0, true},
    {"DriverGlFull", true, 0, 1, false, 32, true},
    {"DriverSwWindow", false, 1, 0, true, 0, true},
    {"DriverSwFull", false, 1, 1, true, 32, true},
    {"DriverTwoKeepsSwReopens", true, 2, 1, true, 32, true},
    {"DriverMinusOneKeepsGlReopens", false, -1, 0, false, 0, true},
    {"DriverGlScreenTwoLeavesNoneOpen", true, 0, 2, false, 0, false},
};

class DisplaySwitchCalls : public DisplaySwitch, public ::testing::WithParamInterface<Call> {};

TEST_P(DisplaySwitchCalls, LeavesTheExpectedDisplay) {
  const Call& c = GetParam();
  SetDriver(c.startSw ? 1 : 0, 0);
  DirtyState();
  const Ref<plat::TGraphics> before = plat::CurrentGraphics();
  const int generation = plat::DisplayGeneration();

  EXPECT_EQ(c.driver == -100 ? SetScreen(c.fullscreen) : SetDriver(c.driver, c.fullscreen), 0);

  if (c.reopened) {
    ExpectOpen(c.toSoftware ? Sw() : Gl(), c.depth);
    EXPECT_NE(plat::CurrentGraphics(), before);
  } else if (c.driver == 0) {
    // SetDriver closed the display and SetScreen(2) opened none: nothing is open, and the blend mode
    // goes to the state kept while none is.
    EXPECT_FALSE(plat::CurrentGraphics());
    EXPECT_EQ(plat::CurrentGraphicsDriver(), Gl());
    EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha);
  } else {
    // The same display with its state, but blend mode 3.
    EXPECT_EQ(plat::CurrentGraphics(), before);
    EXPECT_EQ(plat::CurrentGraphicsDriver(), c.toSoftware ? Sw() : Gl());
    EXPECT_EQ(plat::DisplayGeneration(), generation);
    EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha);
    EXPECT_TRUE(plat::GetDrawFont()) << "the font stays: nothing was re-opened";
    EXPECT_EQ(plat::GetDrawRotation(), 45.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, DisplaySwitchCalls, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& i) { return std::string(i.param.name); });

TEST_F(DisplaySwitch, FullScreenThenOtherDriverStaysFullScreen) {
  SetDriver(0, 0);
  SetScreen(1);
  ExpectOpen(Gl(), 32);
  DirtyState();
  SetDriver(1, 1);
  ExpectOpen(Sw(), 32);
  DirtyState();
  SetScreen(0);
  ExpectOpen(Sw(), 0);
  DirtyState();
  SetDriver(0, 0);
  ExpectOpen(Gl(), 0);
}

TEST_F(DisplaySwitch, UnavailableDirect3DKeepsTheCurrentDriverAndReopens) {
  for (const int fullscreen : {0, 1}) {
    SCOPED_TRACE(fullscreen);
    SetDriver(0, 0);
    DirtyState();
    const int generation = plat::DisplayGeneration();
    plat::SetD3D7DriverAvailable(false);
    SetDriver(1, fullscreen);
    plat::SetD3D7DriverAvailable(true);
    ExpectOpen(Gl(), fullscreen ? 32 : 0);
    EXPECT_NE(plat::DisplayGeneration(), generation);
    // The loop draws and presents on it as usual.
    plat::ClearScreen();
    plat::FlipBuffers(0);
  }
}

TEST_F(DisplaySwitch, SameDriverStillReopens) {
  SetDriver(1, 0);
  DirtyState();
  const Ref<plat::TGraphics> before = plat::CurrentGraphics();
  SetDriver(1, 0);
  ExpectOpen(Sw(), 0);
  EXPECT_NE(plat::CurrentGraphics(), before);
}

}  // namespace

// The polled keyboard (presses injected as SDL events), the random generator and the degree functions.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/runtime/mathx.h"
#include "platform/runtime/random.h"
#include "platform/system/keyboard.h"
#include "platform/system/sdl_window.h"
#include "tests/support/keys.h"

namespace {

using namespace plat;

// The generator's first draws in this process, taken before any test can touch it.
const std::array<double, 4> kFirstDrawsOfProcess = [] {
  std::array<double, 4> d{};
  for (double& v : d) v = RandomReal(0.0, 360.0);
  return d;
}();

class KeyboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    EnsureSdlVideo();
  }
  void SetUp() override {
    PumpPlatformEvents();
    ResetKeyHits();
  }

  static void Push(SDL_EventType type, SDL_Keycode sym, int repeat = 0) { testsupport::PushKeyEvent(type, sym, repeat); }
  static void Press(SDL_Keycode sym) { testsupport::PressKey(sym); }
};

TEST_F(KeyboardTest, TwoPressesBetweenQueriesCountTwoAndTheQueryResets) {
  Press(SDLK_s);
  Press(SDLK_s);
  EXPECT_EQ(TakeKeyHits('S'), 2);
  EXPECT_EQ(TakeKeyHits('S'), 0);
  Press(SDLK_s);
  EXPECT_EQ(TakeKeyHits('S'), 1);
}

TEST_F(KeyboardTest, AHeldKeyCountsOnceWhateverItsRepeats) {
  Push(SDL_KEYDOWN, SDLK_v);
  for (int i = 0; i < 5; ++i) Push(SDL_KEYDOWN, SDLK_v, 1);
  Push(SDL_KEYUP, SDLK_v);
  EXPECT_EQ(TakeKeyHits('V'), 1);
}

// A key-down without a repeat mark, while the key was never released: what the server's auto-repeat
// gives a window that replaced the one the key was pressed in. Only a release ends the hold.
TEST_F(KeyboardTest, AKeyDownAgainBeforeItsReleaseIsTheSamePress) {
  Push(SDL_KEYDOWN, SDLK_d);
  EXPECT_EQ(TakeKeyHits('D'), 1);
  Push(SDL_KEYDOWN, SDLK_d);
  Push(SDL_KEYDOWN, SDLK_d, 1);
  Push(SDL_KEYDOWN, SDLK_d);
  EXPECT_EQ(TakeKeyHits('D'), 0);
  Push(SDL_KEYUP, SDLK_d);
  EXPECT_EQ(TakeKeyHits('D'), 0);
  Push(SDL_KEYDOWN, SDLK_d);
  EXPECT_EQ(TakeKeyHits('D'), 1);
  // Another key is not held by it.
  Press(SDLK_f);
  EXPECT_EQ(TakeKeyHits('F'), 1);
}

TEST_F(KeyboardTest, QueryingOneKeyKeepsThePressesOfOthers) {
  Press(SDLK_s);
  Press(SDLK_f);
  Press(SDLK_f);
  EXPECT_EQ(TakeKeyHits('D'), 0);  // pumps S and F into their counts
  EXPECT_EQ(TakeKeyHits('F'), 2);
  EXPECT_EQ(TakeKeyHits('S'), 1);
}

TEST_F(KeyboardTest, KeycodesMapToVirtualKeys) {
  struct Case {
    SDL_Keycode sym;
    int vk;
  };
  const Case cases[] = {{SDLK_ESCAPE, 27}, {SDLK_a, 65}, {SDLK_s, 83}, {SDLK_f, 70}, {SDLK_d, 68},
                        {SDLK_v, 86},      {SDLK_z, 90}, {SDLK_0, 48}, {SDLK_9, 57}};
  for (const Case& c : cases) {
    Press(c.sym);
    EXPECT_EQ(TakeKeyHits(c.vk), 1) << "vk " << c.vk;
  }
  // The lower-case code, or a key nobody asks for, counts under no code.
  Press(SDLK_a);
  Press(SDLK_F1);
  for (int vk : {97, 0, -1, 255, 1000, INT_MIN}) EXPECT_EQ(TakeKeyHits(vk), 0) << "vk " << vk;
  EXPECT_EQ(TakeKeyHits('A'), 1);
}

TEST_F(KeyboardTest, CloseRequestsAreConsumedAndEndNothing) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  Press(SDLK_ESCAPE);
  EXPECT_EQ(TakeKeyHits(27), 1);  // only the key press counts; the process carries on
  SDL_PumpEvents();
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 0);
  EXPECT_EQ(TakeKeyHits(27), 0);
}

TEST_F(KeyboardTest, ResetForgetsCountedPressesAndHeldKeys) {
  Press(SDLK_d);
  Push(SDL_KEYDOWN, SDLK_f);
  PumpPlatformEvents();
  ResetKeyHits();
  EXPECT_EQ(TakeKeyHits('D'), 0);
  EXPECT_EQ(TakeKeyHits('F'), 0);
  Push(SDL_KEYDOWN, SDLK_f);
  EXPECT_EQ(TakeKeyHits('F'), 1) << "no longer held";
}

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRandom(); }
};

TEST_F(RandomTest, EveryStartDrawsTheSameSequence) {
  for (double v : kFirstDrawsOfProcess) EXPECT_EQ(RandomReal(0.0, 360.0), v);
  ResetRandom();
  std::vector<int> a, b;
  for (int i = 0; i < 50; ++i) a.push_back(RandomInt(1, 255));
  ResetRandom();
  for (int i = 0; i < 50; ++i) b.push_back(RandomInt(1, 255));
  EXPECT_EQ(a, b);
  // A different seed gives a different sequence, and resetting leaves it.
  SeedRandomForTest(12345);
  std::vector<int> c;
  for (int i = 0; i < 50; ++i) c.push_back(RandomInt(1, 255));
  EXPECT_NE(a, c);
}

TEST_F(RandomTest, RandomIntStaysInsideReversedBoundsAndReachesBothEnds) {
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 20000; ++i) {
    const int v = RandomInt(255, 1);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 255);
    sawLow |= v == 1;
    sawHigh |= v == 255;
  }
  EXPECT_TRUE(sawLow);
  EXPECT_TRUE(sawHigh);
}

TEST_F(RandomTest, RandomIntCoversEdgeRanges) {
  EXPECT_EQ(RandomInt(7, 7), 7);
  EXPECT_EQ(RandomInt(INT_MAX, INT_MAX), INT_MAX);
  EXPECT_EQ(RandomInt(INT_MIN, INT_MIN), INT_MIN);
  bool sawNeg = false, sawPos = false;
  for (int i = 0; i < 200; ++i) {
    const int v = RandomInt(INT_MIN, INT_MAX);
    sawNeg |= v < 0;
    sawPos |= v > 0;
  }
  EXPECT_TRUE(sawNeg && sawPos);
  for (int i = 0; i < 200; ++i) {
    const int v = RandomInt(INT_MAX, INT_MAX - 1);
    EXPECT_TRUE(v == INT_MAX || v == INT_MAX - 1);
    const int w = RandomInt(INT_MIN, INT_MIN + 1);
    EXPECT_TRUE(w == INT_MIN || w == INT_MIN + 1);
  }
}

TEST_F(RandomTest, RandomRealStaysInsideHalfOpenRange) {
  struct Case {
    double lo, hi;
  };
  const double justAboveOne = std::nextafter(1.0, 2.0);
  const Case cases[] = {{0.0, 360.0}, {-5.0, 5.0}, {1.0, justAboveOne}, {-1e308, 1e308}, {1e-300, 2e-300}};
  for (const Case& c : cases) {
    double sum = 0;
    for (int i = 0; i < 5000; ++i) {
      const double v = RandomReal(c.lo, c.hi);
      ASSERT_GE(v, c.lo) << c.lo << ".." << c.hi;
      ASSERT_LT(v, c.hi) << c.lo << ".." << c.hi;
      sum += v / 5000.0;
    }
    if (c.hi == 360.0) {
      EXPECT_NEAR(sum, 180.0, 10.0);
    }
  }
  // A range holding one double gives that double.
  EXPECT_EQ(RandomReal(1.0, justAboveOne), 1.0);
  // An empty or reversed range gives its low end.
  EXPECT_EQ(RandomReal(3.0, 3.0), 3.0);
  EXPECT_EQ(RandomReal(4.0, 2.0), 4.0);
}

TEST(DegreesTest, GiveWhatTheNearestDoubleToPiOver180Gives) {
  struct Case {
    double deg, sin, cos;
  };
  const Case cases[] = {
      {0.0, 0.0, 1.0},
      {30.0, 0.49999999999999994, 0.8660254037844387},
      {45.0, 0.7071067811865475, 0.7071067811865476},
      {90.0, 1.0, 6.123233995736766e-17},
      {-90.0, -1.0, 6.123233995736766e-17},
      {180.0, 1.2246467991473532e-16, -1.0},
      {360.0, -2.4492935982947064e-16, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SinDegrees(c.deg), c.sin) << c.deg;
    EXPECT_EQ(CosDegrees(c.deg), c.cos) << c.deg;
  }
  EXPECT_NE(CosDegrees(90.0), 0.0);
}

}  // namespace

// FRR on a clock the test scripts: the counting windows, the ring and the delta time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>

#include "bench/frr.h"
#include "platform/runtime/clock.h"

namespace {

// Hands out the scripted readings one per call. Running dry is a test fault: it then keeps moving
// forward so a busy wait still ends, and counts the overrun.
struct ScriptedClock {
  static inline std::deque<int32_t> readings;
  static inline int32_t last = 0;
  static inline int reads = 0;
  static inline int overruns = 0;
  static int32_t Read() {
    ++reads;
    if (readings.empty()) {
      ++overruns;
      return last += 1000;
    }
    last = readings.front();
    readings.pop_front();
    return last;
  }
};

class FrrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frr::ResetForTest();
    // What the start-up derives before the first frame.
    frr::msPerTick = frr::msPerSecond / frr::rate;
    frr::updateRing = plat::MakeArray<int32_t>(frr::kRingSize);
    ScriptedClock::readings.clear();
    ScriptedClock::reads = 0;
    ScriptedClock::overruns = 0;
    plat::SetClockSource(&ScriptedClock::Read);
  }
  void TearDown() override {
    EXPECT_EQ(ScriptedClock::overruns, 0) << "a member read the clock more often than scripted";
    EXPECT_TRUE(ScriptedClock::readings.empty()) << "a member read the clock less often than scripted";
    plat::SetClockSource(nullptr);
    frr::ResetForTest();
  }
  static void Script(std::initializer_list<int32_t> r) { ScriptedClock::readings.insert(ScriptedClock::readings.end(), r); }
};

// The counters' globals as the program starts with them, read while this file's globals are made:
// after the header's own (defined before this in every file that includes it), before any test runs.
struct FrrValues {
  double rate, msPerSecond, msPerTick, lastTick, delta, lastDelta;
  int32_t updatesThisFrame, ringIndex, frameCount, frameWindowStart, fps, updateCount, updateWindowStart, ups;
  const plat::IntArray* ring;
  static FrrValues Now() {
    return {frr::rate,       frr::msPerSecond,      frr::msPerTick,  frr::lastTick,     frr::delta,
            frr::lastDelta,  frr::updatesThisFrame, frr::ringIndex,  frr::frameCount,   frr::frameWindowStart,
            frr::fps,        frr::updateCount,      frr::updateWindowStart, frr::ups,   frr::updateRing.get()};
  }
  bool operator==(const FrrValues&) const = default;
};
const FrrValues kAtLoad = FrrValues::Now();

TEST(FrrLoad, ValuesAtLoad) {
  const FrrValues expected{20.0, 1000.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0, plat::IntArray::Empty()};
  EXPECT_TRUE(kAtLoad == expected);
  EXPECT_EQ(frr::deltaLimit, 300.0);
}

TEST_F(FrrTest, ResetForTestGivesTheValuesAtLoad) {
  // SetUp has moved some away from their load values; move the rest too.
  frr::lastTick = frr::delta = frr::lastDelta = 7.0;
  frr::updatesThisFrame = frr::ringIndex = frr::frameCount = frr::frameWindowStart = 3;
  frr::fps = frr::updateCount = frr::updateWindowStart = frr::ups = 4;
  frr::ResetForTest();
  EXPECT_TRUE(FrrValues::Now() == kAtLoad);
}

// FrameFPS and UpdateFPS count the same way, each over globals of its own.
struct Window {
  const char* name;
  int (*count)();
  int32_t* start;
  int32_t* counted;
  int32_t* published;
};
void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }
const Window kWindows[] = {
    {"Frames", &FRR::FrameFPS, &frr::frameWindowStart, &frr::frameCount, &frr::fps},
    {"Updates", &FRR::UpdateFPS, &frr::updateWindowStart, &frr::updateCount, &frr::ups},
};

class FrrWindow : public FrrTest, public ::testing::WithParamInterface<Window> {};

TEST_P(FrrWindow, ClosesStrictlyMoreThan1001MsAfterItBegan) {
  const Window& w = GetParam();
  Script({100, 100});  // the window begins, then the check
  EXPECT_EQ(w.count(), 0);
  EXPECT_EQ(*w.start, 100);
  Script({600});
  EXPECT_EQ(w.count(), 0);
  Script({1101});  // 100 + 1001 is not below 1101: still open
  EXPECT_EQ(w.count(), 0);
  EXPECT_EQ(*w.counted, 3);
  Script({1102, 1105});  // closes; the next window begins at a fresh reading
  EXPECT_EQ(w.count(), 4) << "the closing call counts in the window it closes";
  EXPECT_EQ(*w.counted, 0);
  EXPECT_EQ(*w.start, 1105);
  Script({1500});
  EXPECT_EQ(w.count(), 4);
  EXPECT_EQ(*w.counted, 1);
}

TEST_P(FrrWindow, BegunJustBelowTheSignBoundaryClosesAtOnce) {
  const Window& w = GetParam();
  const int32_t start = INT32_MAX - 499;  // 2^31 - 500: start + 1001 wraps to -2^31 + 501
  Script({start, start, start + 10});
  EXPECT_EQ(w.count(), 1);
  EXPECT_EQ(*w.start, start + 10);
  Script({start + 20, start + 30});
  EXPECT_EQ(w.count(), 1) << "every positive reading closes it";
  EXPECT_EQ(*w.start, start + 30);
}

TEST_P(FrrWindow, BegunBeforeTheBoundaryStaysOpenThroughTheNegativeReadings) {
  const Window& w = GetParam();
  const int32_t start = INT32_MAX - 1999;  // 2^31 - 2,000: the end is 2^31 - 999, no wrap
  Script({start, start});
  w.count();
  for (const int32_t r : {start + 1000, INT32_MIN, INT32_MIN + 1, -5, 0, 5, INT32_MAX - 1000, INT32_MAX - 998}) {
    Script({r});
    EXPECT_EQ(w.count(), 0) << "reading " << r;
  }
  Script({INT32_MAX - 997, 77});  // 2^31 - 998 exceeds 2^31 - 999
  EXPECT_EQ(w.count(), 10);
  EXPECT_EQ(*w.start, 77);
}

INSTANTIATE_TEST_SUITE_P(Both, FrrWindow, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<Window>& i) { return std::string(i.param.name); });

TEST_F(FrrTest, RingFilesEachFramesUpdatesAndWrapsAfterTen) {
  // Frame i runs i + 1 updates; the clock stands still, so no window closes.
  Script({5000});  // the first UpdateFPS also begins its window
  for (int frame = 0; frame < 11; ++frame) {
    for (int u = 0; u <= frame; ++u) {
      Script({5000});
      FRR::UpdateFPS();
    }
    EXPECT_EQ(FRR::UpdatesThisFrame(), frame + 1);
    Script(frame == 0 ? std::initializer_list<int32_t>{5000, 5000} : std::initializer_list<int32_t>{5000});
    FRR::FrameFPS();
    EXPECT_EQ(FRR::UpdatesThisFrame(), 0);
    EXPECT_EQ(frr::ringIndex, (frame + 1) % 10);
  }
  // The 11th frame's 11 updates overwrote the first frame's 1.
  const plat::IntArray& ring = *frr::updateRing;
  EXPECT_EQ(ring[0], 11);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(ring[i], i + 1);
  EXPECT_EQ(FRR::AverageUpdates(), (11 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10) / 10);
}

TEST_F(FrrTest, AverageCoversTheWholeRingTruncated) {
  struct Case {
    std::vector<int32_t> slots;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{7}, 0},                      // one frame filed: the other nine count as 0
      {{1, 2, 3, 4, 5, 4}, 1},       // 19 / 10
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 10},
      {{-19}, -1},                   // toward zero
      {{INT32_MAX, 1}, INT32_MIN / 10},  // the sum wraps in 32 bits
  };
  for (const Case& c : cases) {
    frr::updateRing = plat::MakeArray<int32_t>(10);
    for (size_t i = 0; i < c.slots.size(); ++i) (*frr::updateRing)[static_cast<int>(i)] = c.slots[i];
    EXPECT_EQ(FRR::AverageUpdates(), c.expected) << "first slot " << (c.slots.empty() ? 0 : c.slots[0]);
  }
}

TEST_F(FrrTest, ThreeUpdatesThenAFrameFileThree) {
  Script({10, 10, 10, 10});
  FRR::UpdateFPS();
  FRR::UpdateFPS();
  FRR::UpdateFPS();
  Script({10, 10});
  FRR::FrameFPS();
  EXPECT_EQ((*frr::updateRing)[0], 3);
  EXPECT_EQ(FRR::UpdatesThisFrame(), 0);
}

// The delta time at 20 ticks per second, measured from a step that read 1,000 ms (20.0 ticks).
TEST_F(FrrTest, DeltaStepsFrom1000Ms) {
  struct Case {
    int32_t reading;
    double delta;
    int whole;
  };
  const Case cases[] = {
      {1100, 2.0, 2},
      {1070, 1.4, 1},
      {1030, 0.6, 0},
      {16000, 300.0, 300},  // exactly the limit: accepted
      {16050, 1.0, 1},      // 301 ticks: replaced by the step before
      {1000 + 1, 0.02, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    frr::ResetForTest();
    frr::msPerTick = 50.0;
    Script({950, 1000});  // lastTick 19, then a step of 1.0 tick
    FRR::ResetDelta();
    FRR::UpdateDelta();
    ASSERT_EQ(frr::lastTick, 20.0);
    ASSERT_EQ(frr::lastDelta, 1.0);
    Script({c.reading});
    FRR::UpdateDelta();
    EXPECT_NEAR(frr::delta, c.delta, 1e-12);
    EXPECT_EQ(FRR::Delta(), c.whole);
    EXPECT_EQ(frr::lastDelta, frr::delta);
    EXPECT_EQ(frr::lastTick, c.reading / 50.0);
  }
}

TEST_F(FrrTest, ReadingsAreDividedBeforeTheDifference) {
  // 1,506 and 1,606 ms are 100 ms apart, yet a hair below 2.0 ticks.
  Script({1506, 1606});
  frr::lastDelta = 1.0;
  FRR::UpdateDelta();
  FRR::UpdateDelta();
  EXPECT_LT(frr::delta, 2.0);
  EXPECT_EQ(FRR::Delta(), 1);
  // 10,610 and 25,610 ms are 15 s apart, yet a hair above 300.0 ticks: replaced.
  Script({10610, 25610});
  FRR::UpdateDelta();
  const double before = frr::delta;
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, before);
}

TEST_F(FrrTest, ResetDeltaThenALongPauseGivesOneTick) {
  Script({1000});
  FRR::ResetDelta();
  EXPECT_EQ(FRR::Delta(), 0);
  EXPECT_EQ(frr::lastDelta, 1.0);
  Script({40000});
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, 1.0);
}

TEST_F(FrrTest, FirstDeltaWithoutResetOnALongRunningSystemIsZero) {
  Script({20000});  // 400 ticks from lastTick 0.0, over the limit; the step before is 0.0
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, 0.0);
  EXPECT_EQ(frr::lastTick, 400.0);
}

TEST_F(FrrTest, ClockGoingBackwardsRepeatsTheStepBefore) {
  Script({900, 1000});
  FRR::ResetDelta();
  FRR::UpdateDelta();  // a step of 2.0 ticks
  ASSERT_EQ(frr::delta, 2.0);
  Script({500});
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, 2.0);
  EXPECT_EQ(frr::lastTick, 10.0);
  Script({600});
  FRR::UpdateDelta();  // measured from the reading that went backwards
  EXPECT_EQ(frr::delta, 2.0);
  EXPECT_EQ(ScriptedClock::reads, 4);
}

TEST_F(FrrTest, ClockGoingBackwardsWithNoStepBeforeWaitsForTheClock) {
  frr::lastTick = 20.0;
  frr::lastDelta = 0.0;
  // Backwards to 10 ticks, then standing still twice, then on by one tick.
  Script({500, 500, 500, 550});
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, 1.0);
  EXPECT_EQ(frr::lastTick, 11.0);
  EXPECT_EQ(ScriptedClock::reads, 4) << "the busy wait reads the clock until it moves";
}

TEST_F(FrrTest, DeltaWaitsUntilTheClockMovesOn) {
  Script({1000});
  FRR::ResetDelta();
  Script({1000, 1000, 1000, 1001});
  FRR::UpdateDelta();
  EXPECT_NEAR(frr::delta, 0.02, 1e-12);
  EXPECT_EQ(ScriptedClock::reads, 5);
}

TEST_F(FrrTest, ClockWrappingToNegativeIsABackwardsStep) {
  Script({INT32_MAX - 100});
  FRR::ResetDelta();
  Script({INT32_MAX});
  FRR::UpdateDelta();
  EXPECT_NEAR(frr::delta, 2.0, 1e-6);
  Script({INT32_MIN + 50});
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, frr::lastDelta);
  EXPECT_NEAR(frr::delta, 2.0, 1e-6);
}

TEST_F(FrrTest, SetRateChangesTheTickButNotLastTick) {
  Script({1000});
  FRR::ResetDelta();  // lastTick 20.0, in 50 ms ticks
  EXPECT_EQ(FRR::SetRate(40.0), 0);
  EXPECT_EQ(FRR::Rate(), 40.0);
  EXPECT_EQ(frr::msPerTick, 25.0);
  EXPECT_EQ(frr::lastTick, 20.0);
  Script({1000});  // 40.0 new ticks against 20.0 old ones
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, 20.0);
}

TEST_F(FrrTest, SetRateIgnoresRatesThatAreNotPositiveAndFinite) {
  FRR::SetRate(40.0);
  for (const double bad : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FRR::SetRate(bad), 0);
    EXPECT_EQ(FRR::Rate(), 40.0);
    EXPECT_EQ(frr::msPerTick, 25.0);
  }
  // The delta time still works: it would wait for ever on a tick that never advances.
  Script({1000, 1050});
  FRR::ResetDelta();
  FRR::UpdateDelta();
  EXPECT_EQ(frr::delta, 2.0);
}

}  // namespace

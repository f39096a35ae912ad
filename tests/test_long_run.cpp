// A long run of the benchmark's own frame loop in this process: every 100 frames a driver or screen
// switch (D and F pressed as the user would), S flipped every 250 frames and V on for ten frames in
// every thousand. The allocator's count after frame 10,000 (4,000 in a sanitizer build) must lie within
// 4 KiB of the count after frame 1,000, when the loop is in the same state; LeakSanitizer checks the exit
// in the sanitizer build.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/benchmark.h"
#include "platform/graphics/graphics.h"
#include "platform/runtime/memory.h"
#include "tests/support/display_fixture.h"
#include "tests/support/keys.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZB_LONG_RUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZB_LONG_RUN_SANITIZED 1
#endif
#endif

namespace {

#ifdef ZB_LONG_RUN_SANITIZED
// The sanitizers slow the loop several times over (10,000 frames take about seven minutes there);
// 4,000 keeps the key schedule's phase.
constexpr int kDefaultFrames = 4000;
#else
constexpr int kDefaultFrames = 10000;
#endif
constexpr int kFirstReading = 1000;
constexpr int kAllowedGrowth = 4096;

// The key schedule repeats every 3,000 frames: D and F every 100 frames in a cycle of 600, S every
// 250, V twice every 1,000. Readings a whole number of cycles apart find the loop with the same
// switches and the same history behind them (which driver made each picture's frame last).
constexpr int kCycle = 3000;

// ZB_LONG_RUN_FRAMES=10000 runs the full length in a sanitizer build too.
int Frames() {
  const char* env = std::getenv("ZB_LONG_RUN_FRAMES");
  const int n = env ? std::atoi(env) : 0;
  return n > kFirstReading && (n - kFirstReading) % kCycle == 0 ? n : kDefaultFrames;
}


// Keys pressed before frame f. Every 100 frames one of D, D, F, F, D, D in turn: each cycle of 600
// frames switches the driver four times and the screen twice, ending where it began.
void PressKeysBefore(int f) {
  if (f % 100 == 0) {
    const int slot = (f / 100) % 6;
    testsupport::PressKey(slot == 3 || slot == 4 ? SDLK_f : SDLK_d);
  }
  if (f % 250 == 0) testsupport::PressKey(SDLK_s);
  if (f % 1000 == 500 || f % 1000 == 510) testsupport::PressKey(SDLK_v);
}

TEST(LongRun, AllocatorCountStaysFlat) {
  static_assert((kDefaultFrames - kFirstReading) % kCycle == 0 && kCycle % 600 == 0 && kCycle % 500 == 0 &&
                    kCycle % 1000 == 0,
                "both readings must find the loop in the same phase of the key schedule");
  const int kFrames = Frames();
  testsupport::RegisterEmbeddedAssets();
  ASSERT_TRUE(BenchmarkStartUp());
  int32_t atFirst = 0, atLast = 0;
  int switches = 0, lastDriver = DriverSwitch(), lastScreen = FullscreenSwitch();
  for (int f = 1; f <= kFrames; ++f) {
    PressKeysBefore(f);
    ASSERT_TRUE(BenchmarkFrame()) << "frame " << f;
    if (DriverSwitch() != lastDriver || FullscreenSwitch() != lastScreen) ++switches;
    lastDriver = DriverSwitch();
    lastScreen = FullscreenSwitch();
    ASSERT_TRUE(plat::CurrentGraphics()) << "no display after frame " << f;
    if (f == kFirstReading) atFirst = plat::AllocatorBytesInUse();
    if (f == kFrames) atLast = plat::AllocatorBytesInUse();
  }
  EXPECT_EQ(switches, kFrames / 100);
  EXPECT_EQ(DriverSwitch(), 0);
  EXPECT_EQ(FullscreenSwitch(), 0);
  EXPECT_EQ(VwaitSwitch(), 0);

  std::printf("allocator bytes in use after frame %d: %d; after frame %d: %d; difference %d\n", kFirstReading,
              atFirst, kFrames, atLast, atLast - atFirst);
  RecordProperty("bytes_at_frame_1000", atFirst);
  RecordProperty("bytes_at_last_frame", atLast);
  RecordProperty("frames", kFrames);
  EXPECT_LE(std::abs(atLast - atFirst), kAllowedGrowth);
  ResetBenchmarkForTest();
}

}  // namespace

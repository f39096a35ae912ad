// Allocations of the steady-state frame, per driver: the drawing calls allocate nothing, and a whole
// frame allocates no more than the objects and texts its own steps make. Counted on this thread only,
// so the llvmpipe workers' allocations do not show.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "bench/benchmark.h"
#include "bench/frr.h"
#include "bench/overlay.h"
#include "bench/particles.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/memory.h"
#include "tests/support/display_fixture.h"
#include "tests/support/keys.h"

namespace {

using plat::Ref;

// 500 particles live from the 500th frame on; both paths are drawn, so every texture exists and Mesa
// has compiled every shader variant (LLVM allocates through our operator new while it compiles one).
constexpr int kWarmFrames = 520;
constexpr int kFrames = 100;

// What one frame may allocate, each at most once. A text short enough for std::u16string's own buffer
// allocates nothing, so the bound of a frame follows from the lengths of its texts (FrameBound).
struct FrameItem {
  const char* what;
  int allocations;
};
constexpr FrameItem kFrameItems[] = {
    {"the new particle and its list link", 2},
    {"six number texts", 6},
    {"six joined lines", 6},
    {"six queued lines: the boxed text, its copy of the line and its link", 18},
    {"the memory line: two number texts and two joins", 4},
    {"the enumerators of the update, draw and overlay walks", 3},
    {"the drawing-state snapshot and its link", 2},
};
// Made in every frame whatever the texts' lengths: the particle and its link, three enumerators, six
// boxed lines and their links, the snapshot and its link.
constexpr int kFrameObjects = 2 + 3 + 12 + 2;

int MostAFrameAllocates() {
  int n = 0;
  for (const FrameItem& i : kFrameItems) n += i.allocations;
  return n;
}

int TextAllocations(size_t length) { return length > plat::Text().capacity() ? 1 : 0; }

// The most the frame just run may allocate: its objects, and each of its texts that does not fit in
// the string itself.
int FrameBound() {
  const plat::Text labels[6] = {u"FPS:  ", u"PART: ", u"[S]ingle Surface: ", u"[F]ullscreen: ", u"[D]irectX: ",
                                u"[V]wait: "};
  const int32_t values[6] = {frr::fps, particleCount, singleSurface, FullscreenSwitch(), DriverSwitch(), VwaitSwitch()};
  int n = kFrameObjects;
  for (int i = 0; i < 6; ++i) {
    const size_t number = plat::IntToText(values[i]).size();
    n += TextAllocations(number);
    // The joined line, and the queue's copy of it.
    n += 2 * TextAllocations(labels[i].size() + number);
  }
  // The count the overlay read is at most the peak, so its text is no longer than the peak's.
  const size_t peak = plat::IntToText(peakMemory).size();
  n += 2 * TextAllocations(peak) + TextAllocations(peak + 4) + TextAllocations(2 * peak + 4);
  return n;
}

const plat::Text kTest = u"test";

using testsupport::PressKey;

class AllocFrame : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    testsupport::RegisterEmbeddedAssets();
    if (!testsupport::DriverByName(GetParam())) GTEST_SKIP() << "driver " << GetParam() << " is not available";
    ResetBenchmarkForTest();
    ASSERT_TRUE(BenchmarkStartUp());
    font_ = plat::GetDrawFont();
    ASSERT_TRUE(font_) << "the TrueType font did not load";
    if (GetParam() == "sw") {
      // The D key, taken by the frame itself; the re-opened display starts with the built-in font.
      PressKey(SDLK_d);
      ASSERT_TRUE(BenchmarkFrame());
      ASSERT_EQ(DriverSwitch(), 1);
      plat::SetDrawFont(font_);
    }
    driver_ = plat::CurrentGraphicsDriver().get();
    for (int i = 0; i < kWarmFrames; ++i) {
      singleSurface = i & 1;
      ASSERT_TRUE(BenchmarkFrame());
    }
    ASSERT_EQ(particleCount, 500);
  }
  void TearDown() override { ResetBenchmarkForTest(); }

  Ref<plat::TImageFont> font_;
  plat::TDriver2D* driver_ = nullptr;
};

struct Particle {
  float x, y;
  int r, g, b;
  float a;
};

std::vector<Particle> LiveParticles() {
  std::vector<Particle> out;
  Ref<plat::TListEnum> e = particles->Enumerate();
  while (e->HasMore()) {
    Ref<TPart> p = plat::CastToClass<TPart>(e->NextValue());
    out.push_back({p->x, p->y, p->red, p->green, p->blue, p->alpha});
  }
  return out;
}

TEST_P(AllocFrame, DrawingCallsAllocateNothing) {
  TZel& atlas = *fontView->atlas;
  const int glyphT = (*fontView->frames)['t' - 32];
  const Ref<plat::TImage>& glyphImage = font_->glyphs['t'].image;
  ASSERT_TRUE(glyphImage);
  int inkedGlyphs = 0;
  for (char16_t c : kTest) inkedGlyphs += font_->glyphs[c].image ? 1 : 0;

  struct Call {
    const char* name;
    int quadsPerParticle;
    std::function<void(const Particle&)> draw;
  };
  // The frames are fetched per draw, as the drawing paths do: one made anew would show at once.
  const Call calls[] = {
      {"TZelImage::DrawText", 4, [&](const Particle& p) { fontView->DrawText(kTest, p.x, p.y, 0.0f, 1); }},
      {"TZel::DrawFrame", 1, [&](const Particle& p) { atlas.DrawFrame(p.x, p.y + 20.0f, glyphT, 0.0f, 0.0f); }},
      {"DrawTextAt", inkedGlyphs, [&](const Particle& p) { plat::DrawTextAt(kTest, p.x, p.y + 40.0f); }},
      {"the atlas picture's frame Draw", 1,
       [&](const Particle& p) { atlas.image->DriverFrame(0)->Draw(0.0f, 0.0f, 8.0f, 18.0f, p.x, p.y + 60.0f); }},
      {"a glyph image's frame Draw", 1,
       [&](const Particle& p) {
         glyphImage->DriverFrame(0)->Draw(0.0f, 0.0f, static_cast<float>(glyphImage->width),
                                          static_cast<float>(glyphImage->height), p.x, p.y + 80.0f);
       }},
  };
  constexpr int kCalls = sizeof(calls) / sizeof(calls[0]);
  const std::vector<Particle> parts = LiveParticles();
  ASSERT_EQ(parts.size(), 500u);

  int64_t allocations[kCalls] = {};
  int64_t quads[kCalls] = {};
  // The first round meets any state the frames did not; only the rounds after it count.
  for (int f = -1; f < kFrames; ++f) {
    plat::ClearScreen();
    for (int k = 0; k < kCalls; ++k) {
      const int64_t q0 = driver_->stats.quads;
      const int64_t a0 = plat::AllocationCount();
      for (const Particle& p : parts) {
        plat::SetDrawColor(p.r, p.g, p.b);
        plat::SetDrawAlpha(p.a);
        calls[k].draw(p);
      }
      const int64_t a1 = plat::AllocationCount();
      if (f >= 0) {
        allocations[k] += a1 - a0;
        quads[k] += driver_->stats.quads - q0;
      }
    }
    plat::FlipBuffers(0);
  }
  for (int k = 0; k < kCalls; ++k) {
    EXPECT_EQ(allocations[k], 0) << calls[k].name << " over " << kFrames << " frames of 500 draws";
    // Drawn for real on this driver, not skipped.
    EXPECT_EQ(quads[k], int64_t{kFrames} * 500 * calls[k].quadsPerParticle) << calls[k].name;
  }
}

TEST_P(AllocFrame, WholeFrameAllocatesOnlyWhatItsStepsMake) {
  for (const int path : {1, 0}) {
    SCOPED_TRACE(path == 1 ? "atlas path" : "image-font path");
    singleSurface = path;
    ASSERT_TRUE(BenchmarkFrame());
    // Frames with texts of the same lengths must allocate alike: bound -> the counts seen under it.
    std::map<int, std::set<int64_t>> byBound;
    for (int f = 0; f < kFrames; ++f) {
      const int64_t before = plat::AllocationCount();
      ASSERT_TRUE(BenchmarkFrame());
      const int64_t n = plat::AllocationCount() - before;
      const int bound = FrameBound();
      // The first frame that breaks a bound says enough.
      ASSERT_LE(n, bound) << "frame " << f << " allocated more than its own steps make";
      ASSERT_GE(n, kFrameObjects) << "frame " << f << ": the counter missed the frame's own objects";
      byBound[bound].insert(n);
    }
    ASSERT_EQ(particleCount, 500);
    for (const auto& [bound, counts] : byBound) {
      EXPECT_LE(bound, MostAFrameAllocates());
      EXPECT_EQ(counts.size(), 1u) << "frames with the same texts allocated differently, bound " << bound << ": from "
                                   << *counts.begin() << " to " << *counts.rbegin();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AllocFrame, testsupport::AllDrivers(), testsupport::DriverParamName);

}  // namespace

// The main block in-process: start-up, then frames driven by SDL key events pushed between them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "assets/assets.h"
#include "bench/benchmark.h"
#include "bench/frr.h"
#include "bench/overlay.h"
#include "bench/particles.h"
#include "platform/d3d7/d3d7.h"
#include "platform/gl/gl.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/mathx.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/random.h"
#include "platform/runtime/stream.h"
#include "platform/system/sdl_window.h"
#include "tests/support/display_fixture.h"
#include "tests/support/keys.h"

namespace {

using plat::Ref;
using plat::Text;
using testsupport::Pixels;
using testsupport::RGBA;

// The present hook: what a test wants to look at inside each frame.
std::function<void()> gInFrame;
int gFrames = 0;
void OnPresent() {
  ++gFrames;
  if (gInFrame) gInFrame();
}

// Presses and releases the key `times` times; a repeat is the key-down SDL sends for a held key.
void Press(SDL_Keycode key, int times = 1, int repeat = 0) {
  for (int i = 0; i < times; ++i) {
    if (repeat) {
      testsupport::PushKeyEvent(SDL_KEYDOWN, key, repeat);
    } else {
      testsupport::PressKey(key);
    }
  }
}

int64_t Flips() { return plat::GetGLDriver2D()->stats.flips + plat::GetD3D7Driver2D()->stats.flips; }

bool Lit(RGBA c) { return c.r > 0 || c.g > 0 || c.b > 0; }

// The six overlay lines the frame should have drawn, from this frame's values.
std::vector<Text> ExpectedLines() {
  return {plat::JoinText(u"FPS:  ", plat::IntToText(frr::fps)),
          plat::JoinText(u"PART: ", plat::IntToText(particleCount)),
          plat::JoinText(u"[S]ingle Surface: ", plat::IntToText(singleSurface)),
          plat::JoinText(u"[F]ullscreen: ", plat::IntToText(FullscreenSwitch())),
          plat::JoinText(u"[D]irectX: ", plat::IntToText(DriverSwitch())),
          plat::JoinText(u"[V]wait: ", plat::IntToText(VwaitSwitch()))};
}

// Inside a frame, before the present: the rows of the six lines under the memory line must be
// exactly those texts drawn in white with the current font. Redraws the back buffer to compare.
// A display re-opened in this frame was opened after the clear, so only the text's opaque pixels
// are known there; the rest of its back buffer is whatever the new display started with.
void ExpectOverlayLines(bool reopened = false) {
  const int h = plat::MeasureTextHeight(u"O");
  const Pixels frame = testsupport::ReadBack();
  const std::vector<Text> lines = ExpectedLines();
  plat::ClearScreen();
  plat::SetDrawColor(255, 255, 255);
  plat::SetDrawAlpha(1.0f);
  for (size_t k = 0; k < lines.size(); ++k) plat::DrawTextAt(lines[k], 20.0f, static_cast<float>(20 + (k + 1) * h));
  const Pixels ref = testsupport::ReadBack();
  int differing = 0;
  for (int y = 20 + h; y < 20 + 7 * h; ++y)
    for (int x = 0; x < 400; ++x) {
      const RGBA a = frame.At(x, y), b = ref.At(x, y);
      // Where the text is opaque white nothing behind it shows.
      if (reopened && !(b.r == 255 && b.g == 255 && b.b == 255)) continue;
      if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
    }
  EXPECT_EQ(differing, 0) << "overlay lines differ, e.g. " << std::string(lines[1].begin(), lines[1].end());
  EXPECT_GT(ref.Count(0, 20 + h, 400, 6 * h, Lit), 100);
}

class BenchmarkLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::RegisterEmbeddedAssets();
    ResetBenchmarkForTest();
    gInFrame = nullptr;
    gFrames = 0;
    SetBenchmarkPresentHook(&OnPresent);
  }
  void TearDown() override {
    SetBenchmarkPresentHook(nullptr);
    gInFrame = nullptr;
    plat::SetD3D7DriverAvailable(true);
    ResetBenchmarkForTest();
  }
  static void StartUp() { ASSERT_TRUE(BenchmarkStartUp()); }
  static void Frame() { ASSERT_TRUE(BenchmarkFrame()); }
};

TEST_F(BenchmarkLoop, StartUpLeavesEverythingReadyForTheFirstFrame) {
  StartUp();
  // The three files, registered with their lengths from the data.
  const std::pair<const char16_t*, assets::Blob> files[] = {
      {u"incbin::zelone.png", assets::ZelonePng()},
      {u"incbin::zelone.zel", assets::ZeloneZel()},
      {u"incbin::consolab.ttf", assets::ConsolabTtf()},
  };
  for (const auto& [url, blob] : files) {
    Ref<plat::TStream> s = plat::StreamOpenRead(url);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Size(), blob.size);
  }
  Ref<plat::TGraphics> g = plat::CurrentGraphics();
  ASSERT_TRUE(g);
  EXPECT_EQ(plat::CurrentGraphicsDriver(), plat::GetGLDriver2D());
  EXPECT_EQ(g->width, 800);
  EXPECT_EQ(g->height, 600);
  EXPECT_EQ(g->depth, 0);
  EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha);
  ASSERT_TRUE(plat::GetDrawFont()) << "the TrueType font is current";
  EXPECT_NE(plat::GetDrawFont(), plat::BuiltinImageFont());
  ASSERT_TRUE(fontView);
  EXPECT_EQ(fontView->centred, 0);
  EXPECT_EQ(fontView->frames->Length(), 95);
  ASSERT_TRUE(particles);
  EXPECT_TRUE(particles->IsEmpty());
  ASSERT_TRUE(overlayLines);
  ASSERT_TRUE(stateStack);
  EXPECT_NE(overlayLines, stateStack);
  EXPECT_EQ(frr::msPerTick, 50.0);
  ASSERT_EQ(frr::updateRing->Length(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ((*frr::updateRing)[i], 0);
  EXPECT_EQ(singleSurface, 0);
  EXPECT_EQ(DriverSwitch(), 0);
  EXPECT_EQ(FullscreenSwitch(), 0);
  EXPECT_EQ(VwaitSwitch(), 0);

  // Run once: neither half nor the whole runs again.
  const int64_t flips = Flips();
  EXPECT_FALSE(BenchmarkStartUp());
  EXPECT_EQ(RunBenchmark(), 0);
  EXPECT_EQ(Flips(), flips);
  EXPECT_EQ(gFrames, 0);
}

TEST_F(BenchmarkLoop, OneParticleAFrameFromTheCentreUpTo500) {
  StartUp();
  int frame = 0;
  gInFrame = [&] {
    ASSERT_EQ(particleCount, std::min(frame, 500)) << "frame " << frame;
    ASSERT_EQ(particles->Count(), particleCount);
    // The newest one was made this frame and has had one update.
    Ref<TPart> p = plat::CastToClass<TPart>(particles->TakeLast());
    ASSERT_TRUE(p);
    p->link = particles->Append(p);  // back where it was, as the last
    ASSERT_NEAR(p->x - p->vx, 400.0f, 1e-4f);
    ASSERT_NEAR(p->y - p->vy, 300.0f, 1e-4f);
    ASSERT_EQ(p->life, 499);
    if (frame == 1 || frame == 2 || frame == 77) ExpectOverlayLines();
  };
  for (frame = 1; frame <= 520; ++frame) Frame();
  EXPECT_EQ(gFrames, 520);
  // The oldest has had 500 updates: 500 pixels out along its direction.
  Ref<TPart> oldest = plat::CastToClass<TPart>(particles->TakeFirst());
  ASSERT_TRUE(oldest);
  EXPECT_NEAR(oldest->x, 400.0f + 500.0f * oldest->vx, 0.05f);
  EXPECT_NEAR(oldest->y, 300.0f + 500.0f * oldest->vy, 0.05f);
}

// Keys pressed before a frame, and what the frame does with them.
struct Step {
  const char* keys;  // one letter per press; 'r' is a held-down repeat of S
  int singleSurface, fullscreen, driver, vwait;
  bool reopened;
};

TEST_F(BenchmarkLoop, EachSwitchFlipsOncePerFrameAndFAndDReopenAtOnce) {
  StartUp();
  const Step steps[] = {
      {"ssrvvv", 1, 0, 0, 1, false},  // twice, a repeat and three times: each flips once
      {"", 1, 0, 0, 1, false},
      {"ff", 1, 1, 0, 1, true},       // full screen, OpenGL
      {"d", 1, 1, 1, 1, true},        // D while full screen: full screen on the other driver
      {"f", 1, 0, 1, 1, true},        // F while on Direct3D 7: a window through it
      {"sv", 0, 0, 1, 0, false},
      {"fd", 0, 1, 0, 0, true},       // both in one frame: F first, then D in the new mode
      {"vdsf", 1, 0, 1, 1, true},     // polled S, F, D, V whatever the order pressed
      {"dfffs", 0, 1, 0, 1, true},
  };
  bool reopenedEver = false;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.keys);
    for (const char* k = st.keys; *k; ++k) {
      if (*k == 'r') Press(SDLK_s, 1, 1);
      else Press(static_cast<SDL_Keycode>(*k));
    }
    const int generation = plat::DisplayGeneration();
    const int64_t flips = Flips();
    bool checked = false;
    gInFrame = [&] {
      checked = true;
      EXPECT_EQ(singleSurface, st.singleSurface);
      EXPECT_EQ(FullscreenSwitch(), st.fullscreen);
      EXPECT_EQ(DriverSwitch(), st.driver);
      EXPECT_EQ(VwaitSwitch(), st.vwait);
      EXPECT_EQ(plat::DisplayGeneration() != generation, st.reopened);
      Ref<plat::TGraphics> g = plat::CurrentGraphics();
      ASSERT_TRUE(g);
      EXPECT_EQ(g->width, 800);
      EXPECT_EQ(g->height, 600);
      EXPECT_EQ(g->depth, st.fullscreen ? 32 : 0);
      EXPECT_EQ(plat::CurrentGraphicsDriver(), st.driver ? plat::GetD3D7Driver2D() : plat::GetGLDriver2D());
      EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha);
      reopenedEver = reopenedEver || st.reopened;
      // The TrueType font is selected once; every display opened later has the built-in font.
      EXPECT_EQ(static_cast<bool>(plat::GetDrawFont()), !reopenedEver);
      // This frame's particles and overlay are on the display open now.
      const Pixels px = testsupport::ReadBack();
      EXPECT_GT(px.Count(340, 240, 120, 120, Lit), 20) << "particles around the centre";
      EXPECT_GT(px.Count(20, 20, 280, 120, [](RGBA c) { return c.r == 255 && c.g == 255 && c.b == 255; }), 50)
          << "white overlay text at the top left";
      ExpectOverlayLines(st.reopened);
    };
    Frame();
    EXPECT_TRUE(checked);
    EXPECT_EQ(Flips(), flips + 1);
  }
}

// F or D held down: the window it opens starts with no key down in SDL's eyes, and the server's
// next auto-repeat reaches it as a fresh key-down. That is still the same press.
TEST_F(BenchmarkLoop, FOrDHeldAcrossTheReopenItCausedFlipsOnce) {
  StartUp();
  struct Case {
    SDL_Keycode key;
    int (*value)();
  };
  const Case cases[] = {{SDLK_f, &FullscreenSwitch}, {SDLK_d, &DriverSwitch}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.key));
    const int before = c.value();
    auto push = [&](SDL_EventType type) { testsupport::PushKeyEvent(type, c.key); };
    push(SDL_KEYDOWN);
    int generation = plat::DisplayGeneration();
    Frame();
    EXPECT_EQ(c.value(), 1 - before);
    EXPECT_NE(plat::DisplayGeneration(), generation) << "re-opened";
    // Auto-repeats into the new window, frame after frame.
    for (int i = 0; i < 3; ++i) {
      push(SDL_KEYDOWN);
      generation = plat::DisplayGeneration();
      Frame();
      EXPECT_EQ(c.value(), 1 - before) << "repeat " << i;
      EXPECT_EQ(plat::DisplayGeneration(), generation) << "repeat " << i;
    }
    // Released, then pressed anew: a second flip.
    push(SDL_KEYUP);
    Frame();
    push(SDL_KEYDOWN);
    push(SDL_KEYUP);
    Frame();
    EXPECT_EQ(c.value(), before);
  }
}

TEST_F(BenchmarkLoop, DirectXKeyWithoutDirect3DGoesOnOnOpenGL) {
  plat::SetD3D7DriverAvailable(false);
  StartUp();
  Frame();
  Press(SDLK_d);
  const int generation = plat::DisplayGeneration();
  gInFrame = [&] {
    EXPECT_EQ(DriverSwitch(), 1) << "the switch shows 1 all the same";
    EXPECT_EQ(plat::CurrentGraphicsDriver(), plat::GetGLDriver2D());
    EXPECT_NE(plat::DisplayGeneration(), generation);
    ASSERT_TRUE(plat::CurrentGraphics());
    EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha);
    ExpectOverlayLines(true);
  };
  Frame();
  gInFrame = [] { ExpectOverlayLines(); };
  Frame();
}

TEST_F(BenchmarkLoop, CloseRequestEndsNothing) {
  StartUp();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  EXPECT_TRUE(BenchmarkFrame());
  EXPECT_TRUE(BenchmarkFrame());
  EXPECT_EQ(gFrames, 2);
}

TEST_F(BenchmarkLoop, EscapeBetweenFramesEndsBeforeTheNextFrame) {
  StartUp();
  Frame();
  Press(SDLK_ESCAPE);
  const int64_t flips = Flips();
  EXPECT_FALSE(BenchmarkFrame());
  EXPECT_EQ(gFrames, 1);
  EXPECT_EQ(Flips(), flips);
  EXPECT_EQ(particleCount, 1) << "no spawn either";
}

// RunBenchmark itself, start-up included.
TEST_F(BenchmarkLoop, RunBenchmarkWithEscapePressedBeforeTheLoopDrawsNoFrame) {
  plat::EnsureSdlVideo();
  Press(SDLK_ESCAPE);  // as if pressed while loading
  const int64_t flips = Flips();
  EXPECT_EQ(RunBenchmark(), 0);
  EXPECT_EQ(gFrames, 0);
  EXPECT_EQ(Flips(), flips);
  EXPECT_EQ(particleCount, 0);
  EXPECT_TRUE(plat::CurrentGraphics()) << "start-up ran and the display stays open";
}

TEST_F(BenchmarkLoop, RunBenchmarkWithEscapeDuringAFrameFinishesAndPresentsIt) {
  const int64_t flips = Flips();
  gInFrame = [] {
    if (gFrames == 5) Press(SDLK_ESCAPE);
  };
  EXPECT_EQ(RunBenchmark(), 0);
  EXPECT_EQ(gFrames, 5);
  EXPECT_EQ(Flips(), flips + 5) << "the frame in which Escape came was presented";
  EXPECT_EQ(particleCount, 5);
}

struct Spawn {
  float vx, vy;
  int red, green, blue;
  bool operator==(const Spawn&) const = default;
};

std::vector<Spawn> RecordSpawns(int frames) {
  std::vector<Spawn> out;
  gInFrame = [&] {
    Ref<TPart> p = plat::CastToClass<TPart>(particles->TakeLast());
    out.push_back({p->vx, p->vy, p->red, p->green, p->blue});
    p->link = particles->Append(p);
  };
  EXPECT_TRUE(BenchmarkStartUp());
  for (int i = 0; i < frames; ++i) EXPECT_TRUE(BenchmarkFrame());
  gInFrame = nullptr;
  return out;
}

TEST_F(BenchmarkLoop, SameDirectionsAndColoursAtEveryStart) {
  const std::vector<Spawn> first = RecordSpawns(30);
  ResetBenchmarkForTest();
  const std::vector<Spawn> second = RecordSpawns(30);
  EXPECT_EQ(first, second);

  // In each frame the angle comes first, then red, green and blue; start-up draws nothing.
  plat::ResetRandom();
  std::vector<Spawn> expected;
  for (int i = 0; i < 30; ++i) {
    const double angle = static_cast<float>(plat::RandomReal(0.0, 360.0));
    Spawn s{static_cast<float>(plat::CosDegrees(angle)), static_cast<float>(plat::SinDegrees(angle)), 0, 0, 0};
    s.red = plat::RandomInt(255, 1);
    s.green = plat::RandomInt(255, 1);
    s.blue = plat::RandomInt(255, 1);
    expected.push_back(s);
  }
  EXPECT_EQ(first, expected);
}

// Memory once 500 particles live: it moves with the switches (displays, fonts) but does not grow
// frame by frame. The switches come round every 8 * 97 frames, so frames 776 apart are alike.
TEST_F(BenchmarkLoop, MemoryStaysBoundedOver2000Frames) {
  StartUp();
  std::vector<int32_t> bytes;
  gInFrame = [&] { bytes.push_back(plat::AllocatorBytesInUse()); };
  const SDL_Keycode cycle[] = {SDLK_s, SDLK_f, SDLK_d, SDLK_v};
  for (int frame = 1; frame <= 2000; ++frame) {
    if (frame % 97 == 0) Press(cycle[(frame / 97) % 4]);
    Frame();
  }
  ASSERT_EQ(bytes.size(), 2000u);
  for (int f = 600; f + 776 < 2000; f += 50) {
    EXPECT_NEAR(bytes[f + 776], bytes[f], 16 * 1024) << "frames " << f + 1 << " and " << f + 777;
  }
  const auto [lo, hi] = std::minmax_element(bytes.begin() + 600, bytes.end());
  EXPECT_LT(*hi - *lo, 8 * 1024 * 1024) << "from " << *lo << " to " << *hi;
  // Between two keys (frames 1165 to 1261) the count holds still but for the odd one-off allocation
  // below the platform (the shader compiler warming up to a new state).
  const auto [slo, shi] = std::minmax_element(bytes.begin() + 1165, bytes.begin() + 1260);
  EXPECT_LT(*shi - *slo, 16 * 1024);
}

}  // namespace

// TPart: creation, the update rules, removal during the walk, and the two drawing paths on real displays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "bench/benchmark.h"
#include "bench/particles.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/core.h"
#include "platform/runtime/mathx.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/random.h"
#include "tests/support/display_fixture.h"

namespace {

using plat::Ref;

// The particles in list order.
std::vector<TPart*> InList() {
  // The result holds raw pointers, so they stay valid only while the list or the caller's own
  // references keep the particles alive.
  std::vector<TPart*> out;
  Ref<plat::TListEnum> e = particles->Enumerate();
  while (e->HasMore()) out.push_back(plat::CastToClass<TPart>(e->NextValue()).get());
  return out;
}

// The count is kept apart from the list, so both must be reset together. Swapping the list alone
// would leave particleCount describing particles that are no longer in it. This also clears
// fontView, so a fixture that needs one must set it afterwards.
void ResetParticles() {
  particles = plat::MakeInstance<plat::TList>();
  particleCount = 0;
  singleSurface = 0;
  fontView = nullptr;
}

class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Restarting the generator gives each test the same colours whatever ran before it.
    plat::ResetRandom();
    ResetParticles();
  }
  void TearDown() override {
    particles = nullptr;
    particleCount = 0;
  }
};

// Records 150 values, rewinds the generator and creates 50 particles. Particle i must take values
// 3i, 3i + 1 and 3i + 2, so particle 2 takes 6, 7 and 8. One extra draw in the constructor, or a
// swapped channel, would shift the match.
TEST_F(Particles, ConstructorDrawsRedGreenBlueInThatOrder) {
  plat::ResetRandom();
  std::vector<int> expected;
  for (int i = 0; i < 3 * 50; ++i) expected.push_back(plat::RandomInt(255, 1));
  plat::ResetRandom();
  for (int i = 0; i < 50; ++i) {
    Ref<TPart> p = TPart::Create(10, 0, 0, 0, 1, 0);
    EXPECT_EQ(p->red, expected[3 * i]);
    EXPECT_EQ(p->green, expected[3 * i + 1]);
    EXPECT_EQ(p->blue, expected[3 * i + 2]);
  }
}

TEST_F(Particles, NewParticlesHaveColoursInRangeAndTheirAngleAsRotation) {
  // Both start outside 1 to 255, so the first colour seen replaces them.
  int lowest = 256, highest = -1;
  for (int i = 0; i < 3000; ++i) {
    // A quarter is exact in a float, so the rotation can be compared with plain equality. The
    // angles run from 0.25 to 359.25.
    const float angle = static_cast<float>(i % 360) + 0.25f;
    Ref<TPart> p = TPart::Create(500, 400, 300, angle, 1, 0);
    for (const int c : {p->red, p->green, p->blue}) {
      ASSERT_GE(c, 1);
      ASSERT_LE(c, 255);
      lowest = std::min(lowest, c);
      highest = std::max(highest, c);
    }
    EXPECT_EQ(p->alpha, 1.0f);
    EXPECT_EQ(p->rotation, angle);
    EXPECT_EQ(p->life, 500);
  }
  // Both ends are reached, so neither is excluded.
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 255);
}

TEST_F(Particles, VelocityFromTheAngleInDoublePrecision) {
  Ref<TPart> right = TPart::Create(500, 400, 300, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(right->vx, 1.0f);
  EXPECT_EQ(right->vy, 0.0f);
  right->Update();
  EXPECT_EQ(right->x, 401.0f);
  EXPECT_EQ(right->y, 300.0f);

  Ref<TPart> down = TPart::Create(500, 400, 300, 90.0f, 1.0f, 0.0f);
  EXPECT_EQ(down->vy, 1.0f);
  // The cosine of 90 degrees in double precision is about 6e-17, because pi / 2 is itself rounded.
  // A result of exactly zero would mean special handling of right angles, and one near 4e-8 would
  // mean the sine and cosine were computed in float.
  EXPECT_NE(down->vx, 0.0f);
  EXPECT_LT(std::fabs(down->vx), 1e-16f);
  down->Update();
  EXPECT_EQ(down->y, 301.0f);

  // One rounding of the double product, not a float sine times a float speed.
  for (const float angle : {33.3f, 123.456f, 271.0f}) {
    Ref<TPart> p = TPart::Create(500, 0, 0, angle, 3.7f, 0.0f);
    EXPECT_EQ(p->vx, static_cast<float>(plat::CosDegrees(angle) * static_cast<double>(3.7f)));
    EXPECT_EQ(p->vy, static_cast<float>(plat::SinDegrees(angle) * static_cast<double>(3.7f)));
  }
}

TEST_F(Particles, RotationIsClampedToItsEndsNotWrapped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float rotation, spin, expected;
  };
  const Case cases[] = {
      {359.0f, 2.0f, 0.0f},  {1.0f, -2.0f, 360.0f}, {360.0f, 0.0f, 360.0f}, {0.0f, 0.0f, 0.0f},
      {nan, 0.0f, 360.0f},   {10.0f, nan, 360.0f},  {-0.0f, 0.0f, -0.0f},   {180.0f, 1.5f, 181.5f},
      {359.0f, 1.0f, 360.0f}, {0.0f, -inf, 360.0f}, {0.0f, inf, 0.0f},
  };
  for (const Case& c : cases) {
    Ref<TPart> p = TPart::Create(500, 0, 0, 0, 1, 0);
    // Set after Create, so the angle passed there plays no part in the result.
    p->rotation = c.rotation;
    p->spin = c.spin;
    p->Update();
    EXPECT_EQ(p->rotation, c.expected) << "from " << c.rotation << " with spin " << c.spin;
  }
}

// In the frame loop's order, Create, then per frame UpdateAll and DrawAll: how often a particle of
// life L is updated and drawn.
TEST_F(Particles, LifeCountsUpdatesAndDraws) {
  for (const int life : {0, 1, 2, 500}) {
    ResetParticles();
    // This reference keeps the particle readable after the list has dropped it. The checks below
    // the loop depend on that.
    Ref<TPart> p = TPart::Create(life, 0, 0, 0, 1, 0);
    int updates = 0, drawnIn = 0;
    // For life 2, the updates take it to 1, 0 and -1, and the third unlinks it. That makes three
    // updates and two draws. Life 0 is gone after its first update and is never drawn.
    while (p->link->Linked()) {
      TPart::UpdateAll();
      ++updates;
      if (p->link->Linked()) ++drawnIn;  // DrawAll would draw it now
    }
    EXPECT_EQ(updates, life + 1) << "life " << life;
    EXPECT_EQ(drawnIn, life) << "life " << life;
    EXPECT_EQ(p->life, -1);
    EXPECT_EQ(p->x, static_cast<float>(life + 1)) << "the last update still moves it";
    EXPECT_EQ(particleCount, 0);
    // The loop condition above still asks the link after removal, so Remove must not null it. It
    // clears the link's value instead.
    EXPECT_TRUE(p->link) << "Remove leaves the detached link in place";
    EXPECT_FALSE(p->link->Value());
  }
}

// A particle with life 0 unlinks itself while UpdateAll is standing on it, so the walk must still
// find the next one. The cases cover a removal in the middle, two in a row, one at the end and a
// list that empties.
TEST_F(Particles, RemovalDuringTheWalk) {
  struct Case {
    const char* name;
    int lives[3];
    std::vector<int> left;  // indices still in the list, in order
  };
  const Case cases[] = {
      {"second", {5, 0, 5}, {0, 2}},
      {"firstTwo", {0, 0, 5}, {2}},
      {"last", {5, 5, 0}, {0, 1}},
      {"all", {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetParticles();
    std::vector<Ref<TPart>> ps;
    for (int i = 0; i < 3; ++i) ps.push_back(TPart::Create(c.lives[i], 0, 0, 0, 1, 0));
    TPart::UpdateAll();
    // Speed 1 at angle 0 adds 1 to x per update, so 0 would show a skipped particle and 2 one
    // visited twice.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ps[i]->x, 1.0f) << "particle " << i << " updated exactly once";
    std::vector<TPart*> expected;
    for (const int i : c.left) expected.push_back(ps[i].get());
    EXPECT_EQ(InList(), expected);
    EXPECT_EQ(particleCount, static_cast<int>(expected.size()));
  }
}

TEST_F(Particles, RemovedParticleIsFreedOnceTheWalkLetsGo) {
  // Read after SetUp, so the empty list is already counted in the baseline.
  const int32_t before = plat::AllocatorBytesInUse();
  TPart::Create(0, 0, 0, 0, 1, 0);  // only the list holds it, and it holds its link
  TPart::UpdateAll();
  EXPECT_TRUE(particles->IsEmpty());
  EXPECT_EQ(particleCount, 0);
  EXPECT_EQ(plat::AllocatorBytesInUse(), before) << "particle, link and enumerator all gone";
}

// The second call must see that the link is detached. Otherwise the count would drop to 0 while b
// is still listed.
TEST_F(Particles, RemoveTwiceChangesNothingMore) {
  Ref<TPart> a = TPart::Create(5, 0, 0, 0, 1, 0);
  Ref<TPart> b = TPart::Create(5, 0, 0, 0, 1, 0);
  a->Remove();
  a->Remove();
  EXPECT_EQ(particleCount, 1);
  EXPECT_EQ(InList(), std::vector<TPart*>{b.get()});
}

TEST_F(Particles, CountFollowsTheListThroughAnySequence) {
  // A fixed seed makes a failing step repeatable. The constructor draws its colours from the same
  // generator, so a change in its number of draws changes the whole sequence.
  plat::SeedRandomForTest(7);
  for (int step = 0; step < 400; ++step) {
    if (plat::RandomInt(0, 2) == 0) {
      TPart::UpdateAll();
    } else {
      // The range includes negative lives as well as zero.
      TPart::Create(plat::RandomInt(-2, 6), 0, 0, 0, 1, 0);
    }
    ASSERT_EQ(particleCount, particles->Count()) << "step " << step;
  }
}

TEST_F(Particles, EmptyListWalksDoNothing) {
  TPart::UpdateAll();
  TPart::DrawAll();
  EXPECT_EQ(particleCount, 0);
  EXPECT_TRUE(particles->IsEmpty());
}

TEST_F(Particles, UpdateAllocatesNothing) {
  // Life 1000 outlasts the 100 updates, so removal stays out of the measurement.
  Ref<TPart> p = TPart::Create(1000, 0, 0, 10, 1, 3);
  // This counts allocations rather than bytes in use, so a block allocated and freed within one
  // update would still show.
  const int64_t before = plat::AllocationCount();
  for (int i = 0; i < 100; ++i) p->Update();
  EXPECT_EQ(plat::AllocationCount(), before);
}

// Drawing, on each driver.
class ParticleDraw : public testsupport::DriverTest {
 protected:
  void SetUp() override {
    // Before any display opens, as at start-up: the driver modules select their drivers.
    plat::InitFreeTypeFontModule();
    InitZelModule();
    testsupport::DriverTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before anything is drawn or loaded.
    if (IsSkipped() || HasFatalFailure()) return;
    // Must come before fontView is created below, because it nulls it.
    ResetParticles();
    plat::SetBlendMode(plat::kBlendAlpha);
    static const Ref<plat::TImageFont> font = plat::LoadImageFontFromUrl(u"incbin::consolab.ttf", 15, 4);
    ASSERT_TRUE(font);
    plat::SetDrawFont(font);
    Ref<TZel> atlas = TZel::Load(u"incbin::zelone.zel", -1);
    ASSERT_TRUE(atlas);
    fontView = TZelImage::Create(atlas, u"font");
    // With 0 the text starts at the given position, as DrawTextAt does. The ink bounds checked
    // later rely on this.
    fontView->centred = 0;
  }
  void TearDown() override {
    particles = nullptr;
    particleCount = 0;
    singleSurface = 0;
    fontView = nullptr;
    testsupport::DriverTest::TearDown();
  }

  // What the back buffer shows after `draw` on a cleared screen.
  template <class F>
  static testsupport::Pixels Shot(F draw) {
    // Only the pixels start afresh. Colour, alpha and font carry over from the caller.
    plat::ClearScreen();
    draw();
    return testsupport::ReadBack();
  }
};

// Each path is first drawn by hand as a reference, then DrawAll must match one of them pixel for
// pixel. Only the value 1 selects the atlas; 2 and -1 go to the image font, so this is not a test
// for non-zero.
TEST_P(ParticleDraw, SingleSurfaceChoosesThePath) {
  Ref<TPart> p = TPart::Create(500, 100.0f, 120.0f, 0, 1, 0);
  p->red = 200;
  p->green = 100;
  p->blue = 50;
  auto colour = [] {
    plat::SetDrawColor(200, 100, 50);
    plat::SetDrawAlpha(1.0f);
  };
  const testsupport::Pixels atlasPath = Shot([&] {
    colour();
    fontView->DrawText(u"test", 100.0f, 120.0f, 0.0f, 1);
  });
  const testsupport::Pixels fontPath = Shot([&] {
    colour();
    plat::DrawTextAt(u"test", 100.0f, 120.0f);
  });
  ASSERT_NE(atlasPath.rgba, fontPath.rgba) << "the two paths must look different for this test";
  ASSERT_GT(atlasPath.CountAll(testsupport::NotRgb(0, 0, 0)), 50);

  for (const int value : {0, 1, 2, -1}) {
    SCOPED_TRACE(value);
    singleSurface = value;
    const int64_t bindsBefore = plat::CurrentGraphicsDriver()->stats.textureBinds;
    const testsupport::Pixels shot = Shot([] { TPart::DrawAll(); });
    const int64_t binds = plat::CurrentGraphicsDriver()->stats.textureBinds - bindsBefore;
    if (value == 1) {
      EXPECT_EQ(shot.rgba, atlasPath.rgba) << "drawn through fontView";
      EXPECT_LE(binds, 1) << "all four glyphs from the one atlas texture";
    } else {
      EXPECT_EQ(shot.rgba, fontPath.rgba) << "drawn with the current image font";
      // The word "test" changes glyph texture three times, t to e to s to t, even if the first t
      // is still bound from earlier drawing.
      EXPECT_GE(binds, 3) << "a texture per glyph";
    }
  }
}

TEST_P(ParticleDraw, LastParticlesColourStaysCurrent) {
  for (const int value : {0, 1}) {
    singleSurface = value;
    // The list is not reset between the two passes, so the second walks four particles. The newest
    // b is still last.
    Ref<TPart> a = TPart::Create(500, 10, 10, 0, 1, 0);
    Ref<TPart> b = TPart::Create(500, 50, 50, 0, 1, 0);
    b->red = 11;
    b->green = 22;
    b->blue = 33;
    // Alpha and colour start away from the expected values, so a Draw that set nothing would fail.
    plat::SetDrawAlpha(0.25f);
    plat::SetDrawColor(1, 1, 1);
    TPart::DrawAll();
    int r, g, bl;
    plat::GetDrawColor(r, g, bl);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(g, 22);
    EXPECT_EQ(bl, 33);
    EXPECT_EQ(plat::GetDrawAlpha(), 1.0f);
    EXPECT_EQ(plat::GetBlendMode(), plat::kBlendAlpha) << "Draw sets nothing else";
  }
}

TEST_P(ParticleDraw, DrawsInItsOwnColourAndNothingForAnEmptyList) {
  // Taken before Shot, so the equality below also requires that clearing and reading back add no
  // quads.
  const int64_t quads = plat::CurrentGraphicsDriver()->stats.quads;
  EXPECT_EQ(Shot([] { TPart::DrawAll(); }).CountAll(testsupport::NotRgb(0, 0, 0)), 0);
  EXPECT_EQ(plat::CurrentGraphicsDriver()->stats.quads, quads);

  singleSurface = 1;
  Ref<TPart> p = TPart::Create(500, 300, 300, 0, 1, 0);
  p->red = 255;
  // Green is zero so that blended glyph edges over black stay at zero green too, which lets the
  // check below cover every pixel.
  p->green = 0;
  p->blue = 255;
  const testsupport::Pixels shot = Shot([] { TPart::DrawAll(); });
  EXPECT_GT(shot.CountAll(testsupport::IsRgb(255, 0, 255)), 20);
  EXPECT_EQ(shot.CountAll([](testsupport::RGBA c) { return c.g != 0; }), 0) << "only the particle's colour";
  // Top-left at the particle, four glyphs 8 pixels apart: all within 32 x 18 from (300, 300).
  const testsupport::PixelRect ink = shot.Bounds(testsupport::NotRgb(0, 0, 0));
  EXPECT_GE(ink.x, 300);
  EXPECT_GE(ink.y, 300);
  EXPECT_LE(ink.x + ink.w, 332);
  EXPECT_LE(ink.y + ink.h, 318);
}

TEST_P(ParticleDraw, DrawAllocatesNothing) {
  for (const int value : {0, 1}) {
    singleSurface = value;
    Ref<TPart> p = TPart::Create(500, 200, 200, 0, 1, 0);
    // Image frames are made at first use, and Mesa's shader compiler allocates through the same
    // allocator while it warms up.
    for (int i = 0; i < 20; ++i) p->Draw();
    plat::FlipBuffers(0);
    const int64_t before = plat::AllocationCount();
    // Calls Draw directly, because DrawAll's walk would add its enumerator to the count. The flip
    // is inside the measured span, so its allocations count as well.
    for (int i = 0; i < 20; ++i) p->Draw();
    plat::FlipBuffers(0);
    EXPECT_EQ(plat::AllocationCount(), before) << "singleSurface " << value;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ParticleDraw, testsupport::AllDrivers(), testsupport::DriverParamName);

}  // namespace

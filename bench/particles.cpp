#include "bench/particles.h"

#include "bench/benchmark.h"
#include "platform/graphics/graphics.h"
#include "platform/media/font.h"
#include "platform/runtime/intmath.h"
#include "platform/runtime/mathx.h"
#include "platform/runtime/random.h"

plat::Ref<plat::TList> particles;
int32_t particleCount = 0;

namespace {
// One text for every draw; short enough to live inside the string object itself.
const plat::Text kTest = u"test";
}  // namespace

TPart::TPart() {
  red = plat::RandomInt(255, 1);
  green = plat::RandomInt(255, 1);
  blue = plat::RandomInt(255, 1);
}

plat::Ref<TPart> TPart::Create(int life, float x, float y, float angle, float speed, float spin) {
  plat::Ref<TPart> p = plat::MakeInstance<TPart>();
  particleCount = plat::WrapAdd(particleCount, 1);
  p->life = life;
  p->x = x;
  p->y = y;
  p->rotation = angle;
  // Formed in double precision and rounded once when stored.
  const double a = static_cast<double>(angle);
  p->vx = static_cast<float>(plat::CosDegrees(a) * static_cast<double>(speed));
  p->vy = static_cast<float>(plat::SinDegrees(a) * static_cast<double>(speed));
  p->spin = spin;
  p->link = particles->Append(p);
  return p;
}

int TPart::UpdateAll() {
  plat::Ref<plat::TListEnum> e = particles->Enumerate();
  while (e->HasMore()) {
    // The enumerator is already on the next link, and p holds the particle, so it may remove itself.
    plat::Ref<TPart> p = plat::CastToClass<TPart>(e->NextValue());
    p->Update();
  }
  return 0;
}

int TPart::DrawAll() {
  plat::Ref<plat::TListEnum> e = particles->Enumerate();
  while (e->HasMore()) {
    plat::Ref<TPart> p = plat::CastToClass<TPart>(e->NextValue());
    p->Draw();
  }
  return 0;
}

int TPart::Remove() {
  if (!link || !link->Linked()) return 0;
  link->Unlink();  // link stays, detached, until the particle dies
  particleCount = plat::WrapAdd(particleCount, -1);
  return 0;
}

int TPart::Update() {
  rotation = rotation + spin;
  // Clamped to the far end rather than wrapped; a NaN lands on 360.
  if (!(rotation >= 0.0f)) rotation = 360.0f;
  if (!(rotation <= 360.0f)) rotation = 0.0f;
  x = x + vx;
  y = y + vy;
  life = plat::WrapAdd(life, -1);
  if (life < 0) Remove();
  return 0;
}

int TPart::Draw() {
  plat::SetDrawColor(red, green, blue);
  plat::SetDrawAlpha(alpha);
  if (singleSurface == 1) {
    if (fontView) fontView->DrawText(kTest, x, y, 0.0f, 1);
  } else {
    plat::DrawTextAt(kTest, x, y);
  }
  return 0;
}

#pragma once
// The benchmark's load: particles that fly off from where they were made, drawn as the word "test".
#include <cstdint>

#include "platform/runtime/containers.h"
#include "platform/runtime/object.h"

class TPart : public plat::Object {
 public:
  // Colour drawn at random, 1 to 255 per channel; everything else at its default.
  TPart();
  ~TPart() override = default;  // releases link

  // A new particle, counted and appended to `particles`.
  static plat::Ref<TPart> Create(int life, float x, float y, float angle, float speed, float spin);
  static int UpdateAll();
  static int DrawAll();
  // Takes the particle out of `particles` through its own link. Does nothing when it is no longer
  // in the list, so the count never drifts from the list's length.
  virtual int Remove();
  // One step; removes the particle once its life falls below 0. Allocates nothing.
  virtual int Update();
  // Draws "test" at the particle in its colour and alpha, through the atlas view while
  // singleSurface is 1, else with the current image font. Allocates nothing.
  virtual int Draw();

  plat::Ref<plat::TLink> link;
  int32_t life = 100;
  float x = 0.0f, y = 0.0f;
  float vx = 0.0f, vy = 0.0f;
  float alpha = 1.0f;
  float spin = 0.0f;
  float rotation = 0.0f;  // 0 to 360, both included, after every update
  int32_t red = 0, green = 0, blue = 0;
};

// Every live particle in creation order; made at start-up.
extern plat::Ref<plat::TList> particles;
// Live particles: Create adds one, Remove takes one.
extern int32_t particleCount;

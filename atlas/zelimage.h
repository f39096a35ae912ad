#pragma once
// A view of one frame group of an atlas, usable as a font: the glyph of code 32 + n at position n.
#include "atlas/zel.h"

class TZelImage : public plat::Object {
 public:
  TZelImage();
  ~TZelImage() override;

  static plat::Ref<TZelImage> Create(const plat::Ref<TZel>& atlas, const plat::Text& group);
  // frame: a group position, the index into the group's frame list (not an atlas frame index).
  int Draw(float x, float y, int frame);
  int DrawText(const plat::Text& text, float x, float y, float extraAdvance, int useFrameWidth);
  int TextWidth(const plat::Text& text, float extraAdvance, int useFrameWidth);
  int TextHeight(const plat::Text& text);

  // Destroyed in reverse order: frames is released before atlas.
  plat::Ref<TZel> atlas;
  plat::Ref<plat::IntArray> frames;
  int lastFrame = 0;
  int centred = 1;
};

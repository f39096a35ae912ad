#pragma once
// The overlay: a stack of saved drawing states and the queue of lines drawn at the top left.
#include <cstdint>

#include "platform/media/font.h"
#include "platform/runtime/containers.h"
#include "platform/runtime/object.h"
#include "platform/runtime/text.h"

// An instance is one snapshot of the twelve items of the drawing state; the class functions work on
// the globals below.
class dinfo : public plat::Object {
 public:
  static int Push();
  // Applies the top snapshot and drops it. With an empty stack it does nothing.
  static int Pop();
  // Queues the text, boxed, as the next overlay line.
  static int AddLine(plat::Text text);
  // The memory line and every queued line, one line height apart from (overlayX, overlayY), in white
  // under the frame's alpha and blend mode; empties the queue and leaves the drawing state as found.
  static int DrawLines();

  // The twelve items: alpha, blend mode, clear colour, colour, handle, font, line width, mask colour,
  // origin, rotation, scale, viewport.
  float alpha = 0.0f;
  int32_t blend = 0;
  int32_t clsR = 0, clsG = 0, clsB = 0;
  int32_t red = 0, green = 0, blue = 0;
  float handleX = 0.0f, handleY = 0.0f;
  plat::Ref<plat::TImageFont> imageFont;
  float lineWidth = 0.0f;
  int32_t maskR = 0, maskG = 0, maskB = 0;
  float originX = 0.0f, originY = 0.0f;
  float rotation = 0.0f;
  float scaleX = 0.0f, scaleY = 0.0f;
  int32_t viewX = 0, viewY = 0, viewW = 0, viewH = 0;
};

// Queue of plat::TString lines, first in first out; made at start-up.
extern plat::Ref<plat::TList> overlayLines;
// Snapshots; the end of the list is the top. Made at start-up.
extern plat::Ref<plat::TList> stateStack;
// The largest allocator byte count DrawLines has read.
extern int32_t peakMemory;
extern float overlayScale;
extern int32_t overlayX;
extern int32_t overlayY;

#pragma once
// TZel::DrawKnownFrame and TZel::DrawableLength, inline: TZelImage::DrawText runs them for every
// glyph and every text.
#include "atlas/zel.h"
#include "platform/d3d7/d3d7_frame.h"
#include "platform/gl/gl_frame.h"
#include "platform/graphics/image.h"

inline int TZel::DrawableLength() const {
  // A chain of mins in registers: a list of the six built on the stack and read back as a vector
  // stalled on every text.
  const auto least = [](int a, int b) { return b < a ? b : a; };
  return least(least(least(uMin->Length(), vMin->Length()), least(uMax->Length(), vMax->Length())),
               least(widths->Length(), heights->Length()));
}

// Every atlas frame goes through the same image frame, so all four coordinates are written before
// every draw: the frame may have been made anew (covering the whole picture) since the last one.
// Without a display the handle is set and there is no frame to draw.
inline void TZel::DrawKnownFrame(const DrawTarget& t, float x, float y, int k, float hx, float hy) {
  plat::TImage& picture = *image;
  picture.handleX = hx;
  picture.handleY = hy;
  if (!t.frame) return;
  if (t.d3d) {
    t.d3d->SetTexCoords(t.uMin[k], t.vMin[k], t.uMax[k], t.vMax[k]);
  } else if (t.gl) {
    t.gl->uMin = t.uMin[k];
    t.gl->vMin = t.vMin[k];
    t.gl->uMax = t.uMax[k];
    t.gl->vMax = t.vMax[k];
    // The quad DrawImageFrameInRect would ask for, straight into the run the target began.
    if (t.state)
      t.gl->DrawInRun(t.glRun, -hx, -hy, -hx + static_cast<float>(t.widths[k]), -hy + static_cast<float>(t.heights[k]),
                      x + t.state->originX, y + t.state->originY);
    return;
  }
  if (t.state)
    plat::DrawImageFrameInRect(picture, *t.frame, *t.state, x, y, static_cast<float>(t.widths[k]),
                               static_cast<float>(t.heights[k]));
}

#pragma once
// A zel atlas: one picture holding many frames, and the tables that say where each frame lies.
#include <cstdint>

#include "platform/gl/gl_frame.h"
#include "platform/graphics/image.h"
#include "platform/runtime/array.h"
#include "platform/runtime/containers.h"
#include "platform/runtime/object.h"
#include "platform/runtime/text.h"

namespace plat {
class TD3D7ImageFrame;
}  // namespace plat

class TZel : public plat::Object {
 public:
  TZel();
  ~TZel() override;

  static plat::Ref<TZel> Load(const plat::Text& url, int imageFlags);
  static float Pow2Size(int n);
  int ClearImage();
  int FirstFrame(const plat::Text& group);
  plat::Ref<plat::IntArray> GroupFrames(const plat::Text& group);
  // Draws atlas frame k (the frame's index in the description's tables) through the picture's one
  // image frame, the driver object it owns; allocates nothing.
  int DrawFrame(float x, float y, int k, float hx, float hy);
  static plat::Text SplitFirst(plat::Text& text, const plat::Text& separator);

  // The atlas frame indices DrawFrame accepts: below the length of every table it reads (all
  // tables of a loaded atlas have one length; this also holds for tables set by hand).
  inline int DrawableLength() const;  // in atlas/zel_draw.h
  // The picture's image frame for the current driver with its class found, the drawing state and
  // the tables' elements: all a run of draws needs while nothing changes the display or the tables
  // (the glyphs of one text).
  // No member has a default: a text takes its target at its first drawn glyph, and zeroing the
  // struct at every text (a rep stos) cost more than the rest of a short text's set-up.
  struct DrawTarget {
    plat::TImageFrame* frame;
    plat::TD3D7ImageFrame* d3d;
    plat::TGLImageFrame* gl;
    const plat::DrawState* state;
    const float *uMin, *vMin, *uMax, *vMax;
    const int32_t *widths, *heights;
    // On OpenGL: the frame's run under that state, begun when the target is taken.
    plat::TGLImageFrame::Run glRun;
  };
  // For a picture that is present; sets every member.
  DrawTarget CurrentTarget() const;
  // DrawFrame for a picture that is present and an atlas frame index below DrawableLength(), through
  // the target CurrentTarget() gave since the display last changed; inline in atlas/zel_draw.h.
  inline void DrawKnownFrame(const DrawTarget& t, float x, float y, int k, float hx, float hy);

  // Members are destroyed in reverse order, which releases
  // charW, heights, widths, vMax, uMax, vMin, uMin, image, groups in that order.
  plat::Ref<plat::TMap> groups;
  plat::Ref<plat::TImage> image;
  plat::Ref<plat::FloatArray> uMin;
  plat::Ref<plat::FloatArray> vMin;
  plat::Ref<plat::FloatArray> uMax;
  plat::Ref<plat::FloatArray> vMax;
  plat::Ref<plat::IntArray> widths;
  plat::Ref<plat::IntArray> heights;
  plat::Ref<plat::IntArray> charW;
};

// Brings up the core and both 2D driver modules once; returns 0.
int InitZelModule();

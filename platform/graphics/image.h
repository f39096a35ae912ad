#pragma once
// Images: pixmaps with a drawing handle of their own, and per frame the image frame made by the
// current driver for the current display.
#include <vector>

#include "platform/graphics/graphics.h"

namespace plat {

class TImage : public Object {
 public:
  int width = 0;
  int height = 0;
  int flags = 0;
  float handleX = 0.0f, handleY = 0.0f;
  std::vector<Pixmap> pixmaps;

  int FrameCount() const { return static_cast<int>(pixmaps.size()); }
  // The image frame (a driver object) of picture `index` for the current driver: the one held when
  // it was made for this display generation, else one made now; null when the driver makes none or
  // the index is out of range. Borrowed.
  TImageFrame* DriverFrame(int index);

 private:
  struct Slot {
    Ref<TImageFrame> frame;
    int generation = 0;
  };
  std::vector<Slot> slots_;
};

// One frame over the pixmap (already RGBA, no masking); -1 gives the automatic flags.
Ref<TImage> CreateImageFromPixmap(Pixmap pm, int flags);

void SetImageDrawHandle(const Ref<TImage>& image, float x, float y);
// The frame stretched to w by h, its handle point on (x, y) plus the origin.
void DrawImageInRect(const Ref<TImage>& image, float x, float y, float w, float h, int frame);
// The same with the image's driver frame already fetched (DriverFrame), for callers that touch it first.
void DrawImageFrameInRect(const TImage& image, TImageFrame& frame, float x, float y, float w, float h);
// The same under the drawing state of the open display already fetched (CurrentDrawState), for a run
// of draws in which nothing changes the display.
inline void DrawImageFrameInRect(const TImage& image, TImageFrame& frame, const DrawState& s, float x, float y,
                                 float w, float h) {
  const float x0 = -image.handleX;
  const float y0 = -image.handleY;
  frame.Draw(x0, y0, x0 + w, y0 + h, x + s.originX, y + s.originY);
}
// At the frame's own size.
void DrawImage(const Ref<TImage>& image, float x, float y, int frame);

}  // namespace plat

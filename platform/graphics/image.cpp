/*
 * Builds images from pixmaps and draws them through frames that the open display's driver makes on
 * first use. DrawImage supplies the image's own size to DrawImageInRect, which gets the frame from
 * DriverFrame and passes it on with the current drawing state. The pixmaps stay in the image, so a
 * frame can be made again after the display changes.
 */
#include "platform/graphics/image.h"

namespace plat {

TImageFrame* TImage::DriverFrame(int index) {
  if (index < 0 || index >= FrameCount()) return nullptr;
  // Follows pictures added to pixmaps since the last call, and must precede taking the slot
  // reference, which a resize could invalidate.
  if (slots_.size() != pixmaps.size()) slots_.resize(pixmaps.size());
  Slot& slot = slots_[static_cast<size_t>(index)];
  const int gen = DisplayGeneration();
  if (slot.generation == gen && slot.frame) return slot.frame.get();
  // The open display's driver makes the frame: a driver selected since then opens nothing yet.
  TGraphics* g = CurrentGraphics().get();
  TDriver2D* driver = g ? g->driver.get() : nullptr;
  if (!driver) {
    slot.frame = nullptr;
    slot.generation = 0;
    return nullptr;
  }
  slot.frame = driver->MakeImageFrame(pixmaps[static_cast<size_t>(index)], flags);
  // A driver that made none is asked again next time.
  slot.generation = slot.frame ? gen : 0;
  return slot.frame.get();
}

Ref<TImage> CreateImageFromPixmap(Pixmap pm, int flags) {
  // The buffer must match the size exactly: 2 by 3 pixels need 24 bytes. Multiplying as size_t
  // avoids int overflow.
  if (pm.width <= 0 || pm.height <= 0 ||
      pm.rgba.size() != static_cast<size_t>(pm.width) * static_cast<size_t>(pm.height) * 4)
    return nullptr;
  Ref<TImage> img = MakeInstance<TImage>();
  img->width = pm.width;
  img->height = pm.height;
  img->flags = flags == -1 ? kImageAutoFlags : flags;
  img->pixmaps.push_back(std::move(pm));
  return img;
}

void SetImageDrawHandle(const Ref<TImage>& image, float x, float y) {
  if (!image) return;
  image->handleX = x;
  image->handleY = y;
}

void DrawImageInRect(const Ref<TImage>& image, float x, float y, float w, float h, int frame) {
  if (!image || !CurrentDrawState()) return;
  if (TImageFrame* f = image->DriverFrame(frame)) DrawImageFrameInRect(*image, *f, x, y, w, h);
}

void DrawImageFrameInRect(const TImage& image, TImageFrame& frame, float x, float y, float w, float h) {
  if (const DrawState* s = CurrentDrawState()) DrawImageFrameInRect(image, frame, *s, x, y, w, h);
}

void DrawImage(const Ref<TImage>& image, float x, float y, int frame) {
  if (!image) return;
  // The size is the image's, whichever frame is drawn.
  DrawImageInRect(image, x, y, static_cast<float>(image->width), static_cast<float>(image->height), frame);
}

}  // namespace plat

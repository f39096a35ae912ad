/*
 * Turns a PNG stream into an image: the whole stream is read, decoded to RGBA, colour-keyed if
 * asked, and its pixels moved into the image.
 */
#include "platform/media/picture.h"

#include "platform/runtime/core.h"

namespace plat {

Ref<TImage> LoadImageFromStream(const Ref<TStream>& s, int flags) {
  if (!s) return nullptr;
  std::vector<unsigned char> bytes = StreamReadAll(s);
  Pixmap pm;
  bool hasAlpha = false;
  if (!DecodePng(bytes.data(), bytes.size(), pm, hasAlpha)) return nullptr;
  // -1 has every bit set, so it must be replaced before the mask flag is tested.
  if (flags == -1) flags = kImageAutoFlags;
  if ((flags & kImageMasked) && !hasAlpha) {
    int mr, mg, mb;
    GetImageMaskColor(mr, mg, mb);
    for (size_t i = 0; i + 3 < pm.rgba.size(); i += 4) {
      if (pm.rgba[i] == mr && pm.rgba[i + 1] == mg && pm.rgba[i + 2] == mb) pm.rgba[i + 3] = 0;
    }
  }
  return CreateImageFromPixmap(std::move(pm), flags);
}

Ref<TImage> LoadImageFromUrl(const Text& url, int flags) {
  Ref<TStream> s = StreamOpenRead(url);
  if (!s) return nullptr;
  Ref<TImage> img = LoadImageFromStream(s, flags);
  // Reached after a failed decode too, when img is null.
  StreamClose(s);
  return img;
}

int InitPngLoaderModule() {
  static RunOnce once;
  return once([] {});
}

}  // namespace plat

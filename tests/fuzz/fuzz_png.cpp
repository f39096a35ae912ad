// Fuzzes the PNG loader: DecodePng on the bytes, LoadImageFromStream over the same bytes with and
// without masking, and a small decoded picture drawn on the software display.
#include <cstdint>

#include "platform/graphics/image.h"
#include "platform/media/picture.h"
#include "platform/runtime/stream.h"
#include "tests/fuzz/fuzz_support.h"

using namespace plat;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::OpenSoftwareDisplay(48, 40);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNone = 0;
  if (!data) data = &kNone;
  // Two kinds of valid but costly input only slow the search, and the malformed-input tests cover
  // both: a header asking for many megapixels (the loader allocates and clears the picture before it
  // finds the data missing), and a chunk declaring megabytes the file does not hold (libpng allocates
  // the declared length before it reads).
  if (size >= 24) {
    const uint64_t w = uint64_t{data[16]} << 24 | data[17] << 16 | data[18] << 8 | data[19];
    const uint64_t h = uint64_t{data[20]} << 24 | data[21] << 16 | data[22] << 8 | data[23];
    if (w * h > (uint64_t{1} << 22)) return -1;
  }
  for (size_t at = 8; at + 8 <= size;) {
    const uint32_t len = uint32_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (len > (1u << 24)) return -1;
    at += 12 + size_t{len};
  }

  Pixmap pm;
  bool hasAlpha = true;
  const bool decoded = DecodePng(data, size, pm, hasAlpha);
  if (decoded) {
    FUZZ_CHECK(pm.width > 0 && pm.height > 0);
    FUZZ_CHECK(pm.rgba.size() == static_cast<size_t>(pm.width) * static_cast<size_t>(pm.height) * 4);
  }

  // Masking turns the colour of the first pixel transparent, in pictures without alpha.
  if (decoded) SetImageMaskColor(pm.rgba[0], pm.rgba[1], pm.rgba[2]);
  const int flagSets[] = {-1, 0, kImageFiltered | kImageMipmapped};
  for (int flags : flagSets) {
    Ref<TStream> s = MakeInstance<TRamStream>(data, static_cast<int64_t>(size));
    Ref<TImage> img = LoadImageFromStream(s, flags);
    FUZZ_CHECK(static_cast<bool>(img) == decoded);
    if (!img) continue;
    FUZZ_CHECK(img->width == pm.width && img->height == pm.height && img->FrameCount() == 1);
    const Pixmap& got = img->pixmaps[0];
    FUZZ_CHECK(got.rgba.size() == pm.rgba.size());
    if (flags == 0) FUZZ_CHECK(got.rgba == pm.rgba);
    // Texture upload and drawing cost grows with the picture; large ones are only decoded. A side
    // above 4096 would end the process with the software driver's surface error, by design.
    if (CurrentGraphics() && img->width <= 4096 && img->height <= 4096 &&
        static_cast<int64_t>(img->width) * img->height <= (1 << 18)) {
      ClearScreen();
      DrawImage(img, 3.0f, 2.0f, 0);
      DrawImageInRect(img, -5.0f, 7.0f, 41.5f, 13.25f, 0);
      DrawImage(img, 0.0f, 0.0f, 1);  // no such frame
      FlipBuffers(0);
    }
  }
  SetImageMaskColor(0, 0, 0);
  return 0;
}

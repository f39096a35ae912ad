// PNG decoding through libpng's simplified API: libpng catches its own errors inside and returns
// failure, so no longjmp ever crosses a C++ frame of ours.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/media/picture.h"

namespace plat {

namespace {

constexpr png_uint_32 kMaxSide = 16384;
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 28;

// Frees libpng's state on every way out, a throwing allocation included.
struct PngImageGuard {
  png_image image;
  PngImageGuard() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImageGuard() { png_image_free(&image); }
  PngImageGuard(const PngImageGuard&) = delete;
  PngImageGuard& operator=(const PngImageGuard&) = delete;
};

// Whether every chunk's declared length fits the bytes there are. libpng would allocate what a
// chunk claims before finding the data missing, so a few bytes could ask for gigabytes.
bool ChunksFit(const unsigned char* data, size_t size) {
  size_t pos = 8;  // the signature, which libpng checks itself
  while (pos + 12 <= size) {
    const uint64_t len = uint64_t{data[pos]} << 24 | uint64_t{data[pos + 1]} << 16 | uint64_t{data[pos + 2]} << 8 |
                         uint64_t{data[pos + 3]};
    if (len > size - pos - 12) return false;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return true;
    pos += 12 + static_cast<size_t>(len);
  }
  return true;  // a cut-off tail: libpng reports it without allocating for it
}

}  // namespace

bool DecodePng(const unsigned char* data, size_t size, Pixmap& out, bool& hasAlpha) {
  hasAlpha = false;
  if (!data || size == 0 || !ChunksFit(data, size)) return false;
  PngImageGuard g;
  png_image& img = g.image;
  if (!png_image_begin_read_from_memory(&img, data, size)) return false;
  if (img.width == 0 || img.height == 0 || img.width > kMaxSide || img.height > kMaxSide) return false;
  const uint64_t bytes = uint64_t{img.width} * img.height * 4;
  if (bytes > kMaxPixelBytes) return false;

  const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;  // an alpha channel or tRNS
  img.format = PNG_FORMAT_RGBA;
  // 16-bit samples without gAMA or sRGB are taken as sRGB, like 8-bit ones, so they scale to
  // 8 bits rather than being read as linear light and gamma-encoded.
  img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

  Pixmap pm;
  try {
    pm.rgba.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!png_image_finish_read(&img, nullptr, pm.rgba.data(), 0, nullptr)) return false;
  pm.width = static_cast<int>(img.width);
  pm.height = static_cast<int>(img.height);
  out = std::move(pm);
  hasAlpha = alpha;
  return true;
}

}  // namespace plat

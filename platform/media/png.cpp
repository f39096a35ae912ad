// PNG decoding through libpng's classic reading API, to the samples the file stores: palettes and
// tRNS expanded, grey to RGB, low depths scaled up, 16 bits rounded to 8, and gAMA, sRGB, iCCP and
// cHRM left unapplied, as a 2D platform draws what the artist stored. (The simplified png_image API
// applies gamma and gets Adam7 pictures of 16 bits wrong.)
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/media/picture.h"

namespace plat {

namespace {

constexpr png_uint_32 kMaxSide = 16384;
constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 28;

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

// All that the jumping frame and libpng's callbacks touch: plain data, nothing with a destructor.
struct PngJob {
  png_structp png;
  png_infop info;
  const unsigned char* data;
  size_t size, pos;
  png_uint_32 width, height;
  bool alpha;             // an alpha channel or tRNS
  unsigned char* pixels;  // null while reading the header; then width * height * 4 bytes
};

// Reads from the bytes already in memory. png_error jumps out of here and out of OnError, which
// is defined only because neither holds anything with a destructor.
void ReadBytes(png_structp png, png_bytep out, size_t len) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (len > job->size - job->pos) png_error(png, "read past the end");
  std::memcpy(out, job->data + job->pos, len);
  job->pos += len;
}

// libpng's errors jump back to PngStep; its default handlers would print to stderr.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Without pixels reads the header; with them, every row. The one frame that sets libpng's jump
// point: it owns nothing with a destructor and calls only libpng, so a jump from OnError crosses
// no C++ frame. False when libpng has refused the file.
bool PngStep(PngJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return false;
  if (!job->pixels) {
    png_set_read_fn(png, job, ReadBytes);
    // Chunk faults libpng counts as benign (a tRNS longer than the palette, a broken iCCP) drop
    // the chunk and keep the picture. CRCs keep libpng's default: a bad one on an ancillary
    // chunk drops that chunk, on a critical one refuses the file.
    png_set_benign_errors(png, 1);
    png_read_info(png, info);
    job->width = png_get_image_width(png, info);
    job->height = png_get_image_height(png, info);
    job->alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                 png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return true;
  }
  // No png_set_gamma or png_set_alpha_mode: libpng then leaves gAMA, sRGB, iCCP and cHRM alone.
  png_set_expand(png);  // palette to RGB, tRNS to alpha, grey below 8 bits to 8 by replication
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if (!job->alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = size_t{job->width} * 4;
  if (png_get_rowbytes(png, info) != stride) png_error(png, "not 8-bit RGBA after the transformations");
  // With Adam7 each pass fills in its own pixels of the rows the earlier passes left.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < job->height; ++y) png_read_row(png, job->pixels + y * stride, nullptr);
  // The rest of the file is left unread: what follows the image data (IEND and its CRC, late
  // chunks) cannot spoil a complete picture.
  return true;
}

// Frees libpng's state on every way out, a throwing allocation included.
struct PngJobGuard {
  PngJob job{};
  PngJobGuard() = default;
  ~PngJobGuard() {
    if (job.png) png_destroy_read_struct(&job.png, &job.info, nullptr);
  }
  PngJobGuard(const PngJobGuard&) = delete;
  PngJobGuard& operator=(const PngJobGuard&) = delete;
};

}  // namespace

bool DecodePng(const unsigned char* data, size_t size, Pixmap& out, bool& hasAlpha) {
  hasAlpha = false;
  if (!data || size == 0 || !ChunksFit(data, size)) return false;
  PngJobGuard g;
  PngJob& job = g.job;
  job.data = data;
  job.size = size;
  // Both return null rather than jump when they fail.
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  if (!PngStep(&job)) return false;
  if (job.width == 0 || job.height == 0 || job.width > kMaxSide || job.height > kMaxSide) return false;
  const uint64_t bytes = uint64_t{job.width} * job.height * 4;
  if (bytes > kMaxPixelBytes) return false;

  Pixmap pm;
  try {
    pm.rgba.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  job.pixels = pm.rgba.data();
  if (!PngStep(&job)) return false;
  pm.width = static_cast<int>(job.width);
  pm.height = static_cast<int>(job.height);
  out = std::move(pm);
  hasAlpha = job.alpha;
  return true;
}

}  // namespace plat

// The group view: one frame group of an atlas, drawn frame by frame or used as a font.
//
// Outside the limits its users keep, nothing is read beyond the group's frame list or the atlas's
// tables, and:
// - a code unit with no glyph in the group (below 32, or 32 + n for n past the list) is ignored: it
//   draws nothing and moves the pen by nothing, not even the extra advance; TextWidth ignores it alike;
// - so is a glyph whose atlas frame index lies outside the atlas's tables;
// - Draw with a frame number outside the list draws nothing;
// - a group without frames has the line height 0: a line feed sends the pen back to the start x
//   without moving it down, and TextHeight gives 0;
// - Create given no atlas makes a view with the empty frame list that draws nothing.
#include "atlas/zelimage.h"

using namespace plat;

namespace {

// The atlas frame index of the glyph for code unit c, or -1 when the view has none.
inline int GlyphFrame(const IntArray& frames, const TZel& z, char16_t c) {
  const int n = static_cast<int>(static_cast<uint16_t>(c)) - 32;
  if (!frames.InRange(n)) return -1;
  const int g = frames[n];
  if (!z.widths->InRange(g) || !z.heights->InRange(g) || !z.charW->InRange(g)) return -1;
  return g;
}

// Int arithmetic wraps at 32 bits as the runtime's does, instead of overflowing.
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int LineHeight(const IntArray& frames, const TZel* z) {
  if (!z || frames.Length() == 0) return 0;
  return z->heights->At(frames[0]);
}

}  // namespace

TZelImage::TZelImage() : frames(IntArray::Empty()) {}

TZelImage::~TZelImage() {
  frames = nullptr;
  atlas = nullptr;
}

Ref<TZelImage> TZelImage::Create(const Ref<TZel>& atlas, const Text& group) {
  Ref<TZelImage> view = MakeInstance<TZelImage>();
  view->atlas = atlas;
  if (atlas) view->frames = atlas->GroupFrames(group);
  if (!view->frames) view->frames = IntArray::Empty();
  view->lastFrame = view->frames->Length() - 1;
  return view;
}

int TZelImage::Draw(float x, float y, int frame) {
  if (!atlas || !frames->InRange(frame)) return 0;
  const int k = (*frames)[frame];
  float hx = 0.0f, hy = 0.0f;
  if (centred) {
    hx = static_cast<float>(atlas->widths->At(k) / 2);
    hy = static_cast<float>(atlas->heights->At(k) / 2);
  }
  atlas->DrawFrame(x, y, k, hx, hy);
  return 0;
}

int TZelImage::DrawText(const Text& text, float x, float y, float extraAdvance, int useFrameWidth) {
  TZel* z = atlas.get();
  if (!z) return 0;
  const IntArray& list = *frames;
  const IntArray& W = *z->widths;
  const IntArray& H = *z->heights;
  const IntArray& A = *z->charW;
  const float lineHeight = static_cast<float>(LineHeight(list, z));
  float penX = x, penY = y;
  for (const char16_t c : text) {
    if (c == 10) {
      penX = x;
      penY += lineHeight;
      continue;
    }
    const int g = GlyphFrame(list, *z, c);
    if (g < 0) continue;
    const float m = useFrameWidth ? 0.0f : static_cast<float>(WrapSub(W[g], A[g]) / 2);
    float hx = 0.0f, hy = 0.0f;
    if (centred) {
      hx = static_cast<float>(W[g] / 2);
      hy = static_cast<float>(H[g] / 2);
    }
    z->DrawFrame(penX - m, penY, g, hx, hy);
    const int advance = useFrameWidth ? W[g] : A[g];
    penX = static_cast<float>(static_cast<double>(penX) +
                              (static_cast<double>(advance) + static_cast<double>(extraAdvance)));
  }
  return 0;
}

int TZelImage::TextWidth(const Text& text, float extraAdvance, int useFrameWidth) {
  TZel* z = atlas.get();
  const IntArray& list = *frames;
  int widest = 0, line = 0;
  for (const char16_t c : text) {
    if (c == 10) {
      widest = LargerInt(widest, line);
      line = 0;
      continue;
    }
    if (!z) continue;
    const int g = GlyphFrame(list, *z, c);
    if (g < 0) continue;
    const int advance = useFrameWidth ? (*z->widths)[g] : (*z->charW)[g];
    // Truncated at every glyph, so a fractional extra advance is dropped glyph by glyph.
    line = TruncateToInt(static_cast<double>(line) + static_cast<double>(advance) + static_cast<double>(extraAdvance));
  }
  return LargerInt(widest, line);
}

int TZelImage::TextHeight(const Text& text) {
  int32_t lines = 1;
  for (const char16_t c : text)
    if (c == 10) ++lines;
  return WrapMul(lines, LineHeight(*frames, atlas.get()));
}

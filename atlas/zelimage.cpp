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

#include "atlas/zel_draw.h"

#include "platform/runtime/intmath.h"

using namespace plat;

namespace {

constexpr char16_t kFirstGlyphCode = 32;

// The atlas frame index of the glyph for code unit c, or -1 when the view has none. tableLength:
// how many atlas frames the tables the caller reads all hold.
inline int GlyphFrame(const IntArray& frames, int tableLength, char16_t c) {
  const int position = static_cast<int>(static_cast<uint16_t>(c)) - kFirstGlyphCode;
  if (!frames.InRange(position)) return -1;
  const int k = frames[position];
  return k >= 0 && k < tableLength ? k : -1;
}

// The tables a glyph's width and advance come from.
inline int GlyphTableLength(const TZel& z) {
  const int n = z.widths->Length() < z.heights->Length() ? z.widths->Length() : z.heights->Length();
  return n < z.charW->Length() ? n : z.charW->Length();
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
  // Without its picture the atlas draws nothing, and the pen is all that would change.
  if (!z || !z->image) return 0;
  const IntArray& list = *frames;
  const IntArray& frameW = *z->widths;
  const IntArray& frameH = *z->heights;
  const IntArray& advanceW = *z->charW;
  // Checked once for the whole text, not per glyph.
  const int glyphTables = GlyphTableLength(*z);
  const int drawable = z->DrawableLength();
  const float lineHeight = static_cast<float>(LineHeight(list, z));
  // Fetched at the first glyph drawn, once for the whole text: nothing between its glyphs changes
  // the display, so every glyph would fetch the same frame and state.
  TZel::DrawTarget target;
  bool fetched = false;
  float penX = x, penY = y;
  for (const char16_t c : text) {
    if (c == u'\n') {
      penX = x;
      penY += lineHeight;
      continue;
    }
    const int k = GlyphFrame(list, glyphTables, c);
    if (k < 0) continue;
    // A glyph narrower than its frame stands centred in its advance.
    const float inset = useFrameWidth ? 0.0f : static_cast<float>(WrapSub(frameW[k], advanceW[k]) / 2);
    float hx = 0.0f, hy = 0.0f;
    if (centred) {
      hx = static_cast<float>(frameW[k] / 2);
      hy = static_cast<float>(frameH[k] / 2);
    }
    if (k < drawable) {
      if (!fetched) {
        target = z->CurrentTarget();
        fetched = true;
      }
      z->DrawKnownFrame(target, penX - inset, penY, k, hx, hy);
    }
    const int advance = useFrameWidth ? frameW[k] : advanceW[k];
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
    if (c == u'\n') {
      widest = LargerInt(widest, line);
      line = 0;
      continue;
    }
    if (!z) continue;
    const int k = GlyphFrame(list, GlyphTableLength(*z), c);
    if (k < 0) continue;
    const int advance = useFrameWidth ? (*z->widths)[k] : (*z->charW)[k];
    // Truncated at every glyph, so a fractional extra advance is dropped glyph by glyph.
    line = TruncateToInt(static_cast<double>(line) + static_cast<double>(advance) + static_cast<double>(extraAdvance));
  }
  return LargerInt(widest, line);
}

int TZelImage::TextHeight(const Text& text) {
  int32_t lines = 1;
  for (const char16_t c : text)
    if (c == u'\n') ++lines;
  return WrapMul(lines, LineHeight(*frames, atlas.get()));
}

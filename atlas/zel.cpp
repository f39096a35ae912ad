// Loading a zel atlas: the description read in two passes over one stream, then the picture.
#include "atlas/zel.h"

#include <cstdint>

#include "platform/media/picture.h"
#include "platform/runtime/intmath.h"
#include "platform/runtime/stream.h"

using namespace plat;

namespace {

const Text kCountPrefix = u"#frames: ";
const Text kFieldSep = u", ";

// A count above this is taken for a broken file: the seven tables would need gigabytes.
constexpr int32_t kMaxFrameCount = 1 << 24;
// All group lists of one atlas together hold at most this many entries, so a stray huge
// group position cannot ask for gigabytes either.
constexpr int64_t kMaxGroupEntries = 1 << 24;

struct GroupRecorder {
  TMap& groups;
  int64_t entries = 0;

  // Puts atlas frame i at position p of group g, growing the list to p + 1 when it is shorter.
  void Record(const Text& g, int32_t p, int32_t i) {
    if (p < 0) return;
    Ref<IntArray> list;
    if (groups.HasKey(g)) {
      list = CastObjectToArray<int32_t>(groups.Lookup(g));
      if (!list) list = IntArray::Empty();
      if (list->Length() <= p) {
        const int64_t grow = int64_t{p} + 1 - list->Length();
        if (entries + grow > kMaxGroupEntries) return;
        entries += grow;
        list = ArrayRange(list, 0, p + 1);
        groups.Store(g, list);
      }
    } else {
      if (entries + int64_t{p} + 1 > kMaxGroupEntries) return;
      entries += int64_t{p} + 1;
      list = MakeArray<int32_t>(p + 1);
      groups.Store(g, list);
    }
    (*list)[p] = i;
  }
};

}  // namespace

TZel::TZel()
    : groups(MakeInstance<TMap>()),
      uMin(FloatArray::Empty()),
      vMin(FloatArray::Empty()),
      uMax(FloatArray::Empty()),
      vMax(FloatArray::Empty()),
      widths(IntArray::Empty()),
      heights(IntArray::Empty()),
      charW(IntArray::Empty()) {}

TZel::~TZel() = default;

Ref<TZel> TZel::Load(const Text& url, int imageFlags) {
  Ref<TZel> zel = MakeInstance<TZel>();
  Ref<TStream> s = StreamOpenRead(url);
  // Callers use the result unchecked, so a missing description still gives an (empty) atlas.
  if (!s) return zel;

  // First pass: only the frame count, so that every table is made once at its final length.
  int32_t count = -1;
  while (!StreamAtEnd(s)) {
    Text line = StreamReadTextLine(s);
    if (TextStartsWith(line, kCountPrefix)) {
      SplitFirst(line, kCountPrefix);
      count = TextToInt(line);
      break;
    }
  }
  if (count > kMaxFrameCount) count = 0;

  zel->uMin = MakeArray<float>(count);
  zel->vMin = MakeArray<float>(count);
  zel->uMax = MakeArray<float>(count);
  zel->vMax = MakeArray<float>(count);
  zel->widths = MakeArray<int32_t>(count);
  zel->heights = MakeArray<int32_t>(count);
  zel->charW = MakeArray<int32_t>(count);

  zel->image = LoadImageFromUrl(JoinText(StripPathExtension(url), u".png"), imageFlags);
  // Without a picture the sizes are those of an empty one; nothing draws from such an atlas.
  const float texW = Pow2Size(zel->image ? zel->image->width : 0);
  const float texH = Pow2Size(zel->image ? zel->image->height : 0);

  FloatArray& uMin = *zel->uMin;
  FloatArray& vMin = *zel->vMin;
  FloatArray& uMax = *zel->uMax;
  FloatArray& vMax = *zel->vMax;
  IntArray& widths = *zel->widths;
  IntArray& heights = *zel->heights;
  IntArray& charW = *zel->charW;
  const int32_t frames = uMin.Length();
  GroupRecorder recorder{*zel->groups};

  // Second pass: the frame lines. Lines beyond the table length are left out altogether, from
  // the tables and from the groups, so every group entry names a frame that exists.
  int32_t i = 0;
  StreamSeek(s, 0);
  while (i < frames && !StreamAtEnd(s)) {
    Text line = StreamReadTextLine(s);
    if (TextStartsWith(line, u"#")) continue;
    SplitFirst(line, kFieldSep);  // the name is not kept
    const float x = TextToFloat(SplitFirst(line, kFieldSep));
    const float y = TextToFloat(SplitFirst(line, kFieldSep));
    const float w = TextToFloat(SplitFirst(line, kFieldSep));
    const float h = TextToFloat(SplitFirst(line, kFieldSep));
    const int32_t advance = TextToInt(SplitFirst(line, kFieldSep));
    const Text group = SplitFirst(line, kFieldSep);
    const int32_t position = TextToInt(SplitFirst(line, kFieldSep));

    uMin[i] = x / texW;
    vMin[i] = y / texH;
    uMax[i] = (x + w) / texW;
    vMax[i] = (y + h) / texH;
    widths[i] = TruncateToInt(static_cast<double>(w));
    heights[i] = TruncateToInt(static_cast<double>(h));
    charW[i] = advance;
    recorder.Record(group, position, i);
    ++i;
  }
  StreamClose(s);
  return zel;
}

float TZel::Pow2Size(int n) {
  // Counted in 64 bits, so n above 2^30 ends at 2^31 instead of overflowing.
  return static_cast<float>(Pow2AtLeast(n));
}

int TZel::ClearImage() {
  image = nullptr;
  return 0;
}

int TZel::FirstFrame(const Text& group) { return GroupFrames(group)->At(0); }

Ref<IntArray> TZel::GroupFrames(const Text& group) {
  Ref<IntArray> list;
  if (groups) list = CastObjectToArray<int32_t>(groups->Lookup(group));
  return list ? list : Ref<IntArray>(IntArray::Empty());
}

Text TZel::SplitFirst(Text& text, const Text& separator) {
  const int p = FindText(text, separator, 0);
  if (p < 0) {
    Text first = text;
    text.clear();
    return first;
  }
  Text first = TextRange(text, 0, p);
  text = TextRange(text, p + static_cast<int>(separator.size()), static_cast<int>(text.size()));
  return first;
}

// Fuzzes the atlas description: TZel::Load reads the bytes from a file (and, for the first inputs, the
// same bytes as an embedded file) with a small valid picture beside it, then the atlas is checked
// against a plain reading of the same lines and drawn through group views on the software display.
#include <png.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "platform/runtime/stream.h"
#include "tests/fuzz/fuzz_support.h"

using namespace plat;

namespace {

// Not powers of two, so the texture size is rounded up (32 x 32).
constexpr int kPicW = 24, kPicH = 20;
// Larger counts are valid but only cost time and memory here; the malformed-input tests cover them.
constexpr int32_t kMaxFuzzCount = 1 << 16;
// Inputs also loaded through "incbin::"; each registration lives for the rest of the run.
constexpr int kEmbeddedLoads = 32;

const std::vector<unsigned char>& Picture() {
  static const std::vector<unsigned char> png = [] {
    std::vector<unsigned char> rgba(kPicW * kPicH * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<unsigned char>(i * 37 + 11);
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = kPicW;
    img.height = kPicH;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t n = 0;
    if (!png_image_write_to_memory(&img, nullptr, &n, 0, rgba.data(), 0, nullptr)) std::abort();
    std::vector<unsigned char> out(n);
    if (!png_image_write_to_memory(&img, out.data(), &n, 0, rgba.data(), 0, nullptr)) std::abort();
    out.resize(n);
    return out;
  }();
  return png;
}

std::vector<Text> Lines(const uint8_t* data, size_t size) {
  std::vector<Text> lines;
  Ref<TStream> s = MakeInstance<TRamStream>(data, static_cast<int64_t>(size));
  while (!StreamAtEnd(s)) lines.push_back(StreamReadTextLine(s));
  return lines;
}

Text Cut(Text& t, const Text& sep) {
  const size_t p = t.find(sep);
  Text first = t.substr(0, p);
  t = p == Text::npos ? Text() : t.substr(p + sep.size());
  return first;
}

// The description read line by line, as a reader that keeps everything would: used to check the
// loader on well-formed input.
struct Reading {
  bool hasCount = false;
  int32_t count = 0;
  int frameLines = 0;
  bool positionsInRange = true;
  std::vector<float> uMin, vMin, uMax, vMax;
  std::vector<int32_t> widths, heights, charW;
  std::map<Text, std::vector<int32_t>> groups;
  std::vector<Text> groupOrder;  // first appearance order, for the views drawn
};

Reading Read(const std::vector<Text>& lines, float texW, float texH) {
  Reading r;
  for (const Text& l : lines) {
    if (l.rfind(u"#frames: ", 0) == 0) {
      r.hasCount = true;
      r.count = TextToInt(l.substr(9));
      break;
    }
  }
  for (Text l : lines) {
    if (!l.empty() && l[0] == u'#') continue;
    ++r.frameLines;
    Cut(l, u", ");
    const float x = TextToFloat(Cut(l, u", "));
    const float y = TextToFloat(Cut(l, u", "));
    const float w = TextToFloat(Cut(l, u", "));
    const float h = TextToFloat(Cut(l, u", "));
    r.uMin.push_back(x / texW);
    r.vMin.push_back(y / texH);
    r.uMax.push_back((x + w) / texW);
    r.vMax.push_back((y + h) / texH);
    r.widths.push_back(TruncateToInt(w));
    r.heights.push_back(TruncateToInt(h));
    r.charW.push_back(TextToInt(Cut(l, u", ")));
    const Text g = Cut(l, u", ");
    const int32_t p = TextToInt(Cut(l, u", "));
    if (!r.groups.count(g)) r.groupOrder.push_back(g);
    if (p < 0 || p >= (1 << 20)) {
      r.positionsInRange = false;
      r.groups[g];
      continue;
    }
    std::vector<int32_t>& list = r.groups[g];
    if (list.size() <= static_cast<size_t>(p)) list.resize(static_cast<size_t>(p) + 1, 0);
    list[static_cast<size_t>(p)] = r.frameLines - 1;
  }
  return r;
}

bool SameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CheckSameTables(const TZel& a, const TZel& b) {
  const int n = a.uMin->Length();
  FUZZ_CHECK(b.uMin->Length() == n);
  for (int i = 0; i < n; ++i) {
    FUZZ_CHECK(SameFloat((*a.uMin)[i], (*b.uMin)[i]) && SameFloat((*a.vMin)[i], (*b.vMin)[i]));
    FUZZ_CHECK(SameFloat((*a.uMax)[i], (*b.uMax)[i]) && SameFloat((*a.vMax)[i], (*b.vMax)[i]));
    FUZZ_CHECK((*a.widths)[i] == (*b.widths)[i] && (*a.heights)[i] == (*b.heights)[i]);
    FUZZ_CHECK((*a.charW)[i] == (*b.charW)[i]);
  }
  FUZZ_CHECK(a.groups->Count() == b.groups->Count());
}

void CheckTables(TZel& z, const Reading& r, const std::vector<Text>& names) {
  const int n = z.uMin->Length();
  FUZZ_CHECK(z.vMin->Length() == n && z.uMax->Length() == n && z.vMax->Length() == n);
  FUZZ_CHECK(z.widths->Length() == n && z.heights->Length() == n && z.charW->Length() == n);
  FUZZ_CHECK(n <= (r.hasCount && r.count > 0 ? r.count : 0));
  // Whatever the input, every group entry must name a frame the tables hold.
  for (const Text& g : names) {
    Ref<IntArray> list = z.GroupFrames(g);
    for (int p = 0; p < list->Length(); ++p) FUZZ_CHECK((*list)[p] >= 0 && (*list)[p] < n);
  }
  // The loader may refuse group lists that would together need more than a few million entries.
  size_t entries = 0;
  for (const auto& kv : r.groups) entries += kv.second.size();
  const bool wellFormed = r.hasCount && r.count >= r.frameLines && r.positionsInRange && entries <= (1u << 20);
  if (!wellFormed) return;
  FUZZ_CHECK(n == (r.count > 0 ? r.count : 0));
  for (int i = 0; i < n; ++i) {
    const bool line = i < r.frameLines;
    FUZZ_CHECK(SameFloat((*z.uMin)[i], line ? r.uMin[i] : 0.0f));
    FUZZ_CHECK(SameFloat((*z.vMin)[i], line ? r.vMin[i] : 0.0f));
    FUZZ_CHECK(SameFloat((*z.uMax)[i], line ? r.uMax[i] : 0.0f));
    FUZZ_CHECK(SameFloat((*z.vMax)[i], line ? r.vMax[i] : 0.0f));
    FUZZ_CHECK((*z.widths)[i] == (line ? r.widths[i] : 0));
    FUZZ_CHECK((*z.heights)[i] == (line ? r.heights[i] : 0));
    FUZZ_CHECK((*z.charW)[i] == (line ? r.charW[i] : 0));
  }
  FUZZ_CHECK(z.groups->Count() == static_cast<int>(r.groups.size()));
  for (const auto& [g, want] : r.groups) {
    Ref<IntArray> list = z.GroupFrames(g);
    FUZZ_CHECK(list->Length() == static_cast<int>(want.size()));
    for (size_t p = 0; p < want.size(); ++p) FUZZ_CHECK((*list)[static_cast<int>(p)] == want[p]);
  }
}

void Exercise(const Ref<TZel>& z, const std::vector<Text>& names, const Text& sample, bool draw) {
  const int n = z->uMin->Length();
  if (draw) {
    ClearScreen();
    const int ks[] = {INT_MIN, -1, 0, n - 1, n, INT_MAX};
    for (int k : ks) z->DrawFrame(5.0f, 7.0f, k, 0.5f, -3.0f);
  }
  // Measuring is cheap, so every combination; drawing costs pixels, so two of them.
  const float extras[] = {0.0f, 1.5f, -1e30f};
  for (const Text& g : names) {
    (void)z->FirstFrame(g);
    Ref<TZelImage> view = TZelImage::Create(z, g);
    FUZZ_CHECK(view->lastFrame == view->frames->Length() - 1);
    for (float extra : extras)
      for (int useFrameWidth = 0; useFrameWidth < 2; ++useFrameWidth) (void)view->TextWidth(sample, extra, useFrameWidth);
    (void)view->TextHeight(sample);
    if (!draw) continue;
    view->DrawText(sample, 3.0f, 4.0f, 0.0f, 0);
    view->centred = 0;
    view->DrawText(sample, 60.0f, -2.0f, -1e30f, 1);
    const int fs[] = {INT_MIN, -1, 0, view->lastFrame, view->lastFrame + 1, INT_MAX};
    for (int f : fs) view->Draw(16.0f, 12.0f, f);
  }
  if (draw) FlipBuffers(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::OpenSoftwareDisplay(64, 48);
  const std::vector<unsigned char>& png = Picture();
  fuzz::WriteFile(fuzz::TempDir() + "/a.png", png.data(), png.size());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNone = 0;
  if (!data) data = &kNone;
  const std::vector<Text> lines = Lines(data, size);
  for (const Text& l : lines)
    if (l.rfind(u"#frames: ", 0) == 0) {
      if (TextToInt(l.substr(9)) > kMaxFuzzCount) return -1;
      break;
    }

  const std::string path = fuzz::TempDir() + "/a.zel";
  fuzz::WriteFile(path, data, size);
  Ref<TZel> z = TZel::Load(TextFromBytes(path), -1);
  FUZZ_CHECK(z);
  FUZZ_CHECK(z->image && z->image->width == kPicW && z->image->height == kPicH);

  const Reading r = Read(lines, 32.0f, 32.0f);
  std::vector<Text> names = {u"font", u""};
  for (size_t i = 0; i < r.groupOrder.size() && i < 2; ++i) names.push_back(r.groupOrder[i]);
  CheckTables(*z, r, names);

  // The same bytes as an embedded file read alike.
  static int embedded = 0;
  if (embedded < kEmbeddedLoads) {
    const std::string base = "fz" + std::to_string(embedded++);
    auto* copy = new std::vector<uint8_t>(data, data + size);  // registered bytes live for the run
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> keep;
    keep.emplace_back(copy);
    RegisterEmbeddedFile(TextFromBytes(base + ".zel"), copy->data(), static_cast<int>(copy->size()));
    RegisterEmbeddedFile(TextFromBytes(base + ".png"), Picture().data(), static_cast<int>(Picture().size()));
    Ref<TZel> e = TZel::Load(TextFromBytes("incbin::" + base + ".zel"), -1);
    FUZZ_CHECK(e && e->image);
    CheckSameTables(*z, *e);
  }

  // The first bytes as a text, so the views meet every code unit the input holds.
  Text sample = TextFromBytes(std::string_view(reinterpret_cast<const char*>(data), size < 24 ? size : 24));
  sample += u"test\n\x7f\xffff";
  Exercise(z, names, sample, CurrentGraphics() != nullptr);
  return 0;
}

// Fuzzes the TrueType image font loader: the bytes loaded with LoadImageFontFromUrl from a file (and,
// for the first inputs, as an embedded file), then a line of text drawn with it on the software display.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/font.h"
#include "platform/runtime/stream.h"
#include "tests/fuzz/fuzz_support.h"

using namespace plat;

namespace {

constexpr int kEmbeddedLoads = 16;

void Exercise(const Ref<TImageFont>& font) {
  FUZZ_CHECK(font->lineHeight >= 0);
  for (int c = 0; c < 256; ++c)
    if (font->glyphs[c].image) FUZZ_CHECK(font->glyphs[c].image->width > 0 && font->glyphs[c].image->height > 0);
  if (!CurrentGraphics()) return;
  SetDrawFont(font);
  ClearScreen();
  Text line;
  for (char16_t c = 0; c < 256; ++c) line += c;
  line += u"\xffff\xd800 test";
  DrawTextAt(line, -3.0f, 2.0f);
  DrawTextAt(u"Mg|", 10.5f, 20.25f);
  (void)MeasureTextHeight(line);
  FlipBuffers(0);
  SetDrawFont(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::OpenSoftwareDisplay(96, 40);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNone = 0;
  if (!data) data = &kNone;
  // The last byte picks the size and style, so the corpus stays plain font files.
  static const int kSizes[] = {15, 7, 32, 1};
  const int pick = size ? data[size - 1] : 0;
  const int pixelSize = kSizes[pick % 4];
  const int style = (pick & 4) ? 0 : kFontSmoothed;

  const std::string path = fuzz::TempDir() + "/f.ttf";
  fuzz::WriteFile(path, data, size);
  Ref<TImageFont> font = LoadImageFontFromUrl(TextFromBytes(path), pixelSize, style);
  if (font) Exercise(font);

  static int embedded = 0;
  if (embedded < kEmbeddedLoads) {
    const std::string name = "ff" + std::to_string(embedded++) + ".ttf";
    static std::vector<std::unique_ptr<std::vector<uint8_t>>> keep;  // registered bytes live for the run
    keep.push_back(std::make_unique<std::vector<uint8_t>>(data, data + size));
    RegisterEmbeddedFile(TextFromBytes(name), keep.back()->data(), static_cast<int>(size));
    Ref<TImageFont> e = LoadImageFontFromUrl(TextFromBytes("incbin::" + name), pixelSize, style);
    FUZZ_CHECK(static_cast<bool>(e) == static_cast<bool>(font));
    if (e) {
      FUZZ_CHECK(e->lineHeight == font->lineHeight);
      Exercise(e);
    }
  }
  return 0;
}

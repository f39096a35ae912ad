// Malformed pictures, fonts and atlas descriptions, each case a small fixture made here: every one
// gives its defined result (an absent picture or font, or an atlas whose draws stay harmless), gives
// back every byte it took from the allocator, and leaves LeakSanitizer nothing to report at exit.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/media/font.h"
#include "platform/media/picture.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/stream.h"
#include "tests/support/display_fixture.h"

namespace {

using namespace plat;
using Bytes = std::vector<uint8_t>;

// Embedded files are not copied, so every registered fixture lives here for the rest of the run.
Text RegisterBytes(const std::string& name, Bytes bytes) {
  // A deque does not move its elements when it grows at the end, and the static one lasts until
  // the process exits, so the pointer given to the registration stays valid.
  static std::deque<Bytes> store;
  const Bytes& kept = store.emplace_back(std::move(bytes));
  const Text t = TextFromBytes(name);
  EXPECT_EQ(RegisterEmbeddedFile(t, kept.data(), static_cast<int>(kept.size())), 1) << name;
  // The prefix is what lets the URL loaders find the bytes among the embedded files.
  return u"incbin::" + t;
}

// The running number keeps names apart even where one case asks twice, as the font test does for
// its embedded file and its file on disk.
std::string Unique(const std::string& base) {
  static int n = 0;
  return "malformed" + std::to_string(++n) + "_" + base;
}

// ---- PNG fixtures: assembled chunk by chunk, so each part can be broken on its own --------------------

void Put32(Bytes& b, uint32_t v) {
  // Highest byte first, as PNG stores its numbers: 0x01020304 is appended as 01 02 03 04.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Each byte is widened before the shift, because a byte of 128 or more shifted by 24 would not fit
// a signed int. The caller must make sure that four bytes exist at the position.
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

uint32_t Crc(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); }

// The length field counts the body alone, while the CRC covers type and body, hence the start at
// byte 4 and the size plus 4. An empty chunk is thus 12 bytes long.
Bytes Chunk(const char* type, const Bytes& body) {
  Bytes c;
  Put32(c, static_cast<uint32_t>(body.size()));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), body.begin(), body.end());
  Put32(c, Crc(c.data() + 4, body.size() + 4));
  return c;
}

// A chunk whose length field claims `length` while only `body` follows.
Bytes LyingChunk(const char* type, uint32_t length, const Bytes& body) {
  Bytes c;
  Put32(c, length);
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), body.begin(), body.end());
  // Computed over the bytes that are really there, which leaves the length field as the only thing
  // wrong.
  Put32(c, Crc(c.data() + 4, body.size() + 4));
  return c;
}

Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colourType = 6, uint8_t interlace = 0,
           uint8_t compression = 0) {
  Bytes b;
  Put32(b, w);
  Put32(b, h);
  // The order is that of the PNG header, not of the parameter list; the fixed 0 is the filter
  // method.
  b.insert(b.end(), {depth, colourType, compression, 0, interlace});
  return Chunk("IHDR", b);
}

Bytes Deflate(const Bytes& raw) {
  // The bound is the worst case for this input. compress then replaces n with the size it really
  // used, and the resize below trims the rest.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  EXPECT_EQ(compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  out.resize(n);
  return out;
}

// Puts the signature in front and joins the chunks as they come, without checking them, so wrong
// orders and missing chunks can be built as well.
Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

Bytes Iend() { return Chunk("IEND", {}); }

constexpr int kW = 5, kH = 3;

// Filtered RGBA rows of the reference picture, filter type 0 (none) on every row.
Bytes ReferenceRows(int w = kW, int h = kH) {
  // Each row starts with its filter byte, so the 5 x 3 picture is 3 * (1 + 5 * 4) = 63 bytes.
  // Every pixel differs from the others, for example (2, 1) is 80, 80, 200, 253, so a shifted or
  // repeated row cannot pass for the right one.
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.insert(raw.end(), {uint8_t(40 * x), uint8_t(80 * y), 200, uint8_t(255 - x)});
  }
  return raw;
}

// The reference picture: IHDR, a text chunk, the image data split over three IDAT chunks, IEND.
Bytes ReferencePng() {
  // The cuts ignore the structure of the compressed stream, so a decoder has to join the chunks
  // before it inflates them. Integer division loses nothing: 50 bytes would be split into 16, 17
  // and 17.
  const Bytes z = Deflate(ReferenceRows());
  const size_t a = z.size() / 3, b = 2 * z.size() / 3;
  return Png({Ihdr(kW, kH), Chunk("tEXt", {'k', 0, 'v'}), Chunk("IDAT", Bytes(z.begin(), z.begin() + a)),
              Chunk("IDAT", Bytes(z.begin() + a, z.begin() + b)), Chunk("IDAT", Bytes(z.begin() + b, z.end())),
              Iend()});
}

struct ChunkSpan {
  size_t begin, end;  // from the length field to just past the CRC
  std::string type;
};

// Starts after the 8-byte signature and believes every length field, so it is meant for the sound
// files made here. The header chunk, with its 13-byte body, runs from 8 to 33.
std::vector<ChunkSpan> Chunks(const Bytes& png) {
  std::vector<ChunkSpan> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t end = at + 12 + Get32(png, at);
    out.push_back({at, end, std::string(png.begin() + at + 4, png.begin() + at + 8)});
    at = end;
  }
  return out;
}

void FixCrc(Bytes& png, const ChunkSpan& c) {
  // Leaves out the length field in front and the old CRC at the end, four bytes each. For the
  // header that is 25 - 8 = 17 bytes.
  const uint32_t crc = Crc(png.data() + c.begin + 4, c.end - c.begin - 8);
  for (int i = 0; i < 4; ++i) png[c.end - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// Changes only the size in the header; the image data remain those of the 5 x 3 picture. The CRC
// is renewed, so a refusal must come from the size and not from a failed checksum.
Bytes PatchedIhdr(uint32_t w, uint32_t h) {
  Bytes png = ReferencePng();
  const ChunkSpan ihdr = Chunks(png)[0];
  for (int i = 0; i < 4; ++i) {
    png[ihdr.begin + 8 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[ihdr.begin + 12 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  FixCrc(png, ihdr);
  return png;
}

// The count starts at 0 and goes down only on chunks of the wanted type, so ("IDAT", 1) hits the
// second of the three. Flipping bits of the stored CRC is certain to make it differ from the right
// one.
Bytes WithBadCrc(const std::string& type, int nth = 0) {
  Bytes png = ReferencePng();
  for (const ChunkSpan& c : Chunks(png))
    if (c.type == type && nth-- == 0) png[c.end - 1] ^= 0x5a;
  return png;
}

// One row, as wide as there are indices. The colours wrap in their byte for long palettes, which
// does no harm, since those cases are about the number of entries.
Bytes PalettePng(int entries, const Bytes& indices, bool withPlte = true) {
  Bytes plte;
  for (int i = 0; i < entries; ++i) plte.insert(plte.end(), {uint8_t(i * 50), 7, uint8_t(255 - i)});
  Bytes raw = {0};
  raw.insert(raw.end(), indices.begin(), indices.end());
  const Bytes ihdr = Ihdr(static_cast<uint32_t>(indices.size()), 1, 8, 3);
  if (!withPlte) return Png({ihdr, Chunk("IDAT", Deflate(raw)), Iend()});
  return Png({ihdr, Chunk("PLTE", plte), Chunk("IDAT", Deflate(raw)), Iend()});
}

// Where two outcomes are allowed, the decoder may be strict or lenient about the defect, but a
// picture it does give still has to meet the stated condition.
enum class Want {
  kAbsent,             // no picture
  kReference,          // exactly the reference picture
  kAbsentOrReference,  // either, never anything else
  kAbsentOrAny,        // no picture, or a picture of the size the header gives
};

struct PngCase {
  std::string name;
  Bytes bytes;
  Want want;
  // Looked at only for kAbsentOrAny, where the pixels are not fixed but the size is.
  int w = kW, h = kH;
};

// gtest prints the parameter with this; the name says more than a dump of the bytes.
std::ostream& operator<<(std::ostream& os, const PngCase& c) { return os << c.name; }

std::vector<PngCase> PngCases() {
  std::vector<PngCase> cases;
  const Bytes ref = ReferencePng();
  cases.push_back({"reference", ref, Want::kReference});

  // Cut at every chunk boundary and inside every chunk: before the last image data there is no
  // picture; after it the picture may be complete (libpng needs no IEND), never partial.
  const std::vector<ChunkSpan> spans = Chunks(ref);
  // The loop overwrites this at each IDAT chunk, so it ends up just past the third one.
  size_t lastIdatEnd = 0;
  for (const ChunkSpan& c : spans)
    if (c.type == "IDAT") lastIdatEnd = c.end;
  cases.push_back({"cut_at_0", {}, Want::kAbsent});
  cases.push_back({"cut_inside_signature", Bytes(ref.begin(), ref.begin() + 5), Want::kAbsent});
  cases.push_back({"cut_after_signature", Bytes(ref.begin(), ref.begin() + 8), Want::kAbsent});
  for (size_t i = 0; i < spans.size(); ++i) {
    const ChunkSpan& c = spans[i];
    const std::string tag = c.type + "_" + std::to_string(i);
    // The offsets follow the chunk layout: 4 bytes of length, 4 of type, the body, 4 of CRC. For
    // the header, which begins at 8, the cuts fall at 10, 14, 17, 31 and 33.
    for (const auto& [where, at] : {std::pair<std::string, size_t>{"in_length_of_", c.begin + 2},
                                    {"in_type_of_", c.begin + 6},
                                    {"in_data_of_", c.begin + 9},
                                    {"in_crc_of_", c.end - 2},
                                    {"after_", c.end}}) {
      // A cut after the last chunk would be the whole file, which the reference case already
      // covers.
      if (at > c.end || at >= ref.size()) continue;
      // A cut inside the CRC of the last IDAT still counts as too early, although all of the
      // compressed bytes are there by then.
      cases.push_back({"cut_" + where + tag, Bytes(ref.begin(), ref.begin() + static_cast<long>(at)),
                       at < lastIdatEnd ? Want::kAbsent : Want::kAbsentOrReference});
    }
  }

  // PNG marks chunks a decoder may ignore with a lower-case first letter. A broken tEXt can
  // therefore be passed over, while a broken header or image data chunk cannot.
  cases.push_back({"bad_crc_IHDR", WithBadCrc("IHDR"), Want::kAbsent});
  cases.push_back({"bad_crc_IDAT_2", WithBadCrc("IDAT", 1), Want::kAbsent});
  cases.push_back({"bad_crc_tEXt", WithBadCrc("tEXt"), Want::kAbsentOrReference});
  cases.push_back({"bad_crc_IEND", WithBadCrc("IEND"), Want::kAbsentOrReference});

  cases.push_back({"width_0", PatchedIhdr(0, kH), Want::kAbsent});
  cases.push_back({"height_0", PatchedIhdr(kW, 0), Want::kAbsent});
  cases.push_back({"both_0", PatchedIhdr(0, 0), Want::kAbsent});
  // PNG allows sizes up to 2^31 - 1, so this width is a legal number and has to be refused on
  // other grounds than the next two, which are outside the format.
  cases.push_back({"width_2e31_minus_1", PatchedIhdr(0x7fffffff, 1), Want::kAbsent});
  cases.push_back({"width_2e31", PatchedIhdr(0x80000000u, 1), Want::kAbsent});
  cases.push_back({"width_2e32_minus_1", PatchedIhdr(0xffffffffu, kH), Want::kAbsent});
  cases.push_back({"height_2e31_minus_1", PatchedIhdr(1, 0x7fffffff), Want::kAbsent});
  // At four bytes a pixel this is exactly 2^32 bytes, which becomes 0 in 32-bit arithmetic; a size
  // check done that way would let it through.
  cases.push_back({"size_2e30_pixels", PatchedIhdr(1 << 15, 1 << 15), Want::kAbsent});
  cases.push_back({"size_1e10_pixels", PatchedIhdr(100000, 100000), Want::kAbsent});
  // Three rows of six pixels need 3 * 25 = 75 bytes, and the data hold 63.
  cases.push_back({"wider_than_its_data", PatchedIhdr(kW + 1, kH), Want::kAbsent});

  // Chunk lengths that promise more than the file holds.
  const Bytes idat = Chunk("IDAT", Deflate(ReferenceRows()));
  // The first is the largest length PNG permits, the next two are beyond it, and the last is a
  // legal 16 MiB that simply is not there.
  for (uint32_t len : {0x7fffffffu, 0x80000000u, 0xffffffffu, 0x01000000u})
    cases.push_back({"ancillary_length_" + std::to_string(len),
                     Png({Ihdr(kW, kH), LyingChunk("tEXt", len, {'k', 0, 'v'}), idat, Iend()}), Want::kAbsent});
  cases.push_back({"idat_length_2e31_minus_1",
                   Png({Ihdr(kW, kH), LyingChunk("IDAT", 0x7fffffff, Deflate(ReferenceRows())), Iend()}),
                   Want::kAbsent});
  // A large ancillary chunk that is really there is skipped.
  cases.push_back({"private_chunk_of_1_MiB", Png({Ihdr(kW, kH), Chunk("zbTs", Bytes(1 << 20, 0xab)), idat, Iend()}),
                   Want::kAbsentOrReference});
  // The body is the keyword k, its terminating null and a text that fills the chunk up to 2 MiB.
  cases.push_back({"text_chunk_of_2_MiB", Png({Ihdr(kW, kH), Chunk("tEXt", [] {
                                                 Bytes t = {'k', 0};
                                                 t.resize(2 << 20, 'a');
                                                 return t;
                                               }()),
                                               idat, Iend()}),
                   Want::kAbsentOrReference});

  // Index 200 has no colour in a palette of two, so the decoder may refuse or choose one; only the
  // size of 3 x 1 is fixed.
  cases.push_back({"palette_index_beyond_palette", PalettePng(2, {1, 200, 0}), Want::kAbsentOrAny, 3, 1});
  cases.push_back({"palette_missing", PalettePng(2, {1, 0}, false), Want::kAbsent});
  cases.push_back({"palette_empty", PalettePng(0, {0, 0}), Want::kAbsent});
  // An eight-bit index reaches 256 entries, so one more is not a valid palette.
  cases.push_back({"palette_of_257", PalettePng(257, {0, 0}), Want::kAbsent});
  cases.push_back({"palette_trns_longer_than_palette",
                   Png({Ihdr(2, 1, 8, 3), Chunk("PLTE", {1, 2, 3, 4, 5, 6}), Chunk("tRNS", Bytes(5, 9)),
                        Chunk("IDAT", Deflate({0, 0, 1})), Iend()}),
                   Want::kAbsentOrAny, 2, 1});

  // The first two bytes are a proper zlib header. The 0xff after them announces a block of the
  // reserved type, so inflating fails at once.
  cases.push_back({"deflate_stream_broken", Png({Ihdr(kW, kH), Chunk("IDAT", {0x78, 0x9c, 0xff, 0xff, 0xff}), Iend()}),
                   Want::kAbsent});
  Bytes shortRows = ReferenceRows();
  // Leaves 56 of the 63 bytes, so the last row is incomplete, though the compressed stream itself
  // is whole and ends properly.
  shortRows.resize(shortRows.size() - 7);
  cases.push_back({"image_data_short", Png({Ihdr(kW, kH), Chunk("IDAT", Deflate(shortRows)), Iend()}), Want::kAbsent});
  Bytes badFilter = ReferenceRows();
  // The filter types of PNG run from 0 to 4.
  badFilter[0] = 5;
  cases.push_back({"row_filter_5", Png({Ihdr(kW, kH), Chunk("IDAT", Deflate(badFilter)), Iend()}), Want::kAbsent});
  // In this case and the three after it the image data do not match the header or do not matter,
  // because the header alone must be refused.
  cases.push_back({"bit_depth_3", Png({Ihdr(kW, kH, 3, 0), idat, Iend()}), Want::kAbsent});
  cases.push_back({"colour_type_5", Png({Ihdr(kW, kH, 8, 5), idat, Iend()}), Want::kAbsent});
  cases.push_back({"interlace_method_2", Png({Ihdr(kW, kH, 8, 6, 2), idat, Iend()}), Want::kAbsent});
  cases.push_back({"compression_method_1", Png({Ihdr(kW, kH, 8, 6, 0, 1), idat, Iend()}), Want::kAbsent});
  cases.push_back({"no_image_data", Png({Ihdr(kW, kH), Iend()}), Want::kAbsent});
  cases.push_back({"ihdr_not_first", Png({Chunk("tEXt", {'k', 0, 'v'}), Ihdr(kW, kH), idat, Iend()}), Want::kAbsent});
  cases.push_back({"not_a_png", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, Want::kAbsent});
  return cases;
}

class MalformedPng : public ::testing::TestWithParam<PngCase> {};

// The picture's result is the same through all three loaders, and all they took is given back.
TEST_P(MalformedPng, GivesItsDefinedResult) {
  const PngCase& c = GetParam();
  Pixmap reference;
  bool refAlpha = false;
  const Bytes refBytes = ReferencePng();
  // The reference comes from the same decoder, so the test shows that a damaged file gives what
  // the sound one gives; it does not check the pixel values against the source rows.
  ASSERT_TRUE(DecodePng(refBytes.data(), refBytes.size(), reference, refAlpha));

  const Text url = RegisterBytes(Unique(c.name) + ".png", c.bytes);
  // Read after the registration and the decoding of the reference, whose memory stays in use and
  // so belongs to the starting count.
  const int32_t before = AllocatorBytesInUse();
  Pixmap pm;
  bool hasAlpha = false;
  // An empty file is passed as a null pointer with size 0, which the decoder has to turn down
  // without reading.
  const bool decoded = DecodePng(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), pm, hasAlpha);
  const bool viaStream = static_cast<bool>(
      LoadImageFromStream(MakeInstance<TRamStream>(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), 0));
  Ref<TImage> img = LoadImageFromUrl(url, 0);
  const bool viaUrl = static_cast<bool>(img);
  const int w = img ? img->width : 0, h = img ? img->height : 0;
  // Worked out now, because the image must be gone before the memory is counted.
  const bool same = img && img->pixmaps[0].rgba == reference.rgba;
  img = nullptr;
  // The decoded pixels are kept for the size check at the end, so their buffer is still in the
  // allocator's count. Its capacity, not its size, is what was allocated and is what has to be
  // taken off.
  const Pixmap kept = std::move(pm);
  pm = Pixmap{};
  const int32_t keptBytes = static_cast<int32_t>(kept.rgba.capacity());
  EXPECT_EQ(AllocatorBytesInUse() - keptBytes, before) << "bytes left behind";

  // One answer for all three ways in: a case must not load from a URL and fail from memory, or the
  // other way round.
  EXPECT_EQ(viaStream, decoded);
  EXPECT_EQ(viaUrl, decoded);
  switch (c.want) {
    case Want::kAbsent:
      EXPECT_FALSE(decoded);
      break;
    case Want::kReference:
      ASSERT_TRUE(decoded);
      EXPECT_TRUE(same);
      break;
    case Want::kAbsentOrReference:
      if (decoded) {
        EXPECT_TRUE(same) << "a picture other than the reference";
      }
      break;
    case Want::kAbsentOrAny:
      if (decoded) {
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
      }
      break;
  }
  if (decoded) {
    // Four bytes a pixel, 60 for the reference picture. The cast comes first so that the product
    // is formed in size_t.
    EXPECT_EQ(kept.rgba.size(), static_cast<size_t>(kept.width) * kept.height * 4);
  }
}

// gtest accepts only letters, digits and underscores in these names, and they must differ within a
// suite, so two cases must not differ in punctuation alone.
std::string CaseName(const std::string& n) {
  std::string s;
  for (char ch : n) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

// The list is built while gtest registers the tests, before the first one runs.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedPng, ::testing::ValuesIn(PngCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- fonts: the shipped font cut short or with its table directory broken --------------------------------

Bytes ShippedFont() {
  const assets::Blob b = assets::ConsolabTtf();
  // A copy, so each case can patch its own bytes without touching the embedded font.
  return Bytes(b.data, b.data + b.size);
}

struct TableEntry {
  std::string tag;
  size_t at;  // of the directory record
  uint32_t offset, length;
};

// A font file starts with 12 bytes that hold the number of tables at offset 4, followed by records
// of 16 bytes: tag, checksum, offset, length. The third record is therefore at 12 + 32 = 44.
// Nothing is checked against the file's size, so this is for the intact font only.
std::vector<TableEntry> TableDirectory(const Bytes& f) {
  std::vector<TableEntry> out;
  const int n = f[4] << 8 | f[5];
  for (int i = 0; i < n; ++i) {
    const size_t at = 12 + 16 * static_cast<size_t>(i);
    out.push_back({std::string(f.begin() + at, f.begin() + at + 4), at, Get32(f, at + 8), Get32(f, at + 12)});
  }
  return out;
}

// Overwrites in place, where Put32 appends. The four bytes must exist already, and the table
// checksums are left as they were.
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// With kAny the font may load or not. The test still demands that both ways of loading agree, that
// drawing works if it did load, and that all memory comes back.
enum class FontWant { kAbsent, kAny };

struct FontCase {
  std::string name;
  Bytes bytes;
  FontWant want;
};

std::ostream& operator<<(std::ostream& os, const FontCase& c) { return os << c.name; }

std::vector<FontCase> FontCases() {
  std::vector<FontCase> cases;
  const Bytes font = ShippedFont();
  const size_t n = font.size();
  cases.push_back({"shipped", font, FontWant::kAny});
  // Shorter than its table directory: nothing to read a face from.
  for (size_t len : {size_t{0}, size_t{1}, size_t{4}, size_t{12}, size_t{100}, size_t{299}, size_t{300}})
    cases.push_back({"cut_to_" + std::to_string(len), Bytes(font.begin(), font.begin() + static_cast<long>(len)),
                     FontWant::kAbsent});
  // These lengths reach past the table directory, so what remains may or may not be enough for a
  // face; the last one lacks a single byte.
  for (size_t len : {size_t{1100}, size_t{16000}, size_t{30000}, n / 2, n - 1000, n - 1})
    cases.push_back({"cut_to_" + std::to_string(len), Bytes(font.begin(), font.begin() + static_cast<long>(len)),
                     FontWant::kAny});

  // Each essential table moved out of the file, past the 32-bit range, cut to nothing or made huge.
  for (const TableEntry& t : TableDirectory(font)) {
    if (t.tag != "head" && t.tag != "hhea" && t.tag != "maxp" && t.tag != "hmtx" && t.tag != "loca" &&
        t.tag != "glyf" && t.tag != "cmap" && t.tag != "post" && t.tag != "OS/2" && t.tag != "name")
      continue;
    const std::string tag = t.tag == "OS/2" ? "OS2" : t.tag;
    // Without its header there is no face. (Without a character map FreeType makes a Unicode one
    // from the glyph names, so a broken cmap may still give a font.)
    const FontWant essential = t.tag == "head" ? FontWant::kAbsent : FontWant::kAny;
    // Every variant starts from a fresh copy, so one field of one record is wrong at a time: the
    // offset at byte 8 of the record or the length at byte 12.
    Bytes f = font;
    Set32(f, t.at + 8, static_cast<uint32_t>(n));
    cases.push_back({tag + "_offset_at_end", f, essential});
    f = font;
    // Offset plus length passes 2^32 for any table of 16 bytes or more, so a bounds check that
    // adds them in 32 bits would see a small number.
    Set32(f, t.at + 8, 0xfffffff0u);
    cases.push_back({tag + "_offset_wraps", f, essential});
    f = font;
    Set32(f, t.at + 12, 0);
    cases.push_back({tag + "_length_0", f, essential});
    f = font;
    Set32(f, t.at + 12, 0xffffffffu);
    cases.push_back({tag + "_length_huge", f, essential});
    f = font;
    Set32(f, t.at + 8, t.offset + 1);  // misaligned, reading one byte into the next table
    cases.push_back({tag + "_offset_plus_1", f, FontWant::kAny});
  }

  Bytes f = font;
  f[4] = 0;
  f[5] = 0;
  cases.push_back({"no_tables", f, FontWant::kAbsent});
  f = font;
  // A directory of 65,535 records would take 12 + 65,535 * 16 = 1,048,572 bytes.
  f[4] = 0xff;
  f[5] = 0xff;
  cases.push_back({"65535_tables", f, FontWant::kAny});
  f = font;
  f[0] = 'A';
  f[1] = 'B';
  f[2] = 'C';
  f[3] = 'D';
  cases.push_back({"unknown_version", f, FontWant::kAny});

  // Outlines and their index broken while the directory stays right.
  for (const TableEntry& t : TableDirectory(font)) {
    if (t.tag == "loca") {
      f = font;
      // Writes whole 32-bit words and stops before a shorter remainder, so the bytes after the
      // table are left alone.
      for (size_t i = t.offset; i + 4 <= t.offset + t.length; i += 4) Set32(f, i, 0xfffffff0u);
      cases.push_back({"loca_beyond_glyf", f, FontWant::kAny});
      f = font;
      for (size_t i = t.offset; i + 4 <= t.offset + t.length; i += 4) Set32(f, i, static_cast<uint32_t>(t.length - i));
      cases.push_back({"loca_descending", f, FontWant::kAny});
    }
    if (t.tag == "glyf") {
      f = font;
      for (size_t i = t.offset; i < t.offset + t.length; ++i) f[i] = 0xff;
      cases.push_back({"glyf_all_ff", f, FontWant::kAny});
    }
    if (t.tag == "maxp") {
      f = font;
      // The glyph count is a 16-bit number at offset 4 of maxp, so this is the largest it can
      // state.
      f[t.offset + 4] = 0xff;
      f[t.offset + 5] = 0xff;  // 65535 glyphs
      cases.push_back({"maxp_glyphs_65535", f, FontWant::kAny});
    }
    if (t.tag == "hhea") {
      f = font;
      f[t.offset + 34] = 0xff;
      f[t.offset + 35] = 0xff;  // numberOfHMetrics beyond hmtx
      cases.push_back({"hhea_metrics_65535", f, FontWant::kAny});
    }
  }
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'f', 'o', 'n', 't', '\n'}, FontWant::kAbsent});
  return cases;
}

class MalformedFont : public ::testing::TestWithParam<FontCase> {
 protected:
  // Drawing text needs an open display. Every case gets its own, so no drawing state passes from
  // one font to the next.
  void SetUp() override { ASSERT_TRUE(testsupport::OpenDisplayOn("sw", 320, 40)); }
  void TearDown() override { CloseGraphicsMode(); }
};

// A font that loads draws a whole line; the loader's result is the same from memory and from a file;
// the font gives back everything when it goes.
TEST_P(MalformedFont, GivesItsDefinedResult) {
  const FontCase& c = GetParam();
  const Text url = RegisterBytes(Unique(c.name) + ".ttf", c.bytes);
  Text line;
  // Covers all codes from 0 to 255, control characters and the null included; appending one
  // character at a time keeps the null from ending the text.
  for (char16_t u = 0; u < 256; ++u) line += u;
  line += u"\xffff test";

  // Taken once the font file is registered and the line is built, so that only the font's own
  // memory can make a difference.
  const int32_t before = AllocatorBytesInUse();
  Ref<TImageFont> font = LoadImageFontFromUrl(url, 15, kFontSmoothed);
  const bool loaded = static_cast<bool>(font);
  if (font) {
    EXPECT_GE(font->lineHeight, 0);
    SetDrawFont(font);
    ClearScreen();
    DrawTextAt(line, 2.0f, 2.0f);
    // Starts left of the display and close to its lower edge, so glyphs are also drawn partly
    // outside it.
    DrawTextAt(u"Mg|", -5.0f, 30.0f);
    FlipBuffers(0);
    // The drawing state holds a reference to the font. Unless it is dropped here, the font
    // outlives the next line and its memory is reported as left behind.
    SetDrawFont(nullptr);
  }
  font = nullptr;
  EXPECT_EQ(AllocatorBytesInUse(), before) << "bytes left behind";
  if (c.want == FontWant::kAbsent) {
    EXPECT_FALSE(loaded);
  }

  const std::string path = ::testing::TempDir() + Unique(c.name) + ".ttf";
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(fp);
  // Skipped for the empty case, which leaves a file of no bytes.
  if (!c.bytes.empty()) {
    ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), fp), c.bytes.size());
  }
  std::fclose(fp);
  Ref<TImageFont> fromFile = LoadImageFontFromUrl(TextFromBytes(path), 15, kFontSmoothed);
  std::remove(path.c_str());
  EXPECT_EQ(static_cast<bool>(fromFile), loaded);
  // The file is gone: what draws now must be the font's own copy of every glyph.
  if (fromFile) {
    SetDrawFont(fromFile);
    DrawTextAt(line, 0.0f, 10.0f);
    SetDrawFont(nullptr);
  }
}

// A font whose units per em are tiny makes every outline thousands of pixels wide at a modest size:
// the glyphs are dropped, not rendered, and the software driver is never asked for such a surface.
TEST_F(MalformedFont, HugeOutlinesDrawAsNothing) {
  // A plain TEST_F on a parameterised fixture runs once and has no parameter, so neither this body
  // nor the fixture's SetUp may call GetParam.
  Bytes f = ShippedFont();
  for (const TableEntry& t : TableDirectory(f)) {
    if (t.tag != "head") continue;
    f[t.offset + 18] = 0;
    // At a size of 64 each unit becomes 64 / 16 = 4 pixels, so an outline 1,000 units wide would
    // need 4,000 pixels.
    f[t.offset + 19] = 16;  // unitsPerEm
  }
  const Text url = RegisterBytes(Unique("tiny_em") + ".ttf", f);
  Ref<TImageFont> font = LoadImageFontFromUrl(url, 64, kFontSmoothed);
  ASSERT_TRUE(font);
  EXPECT_FALSE(font->glyphs['W'].image);
  // A glyph without an image must still move the pen, or the rest of the text would be drawn on
  // top of itself.
  EXPECT_GT(font->glyphs['W'].advance, 0.0f);
  SetDrawFont(font);
  DrawTextAt(u"AW test", 2.0f, 2.0f);
  SetDrawFont(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFont, ::testing::ValuesIn(FontCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---- atlas descriptions: every malformation the description format names -----------------------------

enum class Picture { kGood, kMissing, kUndecodable };

struct AtlasCase {
  std::string name;
  std::string description;
  // When false, the files are registered all the same, but the test asks for a name that is not.
  bool hasDescription = true;
  Picture picture = Picture::kGood;
  int frames = 0;  // the length every per-frame table must have
  // Groups whose lists are known; `groupCount` is the number of groups the atlas holds (-1: any).
  std::vector<std::pair<std::string, std::vector<int>>> groups;
  int groupCount = -1;
};

std::ostream& operator<<(std::ostream& os, const AtlasCase& c) { return os << c.name; }

constexpr int kPic = 32;  // the picture: 32 x 32 white, so every frame in it draws white

std::vector<AtlasCase> AtlasCases() {
  // The fields are name, x, y, width, height, advance, group and position in the group. These
  // three lie side by side in the picture and fill positions 0 to 2 of the group font.
  const std::string l0 = "a, 0, 0, 8, 8, 8, font, 0\n", l1 = "b, 8, 0, 8, 8, 8, font, 1\n",
                    l2 = "c, 16, 0, 8, 8, 8, font, 2\n";
  std::vector<AtlasCase> c;
  c.push_back({"well_formed", "#frames: 3\n" + l0 + l1 + l2, true, Picture::kGood, 3, {{"font", {0, 1, 2}}}, 1});
  c.push_back({"no_count_line", l0 + l1, true, Picture::kGood, 0, {}, 0});
  // Neither a capital letter nor a missing space makes a count line, so the result is the same as
  // with no count at all.
  c.push_back({"no_count_line_no_frames", "#just a comment\n#Frames: 3\n#frames:3\n", true, Picture::kGood, 0, {}, 0});
  c.push_back({"more_frame_lines_than_count", "#frames: 2\n" + l0 + l1 + l2 + l2, true, Picture::kGood, 2,
               {{"font", {0, 1}}}, 1});
  // The count holds for the whole description wherever its line stands: frames read before it are
  // cut back to one, and the group loses the entries that pointed to the others.
  c.push_back({"frame_lines_before_a_smaller_count", l0 + l1 + l2 + "#frames: 1\n", true, Picture::kGood, 1,
               {{"font", {0}}}, 1});
  c.push_back({"empty_lines_beyond_count", "#frames: 1\n" + l0 + "\n\n\n", true, Picture::kGood, 1,
               {{"font", {0}}}, 1});
  c.push_back({"negative_position", "#frames: 2\na, 0, 0, 8, 8, 8, font, -1\n" + l1, true, Picture::kGood, 2,
               {{"font", {0, 1}}}, 1});
  c.push_back({"only_negative_positions", "#frames: 2\na, 0, 0, 8, 8, 8, neg, -1\nb, 0, 0, 8, 8, 8, neg, -2147483648\n",
               true, Picture::kGood, 2, {}, -1});
  // The list would need position + 1 entries, which overflows an int. The group font shows how
  // gaps are treated: its only line asks for position 1, and position 0 is filled with frame 0.
  c.push_back({"position_int_max", "#frames: 2\na, 0, 0, 8, 8, 8, big, 2147483647\n" + l1, true, Picture::kGood, 2,
               {{"font", {0, 1}}}, -1});
  c.push_back({"position_int_max_minus_1", "#frames: 1\na, 0, 0, 8, 8, 8, big, 2147483646\n", true, Picture::kGood, 1,
               {}, -1});
  // The number is 2^32 - 1, which is -1 once cut down to 32 bits.
  c.push_back({"position_wraps_to_negative", "#frames: 1\na, 0, 0, 8, 8, 8, big, 4294967295\n", true, Picture::kGood,
               1, {}, -1});
  // A position this far out is still accepted, so both groups must exist, one of them with a very
  // long list that is almost all gap.
  c.push_back({"position_one_million", "#frames: 2\na, 0, 0, 8, 8, 8, far, 1000000\n" + l1, true, Picture::kGood, 2,
               {{"font", {0, 1}}}, 2});
  c.push_back({"count_0", "#frames: 0\n" + l0, true, Picture::kGood, 0, {}, 0});
  c.push_back({"count_negative", "#frames: -3\n" + l0, true, Picture::kGood, 0, {}, 0});
  c.push_back({"count_int_min", "#frames: -2147483648\n" + l0, true, Picture::kGood, 0, {}, 0});
  c.push_back({"count_int_max", "#frames: 2147483647\n" + l0, true, Picture::kGood, 0, {}, 0});
  c.push_back({"count_hex_int_max", "#frames: $7FFFFFFF\n" + l0, true, Picture::kGood, 0, {}, 0});
  c.push_back({"count_wraps", "#frames: 99999999999\n" + l0, true, Picture::kGood, 0, {}, 0});
  // One above 2^24 gives no frames, while the next case shows that 100,000 is taken as stated even
  // though only one line follows.
  c.push_back({"count_just_above_2e24", "#frames: 16777217\n" + l0, true, Picture::kGood, 0, {}, 0});
  c.push_back({"count_far_above_lines", "#frames: 100000\n" + l0, true, Picture::kGood, 100000, {{"font", {0}}}, 1});
  // Tables and groups come from the text alone, so they must be complete even when the picture
  // cannot be had.
  c.push_back({"missing_picture", "#frames: 2\n" + l0 + l1, true, Picture::kMissing, 2, {{"font", {0, 1}}}, 1});
  c.push_back({"undecodable_picture", "#frames: 2\n" + l0 + l1, true, Picture::kUndecodable, 2, {{"font", {0, 1}}}, 1});
  c.push_back({"missing_description", "", false, Picture::kGood, 0, {}, 0});
  c.push_back({"empty_description", "", true, Picture::kGood, 0, {}, 0});
  // The values include some that overflow a float, such as 1e39, and 2^31, which is one too many
  // for an int. The frames must stay in the tables and in their group all the same.
  c.push_back({"huge_and_negative_rectangles",
               "#frames: 4\na, -1e30, 1e39, -1e39, 1e30, 8, font, 0\nb, 1e39, -1e39, 1e39, 1e39, 8, font, 1\n"
               "c, -5, -5, -3.7, -8.9, -8, font, 2\nd, 31, 31, 2147483648, 2147483648, 8, font, 3\n",
               true, Picture::kGood, 4, {{"font", {0, 1, 2, 3}}}, 1});
  c.push_back({"glyph_advance_extremes",
               "#frames: 3\na, 0, 0, 1e30, 8, -2147483648, font, 0\nb, 0, 0, -1e30, 8, 2147483647, font, 1\n"
               "c, 0, 0, 8, 8, 2147483647, font, 2\n",
               true, Picture::kGood, 3, {{"font", {0, 1, 2}}}, 1});
  static const char kGarbage[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe#frames: 1\n";
  // The length is given because the bytes contain nulls, at which a plain C string would end. The
  // count at the end is not at the start of a line, so it does not count as one.
  c.push_back({"binary_garbage", std::string(kGarbage, sizeof kGarbage - 1), true, Picture::kGood, 0, {}, 0});
  return c;
}

class MalformedAtlas : public ::testing::TestWithParam<AtlasCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(testsupport::OpenDisplayOn("sw", 64, 64)); }
  void TearDown() override { CloseGraphicsMode(); }

  // Relies on the clear colour being black, the default of a newly opened display, so that
  // everything else was drawn.
  static int Lit() {
    return testsupport::ReadBack().CountAll(testsupport::NotRgb(0, 0, 0));
  }
};

TEST_P(MalformedAtlas, LoadsItsDefinedTablesAndDrawsHarmlessly) {
  const AtlasCase& c = GetParam();
  const std::string base = Unique(c.name);
  Text url = TextFromBytes("incbin::" + base + ".zel");
  if (c.picture == Picture::kGood) {
    url = testsupport::RegisterAtlasFiles(base, c.description, testsupport::SolidPixmap(kPic, kPic, {255, 255, 255, 255}));
    // The picture and the description exist under the base name, but the loader is sent to a
    // description that was not registered.
    if (!c.hasDescription) url = TextFromBytes("incbin::" + base + "_absent.zel");
  } else {
    // Registers the description alone. The picture next to it is then missing, or for the
    // undecodable case consists of four bytes of the signature and three more.
    RegisterBytes(base + ".zel", Bytes(c.description.begin(), c.description.end()));
    if (c.picture == Picture::kUndecodable) RegisterBytes(base + ".png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  }

  // The shared empty arrays are made once, at first use, and kept for the run.
  (void)IntArray::Empty();
  (void)FloatArray::Empty();
  // Read after all registrations, whose memory stays for the run. The block below ends before the
  // second reading, so the atlas, its views and lists must all be gone by then.
  const int32_t before = AllocatorBytesInUse();
  {
    Ref<TZel> z = TZel::Load(url, -1);
    ASSERT_TRUE(z) << "the loader always gives an atlas";
    EXPECT_EQ(static_cast<bool>(z->image), c.picture == Picture::kGood && c.hasDescription);
    // One length serves for all tables, and the checks that follow depend on it: an index below n
    // has to be valid in every one of them.
    const int n = z->uMin->Length();
    EXPECT_EQ(n, c.frames);
    for (int len : {z->vMin->Length(), z->uMax->Length(), z->vMax->Length(), z->widths->Length(),
                    z->heights->Length(), z->charW->Length()})
      EXPECT_EQ(len, n);
    if (c.groupCount >= 0) {
      EXPECT_EQ(z->groups->Count(), c.groupCount);
    }
    // Every case is asked for all five groups, most of which it does not have. An unknown or empty
    // name must give an empty list, not a null one, as the lists are used without a check.
    std::vector<std::string> names = {"font", "", "neg", "big", "far"};
    for (const auto& [g, want] : c.groups) {
      Ref<IntArray> list = z->GroupFrames(TextFromBytes(g));
      std::vector<int> got(list->Data(), list->Data() + list->Length());
      if (g == "far" || got.size() > 64) continue;
      EXPECT_EQ(got, want) << "group " << g;
    }
    // Whatever was dropped, every entry left names a frame the tables hold.
    for (const std::string& g : names) {
      Ref<IntArray> list = z->GroupFrames(TextFromBytes(g));
      // With no frames at all n is 0 and no entry could pass, so such an atlas has to give empty
      // lists.
      for (int p = 0; p < list->Length(); ++p) ASSERT_TRUE((*list)[p] >= 0 && (*list)[p] < n) << g << "[" << p << "]";
      (void)z->FirstFrame(TextFromBytes(g));
    }

    // Frame indices outside the tables draw nothing at all.
    ClearScreen();
    // Covers both ends of int and the two indices just past the tables. The screen was cleared to
    // black, so a single lit pixel means something was drawn.
    for (int k : {INT_MIN, -1, n, n + 1, INT_MAX}) z->DrawFrame(20.0f, 20.0f, k, 0.0f, 0.0f);
    EXPECT_EQ(Lit(), 0);
    // Every frame that exists draws without harm; without a picture nothing shows.
    for (int k = 0; k < n && k < 8; ++k) z->DrawFrame(4.0f + 7.0f * k, 30.0f, k, 0.0f, 0.0f);
    if (!z->image) {
      EXPECT_EQ(Lit(), 0);
    }
    for (const std::string& g : names) {
      Ref<TZelImage> view = TZelImage::Create(z, TextFromBytes(g));
      ClearScreen();
      // A view counts frames within its group, so its limit is lastFrame and not n. Groups that do
      // not exist get a view too and must draw nothing for these indices.
      for (int f : {INT_MIN, -1, view->lastFrame + 1, INT_MAX}) view->Draw(30.0f, 30.0f, f);
      EXPECT_EQ(Lit(), 0) << "view " << g;
      for (int useFrameWidth = 0; useFrameWidth < 2; ++useFrameWidth) {
        // Both ways of spacing are tried on a text with control characters, a line break, the
        // highest 16-bit code and a null at the end. The null is appended separately as a
        // character of its own.
        view->DrawText(Text(u"test !\"\x7f\xffff\x1f\n~", 12) + Text(1, u'\0'), 2.0f, 2.0f, 0.0f, useFrameWidth);
        (void)view->TextWidth(u"test\n!!", 1.5f, useFrameWidth);
      }
      (void)view->TextHeight(u"a\nb");
      if (!z->image) {
        EXPECT_EQ(Lit(), 0);
      }
      FlipBuffers(0);
    }
  }
  EXPECT_EQ(AllocatorBytesInUse(), before) << "bytes left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedAtlas, ::testing::ValuesIn(AtlasCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace

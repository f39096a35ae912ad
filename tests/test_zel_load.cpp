// Loading zel atlases: the embedded one, the lenient reading of descriptions, and broken ones.
// Descriptions are written into a temporary directory next to a small picture.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "atlas/zel.h"
#include "platform/runtime/stream.h"

using namespace plat;
using namespace std::string_literals;

namespace {

// Quotes the text so that blanks at either end show in a failure message, as in the group names
// "font " and " font". A code unit outside 32 to 126 becomes "?", so the narrowing cast loses
// nothing.
std::string Show(const Text& t) {
  std::string s;
  for (char16_t c : t) s += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  return '"' + s + '"';
}

// Copies the array into a vector so that gtest compares and prints the elements; comparing two
// Refs would not look at contents. The array must not be null. A group that is missing comes out
// as an empty vector, because GroupFrames gives the shared empty array for it.
std::vector<int32_t> Ints(const Ref<IntArray>& a) {
  std::vector<int32_t> v;
  for (int i = 0; i < a->Length(); ++i) v.push_back((*a)[i]);
  return v;
}

// ---------------------------------------------------------------- the embedded atlas

class EmbeddedAtlas : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. Both files have to be registered before Load,
  // since loading the description also looks for the picture under the same base name. They are
  // registered under bare names, and the "incbin::" prefix in the URL selects them.
  static void SetUpTestSuite() {
    const assets::Blob png = assets::ZelonePng();
    const assets::Blob zel = assets::ZeloneZel();
    ASSERT_GT(png.size, 0);
    ASSERT_GT(zel.size, 0);
    RegisterEmbeddedFile(u"zelone.png", png.data, png.size);
    RegisterEmbeddedFile(u"zelone.zel", zel.data, zel.size);
    atlas_ = TZel::Load(u"incbin::zelone.zel", -1);
  }
  static void TearDownTestSuite() { atlas_ = nullptr; }
  // Shared by the tests of this suite, which only read it. A test that changed it, for example
  // through ClearImage, would make the others depend on the order of running.
  static inline Ref<TZel> atlas_;
};

TEST_F(EmbeddedAtlas, HasNinetyNineFramesAndItsPicture) {
  ASSERT_TRUE(atlas_);
  ASSERT_TRUE(atlas_->image);
  EXPECT_EQ(atlas_->image->width, 256);
  EXPECT_EQ(atlas_->image->height, 256);
  EXPECT_EQ(atlas_->image->flags, 3);
  EXPECT_EQ(atlas_->image->FrameCount(), 1);
  // The seven tables run in parallel and are indexed by frame number, so they must have one
  // length: 4 icon frames plus 95 font frames make 99.
  for (int n : {atlas_->uMin->Length(), atlas_->vMin->Length(), atlas_->uMax->Length(), atlas_->vMax->Length(),
                atlas_->widths->Length(), atlas_->heights->Length(), atlas_->charW->Length()})
    EXPECT_EQ(n, 99);
}

TEST_F(EmbeddedAtlas, HasTheIconAndFontGroups) {
  EXPECT_EQ(atlas_->groups->Count(), 2);
  EXPECT_EQ(Ints(atlas_->GroupFrames(u"delete_48")), (std::vector<int32_t>{0, 1, 2, 3}));
  // Position k in the font list stands for the printable character 32 + k, and its frame is 4 + k
  // because the icons take frames 0 to 3. "A" is character 65, so k is 33 and the frame is 37.
  std::vector<int32_t> font;
  for (int k = 0; k < 95; ++k) font.push_back(4 + k);
  EXPECT_EQ(Ints(atlas_->GroupFrames(u"font")), font);
  // The list the map holds, not a copy.
  EXPECT_EQ(atlas_->GroupFrames(u"font").get(), atlas_->GroupFrames(u"font").get());
  EXPECT_EQ(atlas_->FirstFrame(u"font"), 4);
  EXPECT_EQ(atlas_->FirstFrame(u"delete_48"), 0);
  // Group names are case-sensitive.
  EXPECT_EQ(atlas_->GroupFrames(u"Font").get(), IntArray::Empty());
}

// Expected values of frame k: the near corner (u0, v0) and far corner (u1, v1) as fractions of the
// texture, then the width, height and charW in whole pixels.
struct FrameWant {
  int k;
  float u0, v0, u1, v1;
  int w, h, cw;
};

// Coordinates are pixels divided by the texture size of 256. Frame 88 starts at 224, 72 and
// measures 8 by 18, so u runs from 224/256 = 0.875 to 232/256 = 0.90625 and v from 72/256 =
// 0.28125 to 90/256 = 0.3515625. Dividing by a power of two is exact here, which is why the floats
// can be compared with EXPECT_EQ.
TEST_F(EmbeddedAtlas, FramesHaveTheirTextureCoordinatesAndSizes) {
  const FrameWant frames[] = {
      {0, 0.0f, 0.0f, 0.1875f, 0.1875f, 48, 48, 0},
      {3, 0.5625f, 0.0f, 0.75f, 0.1875f, 48, 48, 0},
      {4, 0.75f, 0.0f, 0.78125f, 0.0703125f, 8, 18, 8},
      {88, 0.875f, 0.28125f, 0.90625f, 0.3515625f, 8, 18, 8},  // "t" at 224, 72
      {73, 0.40625f, 0.2578125f, 0.4375f, 0.328125f, 8, 18, 8},  // "e" at 104, 66
      {37, 0.28125f, 0.1875f, 0.3125f, 0.2578125f, 8, 18, 8},    // "A" at 72, 48
      {98, 0.1875f, 0.328125f, 0.21875f, 0.3984375f, 8, 18, 8},  // "~" at 48, 84
  };
  for (const FrameWant& f : frames) {
    EXPECT_EQ((*atlas_->uMin)[f.k], f.u0) << f.k;
    EXPECT_EQ((*atlas_->vMin)[f.k], f.v0) << f.k;
    EXPECT_EQ((*atlas_->uMax)[f.k], f.u1) << f.k;
    EXPECT_EQ((*atlas_->vMax)[f.k], f.v1) << f.k;
    EXPECT_EQ((*atlas_->widths)[f.k], f.w) << f.k;
    EXPECT_EQ((*atlas_->heights)[f.k], f.h) << f.k;
    EXPECT_EQ((*atlas_->charW)[f.k], f.cw) << f.k;
  }
}

// ---------------------------------------------------------------- fixtures on disk

class AtlasFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal. The result points into the same array, and dir_ takes a copy before it
    // goes out of scope.
    char tmpl[] = "/tmp/zb_zel_XXXXXX";
    const char* d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir_ = d;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The overload with an error code does not throw when the file system refuses the removal, so
    // cleaning up cannot abort the test run.
    std::filesystem::remove_all(dir_, ec);
  }

  // Binary mode and an explicit size keep CRs and zero bytes exactly as the case wrote them. With
  // size 0 nothing is written, but fopen has already created the empty file that the "empty file"
  // case needs. A failed ASSERT leaves only this function, and the caller carries on.
  static void WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (size) {
      EXPECT_EQ(std::fwrite(data, 1, size, f), size) << path;
    }
    std::fclose(f);
  }

  static void WritePicture(const std::string& path, int w, int h) {
    png_image img;
    // The simplified libpng interface wants the structure zeroed and its version set before use.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGBA;
    // Four bytes per RGBA pixel, with the cast placed first so that the product is computed as
    // size_t. The tests look at the picture's dimensions and not its pixels, so one fill value is
    // enough.
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4, 200);
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr)) << img.message;
  }

  // Writes the description under a fresh name, with a picture of w by h beside it unless w is 0,
  // and gives the description's path.
  static std::string Write(std::string_view desc, int w = kPicW, int h = kPicH) {
    // The counter gives each call its own base name, so a picture left by an earlier case cannot
    // be picked up by one that asks for none. The description and the picture must share this base
    // name for the loader to pair them.
    const std::string base = dir_ + "/atlas" + std::to_string(next_++);
    WriteFile(base + ".zel", desc.data(), desc.size());
    if (w > 0) WritePicture(base + ".png", w, h);
    return base + ".zel";
  }

  // Writes and loads in one step. The default picture size has to agree with the default texW and
  // texH of ExpectAtlas, 64 by 32, or the coordinates it expects would be scaled wrongly.
  static Ref<TZel> Load(std::string_view desc, int w = kPicW, int h = kPicH) {
    return TZel::Load(TextFromBytes(Write(desc, w, h)), -1);
  }

  // The fixture picture: 64 by 32, so the texture is too and x and y scale differently.
  static constexpr int kPicW = 64, kPicH = 32;
  static inline std::string dir_;
  static inline int next_ = 0;
};

// A frame as the description gives it, in pixels.
struct Frame {
  // Floats, because a description may give fractions or negative sizes such as 1.5 or -3.7. The
  // coordinates use them as they are, while the size tables hold whole numbers.
  float x, y, w, h;
  int cw;
};

using Groups = std::vector<std::pair<Text, std::vector<int32_t>>>;

// The whole of an atlas loaded over a texture of texW by texH.
void ExpectAtlas(const Ref<TZel>& z, int length, const std::vector<Frame>& frames, const Groups& groups,
                 const std::string& what, float texW = 64.0f, float texH = 32.0f) {
  // A failed ASSERT returns from this helper only, so a loop over cases goes on to the next one;
  // the text in what tells which case failed.
  ASSERT_TRUE(z) << what;
  for (int n : {z->uMin->Length(), z->vMin->Length(), z->uMax->Length(), z->vMax->Length(), z->widths->Length(),
                z->heights->Length(), z->charW->Length()})
    ASSERT_EQ(n, length) << what;
  // An atlas without frames must hold the shared empty array itself, not merely some array of
  // length 0.
  if (length <= 0) {
    EXPECT_EQ(z->uMin.get(), FloatArray::Empty()) << what;
  }
  for (int i = 0; i < length; ++i) {
    // Frames past the listed ones keep zeros.
    const Frame f = i < static_cast<int>(frames.size()) ? frames[static_cast<size_t>(i)] : Frame{0, 0, 0, 0, 0};
    EXPECT_EQ((*z->uMin)[i], f.x / texW) << what << ", frame " << i;
    EXPECT_EQ((*z->vMin)[i], f.y / texH) << what << ", frame " << i;
    // The far corner is scaled after adding the size. The frame {1, 2, 3, 4, 5} over 64 by 32 ends
    // at (1 + 3) / 64 = 0.0625 and (2 + 4) / 32 = 0.1875.
    EXPECT_EQ((*z->uMax)[i], (f.x + f.w) / texW) << what << ", frame " << i;
    EXPECT_EQ((*z->vMax)[i], (f.y + f.h) / texH) << what << ", frame " << i;
    // The cast cuts toward zero, so a width of 8.9 is expected as 8 and one of -3.7 as -3,
    // although uMax above still uses the full fraction.
    EXPECT_EQ((*z->widths)[i], static_cast<int>(f.w)) << what << ", frame " << i;
    EXPECT_EQ((*z->heights)[i], static_cast<int>(f.h)) << what << ", frame " << i;
    EXPECT_EQ((*z->charW)[i], f.cw) << what << ", frame " << i;
  }
  // The expected names are distinct, so an equal count together with the presence of each name
  // also proves that the map holds no further group.
  EXPECT_EQ(z->groups->Count(), static_cast<int>(groups.size())) << what;
  for (const auto& [name, list] : groups) {
    // GroupFrames answers a missing group with an empty list, so only HasKey can tell whether the
    // group exists.
    EXPECT_EQ(z->groups->HasKey(name), 1) << what << ", group " << Show(name);
    EXPECT_EQ(Ints(z->GroupFrames(name)), list) << what << ", group " << Show(name);
  }
}

TEST_F(AtlasFiles, PictureOf300By200GivesA512By256Texture) {
  // Each side is rounded up to a power of two by itself, 300 to 512 and 200 to 256, while the
  // image keeps its own size. The frame at 16, 32 of 32 by 64 therefore gives 16/512 = 0.03125,
  // 32/256 = 0.125, 48/512 = 0.09375 and 96/256 = 0.375.
  Ref<TZel> z = Load("#frames: 1\r\nf, 16, 32, 32, 64, 0, g, 0\r\n", 300, 200);
  ASSERT_TRUE(z->image);
  EXPECT_EQ(z->image->width, 300);
  EXPECT_EQ(z->image->height, 200);
  EXPECT_EQ((*z->uMin)[0], 0.03125f);
  EXPECT_EQ((*z->vMin)[0], 0.125f);
  EXPECT_EQ((*z->uMax)[0], 0.09375f);
  EXPECT_EQ((*z->vMax)[0], 0.375f);
  EXPECT_EQ((*z->widths)[0], 32);
  EXPECT_EQ((*z->heights)[0], 64);
}

TEST_F(AtlasFiles, PicturePathReplacesTheExtension) {
  // The description opens under its own name, backslash and all (here a plain character of a
  // file name); the picture path reads the backslash as "/" and puts ".png" in place of ".txt".
  const std::string sub = dir_ + "/sub";
  std::filesystem::create_directory(sub);
  const std::string desc = "#frames: 1\nf, 0, 0, 8, 8, 0, g, 0\n";
  WriteFile(dir_ + "/sub\\atlas.txt", desc.data(), desc.size());
  WriteFile(sub + "/noext", desc.data(), desc.size());
  // The two pictures differ in size so that the checks below show which one was opened. The name
  // without an extension gets ".png" added at its end.
  WritePicture(sub + "/atlas.png", 16, 8);
  WritePicture(sub + "/noext.png", 8, 16);
  Ref<TZel> a = TZel::Load(TextFromBytes(dir_ + "/sub\\atlas.txt"), -1);
  ASSERT_TRUE(a->image);
  EXPECT_EQ(a->image->width, 16);
  // The frame is 8 wide on a picture 16 wide, so 8/16 = 0.5; over a one-pixel texture, the result
  // of a picture not found, it would be 8.
  EXPECT_EQ((*a->uMax)[0], 0.5f);
  Ref<TZel> b = TZel::Load(TextFromBytes(sub + "/noext"), -1);
  ASSERT_TRUE(b->image);
  EXPECT_EQ(b->image->height, 16);
}

// One description and the atlas it should give. The description is a std::string so that zero
// bytes inside it survive.
struct ReadCase {
  const char* name;
  std::string desc;
  // Length of the tables, which follows the count line. It may exceed the number of listed frames;
  // ExpectAtlas then expects zeros in the rest.
  int length;
  std::vector<Frame> frames;
  Groups groups;
};

// Two frames in group "g", written in many ways.
const std::vector<Frame> kTwo = {{1, 2, 3, 4, 5}, {5, 6, 7, 8, 9}};
// Position 0 of "g" holds frame 0 and position 1 holds frame 1.
const Groups kTwoGroups = {{u"g", {0, 1}}};

std::vector<ReadCase> LenientCases() {
  // The fields are name, x, y, w, h, charW, group and position in the group, separated by a comma
  // and one blank. The frame number is not written down: it is the line's place among the frame
  // lines.
  const std::string a = "a, 1, 2, 3, 4, 5, g, 0";
  const std::string b = "b, 5, 6, 7, 8, 9, g, 1";
  // Missing fields read as 0 or as an empty name, so an empty line is still a frame: it takes a
  // frame number and joins the group "" at position 0. One line end closing the file adds no such
  // line, but a second one does. A lone position 3 gives {0, 0, 0, 0}: three gaps filled with 0,
  // then frame 0 itself. Likewise %10 is binary 2 and gives three entries. A comment needs "#" as
  // its very first character, so a blank or a byte-order mark before it makes a frame line.
  std::vector<ReadCase> c = {
      {"CR LF", "#frames: 2\r\n" + a + "\r\n" + b + "\r\n", 2, kTwo, kTwoGroups},
      {"LF", "#frames: 2\n" + a + "\n" + b + "\n", 2, kTwo, kTwoGroups},
      {"zero bytes", "#frames: 2\0"s + a + "\0"s + b + "\0"s, 2, kTwo, kTwoGroups},
      {"no line end at the end", "#frames: 2\n" + a + "\n" + b, 2, kTwo, kTwoGroups},
      {"column header and comments between", "#frames: 2\n#name, x, y, w, h, charW, parent, frame\n" + a +
                                                 "\n# note\n#\n" + b + "\n",
       2, kTwo, kTwoGroups},
      // CRs end no line: the whole file is one comment line, which is also the count line.
      {"CR alone", "#frames: 2\r" + a + "\r" + b + "\r", 2, {}, {}},
      {"two line ends at the end", "#frames: 3\n" + a + "\n" + b + "\n\n", 3, {kTwo[0], kTwo[1], {}},
       {{u"g", {0, 1}}, {u"", {2}}}},
      {"empty line between frames", "#frames: 3\n" + a + "\n\n" + b + "\n", 3, {kTwo[0], {}, kTwo[1]},
       {{u"g", {0, 2}}, {u"", {1}}}},
      {"count line after the frames", a + "\n" + b + "\n#frames: 2\n", 2, kTwo, kTwoGroups},
      {"first count line counts", "#frames: 3\n" + a + "\n#frames: 1\n" + b + "\n", 3, kTwo, kTwoGroups},
      {"count as $hex", "#frames: $3\n" + a + "\n" + b + "\n", 3, kTwo, kTwoGroups},
      {"word after the count", "#frames: 2 frames\n" + a + "\n" + b + "\n", 2, kTwo, kTwoGroups},
      {"two blanks after the colon", "#frames:  2\n" + a + "\n" + b + "\n", 2, kTwo, kTwoGroups},
      {"larger count leaves zeros", "#frames: 5\n" + a + "\n" + b + "\n", 5, kTwo, kTwoGroups},
      {"short frame line", "#frames: 1\nname, 1, 2, 3, 4\n", 1, {{1, 2, 3, 4, 0}}, {{u"", {0}}}},
      {"commas without blanks", "#frames: 1\na,1,2,3\n", 1, {{0, 0, 0, 0, 0}}, {{u"", {0}}}},
      {"comma without blank inside a field", "#frames: 1\na, 1,5, 2, 3, 4, 0, g, 0\n", 1,
       // "1,5" reads as 1; the fields shift by none.
       {{1, 2, 3, 4, 0}}, {{u"g", {0}}}},
      {"fields after the eighth", "#frames: 1\na, 1, 2, 3, 4, 5, g, 3, extra, 9\n", 1, {{1, 2, 3, 4, 5}},
       {{u"g", {0, 0, 0, 0}}}},
      {"word after the position", "#frames: 1\na, 1, 2, 3, 4, 5, g, 3 word\n", 1, {{1, 2, 3, 4, 5}},
       {{u"g", {0, 0, 0, 0}}}},
      {"untrimmed group names", "#frames: 4\na, 0, 0, 1, 1, 0, font , 0\nb, 0, 0, 2, 2, 0, font, 0\n"
                                "c, 0, 0, 3, 3, 0, Font, 0\nd, 0, 0, 4, 4, 0,  font, 0\n",
       4, {{0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {0, 0, 3, 3, 0}, {0, 0, 4, 4, 0}},
       {{u"font ", {0}}, {u"font", {1}}, {u"Font", {2}}, {u" font", {3}}}},
      {"empty group name", "#frames: 1\na, 1, 2, 3, 4, 5, , 0\n", 1, {{1, 2, 3, 4, 5}}, {{u"", {0}}}},
      {"fractional and negative sizes", "#frames: 3\na, 1.5, 2, 8.9, 8.5, 8, g, 0\nb, 0, 0, -3.7, 8.9, 0, g, 1\n"
                                        "c, 0.25, 0.5, 1e1, 3px, 0, g, 2\n",
       3, {{1.5f, 2, 8.9f, 8.5f, 8}, {0, 0, -3.7f, 8.9f, 0}, {0.25f, 0.5f, 10, 3, 0}}, {{u"g", {0, 1, 2}}}},
      {"hex and binary ints", "#frames: 1\na, 0, 0, 0, 0, $1F, g, %10\n", 1, {{0, 0, 0, 0, 31}}, {{u"g", {0, 0, 0}}}},
      // Lines that look like comments or count lines but are not.
      {"blank then #", "#frames: 2\n" + a + "\n #x, 1, 2, 3, 4, 5, g, 1\n", 2, {kTwo[0], {1, 2, 3, 4, 5}},
       kTwoGroups},
      {"blank then count line", " #frames: 9\n" + a + "\n", 0, {}, {}},
      {"capital F is a comment", "#Frames: 2\n#frames: 1\n" + a + "\n", 1, {kTwo[0]}, {{u"g", {0}}}},
      {"no blank after the colon", "#frames:2\n#frames: 1\n" + a + "\n", 1, {kTwo[0]}, {{u"g", {0}}}},
      {"byte-order mark makes a frame line", "\xEF\xBB\xBF# comment\n#frames: 2\n" + a + "\n", 2,
       {{}, kTwo[0]}, {{u"", {0}}, {u"g", {1}}}},
  };
  return c;
}

TEST_F(AtlasFiles, ReadsDescriptionsLeniently) {
  for (const ReadCase& c : LenientCases()) ExpectAtlas(Load(c.desc), c.length, c.frames, c.groups, c.name);
}

TEST_F(AtlasFiles, GroupPositionsComeInAnyOrderAndTheLastLineWins) {
  // Frame lines 10, 11 and 12 give the positions 2, 0 and 5; line 13 repeats position 0.
  std::string desc = "#frames: 14\n";
  // Ten filler frames in another group push the frames of "g" to 10, 11 and 12, so a frame number
  // cannot be mistaken for a position or for a gap's 0.
  for (int i = 0; i < 10; ++i) desc += "f" + std::to_string(i) + ", 0, 0, 1, 1, 0, other, " + std::to_string(i) + "\n";
  desc += "p, 0, 0, 1, 1, 0, g, 2\nq, 0, 0, 1, 1, 0, g, 0\nr, 0, 0, 1, 1, 0, g, 5\n";
  Ref<TZel> z = Load(desc);
  // The list reaches to the highest position, 5, and so has 6 entries. Positions 1, 3 and 4 were
  // not given and hold 0, which looks the same as frame 0.
  EXPECT_EQ(Ints(z->GroupFrames(u"g")), (std::vector<int32_t>{11, 0, 10, 0, 0, 12}));
  Ref<IntArray> before = z->GroupFrames(u"g");

  // The added line is frame 13 and takes position 0 over from frame 11. The second count line
  // changes nothing: the length stays 14.
  Ref<TZel> z2 = Load(desc + "s, 0, 0, 1, 1, 0, g, 0\n#frames: 99\n");
  EXPECT_EQ(Ints(z2->GroupFrames(u"g")), (std::vector<int32_t>{13, 0, 10, 0, 0, 12}));
  // FirstFrame gives the entry at position 0, not the lowest frame number in the group, which
  // would be 10 here.
  EXPECT_EQ(z2->FirstFrame(u"g"), 13);
  // The earlier line keeps its own frame.
  EXPECT_EQ((*z2->widths)[11], 1);
  EXPECT_EQ(z2->uMin->Length(), 14);
}

// ---------------------------------------------------------------- broken atlases

TEST_F(AtlasFiles, MissingDescriptionGivesAnEmptyAtlas) {
  // A path that does not exist, an embedded name that was not registered, and an empty URL. In
  // each case Load still gives an atlas object, so its tables and groups can be read without a
  // null check.
  for (const char16_t* url : {u"/no/such/dir/atlas.zel", u"incbin::no_such_atlas.zel", u""}) {
    Ref<TZel> z = TZel::Load(url, -1);
    ASSERT_TRUE(z) << Show(url);
    EXPECT_FALSE(z->image);
    ExpectAtlas(z, 0, {}, {}, TextToBytes(url));
    EXPECT_EQ(z->widths.get(), IntArray::Empty());
    EXPECT_EQ(z->FirstFrame(u"font"), 0);
  }
}

TEST_F(AtlasFiles, MissingOrBrokenPictureKeepsTheTablesOverAOnePixelTexture) {
  const std::string desc = "#frames: 2\na, 1, 2, 3, 4, 5, g, 0\nb, 5, 6, 7, 8, 9, g, 1\n";
  // A width of 0 makes Write leave the picture out.
  Ref<TZel> missing = Load(desc, 0, 0);
  EXPECT_FALSE(missing->image);
  // Over a texture of 1 by 1 the coordinates equal the pixel values: frame 0 runs from 1, 2 to 4,
  // 6.
  ExpectAtlas(missing, 2, kTwo, kTwoGroups, "missing picture", 1.0f, 1.0f);

  const std::string path = Write(desc, 0, 0);
  // Cuts the four characters of ".zel" and puts ".png" in their place, which is where the loader
  // will look.
  const std::string png = path.substr(0, path.size() - 4) + ".png";
  // Begins with the eight bytes of the PNG signature, so the file passes for a PNG until its
  // contents are read. The size given below leaves out the literal's closing zero byte.
  const char junk[] = "\x89PNG\r\n\x1a\nnot really";
  WriteFile(png, junk, sizeof junk - 1);
  Ref<TZel> broken = TZel::Load(TextFromBytes(path), -1);
  EXPECT_FALSE(broken->image);
  ExpectAtlas(broken, 2, kTwo, kTwoGroups, "broken picture", 1.0f, 1.0f);
}

TEST_F(AtlasFiles, MalformedDescriptionsStoreOnlyWhatFits) {
  const std::string a = "a, 1, 2, 3, 4, 5, g, 0\n";
  const std::string b = "b, 5, 6, 7, 8, 9, g, 1\n";
  // Would create the group "late" if a line beyond the count were still entered into the groups;
  // the expected group list shows that it is not.
  const std::string h = "h, 1, 1, 1, 1, 1, late, 0\n";
  // A count that is negative or above 2^24 gives no frames at all instead of being cut to the
  // limit; 4294967295 wraps to -1 in 32 bits. A position needs a list of position + 1 entries: for
  // 2147483647 that sum no longer fits an int, and for 2147483646 it fits but is far beyond 2^24.
  // A refused position creates no group either, so "neg" and "big" are absent.
  const std::vector<ReadCase> cases = {
      {"empty file", "", 0, {}, {}},
      {"comments only", "# nothing\n#frames: 0\n", 0, {}, {}},
      // Lines beyond the count enter neither the tables nor the groups.
      {"more frame lines than the count", "#frames: 1\n" + a + b + h, 1, {kTwo[0]}, {{u"g", {0}}}},
      {"no count line", a + b, 0, {}, {}},
      {"count 0", "#frames: 0\n" + a + b, 0, {}, {}},
      {"negative count", "#frames: -5\n" + a + b, 0, {}, {}},
      {"count wraps negative", "#frames: 4294967295\n" + a, 0, {}, {}},
      {"count 100000000", "#frames: 100000000\n" + a + b, 0, {}, {}},
      {"count just above 2^24", "#frames: 16777217\n" + a, 0, {}, {}},
      // A frame with a position that cannot be stored keeps its table entries but joins no group.
      {"negative position", "#frames: 3\n" + a + "n, 1, 2, 3, 4, 5, g, -1\nm, 1, 2, 3, 4, 5, neg, -7\n", 3,
       {kTwo[0], {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}, {{u"g", {0}}}},
      {"position 2147483647", "#frames: 2\n" + a + "x, 1, 2, 3, 4, 5, g, 2147483647\n", 2, {kTwo[0], {1, 2, 3, 4, 5}},
       {{u"g", {0}}}},
      {"position 2147483646", "#frames: 2\n" + a + "x, 1, 2, 3, 4, 5, big, 2147483646\n", 2,
       {kTwo[0], {1, 2, 3, 4, 5}}, {{u"g", {0}}}},
      {"position 100000000", "#frames: 2\n" + a + "x, 1, 2, 3, 4, 5, g, 100000000\n", 2, {kTwo[0], {1, 2, 3, 4, 5}},
       {{u"g", {0}}}},
      {"position wraps negative", "#frames: 2\n" + a + "x, 1, 2, 3, 4, 5, g, 4294967295\n", 2,
       {kTwo[0], {1, 2, 3, 4, 5}}, {{u"g", {0}}}},
  };
  for (const ReadCase& c : cases) ExpectAtlas(Load(c.desc), c.length, c.frames, c.groups, c.name);
}

// Position 16777215 needs 16777216 entries, exactly 2^24, which leaves nothing for "small",
// although that group asks for a single entry. Frame 2 may still join "big", since position 0
// already exists and the list need not grow.
TEST_F(AtlasFiles, GroupListsTogetherHoldAtMostTwoTo24Entries) {
  // The largest list that fits takes the whole allowance; a later group then gets none.
  Ref<TZel> z = Load("#frames: 3\na, 0, 0, 1, 1, 0, big, 16777215\nb, 0, 0, 2, 2, 0, small, 0\n"
                     "c, 0, 0, 3, 3, 0, big, 0\n");
  Ref<IntArray> big = z->GroupFrames(u"big");
  ASSERT_EQ(big->Length(), 1 << 24);
  EXPECT_EQ((*big)[16777215], 0);
  EXPECT_EQ((*big)[0], 2) << "an existing list takes positions it already has";
  EXPECT_EQ(z->groups->HasKey(u"small"), 0);
  // Frame 1 was refused a group but keeps its table entries.
  EXPECT_EQ((*z->widths)[1], 2);
}

TEST_F(AtlasFiles, LargeButSaneCountIsKept) {
  // 100000 is well below the limit of 2^24, so the tables get their full length though only one
  // frame is listed.
  Ref<TZel> z = Load("#frames: 100000\na, 1, 2, 3, 4, 5, g, 0\n");
  EXPECT_EQ(z->charW->Length(), 100000);
  EXPECT_EQ((*z->charW)[0], 5);
  EXPECT_EQ((*z->charW)[99999], 0);
}

TEST_F(AtlasFiles, ClearImageDropsOnlyThePicture) {
  Ref<TZel> z = Load("#frames: 1\na, 1, 2, 3, 4, 5, g, 0\n");
  ASSERT_TRUE(z->image);
  // This second reference keeps the picture alive after ClearImage, so its count can still be
  // read: 2 while the atlas also holds it, 1 afterwards.
  Ref<TImage> picture = z->image;
  EXPECT_EQ(picture->RefCount(), 2);
  EXPECT_EQ(z->ClearImage(), 0);
  EXPECT_FALSE(z->image);
  EXPECT_EQ(picture->RefCount(), 1) << "the atlas let go of the picture";
  EXPECT_EQ((*z->widths)[0], 3);
  EXPECT_EQ(Ints(z->GroupFrames(u"g")), (std::vector<int32_t>{0}));
  // Clearing again, with no picture left, is allowed and gives 0 as before.
  EXPECT_EQ(z->ClearImage(), 0);
}

// ---------------------------------------------------------------- members without a file

TEST(TZelNew, StartsEmpty) {
  // A new atlas already has a group map and the shared empty arrays, so its lookups work before
  // anything is loaded.
  Ref<TZel> z = MakeInstance<TZel>();
  ASSERT_TRUE(z->groups);
  EXPECT_EQ(z->groups->Count(), 0);
  EXPECT_FALSE(z->image);
  EXPECT_EQ(z->uMin.get(), FloatArray::Empty());
  EXPECT_EQ(z->vMax.get(), FloatArray::Empty());
  EXPECT_EQ(z->charW.get(), IntArray::Empty());
  EXPECT_EQ(z->GroupFrames(u"").get(), IntArray::Empty());
  EXPECT_EQ(z->FirstFrame(u"anything"), 0);
}

TEST(TZelFirstFrame, MissingGroupGivesZeroEvenWithoutAMap) {
  Ref<TZel> z = MakeInstance<TZel>();
  // Takes away the map that a new instance comes with, so that both lookups have to cope with a
  // null one.
  z->groups = nullptr;
  EXPECT_EQ(z->GroupFrames(u"font").get(), IntArray::Empty());
  EXPECT_EQ(z->FirstFrame(u"font"), 0);
  // A value that is no int array reads as no group.
  z->groups = MakeInstance<TMap>();
  // The key exists but holds a string, so the lookup must check the value's type as well as the
  // key's presence.
  z->groups->Store(u"odd", MakeInstance<TString>(u"x"));
  EXPECT_EQ(z->GroupFrames(u"odd").get(), IntArray::Empty());
  EXPECT_EQ(z->FirstFrame(u"odd"), 0);
}

// Gives the smallest power of two not below n, and 1 for zero and negative numbers. A power of two
// stays as it is, so 256 gives 256 while 257 gives 512. The values are exact in a float.
TEST(TZelPow2Size, RoundsUpToAPowerOfTwo) {
  const struct {
    int n;
    float want;
  } cases[] = {
      {std::numeric_limits<int>::min(), 1.0f},
      {-5, 1.0f},
      {0, 1.0f},
      {1, 1.0f},
      {2, 2.0f},
      {3, 4.0f},
      {255, 256.0f},
      {256, 256.0f},
      {257, 512.0f},
      {300, 512.0f},
      {200, 256.0f},
      {1 << 30, 1073741824.0f},
      // Beyond 2^30 the next power of two is 2^31, which only the float holds.
      {(1 << 30) + 1, 2147483648.0f},
      {std::numeric_limits<int>::max(), 2147483648.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(TZel::Pow2Size(c.n), c.want) << c.n;
}

// SplitFirst returns the text before the first separator and shortens its argument to what follows
// it, so "a, , b" gives "a" and leaves ", b". Without a separator it returns the whole text and
// leaves nothing. An empty separator matches at the very start, giving an empty field and leaving
// the text unchanged.
TEST(TZelSplitFirst, CutsOneFieldAtATime) {
  const struct {
    const char16_t* text;
    const char16_t* sep;
    const char16_t* first;
    const char16_t* rest;
  } cases[] = {
      {u"a, b", u", ", u"a", u"b"},
      {u"b", u", ", u"b", u""},
      {u"", u", ", u"", u""},
      {u", b", u", ", u"", u"b"},
      {u"a, ", u", ", u"a", u""},
      {u"a,b, c", u", ", u"a,b", u"c"},
      {u"a, , b", u", ", u"a", u", b"},
      {u"#frames: 99", u"#frames: ", u"", u"99"},
      {u"abc", u"", u"", u"abc"},
  };
  for (const auto& c : cases) {
    // A copy of the case's text, because SplitFirst changes its argument; the remainder is checked
    // only after the call.
    Text t = c.text;
    EXPECT_EQ(TZel::SplitFirst(t, c.sep), c.first) << Show(c.text);
    EXPECT_EQ(t, c.rest) << Show(c.text);
  }
  // Repeated calls deliver the fields left to right, then empty texts.
  Text t = u"x, 1, 2";
  std::vector<Text> got;
  // Five calls on three fields: the last two find nothing left and give empty texts, so a reader
  // can ask for a fixed number of fields even on a short line.
  for (int i = 0; i < 5; ++i) got.push_back(TZel::SplitFirst(t, u", "));
  EXPECT_EQ(got, (std::vector<Text>{u"x", u"1", u"2", u"", u""}));
}

}  // namespace

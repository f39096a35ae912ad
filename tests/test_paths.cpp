// Paths that name no regular readable file: a directory, FIFOs, devices, files that cannot be read or
// that hold less than their size. Every loader gives for them, at once, what it gives for a missing
// file, and a stream over a file that changes under it still ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "atlas/zel.h"
#include "platform/graphics/image.h"
#include "platform/media/font.h"
#include "platform/media/picture.h"
#include "platform/runtime/stream.h"

using namespace plat;

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  return WriteFile(path, bytes.data(), bytes.size());
}

bool WriteFile(const std::string& path, const assets::Blob& blob) {
  return WriteFile(path, blob.data, static_cast<size_t>(blob.size));
}

// What a path really is here, found out with the system calls themselves.
enum class Probe { kOpensAndReadFails, kRegularHoldingLessThanItsSize, kCannotOpen };

bool Holds(const std::string& path, Probe probe) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (probe == Probe::kCannotOpen) {
    if (fd >= 0) close(fd);
    return fd < 0 && access(path.c_str(), F_OK) == 0;
  }
  if (fd < 0) return false;
  struct stat st;
  bool holds = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (holds) {
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    holds = probe == Probe::kOpensAndReadFails ? n < 0 : (n >= 0 && n < st.st_size);
  }
  close(fd);
  return holds;
}

struct PathRow {
  std::string name;
  std::string path;
  std::string skip = {};  // why the row cannot be made real here, else empty
  bool opens = false;     // a regular file: the stream opens but ends early
};

const std::string kTwoFrames = "#frames: 2\na, 0, 0, 8, 8, 8, font, 0\nb, 8, 0, 8, 8, 8, font, 1\n";

class NotAFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zb_paths_XXXXXX";
    const char* d = mkdtemp(tmpl);
    ASSERT_NE(d, nullptr);
    dir_ = d;
    rows_.clear();

    const std::string sub = dir_ + "/folder.png";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    rows_.push_back({"directory", sub});

    const std::string lone = dir_ + "/lone_fifo";
    ASSERT_EQ(mkfifo(lone.c_str(), 0644), 0);
    rows_.push_back({"FIFO without a writer", lone});

    // Held open for reading and writing, so the FIFO has a writer that never closes; bytes wait in it.
    const std::string fed = dir_ + "/fed_fifo";
    ASSERT_EQ(mkfifo(fed.c_str(), 0644), 0);
    writer_ = open(fed.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
    ASSERT_EQ(write(writer_, "#frames: 1\n\x89PNG", 15), 15);
    rows_.push_back({"FIFO with a writer", fed});

    rows_.push_back({"/dev/zero", "/dev/zero"});
    rows_.push_back({"/dev/null", "/dev/null"});

    const std::string locked = dir_ + "/locked.zel";
    ASSERT_TRUE(WriteFile(locked, kTwoFrames));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    rows_.push_back(
        {"file without read permission", locked, geteuid() == 0 ? "running as root, which reads it anyway" : ""});

    // Kernel files that really behave so, where this machine has them.
    const struct {
      const char* name;
      const char* path;
      Probe probe;
      bool opens;
    } kernel[] = {
        {"write-only kernel file that not even root opens for reading", "/sys/bus/pci/rescan", Probe::kCannotOpen,
         false},
        {"kernel file whose read fails", "/sys/class/net/lo/speed", Probe::kOpensAndReadFails, true},
        {"kernel file holding less than its size", "/sys/devices/system/cpu/online",
         Probe::kRegularHoldingLessThanItsSize, true},
    };
    for (const auto& k : kernel)
      rows_.push_back(
          {k.name, k.path, Holds(k.path, k.probe) ? "" : std::string("not so on this machine: ") + k.path, k.opens});
  }

  static void TearDownTestSuite() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static inline std::string dir_;
  static inline std::vector<PathRow> rows_;
  static inline int writer_ = -1;
};

void ExpectEmptyAtlas(const Ref<TZel>& z, const std::string& what) {
  ASSERT_TRUE(z) << what;
  EXPECT_FALSE(z->image) << what;
  for (int n : {z->uMin->Length(), z->vMin->Length(), z->uMax->Length(), z->vMax->Length(), z->widths->Length(),
                z->heights->Length(), z->charW->Length()})
    EXPECT_EQ(n, 0) << what;
  EXPECT_EQ(z->groups->Count(), 0) << what;
}

TEST_F(NotAFile, EveryLoaderGivesTheMissingFileResult) {
  int ran = 0;
  for (const PathRow& r : rows_) {
    if (!r.skip.empty()) {
      std::printf("[ row skipped ] %s: %s\n", r.name.c_str(), r.skip.c_str());
      continue;
    }
    ++ran;
    const Text url = TextFromBytes(r.path);

    Ref<TStream> s = StreamOpenRead(url);
    EXPECT_EQ(static_cast<bool>(s), r.opens) << r.name;
    if (s) {
      // Whatever it holds, the stream ends, and never claims more than it gave.
      std::vector<unsigned char> all = StreamReadAll(s);
      EXPECT_EQ(StreamAtEnd(s), 1) << r.name;
      EXPECT_EQ(s->Size(), static_cast<int64_t>(all.size())) << r.name;
      StreamSeek(s, 0);
      while (!StreamAtEnd(s)) StreamReadTextLine(s);
      StreamClose(s);
    }

    ExpectEmptyAtlas(TZel::Load(url, -1), r.name + " as the description");
    EXPECT_FALSE(LoadImageFromUrl(url, -1)) << r.name;
    EXPECT_FALSE(LoadImageFontFromUrl(url, 15, kFontSmoothed)) << r.name;

    // As the picture beside a good description: the tables stay, the picture is missing.
    const std::string base = dir_ + "/atlas" + std::to_string(ran);
    ASSERT_TRUE(WriteFile(base + ".zel", kTwoFrames));
    ASSERT_EQ(symlink(r.path.c_str(), (base + ".png").c_str()), 0) << r.name;
    Ref<TZel> z = TZel::Load(TextFromBytes(base + ".zel"), -1);
    EXPECT_FALSE(z->image) << r.name << " as the picture";
    EXPECT_EQ(z->widths->Length(), 2) << r.name << " as the picture";
    EXPECT_EQ(z->GroupFrames(u"font")->Length(), 2) << r.name << " as the picture";
  }
  EXPECT_GE(ran, 5);
}

// The same loaders over regular files of the same names, so the rows above fail for the path alone.
TEST_F(NotAFile, RegularFilesStillLoad) {
  const std::string base = dir_ + "/real";
  ASSERT_TRUE(WriteFile(base + ".zel", kTwoFrames));
  ASSERT_TRUE(WriteFile(base + ".png", assets::ZelonePng()));
  ASSERT_TRUE(WriteFile(base + ".ttf", assets::ConsolabTtf()));
  Ref<TZel> z = TZel::Load(TextFromBytes(base + ".zel"), -1);
  ASSERT_TRUE(z->image);
  EXPECT_EQ(z->image->width, 256);
  EXPECT_EQ(z->widths->Length(), 2);
  EXPECT_TRUE(LoadImageFromUrl(TextFromBytes(base + ".png"), -1));
  EXPECT_TRUE(LoadImageFontFromUrl(TextFromBytes(base + ".ttf"), 15, kFontSmoothed));
  // Through a link to the file, as the rows above reach their picture.
  ASSERT_EQ(symlink((base + ".png").c_str(), (base + "_link.png").c_str()), 0);
  EXPECT_TRUE(LoadImageFromUrl(TextFromBytes(base + "_link.png"), -1));
}

// ---------------------------------------------------------------- files that change while open

// The lines of bytes that end each line at LF.
std::vector<Text> LinesOf(const std::string& bytes) {
  std::vector<Text> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    if (lf == std::string::npos) lf = bytes.size();
    lines.push_back(TextFromBytes(bytes.substr(at, lf - at)));
    at = lf + 1;
  }
  return lines;
}

TEST_F(NotAFile, AStreamEndsWhereTheFileEndedOrAtItsSizeWhenOpened) {
  // Larger than a stdio buffer, so some cuts fall past the first buffer's worth.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  const int64_t size = static_cast<int64_t>(text.size());
  const struct {
    const char* name;
    long newSize;  // the file is cut to this, or grows with zero bytes when above its size
  } cases[] = {
      {"cut in the middle of a line", 10},
      {"cut to nothing", 0},
      {"cut after a line end", 7},
      {"cut past the first buffer", 9000},
      {"grown", static_cast<long>(size) + 5000},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir_ + "/change" + std::to_string(n++) + ".zel";
    ASSERT_TRUE(WriteFile(path, text));
    Ref<TStream> s = StreamOpenRead(TextFromBytes(path));
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->Size(), size) << c.name;
    ASSERT_EQ(truncate(path.c_str(), c.newSize), 0) << c.name;
    const std::vector<Text> want = LinesOf(text.substr(0, static_cast<size_t>(std::min<int64_t>(c.newSize, size))));
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Text> lines;
      while (!StreamAtEnd(s)) lines.push_back(StreamReadTextLine(s));
      EXPECT_EQ(lines, want) << c.name << ", pass " << pass;
      EXPECT_EQ(s->Size(), std::min<int64_t>(c.newSize, size)) << c.name;
      StreamSeek(s, 0);
    }
    StreamClose(s);
  }
}

TEST_F(NotAFile, APictureCutWhileOpenIsMissing) {
  const assets::Blob png = assets::ZelonePng();
  const long sizes[] = {0, 8, png.size / 2};
  int n = 0;
  for (long size : sizes) {
    const std::string path = dir_ + "/cut" + std::to_string(n++) + ".png";
    ASSERT_TRUE(WriteFile(path, png));
    Ref<TStream> s = StreamOpenRead(TextFromBytes(path));
    ASSERT_TRUE(s);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    EXPECT_FALSE(LoadImageFromStream(s, -1)) << "cut to " << size;
    EXPECT_EQ(StreamAtEnd(s), 1) << "cut to " << size;
    StreamClose(s);
  }
}

}  // namespace

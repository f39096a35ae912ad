/*
 * Serves bytes from regular files or from blobs registered in memory behind one stream interface.
 * StreamOpenRead picks the class from the URL, and the Stream helpers then work on either kind and
 * accept an absent stream. Both classes keep their position within 0..size and stop reading at
 * size. An embedded file must be registered before it is opened, since the registry is searched at
 * that moment.
 */
#include "platform/runtime/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/runtime/core.h"

namespace plat {

int TRamStream::Read(void* buf, int n) {
  if (n <= 0 || pos_ >= size_) return 0;
  int64_t k = size_ - pos_;
  if (k > n) k = n;
  std::memcpy(buf, data_ + pos_, static_cast<size_t>(k));
  pos_ += k;
  return static_cast<int>(k);
}

int64_t TRamStream::Seek(int64_t pos) {
  pos_ = pos < 0 ? 0 : (pos > size_ ? size_ : pos);
  return pos_;
}

TFileStream::TFileStream(std::FILE* f) : file_(f) {
  struct stat st;
  if (file_ && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) size_ = st.st_size;
}

// Pulling size_ back to pos_ makes later reads stop at the size check, while Seek can still go
// back over the bytes already read. The error flag is cleared because fseek would leave it set.
void TFileStream::EndHere() {
  size_ = pos_;
  std::clearerr(file_);
}

int TFileStream::Read(void* buf, int n) {
  if (!file_ || n <= 0 || pos_ >= size_) return 0;
  // The minimum is taken in 64 bits, so a large remainder is not cut: with size_ 5000, pos_ 4096
  // and n 4096, want is 904.
  const size_t want = static_cast<size_t>(std::min<int64_t>(n, size_ - pos_));
  const size_t k = std::fread(buf, 1, want, file_);
  pos_ += static_cast<int64_t>(k);
  if (k < want) EndHere();
  return static_cast<int>(k);
}

bool TFileStream::AtEnd() {
  if (!file_ || pos_ >= size_) return true;
  const int c = std::getc(file_);
  if (c == EOF) {
    EndHere();
    return true;
  }
  // The byte goes back, so pos_ still matches the file and the next Read returns it.
  std::ungetc(c, file_);
  return false;
}

int64_t TFileStream::Seek(int64_t pos) {
  if (!file_) return pos_;
  pos = pos < 0 ? 0 : (pos > size_ ? size_ : pos);
  if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) == 0) pos_ = pos;
  return pos_;
}

// The null pointer makes a second close, such as the destructor's, do nothing, and later reads
// give 0.
void TFileStream::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

namespace {
struct Embedded {
  const unsigned char* data;
  int size;
};
std::map<Text, Embedded>& Registry() {
  // Built on first use and never deleted, so it works during static initialisation and until exit.
  static auto* r = new std::map<Text, Embedded>();
  return *r;
}
const Text kIncbin = u"incbin::";
}  // namespace

int RegisterEmbeddedFile(const Text& name, const void* data, int size) {
  auto& r = Registry();
  if (r.count(name)) return 0;
  r[name] = Embedded{static_cast<const unsigned char*>(data), size < 0 ? 0 : size};
  return 1;
}

Ref<TStream> StreamOpenRead(const Text& url) {
  if (TextStartsWith(url, kIncbin)) {
    auto& r = Registry();
    auto it = r.find(url.substr(kIncbin.size()));
    if (it == r.end()) return nullptr;
    return MakeInstance<TRamStream>(it->second.data, it->second.size);
  }
  // Any other protocol is not ours to open.
  if (url.find(u"::") != Text::npos || url.empty()) return nullptr;
  std::string path = TextToBytes(url);
  // TextToBytes turns a unit such as 0x0100 into a zero byte, where c_str() would end and name
  // another file.
  if (path.find('\0') != std::string::npos) return nullptr;
  // Only regular files: a directory or device would read forever or claim a size it does not hold,
  // and a FIFO would block. The path is looked at before opening, so no device is even opened, and
  // the opened file again, in case the path changed in between. O_NONBLOCK keeps the open of a
  // FIFO that appeared in between from waiting for a writer.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  // Until fdopen succeeds the descriptor must be closed here; afterwards the FILE owns it.
  if (!f) {
    close(fd);
    return nullptr;
  }
  return MakeInstance<TFileStream>(f);
}

int StreamAtEnd(const Ref<TStream>& s) { return !s || s->AtEnd() ? 1 : 0; }

// An empty result is either a blank line or the end, which StreamAtEnd tells apart. A last line
// without LF is still returned.
Text StreamReadTextLine(const Ref<TStream>& s) {
  Text line;
  if (!s) return line;
  unsigned char c;
  while (s->Read(&c, 1) == 1) {
    if (c == 0 || c == 10) break;
    if (c == 13) continue;
    line.push_back(c);
  }
  return line;
}

int64_t StreamSeek(const Ref<TStream>& s, int64_t pos) { return s ? s->Seek(pos) : 0; }

void StreamClose(const Ref<TStream>& s) {
  if (s) s->Close();
}

std::vector<unsigned char> StreamReadAll(const Ref<TStream>& s) {
  std::vector<unsigned char> out;
  if (!s) return out;
  int64_t left = s->Size() - s->Pos();
  if (left > 0) out.reserve(static_cast<size_t>(left));
  unsigned char buf[65536];
  for (int n; (n = s->Read(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

Text StripPathExtension(const Text& path) {
  Text p = path;
  for (auto& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' && (p.size() == 2 || p[2] != '/')) p.insert(2, 1, u'/');
  size_t dot = p.rfind(u'.');
  // "C:pics\a.png" gives "C:/pics/a", but "dir.v2/name" stays whole because a "/" follows its last
  // dot.
  if (dot != Text::npos && p.find(u'/', dot) == Text::npos) p.resize(dot);
  return p;
}


int InitRamStreamModule() {
  static RunOnce once;
  return once([] {});
}

}  // namespace plat

#include "platform/runtime/stream.h"

#include "platform/runtime/core.h"

#include <cstring>
#include <map>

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
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    long n = std::ftell(file_);
    size_ = n > 0 ? n : 0;
  }
  std::fseek(file_, 0, SEEK_SET);
}

int TFileStream::Read(void* buf, int n) {
  if (!file_ || n <= 0) return 0;
  size_t k = std::fread(buf, 1, static_cast<size_t>(n), file_);
  pos_ += static_cast<int64_t>(k);
  return static_cast<int>(k);
}

int64_t TFileStream::Seek(int64_t pos) {
  if (!file_) return pos_;
  pos = pos < 0 ? 0 : (pos > size_ ? size_ : pos);
  if (std::fseek(file_, static_cast<long>(pos), SEEK_SET) == 0) pos_ = pos;
  return pos_;
}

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
  if (path.find('\0') != std::string::npos) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  return MakeInstance<TFileStream>(f);
}

int StreamAtEnd(const Ref<TStream>& s) { return !s || s->Pos() >= s->Size() ? 1 : 0; }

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
  if (dot != Text::npos && p.find(u'/', dot) == Text::npos) p.resize(dot);
  return p;
}


int InitRamStreamModule() {
  static RunOnce once;
  return once([] {});
}

}  // namespace plat

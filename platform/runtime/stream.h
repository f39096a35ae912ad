#pragma once
// Byte streams over files and over files embedded in the executable ("incbin::" URLs).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/runtime/object.h"
#include "platform/runtime/text.h"

namespace plat {

class TStream : public Object {
 public:
  // Bytes read, 0 at the end.
  virtual int Read(void* buf, int n) = 0;
  virtual int64_t Size() const = 0;
  virtual int64_t Pos() const = 0;
  // Clamps to 0..Size(); gives the new position.
  virtual int64_t Seek(int64_t pos) = 0;
  // True when no byte is left to read.
  virtual bool AtEnd() { return Pos() >= Size(); }
  virtual void Close() {}
};

// A read-only stream over bytes it does not own.
class TRamStream : public TStream {
 public:
  TRamStream(const unsigned char* data, int64_t size) : data_(data), size_(size) {}
  int Read(void* buf, int n) override;
  int64_t Size() const override { return size_; }
  int64_t Pos() const override { return pos_; }
  int64_t Seek(int64_t pos) override;
  const unsigned char* Data() const { return data_; }

 private:
  const unsigned char* data_;
  int64_t size_;
  int64_t pos_ = 0;
};

// A stream over the bytes a regular file held when the stream was made: it never reads past that
// size, and where the file gives fewer (it shrank, or a read failed) the stream ends there for good.
class TFileStream : public TStream {
 public:
  // Takes the file over; anything but a regular file reads as empty.
  explicit TFileStream(std::FILE* f);
  ~TFileStream() override { Close(); }
  int Read(void* buf, int n) override;
  int64_t Size() const override { return size_; }
  int64_t Pos() const override { return pos_; }
  int64_t Seek(int64_t pos) override;
  // Looks ahead one byte, so a file that ended early is at its end before a read comes back empty.
  bool AtEnd() override;
  void Close() override;

 private:
  void EndHere();

  std::FILE* file_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// "incbin::" plus a registered name, or the path of a regular file; the absent object when nothing
// opens it. A directory, FIFO or device gives the absent object, as a missing file does.
Ref<TStream> StreamOpenRead(const Text& url);
int StreamAtEnd(const Ref<TStream>& s);
// A line ends at LF, at a zero byte or at the end; every CR is dropped.
Text StreamReadTextLine(const Ref<TStream>& s);
int64_t StreamSeek(const Ref<TStream>& s, int64_t pos);
void StreamClose(const Ref<TStream>& s);
// Everything from the current position to the end.
std::vector<unsigned char> StreamReadAll(const Ref<TStream>& s);

// 1 when added, 0 when the name was registered before (the first registration stays).
// The bytes are not copied: they must live for the rest of the run.
int RegisterEmbeddedFile(const Text& name, const void* data, int size);

// "\" to "/", a "/" after a bare drive prefix, then the text from the last "." that no "/" follows removed.
Text StripPathExtension(const Text& path);


// The embedded-file streams' start-up. The registry and the stream classes are static: nothing to build.
int InitRamStreamModule();

}  // namespace plat

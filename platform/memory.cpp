#include "platform/memory.h"

#include <cstdlib>
#include <new>

// A counting replacement of the global allocator: every block carries its requested size in a
// header, so the count is exact and steady when nothing new lives.
namespace {
constexpr size_t kHeader = 16;  // keeps the alignment malloc gives
int64_t gBytes = 0;
int64_t gAllocations = 0;

void* CountedAlloc(size_t n) {
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = n;
  gBytes += static_cast<int64_t>(n);
  ++gAllocations;
  return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* p) {
  if (!p) return;
  char* raw = static_cast<char*>(p) - kHeader;
  gBytes -= static_cast<int64_t>(*reinterpret_cast<size_t*>(raw));
  std::free(raw);
}

void* CountedAllocOrThrow(size_t n) {
  void* p = CountedAlloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(size_t n) { return CountedAllocOrThrow(n); }
void* operator new[](size_t n) { return CountedAllocOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace plat {

int32_t AllocatorBytesInUse() {
  if (gBytes > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(gBytes);
}

int64_t AllocationCount() { return gAllocations; }

}  // namespace plat

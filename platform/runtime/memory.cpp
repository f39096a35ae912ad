#include "platform/runtime/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// A counting replacement of the global allocator: every block carries its requested size in a
// header, so the count is exact and steady when nothing new lives.
namespace {
constexpr size_t kHeader = 16;  // keeps the alignment malloc gives
// Mesa's worker threads may allocate through here too, so the byte count is atomic; the
// allocation count is per thread, so a test on the main thread sees only its own allocations.
std::atomic<int64_t> gBytes{0};
thread_local int64_t gAllocations = 0;

void* CountedAlloc(size_t n) {
  if (n > SIZE_MAX - kHeader) return nullptr;  // the header would wrap the size
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = n;
  gBytes.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
  ++gAllocations;
  return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* p) {
  if (!p) return;
  char* raw = static_cast<char*>(p) - kHeader;
  gBytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(raw)), std::memory_order_relaxed);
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
  const int64_t b = gBytes.load(std::memory_order_relaxed);
  return b > INT32_MAX ? INT32_MAX : static_cast<int32_t>(b);
}

int64_t AllocationCount() { return gAllocations; }

}  // namespace plat

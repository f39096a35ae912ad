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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Block sizes step by 16 bytes, which keeps malloc's alignment; a slab is carved as it is needed.
constexpr size_t kGrain = 16;
constexpr size_t kSlabBytes = size_t{64} * 1024;
struct FreeBlock {
  FreeBlock* next;
};
struct SizeClass {
  FreeBlock* free = nullptr;
  char* next = nullptr;  // the uncarved rest of the newest slab
  char* end = nullptr;
};
SizeClass gSizeClasses[plat::kLargestPooledObject / kGrain];

size_t SizeClassIndex(size_t n) { return n == 0 ? 0 : (n - 1) / kGrain; }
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

bool ObjectStoragePooled() { return kPooled; }

void* ObjectStorage(size_t n) {
  if (!kPooled || n > kLargestPooledObject) return CountedAllocOrThrow(n);
  const size_t index = SizeClassIndex(n);
  const size_t block = (index + 1) * kGrain;
  SizeClass& c = gSizeClasses[index];
  void* p;
  if (c.free) {
    p = c.free;
    c.free = c.free->next;
  } else {
    if (static_cast<size_t>(c.end - c.next) < block) {
      char* slab = static_cast<char*>(std::malloc(kSlabBytes));
      if (!slab) throw std::bad_alloc();
      c.next = slab;
      c.end = slab + kSlabBytes;
    }
    p = c.next;
    c.next += block;
  }
  gBytes.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
  ++gAllocations;
  return p;
}

void FreeObjectStorage(void* p, size_t n) noexcept {
  if (!p) return;
  if (!kPooled || n > kLargestPooledObject) {
    CountedFree(p);
    return;
  }
  SizeClass& c = gSizeClasses[SizeClassIndex(n)];
  FreeBlock* b = static_cast<FreeBlock*>(p);
  b->next = c.free;
  c.free = b;
  gBytes.fetch_sub(static_cast<int64_t>(n), std::memory_order_relaxed);
}

}  // namespace plat

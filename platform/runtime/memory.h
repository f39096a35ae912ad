#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Bytes handed out by the runtime's allocator (every C++ allocation), each block at its requested size.
int32_t AllocatorBytesInUse();
// Allocations this thread has made since it started; tests compare two readings to prove a path allocates nothing.
int64_t AllocationCount();

// Storage for objects of the root class. Blocks up to kLargestPooledObject bytes come from slabs
// that hold blocks of one size only, so objects made one after another lie together whatever else
// is allocated between them (a walk over them then streams through memory instead of waiting on
// every link), and a freed block is the next one of its size handed out. Slabs are kept for the
// life of the process; the counts above see each block at its requested size, as any allocation.
// Objects are made and freed on the program's one thread only. Under AddressSanitizer every block
// comes from the general allocator, so the sanitizer still sees each object alone.
constexpr size_t kLargestPooledObject = 512;
void* ObjectStorage(size_t n);
void FreeObjectStorage(void* p, size_t n) noexcept;
// False where every block comes from the general allocator (AddressSanitizer builds).
bool ObjectStoragePooled();

}  // namespace plat

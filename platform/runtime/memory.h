#pragma once
#include <cstdint>

namespace plat {

// Bytes handed out by the runtime's allocator (every C++ allocation), each block at its requested size.
int32_t AllocatorBytesInUse();
// Allocations this thread has made since it started; tests compare two readings to prove a path allocates nothing.
int64_t AllocationCount();

}  // namespace plat

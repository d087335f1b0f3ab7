/*
 * Holds the one block a WorkBlock owns. Obtain first drops any block already held and rounds the
 * request up to whole units. It then takes the block from the heap in sanitized builds, or else
 * maps it anonymously and trims the mapping to a unit-aligned range. Release gives the block back
 * the same way it was taken and leaves the object empty.
 */
#include "dos/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define MG_WORK_BLOCK_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MG_WORK_BLOCK_ON_HEAP 1
#endif
#endif

bool WorkBlock::Obtain(size_t bytes) {
  Release();
  // Refusing sizes this close to SIZE_MAX keeps both the rounding and the extra unit mapped below
  // from overflowing.
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kWorkBlockUnit) return false;
  // For example, 3 MiB rounds up to 4 MiB, and 1 byte to one full 2 MiB unit.
  const size_t size = (bytes + kWorkBlockUnit - 1) / kWorkBlockUnit * kWorkBlockUnit;
#ifdef MG_WORK_BLOCK_ON_HEAP
  data_ = new (std::nothrow) uint8_t[size];
  if (data_ == nullptr) return false;
#else
  // Large pages must start on a unit boundary: map one unit more and unmap the slack on either side.
  const size_t mapped = size + kWorkBlockUnit;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return false;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kWorkBlockUnit - 1) / kWorkBlockUnit * kWorkBlockUnit;
  if (aligned > start) munmap(raw, aligned - start);
  // If the mapping starts 1 MiB past a boundary with size 4 MiB, mapped is 6 MiB, 1 MiB is cut in
  // front, and the tail is 1 MiB.
  const size_t tail = start + mapped - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  data_ = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(data_, size, MADV_HUGEPAGE);  // a request: without it the block is ordinary memory
#endif
#endif
  size_ = size;
  return true;
}

void WorkBlock::Release() {
  if (data_ == nullptr) return;
#ifdef MG_WORK_BLOCK_ON_HEAP
  delete[] data_;
#else
  munmap(data_, size_);
#endif
  data_ = nullptr;
  size_ = 0;
}

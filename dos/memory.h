// Large work blocks from the host's memory. A block is mapped in whole units of kWorkBlockUnit bytes (2 MiB) and
// asks the host to back it with large pages, so that a stage that fills a block of a megabyte or so
// (the sort's work area) takes one page fault instead of one per 4 KB page: on a virtual machine every
// fault is costly. The host may decline the large pages; the block then faults as ordinary memory does.
// Builds with AddressSanitizer take blocks from the heap instead, so that accesses stay checked.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kWorkBlockUnit = size_t{2} << 20;

class WorkBlock {
 public:
  WorkBlock() = default;
  ~WorkBlock() { Release(); }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;

  // Replaces the block by one of at least `bytes` bytes (rounded up to whole units), contents
  // undefined. False, with no block held, when the host cannot give it.
  bool Obtain(size_t bytes);
  void Release();
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

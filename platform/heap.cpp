#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace kit {
namespace {

// Blocks up to this size come from the heap, so that what they free is used again.
constexpr int kLargestHeapBlock = 512 << 20;
// The most one preparation maps, and the least worth a step of its own.
constexpr uint64_t kLargestPreparation = uint64_t{1} << 30;
constexpr uint64_t kSmallestPreparation = uint64_t{1} << 20;
constexpr uintptr_t kPageBytes = 4096;
constexpr uintptr_t kLargePageBytes = uintptr_t{2} << 20;

}  // namespace

void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

void PrepareHeap(uint64_t bytes) {
  const struct mallinfo2 info = mallinfo2();
  if (info.fordblks >= bytes) return;
  // The block below starts in the free room at the top of the heap and grows the heap by the
  // rest only: that room counts once among the free bytes, so it is added to what is asked.
  const uint64_t missing = std::min<uint64_t>(bytes - info.fordblks + info.keepcost, kLargestPreparation);
  if (missing < kSmallestPreparation) return;
  void* block = std::malloc(static_cast<std::size_t>(missing));
  if (block == nullptr) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + kPageBytes - 1) & ~(kPageBytes - 1);
  const uintptr_t end = (start + missing) & ~(kPageBytes - 1);
  // Large pages where the system offers them: far fewer first touches for the same bytes.
  const uintptr_t largeFirst = (start + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  const uintptr_t largeEnd = (start + missing) & ~(kLargePageBytes - 1);
  if (largeEnd > largeFirst)
    madvise(reinterpret_cast<void*>(largeFirst), largeEnd - largeFirst, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // An older system maps the pages on their first touch instead.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
  std::free(block);
}

}  // namespace kit

/*
 * Replaces the program's global operator new and delete so that a test can measure how much memory
 * the code it runs asks for. The forms of new lead to one function, which counts the request
 * before taking the block from malloc; the deletes hand blocks to free, which has to stay paired
 * with malloc. A test resets the two counters, runs its code and reads them. Freed blocks are not
 * subtracted, so the total is memory requested, not memory in use.
 */
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/data/data_test_support.h"

// The allocation probe of the data tests: every operator new of this program records the
// largest size asked for and adds it to the running total.
namespace {
std::atomic<std::size_t> largestAllocation{0};
std::atomic<std::size_t> totalAllocation{0};

// The request is counted before malloc is tried, so a huge size that fails is still seen by the
// test.
void* Allocate(std::size_t size) {
  totalAllocation.fetch_add(size, std::memory_order_relaxed);
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak loads the current value into seen, so the loop ends as soon
  // as another thread has stored a size at least as large.
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which would be taken for a lack of memory.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace datatest {
void ResetLargestAllocation() {
  largestAllocation.store(0);
  totalAllocation.store(0);
}
std::size_t LargestAllocation() { return largestAllocation.load(); }
std::size_t TotalAllocation() { return totalAllocation.load(); }
}  // namespace datatest

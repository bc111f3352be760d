// The heap the process keeps: prepared room is there to allocate from, and what is freed stays.
#include "platform/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

std::size_t FreeHeapBytes() { return mallinfo2().fordblks; }

TEST(Heap, PreparedRoomAndFreedBlocksStayForTheNextAllocations) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own heap and reports none of it";
#endif
  kit::KeepFreedMemory();
  kit::PrepareHeap(64 * kMegabyte);
  EXPECT_GE(FreeHeapBytes(), 64 * kMegabyte);
  // A large block comes from that room and goes back to it.
  void* block = std::malloc(48 * kMegabyte);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 48 * kMegabyte);
  std::free(block);
  EXPECT_GE(FreeHeapBytes(), 64 * kMegabyte);
  // Asking for less than is free changes nothing.
  const std::size_t before = FreeHeapBytes();
  kit::PrepareHeap(kMegabyte);
  EXPECT_EQ(FreeHeapBytes(), before);
}

}  // namespace

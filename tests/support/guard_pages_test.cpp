// The guard pages behind large blocks: the rest of the allocator's block around a guarded block
// stays unaddressable to the sanitizer, and the page after it to every reader.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int __asan_address_is_poisoned(const volatile void* addr);
extern "C" void* __asan_region_is_poisoned(void* beg, std::size_t size);

namespace {

// Whether the kernel refuses to read the byte at `at` (a raw write, which the sanitizer does not
// check first).
bool Unreadable(const char* at) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const long written = syscall(SYS_write, ends[1], at, 1);
  const int error = errno;
  close(ends[0]);
  close(ends[1]);
  return written == -1 && error == EFAULT;
}

TEST(GuardPages, EveryFormOfLargeBlockIsFencedOnBothSides) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t size : {page, page + 1, 3 * page + 7, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    char* plain = static_cast<char*>(::operator new(size));
    char* array = new char[size];
    char* nothrow = new (std::nothrow) char[size];
    for (char* block : {plain, array, nothrow}) {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(__asan_region_is_poisoned(block, size), nullptr);
      EXPECT_TRUE(__asan_address_is_poisoned(block - 1));
      EXPECT_TRUE(__asan_address_is_poisoned(block + size));
      const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block + size);
      EXPECT_TRUE(Unreadable(reinterpret_cast<char*>((end + page - 1) / page * page)));
      block[0] = 1;
      block[size - 1] = 1;
    }
    ::operator delete(plain, size);
    delete[] array;
    delete[] nothrow;
  }
}

}  // namespace

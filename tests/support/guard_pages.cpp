// Guard pages behind large blocks, for the programs that run the movie tests with the sanitizers.
// The sanitizers see only the stores of instrumented code, and the decoding libraries' own
// (vector) code writes frames into our blocks unseen: a store past a block's end lands in the
// allocator's unchecked margin. So every block of a page or more that operator new hands out
// ends where a page that may not be touched begins, and a store past its end stops the program
// at the store, with the writer's stack in the sanitizer's report. The blocks are parts of the
// allocator's own blocks, so the leak check still sees and reports them; the rest of such a block
// (the header before the block, the bytes between its end and the guard page, and the page) is
// marked unaddressable, so the sanitizer still reports an instrumented store just before or past
// the block, as it would in its own margins.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" void __asan_poison_memory_region(const volatile void* addr, std::size_t size);

namespace {

// What a guarded block keeps just before its first byte.
struct Header {
  char* whole;            // the allocator's block it is part of
  char* guard;            // the page after it, or null when it could not be protected
  std::uintptr_t before;  // the list of guarded blocks, masked (below)
  std::uintptr_t after;
  std::uintptr_t padding[2];
};
static_assert(sizeof(Header) % 16 == 0);

// The links of the list are kept masked: the leak check takes any word that points into a block
// for a reference to it, and the list must not keep a leaked block reachable.
constexpr std::uintptr_t kMask = 0x5A5A5A5A5A5A5A5Aull;

std::mutex listLock;
std::uintptr_t first = 0;  // masked
std::atomic<bool> guarding{true};

std::uintptr_t Masked(Header* header) {
  return header ? reinterpret_cast<std::uintptr_t>(header) ^ kMask : 0;
}
Header* Unmasked(std::uintptr_t link) {
  return link ? reinterpret_cast<Header*>(link ^ kMask) : nullptr;
}

std::uintptr_t PageSize() {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The headers are kept where the sanitizer holds them unaddressable.
__attribute__((no_sanitize("address"))) void* AllocateGuarded(std::size_t size) {
  const std::uintptr_t page = PageSize();
  if (size > SIZE_MAX - sizeof(Header) - 2 * page) return nullptr;
  char* whole = static_cast<char*>(std::malloc(size + sizeof(Header) + 2 * page));
  if (!whole) return nullptr;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(whole) + sizeof(Header) + size;
  char* guard = reinterpret_cast<char*>((end + page - 1) / page * page);
  char* block = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(guard - size) & ~std::uintptr_t{15});
  Header* header = reinterpret_cast<Header*>(block) - 1;
  header->whole = whole;
  std::lock_guard<std::mutex> hold(listLock);
  header->guard = guarding && mprotect(guard, page, PROT_NONE) == 0 ? guard : nullptr;
  header->before = 0;
  header->after = first;
  if (Header* next = Unmasked(first)) next->before = Masked(header);
  first = Masked(header);
  __asan_poison_memory_region(whole, static_cast<std::size_t>(block - whole));
  __asan_poison_memory_region(block + size, static_cast<std::size_t>(guard + page - (block + size)));
  return block;
}

__attribute__((no_sanitize("address"))) void ReleaseGuarded(void* block) {
  Header* header = static_cast<Header*>(block) - 1;
  {
    std::lock_guard<std::mutex> hold(listLock);
    if (Header* previous = Unmasked(header->before)) {
      previous->after = header->after;
    } else {
      first = header->after;
    }
    if (Header* next = Unmasked(header->after)) next->before = header->before;
    if (header->guard) mprotect(header->guard, PageSize(), PROT_READ | PROT_WRITE);
  }
  std::free(header->whole);
}

// The leak check at exit reads every block still held: the guards go first, and blocks made
// from then on have none.
__attribute__((no_sanitize("address"))) void DropGuards() {
  std::lock_guard<std::mutex> hold(listLock);
  guarding = false;
  for (Header* header = Unmasked(first); header; header = Unmasked(header->after)) {
    if (header->guard) mprotect(header->guard, PageSize(), PROT_READ | PROT_WRITE);
    header->guard = nullptr;
  }
}

[[maybe_unused]] const bool dropAtExit = std::atexit(DropGuards) == 0;

void* Allocate(std::size_t size) noexcept {
  if (size >= PageSize() && guarding) {
    if (void* block = AllocateGuarded(size)) return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block) noexcept {
  if (!block) return;
  // A guarded block starts inside the allocator's block, so the allocator does not own it.
  if (__sanitizer_get_ownership(block)) {
    std::free(block);
  } else {
    ReleaseGuarded(block);
  }
}

void* AllocateOrThrow(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

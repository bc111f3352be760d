// How the process keeps its heap. A page the system maps anew costs far more on its first touch
// than a page used again, and the start-up frees and allocates much (file buffers, the images of
// each restart, a large file's many small cells).
#pragma once

#include <cstdint>

namespace kit {

// Keeps the memory this process frees for its own next allocations instead of handing it back
// to the system, large blocks included. Call once, before the large allocations.
void KeepFreedMemory();
// Makes sure the heap holds at least this many free bytes with their pages already mapped,
// mapping what is missing in one step, in large pages where the system offers them; for a reader
// about to allocate that much in small blocks. Without KeepFreedMemory the system may take the
// pages back at once.
void PrepareHeap(uint64_t bytes);

}  // namespace kit

// A zip archive through the kit's zip reader: every entry described, opened and read to its end.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/zip.h"

namespace {

// Bounds on what one run reads, so that a run stays short whatever the archive declares.
constexpr int kMaxEntries = 256;
constexpr std::size_t kMaxBytesRead = 8 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  const std::string path = fuzz::PutFile("fuzz.zip", data, size);
  kit::zip::Reader reader;
  if (!reader.Open(path)) return 0;
  std::vector<char> block(64 * 1024);
  std::size_t read = 0;
  int entries = 0;
  for (bool more = reader.First(); more && entries < kMaxEntries; more = reader.Next(), ++entries) {
    kit::zip::Entry entry;
    if (!reader.Describe(entry) || !reader.OpenEntry()) continue;
    long got = 0;
    while (read < kMaxBytesRead && (got = reader.Read(block.data(), block.size())) > 0) {
      read += static_cast<std::size_t>(got);
    }
    reader.CloseEntry();
  }
  reader.Close();
  return 0;
}

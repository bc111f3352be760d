// The archive key file.
#include <string>
#include <vector>

#include "data/archive_key_file.h"
#include "fuzz/fuzz_support.h"

// The parser takes the bytes directly, so no scratch folder is prepared; its results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::string keyText;
  int selector = 0;
  ParseArchiveKeyFile(bytes, keyText, selector);
  return 0;
}

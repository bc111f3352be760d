// The cache of save files: what the save commands read from saves and what they marked for
// writing. A new game starts from a fresh cache.
#pragma once

#include <utility>

class SaveFileCache {
 public:
  void MoveAssign(SaveFileCache&& other) { *this = std::move(other); }
};

extern SaveFileCache SaveCache;

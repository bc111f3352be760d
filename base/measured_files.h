// The watch of measured files: who takes sizes, frame counts or handles from a game file (the
// map view, the characters, the backgrounds) keeps the files it measured, and asks at each use
// whether one of them was cut again or replaced since. Whoever holds a file's images (the image
// cache) raises the counts here when what was measured from a file no longer holds, so that the
// measurers need no header of the holder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The measures taken from a file (a full path, in any spelling of the same file) no longer hold:
// its count and the count of all files grow.
void MarkMeasuredFileChanged(const std::string& path);
// A count that grows whenever a measured file changed.
int64_t MeasuredFileListChanges();
// The same count for one file (a name relative to the data folder, in any spelling).
int64_t MeasuredFileChanges(const std::string& name);

// The files a measurer took sizes, frame counts or handles from, or failed to load. The question
// costs one comparison while nothing changed.
class MeasuredFiles {
 public:
  // Watches nothing, from the files as they are now.
  void Clear();
  // Watches a file (a name relative to the data folder) as it is now; an empty name is none.
  void Add(const std::string& name);
  // True, once, when a watched file changed since it was added or last asked about.
  bool Changed();

 private:
  int64_t seen_ = 0;
  std::vector<std::pair<std::string, int64_t>> files_;
};

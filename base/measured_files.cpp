/*
 * Counts file changes per file and in total, so that a watcher can tell cheaply whether its
 * measures still hold. Marking a file raises both counts. A watcher compares the total first and
 * looks up its own files only when that has moved.
 */
#include "base/measured_files.h"

#include <map>

#include "base/game_folders.h"
#include "base/utilities.h"

namespace {

// The changes of the files whose measures may no longer hold, by file key; and their count.
std::map<std::string, int64_t>& FileChanges() {
  static std::map<std::string, int64_t> changes;
  return changes;
}
int64_t listChanges = 0;

}  // namespace

void MarkMeasuredFileChanged(const std::string& path) {
  ++FileChanges()[FilePathKey(path)];
  ++listChanges;
}

int64_t MeasuredFileListChanges() { return listChanges; }

int64_t MeasuredFileChanges(const std::string& name) {
  if (name.empty() || FileChanges().empty()) return 0;
  auto found = FileChanges().find(FilePathKey(GameFolderPath + name));
  return found == FileChanges().end() ? 0 : found->second;
}

void MeasuredFiles::Clear() {
  files_.clear();
  seen_ = MeasuredFileListChanges();
}

void MeasuredFiles::Add(const std::string& name) {
  if (!name.empty()) files_.emplace_back(name, MeasuredFileChanges(name));
}

bool MeasuredFiles::Changed() {
  if (seen_ == MeasuredFileListChanges()) return false;
  seen_ = MeasuredFileListChanges();
  bool changed = false;
  for (auto& [name, changes] : files_) {
    // The loop goes on after a hit, so that each stored count is renewed and no change is reported
    // twice.
    const int64_t now = MeasuredFileChanges(name);
    changed = changed || now != changes;
    changes = now;
  }
  return changed;
}

#include "map/save_file_cache.h"

#include <string_view>
#include <vector>

#include "base/error_report.h"
#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "interpreter/variable_store.h"
#include "map/save_file.h"
#include "platform/os.h"
#include "shell/error_reporter.h"

using namespace variable_number;

SaveFileCache SaveCache;

namespace {

// A file of the game folder changed: the saves marked for writing are written before, so that
// the change reads and replaces what they hold; the file's cached save is forgotten after.
const bool kSaveCacheHearsFiles =
    RegisterGameFileHolder("save cache", {[] { FlushPendingSaves(); }, ForgetSaveFile});

}  // namespace

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

bool InRange(int32_t number, int32_t first, int32_t last) { return number >= first && number <= last; }

// The snapshot of a readable save, nullptr when the file cannot be read.
GameStateSnapshot* ReadableSnapshot(int32_t slot, const std::string& name) {
  if (!LoadSaveFile(slot, false, false, name)) return nullptr;
  auto found = SaveCache.Snapshots.find(SaveFilePath(slot, name));
  return found == SaveCache.Snapshots.end() ? nullptr : &found->second;
}

// The snapshot a variable write changes: the save's, or a fresh default state for a save that
// does not exist or cannot be read. nullptr for a name outside the game folder.
GameStateSnapshot* WritableSnapshot(int32_t slot, const std::string& name, std::string& path) {
  path = SaveFilePath(slot, name);
  if (path.empty()) return nullptr;
  LoadSaveFile(slot, false, false, name);
  if (!SaveCache.IsRead(path)) {
    SaveCache.Snapshots[path] = GameStateSnapshot();
    // The folders are made and their write access tried with a probe removed at once, so that a
    // failed flush leaves no empty save behind.
    for (std::size_t slash = ExeFolder.size(); (slash = path.find('/', slash)) != std::string::npos;
         ++slash) {
      kit::os::CreateFolder(path.substr(0, slash + 1));
    }
    std::string probe = path + ".probe";
    bool writable = kit::os::WriteFileBytes(probe, "", 0);
    kit::os::DeleteFile(probe);
    if (!writable) {
      TestPlayError(false,
                    Text("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                    path, RunningEventPosition());
    }
  }
  return &SaveCache.Snapshots[path];
}

void MarkWritten(const std::string& path) {
  MarkSaveForWrite(path);
  SaveCache.MissingMarks[path] = 0;
  SaveCache.ReadMarks[path] = 1;
}

}  // namespace

void SaveFileCache::Clear() {
  auto keepPending = [this](auto& byPath) {
    for (auto entry = byPath.begin(); entry != byPath.end();) {
      entry = Mark(PendingWrites, entry->first) ? std::next(entry) : byPath.erase(entry);
    }
  };
  keepPending(Snapshots);
  keepPending(ReadMarks);
  MissingMarks.clear();
}

void SaveFileCache::Renew() {
  Clear();
  SaveFileCache renewed;
  renewed.Snapshots = std::move(Snapshots);
  renewed.ReadMarks = std::move(ReadMarks);
  renewed.PendingWrites = std::move(PendingWrites);
  renewed.FailedFlushes = std::move(FailedFlushes);
  *this = std::move(renewed);
}

GameStateSnapshot& SaveFileCache::Entry(const std::string& path) { return Snapshots[path]; }

void ForgetSaveFile(const std::string& path) {
  const std::string key = FilePathKey(path);
  auto forget = [&key](auto& byPath) {
    for (auto entry = byPath.begin(); entry != byPath.end();) {
      entry = FilePathKey(entry->first) == key ? byPath.erase(entry) : std::next(entry);
    }
  };
  forget(SaveCache.Snapshots);
  forget(SaveCache.ReadMarks);
  forget(SaveCache.MissingMarks);
  forget(SaveCache.PendingWrites);
  forget(SaveCache.FailedFlushes);
}

void MarkSaveForWrite(const std::string& path) { SaveCache.PendingWrites[path] = 1; }

void UnmarkSaveForWrite(const std::string& path) { SaveCache.PendingWrites.erase(path); }

void FlushPendingSaves() {
  if (SaveBufferInUse()) return;
  std::vector<std::string> paths;
  for (const auto& [path, mark] : SaveCache.PendingWrites) {
    if (mark == 1) paths.push_back(path);
  }
  for (const std::string& path : paths) {
    if (WriteSaveFile(false, path)) continue;
    // Tried again at the next flushes, then given up with a line in the error log. The changes
    // given up are forgotten with the path's snapshot and marks: the cache holds what the disk
    // holds, and neither a read nor a later write of the save brings them back.
    if (++SaveCache.FailedFlushes[path] >= kMaxFlushTries) {
      ForgetSaveFile(path);
      AppendErrorLog("Save file could not be written and was given up: " + path);
    }
  }
  for (auto mark = SaveCache.PendingWrites.begin(); mark != SaveCache.PendingWrites.end();) {
    mark = mark->second == 1 ? std::next(mark) : SaveCache.PendingWrites.erase(mark);
  }
}

int32_t ReadSavedInt(int32_t slot, int32_t variable, const std::string& name) {
  if (slot < 0 || InRange(variable, kThisEventSelfFirst, kThisEventSelfLast) ||
      InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) {
    return 0;
  }
  GameStateSnapshot* snapshot = ReadableSnapshot(slot, name);
  if (snapshot == nullptr) return 0;
  return snapshot->Variables.GetInt(variable, &snapshot->VariableDatabase);
}

std::string ReadSavedString(int32_t slot, int32_t variable, const std::string& name) {
  if (slot < 0) return Text("ERROR -1番目以下のデータを読みに行っています");
  if (InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) return std::string();
  GameStateSnapshot* snapshot = ReadableSnapshot(slot, name);
  if (snapshot == nullptr) return std::string();
  return snapshot->Variables.GetString(variable, &snapshot->VariableDatabase);
}

void WriteSavedInt(int32_t slot, int32_t variable, int32_t value, const std::string& name) {
  if (InRange(variable, kThisEventSelfFirst, kThisEventSelfLast) ||
      InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) {
    return;
  }
  std::string path;
  GameStateSnapshot* snapshot = WritableSnapshot(slot, name, path);
  if (snapshot == nullptr) return;
  snapshot->Variables.SetInt(variable, value, &snapshot->VariableDatabase);
  MarkWritten(path);
}

void WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                      const std::string& name) {
  if (InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) return;
  std::string path;
  GameStateSnapshot* snapshot = WritableSnapshot(slot, name, path);
  if (snapshot == nullptr) return;
  snapshot->Variables.SetString(variable, text, &snapshot->VariableDatabase);
  MarkWritten(path);
}

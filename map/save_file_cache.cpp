#include "map/save_file_cache.h"

#include <string_view>
#include <vector>

#include "base/error_report.h"
#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "map/character_access.h"
#include "map/save_file.h"
#include "platform/os.h"
#include "shell/error_reporter.h"

using namespace variable_number;

SaveFileCache SaveCache;

namespace {

int64_t framesBegun = 0;

}  // namespace

int64_t SaveCacheFrame() { return framesBegun; }
void AdvanceSaveCacheFrame() { ++framesBegun; }

namespace {

// A file of the game folder changed: the saves marked for writing are written before, so that
// the change reads and replaces what they hold; the file's cached save is forgotten after.
const bool kSaveCacheHearsFiles =
    RegisterGameFileHolder("save cache", {[] { FlushPendingSaves(); }, ForgetSaveFile});

}  // namespace

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

bool InRange(int32_t number, int32_t first, int32_t last) { return number >= first && number <= last; }

// The world the variables of a save are read and written in, while it is installed: the save's
// own map number (map self variables), hero and followers and map events (character
// properties); nothing of the running game.
class SavedWorld : public InterpreterWorld {
 public:
  explicit SavedWorld(GameStateSnapshot& snapshot)
      : snapshot_(snapshot), previous_(interpreter_world_detail::installedWorld) {
    SetInterpreterWorld(this);
  }
  ~SavedWorld() override { SetInterpreterWorld(previous_); }
  SavedWorld(const SavedWorld&) = delete;
  SavedWorld& operator=(const SavedWorld&) = delete;

  int32_t CurrentMapId() override { return snapshot_.Map.MapId; }
  // A saved event is found by the ID its own section holds: a snapshot read from its file has
  // no map file's event list, and a copy of the live game answers the same way.
  CharacterAccess* MapEventCharacter(int32_t eventId) override {
    for (Game_Event& event : snapshot_.Map.Events) {
      if (event.Id == eventId) return Access(&event);
    }
    return nullptr;
  }
  CharacterAccess* PartyMember(int32_t member) override {
    if (member == 0) return Access(&snapshot_.Hero);
    if (member < 1 || member > kFollowerCount) return nullptr;
    Game_Character* follower = snapshot_.Hero.Follower(member - 1);
    return follower ? Access(follower) : nullptr;
  }
  // Reports go where the running game's go.
  void Report(const std::string& line1, const std::string& line2, const std::string& line3) override {
    if (previous_ != nullptr) {
      previous_->Report(line1, line2, line3);
    } else {
      InterpreterWorld::Report(line1, line2, line3);
    }
  }

 private:
  CharacterAccess* Access(Game_Character* character) {
    access_.Bind(character);
    return &access_;
  }

  GameStateSnapshot& snapshot_;
  InterpreterWorld* previous_;
  GameCharacterAccess access_;
};

// The snapshot of a readable save, nullptr when the file cannot be read.
GameStateSnapshot* ReadableSnapshot(int32_t slot, const std::string& name) {
  if (!LoadSaveFile(slot, false, false, name)) return nullptr;
  auto found = SaveCache.Snapshots.find(SaveFilePath(slot, name));
  return found == SaveCache.Snapshots.end() ? nullptr : &found->second;
}

// The snapshot a variable write changes: the save's, or a fresh default state for a save that
// does not exist or cannot be read. nullptr for a name outside the game folder, reported when
// the name is fine and a link leads it out.
GameStateSnapshot* WritableSnapshot(int32_t slot, const std::string& name, std::string& path) {
  path = SaveFilePath(slot, name);
  if (path.empty()) {
    const std::string named = NamedSaveFilePath(slot, name);
    if (!named.empty()) ReportUnwritableSave(named);
    return nullptr;
  }
  LoadSaveFile(slot, false, false, name);
  if (!SaveCache.IsRead(path)) {
    SaveCache.Snapshots[path] = GameStateSnapshot();
    // The folders are made and the write tried as the flush will make it (the slot itself, when
    // there is one, and a file new in its folder), so that a failed flush leaves no empty save
    // behind. The running program's own file is no slot.
    for (std::size_t slash = ExeFolder.size(); (slash = path.find('/', slash)) != std::string::npos;
         ++slash) {
      kit::os::CreateFolder(path.substr(0, slash + 1));
    }
    const bool writable = MayChangeGameFile(path) && kit::os::CanWriteFile(path);
    if (!writable) ReportUnwritableSave(path);
  }
  return &SaveCache.Snapshots[path];
}

void MarkWritten(const std::string& path, SavedVariableChange change) {
  SaveCache.PendingChanges[path].push_back(std::move(change));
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
  keepPending(Stamps);
  keepPending(NotedFrames);
  keepPending(PendingChanges);
  MissingMarks.clear();
}

void SaveFileCache::Renew() {
  Clear();
  SaveFileCache renewed;
  renewed.Snapshots = std::move(Snapshots);
  renewed.ReadMarks = std::move(ReadMarks);
  renewed.PendingWrites = std::move(PendingWrites);
  renewed.FailedFlushes = std::move(FailedFlushes);
  renewed.Stamps = std::move(Stamps);
  renewed.NotedFrames = std::move(NotedFrames);
  renewed.PendingChanges = std::move(PendingChanges);
  *this = std::move(renewed);
}

bool SaveFileCache::ChangedOutside(const std::string& path) const {
  auto noted = Stamps.find(path);
  if (noted == Stamps.end()) return false;
  if (kit::os::StampOf(path) != noted->second) return true;
  // A file modified within its file system's tick before the cache noted it may have been
  // rewritten since inside the same tick and keep its stamp: it counts as changed until a stamp
  // taken later is settled, once a frame (two reads in one frame read the file once).
  if (kit::os::StampIsSettled(noted->second)) return false;
  auto frame = NotedFrames.find(path);
  return frame == NotedFrames.end() || frame->second != SaveCacheFrame();
}

void SaveFileCache::NoteFile(const std::string& path) {
  Stamps[path] = kit::os::StampOf(path);
  NotedFrames[path] = SaveCacheFrame();
}

void PutBackPendingChanges(const std::string& path) {
  auto changes = SaveCache.PendingChanges.find(path);
  if (changes == SaveCache.PendingChanges.end() || changes->second.empty()) return;
  if (!SaveCache.IsRead(path)) SaveCache.Snapshots[path] = GameStateSnapshot();
  GameStateSnapshot& snapshot = SaveCache.Snapshots[path];
  SavedWorld world(snapshot);
  for (const SavedVariableChange& change : changes->second) {
    if (change.IsText) {
      snapshot.Variables.SetString(change.Variable, change.Text, &snapshot.VariableDatabase);
    } else {
      snapshot.Variables.SetInt(change.Variable, change.Value, &snapshot.VariableDatabase);
    }
  }
  snapshot.Hero.TakeShadowsFrom(snapshot.System);
  SaveCache.MissingMarks[path] = 0;
  SaveCache.ReadMarks[path] = 1;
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
  forget(SaveCache.Stamps);
  forget(SaveCache.NotedFrames);
  forget(SaveCache.PendingChanges);
}

void MarkSaveForWrite(const std::string& path) { SaveCache.PendingWrites[path] = 1; }

void UnmarkSaveForWrite(const std::string& path) { SaveCache.PendingWrites.erase(path); }

void FlushPendingSaves() {
  // A report made while the flush reads a save again writes the pending saves first: this flush.
  static bool flushing = false;
  if (SaveBufferInUse() || flushing) return;
  flushing = true;
  std::vector<std::string> paths;
  for (const auto& [path, mark] : SaveCache.PendingWrites) {
    if (mark == 1) paths.push_back(path);
  }
  for (const std::string& path : paths) {
    // A file another program changed since is read again, the game's changes on top of it.
    if (SaveCache.ChangedOutside(path)) ReadSaveIntoCache(path);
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
  flushing = false;
}

int32_t ReadSavedInt(int32_t slot, int32_t variable, const std::string& name) {
  if (slot < 0 || InRange(variable, kThisEventSelfFirst, kThisEventSelfLast) ||
      InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) {
    return 0;
  }
  GameStateSnapshot* snapshot = ReadableSnapshot(slot, name);
  if (snapshot == nullptr) return 0;
  SavedWorld world(*snapshot);
  return snapshot->Variables.GetInt(variable, &snapshot->VariableDatabase);
}

std::string ReadSavedString(int32_t slot, int32_t variable, const std::string& name) {
  if (slot < 0) return Text("ERROR -1番目以下のデータを読みに行っています");
  if (InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) return std::string();
  GameStateSnapshot* snapshot = ReadableSnapshot(slot, name);
  if (snapshot == nullptr) return std::string();
  SavedWorld world(*snapshot);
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
  {
    SavedWorld world(*snapshot);
    snapshot->Variables.SetInt(variable, value, &snapshot->VariableDatabase);
  }
  // The party shows the shadow numbers the write left in the system state, as the file's load
  // and a read of the file again give them.
  snapshot->Hero.TakeShadowsFrom(snapshot->System);
  MarkWritten(path, {variable, false, value, std::string()});
}

void WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                      const std::string& name) {
  if (InRange(variable, kThisCommonSelfFirst, kThisCommonSelfLast)) return;
  std::string path;
  GameStateSnapshot* snapshot = WritableSnapshot(slot, name, path);
  if (snapshot == nullptr) return;
  {
    SavedWorld world(*snapshot);
    snapshot->Variables.SetString(variable, text, &snapshot->VariableDatabase);
  }
  MarkWritten(path, {variable, true, 0, text});
}

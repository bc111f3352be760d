// The cache of save files: one snapshot per save path, so that the game reads and changes
// variables inside save files without loading them; changed files are written at the end of the
// frame. It remembers which files were read, are missing, or wait to be written. A new game
// starts from a fresh cache.
//
// Other programs may write the Save folder too (a second copy of the game, a sync or backup
// tool, the player putting a backup back): the cache notes what each file was when it read or
// wrote it (or found it missing), and a path whose file is not that any more is read again
// before a read, a write or a flush of it uses the snapshot; a file deleted meanwhile gives the
// fresh state a missing save gives. Variables the game wrote into a save whose file changed
// before their flush are written again on top of the file as it is now (a deleted file is made
// again from a fresh state with them): the other program's save gains the game's variable
// changes and keeps everything else it holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "map/game_state_snapshot.h"
#include "platform/os.h"

// One variable the game wrote into a save (the save-variable command) that its file does not
// hold yet.
struct SavedVariableChange {
  int32_t Variable = 0;
  bool IsText = false;
  int32_t Value = 0;
  std::string Text;
};

class SaveFileCache {
 public:
  void MoveAssign(SaveFileCache&& other) { *this = std::move(other); }
  // Empties the snapshots, the read and the missing marks, except for the saves whose write
  // still waits (a flush that failed is tried again): they keep their snapshots, read marks and
  // tries, so that the next flush writes what the game wrote into them.
  void Clear();
  // The cache a restart begins with: a fresh one, holding only the saves whose write still
  // waits, as Clear leaves them.
  void Renew();
  // The path's snapshot, created fresh when missing.
  GameStateSnapshot& Entry(const std::string& path);
  bool IsRead(const std::string& path) const { return Mark(ReadMarks, path); }
  bool IsMissing(const std::string& path) const { return Mark(MissingMarks, path); }
  // True when the file of a path the cache noted is no longer what it was then (replaced,
  // changed, made or deleted by someone else), or may not be: it had been modified within its
  // file system's tick when it was noted (kit::os::StampIsSettled) and was noted in an earlier
  // frame, so that such a file is read again at most once a frame.
  bool ChangedOutside(const std::string& path) const;
  // Notes what the path's file is now, in this frame: after the cache read or wrote it, or
  // found it missing.
  void NoteFile(const std::string& path);

  std::map<std::string, GameStateSnapshot> Snapshots;
  std::map<std::string, uint8_t> ReadMarks;
  std::map<std::string, uint8_t> MissingMarks;
  std::string PathBeingLoaded;
  std::map<std::string, uint8_t> PendingWrites;
  // Flushes that failed, per path; the mark is dropped after the last try.
  std::map<std::string, int> FailedFlushes;
  // The copy of the live game a save writes, before the file holds it (its storage is reused
  // from save to save).
  GameStateSnapshot SaveStaging;
  // What each path's file was when the cache last read or wrote it, or found it missing, and
  // the frame (SaveCacheFrame) it was noted in.
  std::map<std::string, kit::os::FileStamp> Stamps;
  std::map<std::string, int64_t> NotedFrames;
  // The variables written into a path's snapshot since its file last took it, in order.
  std::map<std::string, std::vector<SavedVariableChange>> PendingChanges;

 private:
  static bool Mark(const std::map<std::string, uint8_t>& marks, const std::string& path) {
    auto found = marks.find(path);
    return found != marks.end() && found->second != 0;
  }
};

extern SaveFileCache SaveCache;

// The frames begun since the program started (the game's frame counter is saved, loaded and
// wraps; this one only grows). The frame's update advances it first.
int64_t SaveCacheFrame();
void AdvanceSaveCacheFrame();

// A flush that fails keeps its mark for this many tries.
inline constexpr int kMaxFlushTries = 3;

// A save file replaced or deleted outside the cache (a full path, in any spelling of the same
// file): its snapshot, its marks and a pending write are forgotten, so that the next read or
// write of its variables reads the file as it is now. Whoever changes the file writes the
// pending saves first (FlushPendingSaves), so that no write of the game is lost.
void ForgetSaveFile(const std::string& path);

// The variables the game wrote into the path's save and its file does not hold yet, written again
// into the path's snapshot (a fresh state when there is none, or the file was missing or
// unreadable): after the snapshot was read again from a file another program changed.
void PutBackPendingChanges(const std::string& path);

void MarkSaveForWrite(const std::string& path);
void UnmarkSaveForWrite(const std::string& path);
// Writes every save file marked for writing, reporting nothing. Returns at once while a save or
// a load holds the save buffer (the marks stay for the next flush).
void FlushPendingSaves();

// One variable of a save file, read from the cache (the file is read once). Slot 0 names the
// file by name; slot 1 and more the file prefix + two digits + ".sav".
int32_t ReadSavedInt(int32_t slot, int32_t variable, const std::string& name);
std::string ReadSavedString(int32_t slot, int32_t variable, const std::string& name);
// Changes one variable of a save file in the cache; the file is written at the next flush. A
// save that does not exist starts from a fresh default state.
void WriteSavedInt(int32_t slot, int32_t variable, int32_t value, const std::string& name);
void WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                      const std::string& name);

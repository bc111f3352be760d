// The cache of save files: one snapshot per save path, so that the game reads and changes
// variables inside save files without loading them; changed files are written at the end of the
// frame. It remembers which files were read, are missing, or wait to be written. A new game
// starts from a fresh cache.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "map/game_state_snapshot.h"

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

 private:
  static bool Mark(const std::map<std::string, uint8_t>& marks, const std::string& path) {
    auto found = marks.find(path);
    return found != marks.end() && found->second != 0;
  }
};

extern SaveFileCache SaveCache;

// A flush that fails keeps its mark for this many tries.
inline constexpr int kMaxFlushTries = 3;

// A save file replaced or deleted outside the cache (a full path, in any spelling of the same
// file): its snapshot, its marks and a pending write are forgotten, so that the next read or
// write of its variables reads the file as it is now. Whoever changes the file writes the
// pending saves first (FlushPendingSaves), so that no write of the game is lost.
void ForgetSaveFile(const std::string& path);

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

// The whole saveable state of a game as one value: what a save file holds, and what the cache of
// save files keeps per file.
#pragma once

#include <optional>
#include <vector>

#include "data/database.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "screen/picture_table.h"
#include "state/input_recorder.h"
#include "state/system_state.h"

class SaveBuffer;

class GameStateSnapshot;

// What a first reading of a save's sections found, for the load into the game that follows it:
// where the variable store's and the Variable DB's sections lay, what they were read against
// and, when the caller lends it, the snapshot they were read into. The live game takes those
// members from it (leaving them empty there) instead of reading their sections again while
// nothing the reading depends on has changed.
struct FirstReading {
  int32_t VariablesStart = -1;
  int32_t VariablesEnd = -1;
  int32_t CommonEventCount = -1;
  int32_t DatabaseStart = -1;
  int32_t DatabaseEnd = -1;
  VariableDbSectionContext DatabaseContext;
  GameStateSnapshot* Lent = nullptr;
};

class GameStateSnapshot {
 public:
  // Every member fresh; the store points at the snapshot's own system state.
  GameStateSnapshot();
  // Copies keep the store pointing at their own system state.
  GameStateSnapshot(const GameStateSnapshot& other);
  GameStateSnapshot& operator=(const GameStateSnapshot& other);
  GameStateSnapshot(GameStateSnapshot&& other) noexcept;
  GameStateSnapshot& operator=(GameStateSnapshot&& other) noexcept;

  // A copy of the live game (the input recorder is not copied: its log is written from the live
  // recorder).
  static GameStateSnapshot OfLiveGame();
  // Makes this snapshot the same copy of the live game, reusing the storage it holds (a save
  // into the same slot again allocates next to nothing).
  void AssignLiveGame();

  // Writes the sections in file order (measuring or writing pass as the buffer says) and sets
  // the saved mark.
  void Serialize(SaveBuffer& buffer);
  // Reads the sections into this snapshot without touching a live object (no picture image is
  // loaded); false when a section was broken. reading, when given, learns where the sections
  // lay and what they were read against.
  bool Restore(SaveBuffer& buffer, FirstReading* reading = nullptr);
  // Reads the same sections, from the same position, into the live game: the live objects are
  // rebuilt first. Runs only after Restore accepted the bytes (and learnt reading, which may
  // lend the snapshot it read).
  static bool RestoreIntoGame(SaveBuffer& buffer, const FirstReading* reading = nullptr);

  // The saved mark: set once the snapshot was written or read successfully.
  bool Saved() const { return System.SaveWasRead != 0; }

  CurrentMap Map;
  SystemState System;
  VariableStore Variables;
  Game_Player Hero;
  PictureTable Pictures;
  Database VariableDatabase;
  InputRecorder Recorder;
  // The seed the variable-store section holds: the one read from the file, or the engine's at
  // the moment of a copy of the live game; a write of the snapshot again keeps it. None in a
  // fresh state, which writes the engine's.
  std::optional<int32_t> Seed;
  // Where the layers' cameras stood from the scroll, in whole laps (empty: in its own lap).
  std::vector<int32_t> LayerLaps;

 private:
  void PointStoreAtOwnState() { Variables.SystemStateRef = &System; }
};

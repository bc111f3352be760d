// A save and its load compared with the game that was never saved: the same game runs from the
// same start with the same input, once straight through and once for each save point K, where
// the game is saved at the end of frame K by the save command's own body and loaded from that
// save at once by the load command's body (in process, through the real game world). From frame
// K + 1 on the two runs' state, as the save sections write it (part by part: the map, each event,
// the system state, the variable store, the hero with the followers, each picture, the Variable
// DB), and the presented frames are compared.
//
// The input is recorded: the player given plays the straight run (it may look at the game), and
// every later run gets the keys it pressed, at the same presents.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The keys and text-entry presses the player gives at one present.
class PlayerInput {
 public:
  void Key(int scanCode, bool held);
  // The text entry's Enter (the name entry takes the offered name).
  void TextEnter();

  struct Press {
    int ScanCode;  // -1: the text entry's Enter
    bool Held;
  };
  std::vector<Press> Presses;
};

struct SaveLoadSpec {
  // The game's folder (the executable's, ending in "/"), holding "Data/".
  std::string Folder;
  // Presents of every run.
  int Frames = 120;
  // The presents after which the game is saved and loaded, ascending, each below Frames.
  std::vector<int> SavePoints;
  // Plays the straight run (may be empty).
  std::function<void(int presented, PlayerInput& input)> Player;
  // What another program does to the game's folder, at every present of every run alike (it may
  // look at the game to choose when; may be empty).
  std::function<void(int presented)> Outside;
};

// Where one part differed after one save point: the presents after the save point at which it
// first and last differed, and how often.
struct PartDifference {
  int First = 0;
  int Last = 0;
  int Count = 0;
};

struct SavePointOutcome {
  int SavePoint = 0;
  // "screen" for the presented frames; "map", "event <index>", "system", "random seed" (the
  // variable store's first field), "variables" (the rest of its section), "hero",
  // "picture <number>", "variable db" for the saved parts; "parts" when the runs hold different
  // parts (a picture or an event more or less).
  std::map<std::string, PartDifference> Differences;
  // A part that differed before the save: the runs were not the same game (a fault of the
  // fixture or of determinism, not of the save).
  std::string DifferedBefore;
  bool Loaded = false;
};

struct SaveLoadOutcome {
  std::vector<SavePointOutcome> Points;
  // Presents of the straight run (fewer than asked when it ended early).
  int StraightFrames = 0;
};

// The live game as the save sections write it, part by part: "map" (without its events), "event
// <index>", "system", "random seed", "variables", "hero", "picture <number>", "variable db";
// only "loading" until the first map is loaded.
std::map<std::string, std::vector<uint8_t>> LiveSaveParts();
// A hash of the frame last presented (alpha ignored).
uint64_t PresentedScreenHash();

// Runs the comparison (the caller has reset the process state as the shell tests do; every run
// starts from a fresh one and the last is shut down at the end).
SaveLoadOutcome CompareSaveAndLoad(const SaveLoadSpec& spec);

// The differences as lines, for a failure message.
std::string Describe(const SavePointOutcome& outcome);

}  // namespace testsupport

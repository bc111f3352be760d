// What one play of the game owns outside the game objects that the replacement of the game makes
// afresh: services and values of the process that a play fills (a download it started, the
// screen mask it drew, the rings of sounds it gave by name, ...). Each holder registers itself
// where it is defined, with its steps; the one sequence that replaces the running game (the
// restart, a load, the data update) and the start-up's reset of a run run every registered
// holder, so that no event can leave one out and a new holder needs no list of its own.
//
// The sequence itself registers here too: a lower layer (the load of a save) replaces the game
// through it without knowing where it is built.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The three ways the running game gives way to another.
enum class GameReplacement { kRestart, kLoad, kDataUpdate };

// What a holder sees: one of the replacements, or the start-up's reset of the process for a new
// run (everything back to the start of the process).
enum class PlayEvent { kStartUp, kRestart, kLoad, kDataUpdate };

PlayEvent PlayEventOf(GameReplacement event);

struct PlayHolder {
  // For reports and checks.
  std::string Name;
  // Before anything of the old play is replaced: its interpreters and its store still exist.
  // May be empty.
  std::function<void(PlayEvent)> OldPlayEnds;
  // Once the new play's objects are made (the databases read, the engine state in place). May
  // be empty.
  std::function<void(PlayEvent)> NewPlayBegins;
  // Once the new play's records stand as it will be played (a load's sections read into
  // them): what the holder keeps outside the records follows them. May be empty.
  std::function<void(PlayEvent)> RecordsStand;
};

// Adds a holder; its steps run in the order of registration. True (for a registration at the
// holder's definition).
bool RegisterPlayHolder(PlayHolder holder);
// Every holder's OldPlayEnds, then (separately) every holder's NewPlayBegins, for the event.
void EndPlay(PlayEvent event);
void BeginPlay(PlayEvent event);
// Every holder's RecordsStand for the event: the end of each replacement, for a load once its
// sections are read.
void PlayRecordsStand(PlayEvent event);

// Each holder's name with the last event each of its two steps ran for (-1 for none yet), in
// the order of registration: a check sees a holder that an event went around.
struct PlayHolderVisits {
  std::string Name;
  int LastEnd = -1;
  int LastBegin = -1;
};
std::vector<PlayHolderVisits> VisitedPlayHolders();

// While a screen waits inside a running command (the error report), the game must not be
// replaced: the command's interpreter, events and pictures are in use under it. The wait holds
// the replacements for as long as it lasts; what asks for one meanwhile (the system keys) keeps
// it for the game loop, once the frame has ended.
class GameReplacementHold {
 public:
  GameReplacementHold();
  ~GameReplacementHold();
  GameReplacementHold(const GameReplacementHold&) = delete;
  GameReplacementHold& operator=(const GameReplacementHold&) = delete;
};
bool GameReplacementHeld();

// The sequence that replaces the running game, as its owner registers it; until then a
// replacement does nothing.
void SetGameReplacer(std::function<void(GameReplacement)> replacer);
void ReplaceRunningGame(GameReplacement event);

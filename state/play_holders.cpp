/*
 * Keeps the registered holders in one list and runs their steps in registration order. EndPlay,
 * BeginPlay and PlayRecordsStand are separate passes, each finishing for all holders before its
 * caller goes on. ReplaceRunningGame forwards to the stored replacer without looking at the hold
 * count, so callers ask GameReplacementHeld themselves.
 */
#include "state/play_holders.h"

#include <utility>

namespace {

struct Registered {
  PlayHolder Holder;
  int LastEnd = -1;
  int LastBegin = -1;
};

// Function-local: holders register during static initialisation, in any order of the files.
std::vector<Registered>& Holders() {
  static std::vector<Registered> holders;
  return holders;
}

std::function<void(GameReplacement)>& Replacer() {
  static std::function<void(GameReplacement)> replacer;
  return replacer;
}

// A count rather than a flag, so nested holds end only with the last one.
int& Holds() {
  static int holds = 0;
  return holds;
}

}  // namespace

GameReplacementHold::GameReplacementHold() { ++Holds(); }
GameReplacementHold::~GameReplacementHold() { --Holds(); }
bool GameReplacementHeld() { return Holds() > 0; }

// Mapped by name because the numbers differ: kRestart is 0 in GameReplacement but 1 in PlayEvent.
PlayEvent PlayEventOf(GameReplacement event) {
  switch (event) {
    case GameReplacement::kRestart:
      return PlayEvent::kRestart;
    case GameReplacement::kLoad:
      return PlayEvent::kLoad;
    case GameReplacement::kDataUpdate:
      return PlayEvent::kDataUpdate;
  }
  return PlayEvent::kRestart;
}

bool RegisterPlayHolder(PlayHolder holder) {
  Holders().push_back({std::move(holder)});
  return true;
}

void EndPlay(PlayEvent event) {
  // A step must not register a holder: growing the vector would invalidate this loop.
  for (Registered& registered : Holders()) {
    if (registered.Holder.OldPlayEnds) registered.Holder.OldPlayEnds(event);
    // Recorded even for an empty step, so -1 means no pass has reached this holder.
    registered.LastEnd = static_cast<int>(event);
  }
}

void BeginPlay(PlayEvent event) {
  for (Registered& registered : Holders()) {
    if (registered.Holder.NewPlayBegins) registered.Holder.NewPlayBegins(event);
    registered.LastBegin = static_cast<int>(event);
  }
}

void PlayRecordsStand(PlayEvent event) {
  for (Registered& registered : Holders()) {
    if (registered.Holder.RecordsStand) registered.Holder.RecordsStand(event);
  }
}

std::vector<PlayHolderVisits> VisitedPlayHolders() {
  std::vector<PlayHolderVisits> visits;
  for (const Registered& registered : Holders()) {
    visits.push_back({registered.Holder.Name, registered.LastEnd, registered.LastBegin});
  }
  return visits;
}

void SetGameReplacer(std::function<void(GameReplacement)> replacer) {
  Replacer() = std::move(replacer);
}

void ReplaceRunningGame(GameReplacement event) {
  if (Replacer()) Replacer()(event);
}

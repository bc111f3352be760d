// The one sequence that replaces the running game by another: the restart (the first start and
// every return to the title, from the restart point), the load of a saved game into the running
// one, and the test-play data update. Every event takes the same steps in the same order, each
// step in the form its event gives it, so that no holder of the old game is left out by one of
// them:
//   0. every holder of what a play owns outside the objects named below lets the old play go
//      (state/play_holders.h: a download, the screen mask, ...);
//   1. the old game's interpreters end (a load keeps them aside, its own command still runs);
//   2. the common-event table, with its name index and the ".common" files' slots, and the
//      restart's window title;
//   3. sound (the restart and a load: a fresh manager, every kit sound freed);
//   4. the input log;
//   5. the databases and their name indexes;
//   6. the screen: images, transition buffers, fonts and icons;
//   7. the game's objects: system state with the main interpreter, variable store, hero, map,
//      pictures, and the engine state as a fresh play has it, the same after the restart and a
//      load (and, by event, the input state and the save cache);
//   8. every holder of step 0 takes up the new play (the by-name sound rings, ...).
// What follows is each caller's own: the restart's start position, a load's sections, the data
// update's map.
#pragma once

#include <functional>

#include "state/play_holders.h"

struct ReplacementCalls {
  // The restart's loading screen: called with each progress value in its place between steps.
  std::function<void(int value)> Progress;
  // The restart's first pass: the databases the start-up has just loaded are used as they are.
  bool FirstPass = false;
};

void ReplaceTheGame(GameReplacement event, const ReplacementCalls& calls = {});

// The game's global objects, each assigned a freshly constructed one: the engine state, the
// variable store, the system state with the main interpreter, the hero, the map, the picture
// table and the save cache. The restart makes them so (and then gives back what belongs to the
// process), and so does the start-up's reset of a run (kStartUp); the restart's save cache keeps
// the writes still waiting for their next try.
void MakePlayObjectsAfresh(PlayEvent event);

// "BasicData/CommonEvent.dat" read again into the common-event table, which is made empty first
// (freshTable) or cut or grown to the file's count. Either way no slot of a ".common" file is
// left, so those files are read again when next called, into the slots the variable store keeps
// for them (moved past the table where its events now reach them), and the name index is built
// from the table as read. A file that cannot be read ends the game (ExitGame(1)) after the
// loader's report, as at the restart.
void ReloadCommonEventTable(bool freshTable);

// "BasicData/TileSetData.dat" read into the current map's tileset list. A file the reader
// refused without a word (missing, or of a version this runtime does not know) is reported here
// as a broken one is; the game goes on without tilesets either way.
void LoadTheGameTilesets();

// Each of the three databases is pointed at the three.
void PointDatabasesAtEachOther();

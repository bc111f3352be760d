// The parts of the start-up that come after the kit has started: the game's databases, and the
// restart point that every restart of the game comes back to. What they do grows as the
// databases, common events, maps and the rest join the start; the loading screen shows their
// progress throughout.
#pragma once

class MapScene;

// Loads and links the three databases once per process; false ends the start. The databases
// do not join the start yet, so for now this does nothing and succeeds.
bool LoadStartupDatabases();
// The restart point: the game's global objects re-created for a new game, the loading screen
// shown with its progress and faded out. firstPass: the first start of the process (the loading
// screen has already faded in).
void RunRestartPoint(MapScene& scene, bool firstPass);

// The restart point that every restart of the game comes back to: the game data read again and
// the game's global objects re-created for a new game, with the loading screen's progress.
#pragma once

class MapScene;

// firstPass: the first start of the process (the loading screen has already faded in and the
// databases are fresh).
void RunRestartPoint(MapScene& scene, bool firstPass);

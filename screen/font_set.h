// The game's fonts and the icons of the icon text code.
#pragma once

// Chooses the faces of the game fonts for the current language and resets the font cache.
void CreateGameFonts();
// Loads the icon images used by the icon text code.
void LoadIconList();

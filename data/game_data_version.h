// The version of the game's data as "Game.dat" gives it, times 100 (230 stands for 2.30).
#pragma once

// 0 while no "Game.dat" has been read.
int GameDataVersion();

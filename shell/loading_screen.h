// The program's state outside the game's own screens: the loading screen (a background and a
// progress gauge named by Game.dat, with optional fades from and to black) shown during the
// start-up and at every restart, and the window title (the game's title, the loading title with
// its four-cell gauge, or the frame-rate line).
#pragma once

#include <functional>

// The loading screen by value: -1000 loads its images, -999 frees them, -100..-1 fade in from
// black, 0..100 show the progress in percent, 101..199 fade out to black. Other values do
// nothing. Every drawing value presents the back buffer.
void DrawStartupImage(int value);
// Hears every value DrawStartupImage is given, before it acts (a test aid; empty: none).
void SetStartupImageObserver(std::function<void(int value)> observer);
// The window title during the start-up: step -1 the game's title, 0..4 the loading title with
// that many filled gauge cells. firstStart has no effect.
void BuildWindowTitle(bool firstStart, int step);
// Once per drawn frame: keeps the window title in the mode the engine state asks for and draws
// the replay clock while a replay runs.
void UpdateTitleBar();

// The loading screen's and the title's remembered state back to a fresh start.
void ResetLoadingScreen();

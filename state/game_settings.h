// The player's settings file "Game.ini" beside the executable: one "key=value" line per
// setting, read once at start-up and rewritten whole whenever the start state changes (the
// failed-start mark "Start", and the frame-skip level at exit). The globals are the settings
// the run goes by; what the game itself writes into the file waits for the next start.
#pragma once

#include <string>

// The settings, with the defaults that a missing key gives.
extern int SoftModeSetting;        // "SoftModeFlag": 1 draws in software
extern int WindowModeSetting;      // "WindowModeFlag": 1 window, 0 full screen
extern int SoundModeSetting;       // "SEandBGM": 0 no sound, 1 effects, 2 music, 3 both
extern int FrameSkipSetting;       // "FrameSkip": 0, 1, 2
extern std::string ProxySetting;   // "Proxy": "NO" no proxy, empty the system's
extern std::string ProxyPortSetting;
extern int ScreenShotSetting;      // "ScreenShotFlag"
extern int F12ResetSetting;        // "F12_Reset"
extern int DisplayNumberSetting;   // "Display_Number": 1 and up choose a display
extern int OldDirectXSetting;      // "Old_DirectX_Use"
extern int ClipboardUseSetting;    // "ClipBoard_Use"
extern int MainTextToClipboardSetting;
extern int SelectedTextToClipboardSetting;
// "Game.ini" has been read in this run: until then the shutdown leaves the player's file alone.
extern bool GameIniWasRead;
// Game.dat settings byte 19 as the restart point applied it: the game runs while its window is
// inactive (the debug window puts it back).
extern int RunWhenInactiveSetting;

// The file the settings live in: ExeFolder + "Game.ini".
std::string GameIniPath();

// Reads "Game.ini" into the settings (a missing or unreadable file gives the defaults) and
// hands back the five values the start-up needs. Always 1.
int ReadGameIni(int* start, int* softMode, int* windowMode, int* soundMode, int* frameSkip);
// Rewrites "Game.ini" with the start mark and frame-skip level given and the other settings as
// they are now, CR LF line breaks; after the game wrote the file, with the game's values but
// those the run changed since. False after the writing-error message box.
bool WriteGameIni(int start, int frameSkipLevel);

// The settings back to their defaults (a new run in the same process).
void ResetGameSettings();

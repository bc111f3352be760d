// Kit settings made by the start-up before the window opens: the kit's own log, the character
// set of narrow strings, the window icon, the drawing and sound options the game asks for, and
// the callback run after the kit has re-created its graphics. Most options only record what was
// asked: this kit draws in software, reads input through its one device layer and knows one
// graphics interface, so they change nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kit {

// The kit's log: a text file the kit appends to while the log is on (off by default).
void SetLogEnabled(bool enabled);
bool IsLogEnabled();
// Where the log is written; by default "Log.txt" in the executable's folder.
void SetLogFilePath(const std::string& path);
const std::string& GetLogFilePath();
// Appends text as given (the caller ends its lines); nothing while the log is off. False when the
// file cannot be written.
bool WriteLog(std::string_view text);

// The code page of every narrow string the engine hands the kit (65001 UTF-8, the only one this
// kit reads); 0, -1 for another value, which is refused.
int SetKitCharacterSet(int codePage);
int GetKitCharacterSet();

// The window icon by the program's icon resource number; recorded (the desktop's own icon is
// shown). 0.
int SetWindowIcon(int resource);
int GetWindowIcon();

// Options recorded for the kit, each 0 (the sound output option is in platform/sound.h). Hardware rendering 0 is the software mode the player can
// choose in Game.ini; this kit always draws in software, so it changes nothing drawn.
int SetUseDirectInput(int use);
int SetUseHardwareRendering(int use);
int SetGraphicsOptionA(int option);
int SetGraphicsOptionB(int option);
int SetAllowDirect3D11(int allow);
int SetGraphicsApi(int api);
int GetUseHardwareRendering();
int GetGraphicsApi();
// How images are created (0 the kit's default); recorded, this kit has one way. 0.
int SetImageCreateOption(int option);
int GetImageCreateOption();

// The callback to run after the kit has lost and re-created its graphics (none by default).
// This kit draws into memory it never loses, so nothing runs it on its own; a back end that can
// lose its graphics calls RunGraphicsRestoreCallback (nothing happens while none is set).
void SetGraphicsRestoreCallback(std::function<void()> callback);
void RunGraphicsRestoreCallback();

// Sleeps about the given microseconds with the system's sleep, without the spin at the end that
// SleepMilliseconds adds: for loops that check the clock themselves. Headless, the manual clock
// moves on by that much.
void SleepCoarse(int64_t microseconds);

// Back to the start values (a test aid, like the headless reset).
void ResetKitOptions();

}  // namespace kit

// The error log "Game_ErrorLog.txt" in the executable's folder and the font of the screens that
// report to the game's author. The report itself is TestPlayError (base/error_report.h).
#pragma once

#include <cstddef>
#include <string>

// The log's path: ExeFolder + "Game_ErrorLog.txt" (absolute, so a changed working folder
// cannot move it).
std::string ErrorLogPath();
// Sets the kit's default font to the reporter's: "Meiryo" (English "MS Gothic"), size 11.
void SetErrorFont();
// After a screen drawn in the error font: the kit's default font as the game uses it, from the
// records (a text entry open: its font, magnified; else the system state's text size).
void PutBackGameFont();
// Where a line too wide for the window is split in two: the middle byte, moved back to the start
// of the character it falls in, so neither half carries a broken character.
std::size_t ErrorLineSplitPoint(const std::string& line);
// Deletes the log (at every start). True.
bool RemoveErrorLog();
// Appends text and a CR LF line break. True when written. A log that cannot be opened is made
// anew only when no file of that name is there; one that exists is never deleted, so the
// reports of the run so far are not lost. Nothing is written while ExeFolder is not known.
bool AppendErrorLog(const std::string& text);
// Installs the reporter of the running game (the log, the band, the debug window's text and the
// wait) as the one every report goes through. The start-up calls it first.
void InstallGameErrorReporter();

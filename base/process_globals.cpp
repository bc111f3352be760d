/*
 * Holds the start values of the process-wide settings, a reset that restores them, and a flag that
 * an exit handler raises.
 */
#include "base/process_globals.h"

#include <cstdlib>

int TestPlayFlag = 0;
int FrameUnit = 1;
int SampleFilterSetting = 0;
std::string CommandLineText;
std::string ArchiveExtension = ".kuvo";
int PosErrorStopBits = 0;
int ChipSize = 32;
int Magnification = 1;
int ScreenWidth = 640;
int ScreenHeight = 480;
kit::WindowHandle MainWindowHandle = 0;
kit::Rect CursorMonitorRect;
std::vector<std::string> PrivateFontFiles;
std::vector<std::string> PreloadedArchives;
std::string StartupClipboardText;
std::string ClipboardFallbackText;

// Repeats the initialisers above, so a start value has to be changed in both places. The exit flag
// is not among them and stays as it is.
void ResetProcessGlobals() {
  TestPlayFlag = 0;
  FrameUnit = 1;
  SampleFilterSetting = 0;
  CommandLineText.clear();
  ArchiveExtension = ".kuvo";
  PosErrorStopBits = 0;
  ChipSize = 32;
  Magnification = 1;
  ScreenWidth = 640;
  ScreenHeight = 480;
  MainWindowHandle = 0;
  CursorMonitorRect = kit::Rect();
  PrivateFontFiles.clear();
  PreloadedArchives.clear();
  StartupClipboardText.clear();
  ClipboardFallbackText.clear();
}

namespace {

bool exitBegun = false;

void NoteProcessExit() { exitBegun = true; }

}  // namespace

// Registered after the globals were built, the handler runs before any of them is destroyed.
void WatchForProcessExit() {
  // The initialiser of a function's static runs once, so further calls register no second handler.
  static const bool watching = std::atexit(NoteProcessExit) == 0;
  (void)watching;
}

bool ProcessExitBegun() { return exitBegun; }

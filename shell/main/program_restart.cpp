#include "shell/main/program_restart.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "shell/debug_window.h"
#include "shell/save_service.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

void EndRunForRestart(bool flushSaves, bool kitFirst) {
  if (flushSaves) FlushPendingSaves();
  if (DebugWindowOpen) DebugWindow::Destroy();
  kit::DeleteAllImages(0);
  kit::DeleteAllSounds(0);
  kit::DeleteAllFonts();
  if (kitFirst) kit::ShutdownKit();
  WriteGameIni(0, TheSystemState.FrameSkipLevel);
  if (!ExeFolder.empty()) kit::os::SetWorkingFolder(ExeFolder);
  // The stored names are relative to the executable's folder.
  for (const std::string& name : PrivateFontFiles) kit::RemovePrivateFont(name);
  if (!kitFirst) kit::ShutdownKit();
}

void RestartProcess(bool flushSaves, bool kitFirst) {
  EndRunForRestart(flushSaves, kitFirst);
  kit::os::RestartProgram(kit::os::ProgramArguments());
  std::fflush(nullptr);
  std::_Exit(0);
}

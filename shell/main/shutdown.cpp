#include <cstdio>
#include <cstdlib>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/archive_file_layer.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "platform/time.h"
#include "platform/window.h"
#include "shell/debug_window.h"
#include "shell/download_service.h"
#include "shell/main/end_of_run.h"
#include "shell/main/start_up.h"
#include "shell/save_service.h"
#include "sound/midi_player.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"

namespace {

constexpr int kExitPauseMilliseconds = 100;

}  // namespace

void EndGameRun() {
  FlushPendingSaves();
  AbortDownloadForExit();
}

void EndRun(RunEnd how) {
  EndGameRun();
  if (DebugWindowOpen) DebugWindow::Destroy();
  for (const std::string& path : PreloadedArchives) ReleasePreloadedArchive(path);
  TheArchiveFileLayer().CloseAllArchives();
  kit::RemoveMaskLayer();
  kit::DeleteAllImages(0);
  kit::DeleteAllSoftImages();
  kit::DeleteAllFonts();
  kit::DeleteAllSounds(0);
  // The MIDI player is no kit sound: its song would go on under whatever the process mixes next.
  TheMidiPlayer().StopAtOnce();
  if (MidiAvailable == 1) TheMidiPlayer().ClearList();
  if (how == RunEnd::kRestartKitFirst) kit::ShutdownKit();
  // A start refused before the player's settings were read must not replace them.
  // The player's level: the running one after F5 or the game's system variable, or the one the
  // game's own write of Game.ini put there since.
  if (GameIniWasRead) WriteGameIni(0, FrameSkipSetting);
  kit::SleepMilliseconds(kExitPauseMilliseconds);
  if (!ExeFolder.empty()) kit::os::SetWorkingFolder(ExeFolder);
  // The stored names are relative to the executable's folder.
  for (const std::string& name : PrivateFontFiles) kit::RemovePrivateFont(name);
  kit::ShutdownKit();
}

void ShutdownGame() { EndRun(RunEnd::kExit); }

void ExitGame(int code) {
  ShutdownGame();
  std::fflush(nullptr);
  std::_Exit(code);
}
